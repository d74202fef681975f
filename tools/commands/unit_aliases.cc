#include "commands/unit_aliases.h"

#include <fmt/core.h>

#include <vector>

#include "tool.h"
#include "units/catalogue.h"

namespace qiv::tool {
namespace {

// Each alias names the very unit the catalogue spells otherwise (same quantity, same
// magnitude). A name with two meanings (lb: mass or force) is never one.
constexpr UnitAlias kAliases[] = {
    // LENGTH
    {"inch", "in"},
    {"inches", "in"},
    {"foot", "ft"},
    {"feet", "ft"},
    {"meter", "m"},
    {"meters", "m"},
    {"metre", "m"},
    {"metres", "m"},
    {"centimeter", "cm"},
    {"centimeters", "cm"},
    {"centimetre", "cm"},
    {"centimetres", "cm"},
    {"millimeter", "mm"},
    {"millimeters", "mm"},
    {"millimetre", "mm"},
    {"millimetres", "mm"},
    {"um", "micron"},
    {"\xC2\xB5m", "micron"},  // MICRO SIGN
    {"\xCE\xBCm", "micron"},  // GREEK SMALL LETTER MU
    {"microns", "micron"},
    {"micrometer", "micron"},
    {"micrometers", "micron"},
    {"micrometre", "micron"},
    {"micrometres", "micron"},
    {"thou", "mil"},
    // MASS
    {"kilogram", "kg"},
    {"kilograms", "kg"},
    {"kgs", "kg"},
    {"gram", "g"},
    {"grams", "g"},
    // TIME
    {"second", "s"},
    {"seconds", "s"},
    {"sec", "s"},
    {"secs", "s"},
    {"msec", "ms"},
    {"millisecond", "ms"},
    {"milliseconds", "ms"},
    {"minute", "min"},
    {"minutes", "min"},
    {"mins", "min"},
    {"h", "hr"},
    {"hour", "hr"},
    {"hours", "hr"},
    {"hrs", "hr"},
    {"days", "day"},
    {"us", "micro-s"},
    {"\xC2\xB5s", "micro-s"},
    {"\xCE\xBCs", "micro-s"},
    {"microsecond", "micro-s"},
    {"microseconds", "micro-s"},
    {"ns", "nano-s"},
    {"nanosecond", "nano-s"},
    {"nanoseconds", "nano-s"},
    {"ps", "pico-s"},
    {"picosecond", "pico-s"},
    {"picoseconds", "pico-s"},
    // TEMPERATURE
    {"C", "degC"},
    {"c", "degC"},
    {"\xC2\xB0"
     "C",
     "degC"},
    {"celsius", "degC"},
    {"centigrade", "degC"},
    {"F", "degF"},
    {"f", "degF"},
    {"\xC2\xB0"
     "F",
     "degF"},
    {"fahrenheit", "degF"},
    {"kelvin", "K"},
    {"rankine", "R"},
    // ANGLE
    {"\xC2\xB0", "deg"},
    {"degree", "deg"},
    {"degrees", "deg"},
    {"radian", "rad"},
    {"radians", "rad"},
    // POWER
    {"watt", "W"},
    {"watts", "W"},
    {"milliwatt", "mW"},
    {"kilowatt", "kW"},
    {"Btu/h", "Btu/hr"},
    // VELOCITY
    {"km/h", "km/hr"},
    {"kph", "km/hr"},
    {"kmh", "km/hr"},
    {"ft/sec", "ft/s"},
    // PRESSURE
    {"pascal", "Pa"},
    {"mmHg", "mm_Hg"},
    {"mm Hg", "mm_Hg"},
    {"inHg", "in Hg"},
    {"inH2O", "in H2O"},
    {"atm", "Atm"},
    // FORCE
    {"newton", "N"},
    {"newtons", "N"},
    // ENERGY
    {"joule", "J"},
    {"joules", "J"},
    {"kilojoule", "kJ"},
    {"calorie", "Cal"},
    {"BTU", "Btu"},
    // FREQUENCY
    {"hertz", "Hz"},
    {"kHz", "KHz"},
    // VOLTAGE, IMPEDANCE, CURRENT
    {"volt", "V"},
    {"volts", "V"},
    {"kV", "KV"},
    {"ohm", "Ohm"},
    {"\xCE\xA9", "Ohm"},  // GREEK CAPITAL LETTER OMEGA
    {"k\xCE\xA9", "KOhm"},
    {"M\xCE\xA9", "MOhm"},
    {"amp", "A"},
    {"amps", "A"},
    {"ampere", "A"},
    {"amperes", "A"},
};

// Names of well-known units the catalogue does not have, with the class of their quantity, and
// names with two meanings (`class_name` empty, `meaning` the choices). Matched as aliases are.
struct KnownName {
  const char* typed;
  const char* quantity;    // "length"; empty for a name with two meanings
  const char* class_name;  // the class to look at, or the choices of a name with two meanings
};
constexpr KnownName kKnownNames[] = {
    {"mile", "length", "LENGTH"},
    {"miles", "length", "LENGTH"},
    {"mi", "length", "LENGTH"},
    {"nmi", "length", "LENGTH"},
    {"yard", "length", "LENGTH"},
    {"yards", "length", "LENGTH"},
    {"yd", "length", "LENGTH"},
    {"km", "length", "LENGTH"},
    {"kilometer", "length", "LENGTH"},
    {"kilometers", "length", "LENGTH"},
    {"kilometre", "length", "LENGTH"},
    {"kilometres", "length", "LENGTH"},
    {"oz", "mass", "MASS"},
    {"OZ", "mass", "MASS"},
    {"ounce", "mass", "MASS"},
    {"ounces", "mass", "MASS"},
    {"ton", "mass", "MASS"},
    {"tons", "mass", "MASS"},
    {"tonne", "mass", "MASS"},
    {"tonnes", "mass", "MASS"},
    {"t", "mass", "MASS"},
    {"stone", "mass", "MASS"},
    {"mph", "speed", "VELOCITY"},
    {"knot", "speed", "VELOCITY"},
    {"knots", "speed", "VELOCITY"},
    {"kn", "speed", "VELOCITY"},
    {"bar", "pressure", "PRESSURE"},
    {"mbar", "pressure", "PRESSURE"},
    {"hPa", "pressure", "PRESSURE"},
    {"kPa", "pressure", "PRESSURE"},
    {"MPa", "pressure", "PRESSURE"},
    {"torr", "pressure", "PRESSURE"},
    {"l", "volume", "VOLUME"},
    {"L", "volume", "VOLUME"},
    {"ml", "volume", "VOLUME"},
    {"mL", "volume", "VOLUME"},
    {"liter", "volume", "VOLUME"},
    {"liters", "volume", "VOLUME"},
    {"litre", "volume", "VOLUME"},
    {"litres", "volume", "VOLUME"},
    {"gal", "volume", "VOLUME"},
    {"gallon", "volume", "VOLUME"},
    {"gallons", "volume", "VOLUME"},
    {"kcal", "energy", "ENERGY"},
    {"Wh", "energy", "ENERGY"},
    {"kWh", "energy", "ENERGY"},
    {"eV", "energy", "ENERGY"},
    {"hp", "power", "POWER"},
    {"horsepower", "power", "POWER"},
    {"MW", "power", "POWER"},
    {"megawatt", "power", "POWER"},
    {"kN", "force", "FORCE"},
    {"lb", "", "'lbm' (MASS) or 'lbf' (FORCE)"},
    {"lbs", "", "'lbm' (MASS) or 'lbf' (FORCE)"},
    {"pound", "", "'lbm' (MASS) or 'lbf' (FORCE)"},
    {"pounds", "", "'lbm' (MASS) or 'lbf' (FORCE)"},
};

// Whether a table's name matches what was typed: in its own letter case for one or two
// characters, in any case beyond.
bool Matches(std::string_view name, std::string_view typed) {
  return name.size() <= 2 ? name == typed : EqualsIgnoreCase(name, typed);
}

const KnownName* FindKnown(std::string_view typed) {
  for (const KnownName& known : kKnownNames) {
    if (Matches(known.typed, typed)) return &known;
  }
  return nullptr;
}

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }

bool NoneSmall(std::string_view text) {
  for (char c : text) {
    if (IsLower(c)) return false;
  }
  return true;
}

bool NoneCapital(std::string_view text) {
  for (char c : text) {
    if (IsUpper(c)) return false;
  }
  return true;
}

// Whether taking `typed` as the catalogue's `name` (equal in any letter case) keeps its
// magnitude: a leading m is milli and a leading M mega, so their case may change only when a
// whole name typed in capitals stands for one written small ("MM", mm), or a word of four
// letters or more capitalized as a sentence begins ("Micron", micron); a symbol is shorter.
bool CaseChangeKeepsMeaning(std::string_view typed, std::string_view name) {
  if (typed.size() < 2) return false;
  const bool leading_m = typed[0] == 'm' || typed[0] == 'M';
  if (!leading_m || typed[0] == name[0]) return true;
  if (!NoneCapital(name)) return false;
  return NoneSmall(typed) || (typed.size() >= 4 && NoneCapital(typed.substr(1)));
}

}  // namespace

std::span<const UnitAlias> UnitAliases() { return kAliases; }

std::optional<std::string> AliasTarget(std::string_view typed) {
  for (const UnitAlias& alias : kAliases) {
    if (Matches(alias.typed, typed)) return std::string(alias.unit);
  }
  if (FindKnown(typed) != nullptr) return std::nullopt;
  std::optional<std::string> found;
  for (int c = 0; c < kUnitClassCount; ++c) {
    for (int u = 0; u < UnitCount(c); ++u) {
      const std::string_view name = UnitName(c, u);
      if (name == typed || !EqualsIgnoreCase(name, typed)) continue;
      if (found && *found != name) return std::nullopt;  // two names differ only in case
      found = std::string(name);
    }
  }
  if (found && !CaseChangeKeepsMeaning(typed, *found)) return std::nullopt;
  return found;
}

std::string KnownNameNote(std::string_view typed) {
  const KnownName* known = FindKnown(typed);
  if (known == nullptr) return std::string();
  if (*known->quantity == '\0') {
    return fmt::format(" ('{}' has two meanings: {})", Printable(typed), known->class_name);
  }
  return fmt::format(" ('{}' is a unit of {} the catalogue does not have; see qivunits units {})",
                     Printable(typed), known->quantity, known->class_name);
}

}  // namespace qiv::tool
