/*
 * Turns a unit's name into its size in SI units, compares that size with the factor the catalogue
 * stores, and words the result as sentences. NameParser reads a name such as "Btu/hr" and looks up
 * its parts with FindAtom; DefinitionOf parses both the unit and its class's base unit, divides
 * the two sizes, and quotes the definitions of the atoms the parsers met. The absolute temperature
 * class bypasses the parser, because its scales need offsets, and uses fixed formulas. Position 0
 * of a class is its base unit throughout. The public functions answer an index out of range with
 * an empty or default result, and no state is kept between calls.
 */
#include "units/unit_definitions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "units/catalogue.h"
#include "units/convert.h"

namespace qiv {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Inch, foot and pound are exact by definition, so a size composed from them, such as psi =
// kPoundForce / kInch^2 (about 6894.757 Pa), is off by the rounding of doubles alone.
// kDefinitionTolerance leaves room for that rounding.
constexpr double kInch = 0.0254;
constexpr double kFoot = 0.3048;
constexpr double kPound = 0.45359237;
constexpr double kStandardGravity = 9.80665;
constexpr double kPoundForce = kPound * kStandardGravity;  // 4.4482216152605 N
constexpr double kBtu = 1055.05585262;                     // International Table Btu, J
constexpr double kCalorie = 4.1868;                        // International Table calorie, J
constexpr double kLightSpeed = 299792458.0;                // m/s, exact

// Who defines a unit.
enum class Source { kSi, kNist, kRackUnit };

// One unit that names are made of: its size in SI units (radians for angles, kelvins for
// temperature differences), its definition when it is no decimal multiple of an SI unit, and
// an older variant of it that catalogues of engineering data often hold.
struct Atom {
  std::string_view name;
  double size;
  // Written without a final period: Joined puts "; " between definitions and DefinitionOf ends the
  // sentence. An empty text also has a meaning, since DefinitionOf returns nothing when no atom
  // has a definition and the factor agrees.
  std::string_view definition = {};  // empty for an SI unit or its decimal multiple
  Source source = Source::kSi;
  // HasDegrees reads this flag to decide whether a class gets the line about its degrees. It does
  // not affect the size, which is that of one degree without any offset.
  bool temperature = false;  // a degree: in a compound unit, a temperature difference
  // A catalogue factor that misses the definition is tried against this size as well. It is in the
  // same SI unit as `size`.
  double variantSize = 0;    // 0: no variant
  // A noun phrase, because DefinitionOf places it after "it is" or "it matches".
  std::string_view variant =
      {};  // e.g. "the mean Btu of NIST SP 811 (1055.87 J, given there to six digits)"
};

// Names match whole and with case, so "mW" and "MW" would be two different units. A unit added
// here that is no decimal multiple of an SI unit needs a definition text, or a deviating factor
// would be explained as "By the SI prefixes". A name with a blank or a digit in it must also go
// into kWholeNames, because the parser ends a plain name at such a character.
constexpr Atom kAtoms[] = {
    {"m", 1},
    {"cm", 1e-2},
    {"mm", 1e-3},
    {"micron", 1e-6},
    {"km", 1e3},
    {"in", kInch, "1 in = 0.0254 m exactly", Source::kNist},
    {"ft", kFoot, "1 ft = 0.3048 m exactly", Source::kNist},
    {"mil", kInch / 1000, "1 mil = 0.001 in = 25.4 micron exactly", Source::kNist},
    {"U", 1.75 * kInch, "1 U = 1.75 in = 44.45 mm exactly", Source::kRackUnit},
    {"kg", 1},
    {"g", 1e-3},
    {"gm", 1e-3},
    {"lbm", kPound, "1 lbm = 0.45359237 kg exactly", Source::kNist},
    {"lb", kPound, "1 lb = 0.45359237 kg exactly", Source::kNist},
    {"s", 1},
    {"ms", 1e-3},
    {"micro-s", 1e-6},
    {"nano-s", 1e-9},
    {"pico-s", 1e-12},
    {"min", 60, "1 min = 60 s", Source::kNist},
    {"hr", 3600, "1 hr = 3600 s", Source::kNist},
    {"day", 86400, "1 day = 86400 s", Source::kNist},
    {"rad", 1},
    {"deg", kPi / 180, "1 deg = pi/180 rad", Source::kNist},
    {"rpm", 2 * kPi / 60, "1 rpm = 2 pi rad/min", Source::kNist},
    {"K", 1, "", Source::kSi, true},
    {"C", 1, "", Source::kSi, true},
    {"degC", 1, "", Source::kSi, true},
    {"mK", 1e-3, "", Source::kSi, true},
    {"F", 1 / 1.8, "a degree Fahrenheit (F) of difference is 5/9 K exactly", Source::kNist, true},
    {"degF", 1 / 1.8, "a degree Fahrenheit of difference is 5/9 K exactly", Source::kNist, true},
    {"R", 1 / 1.8, "1 R = 5/9 K exactly", Source::kNist, true},
    {"W", 1},
    {"mW", 1e-3},
    {"kW", 1e3},
    {"J", 1},
    {"kJ", 1e3},
    {"mJ", 1e-3},
    {"erg", 1e-7},
    {"Btu", kBtu, "1 Btu = 1055.05585262 J (International Table Btu)", Source::kNist, false,
     1055.87, "the mean Btu of NIST SP 811 (1055.87 J, given there to six digits)"},
    {"BTU", kBtu, "1 BTU = 1055.05585262 J (International Table Btu)", Source::kNist, false,
     1055.87, "the mean Btu of NIST SP 811 (1055.87 J, given there to six digits)"},
    {"Therm", 1e5 * kBtu, "1 therm = 100000 Btu (International Table Btu)", Source::kNist, false,
     1.05587e8, "100000 mean Btu of NIST SP 811 (1055.87 J each, given there to six digits)"},
    {"Cal", kCalorie, "1 Cal = 4.1868 J (International Table calorie)", Source::kNist, false,
     4.19002, "the mean calorie of NIST SP 811, 4.19002 J"},
    {"N", 1},
    {"lbf", kPoundForce, "1 lbf = 0.45359237 kg x 9.80665 m/s^2 = 4.4482216152605 N exactly",
     Source::kNist},
    {"gmf", 1e-3 * kStandardGravity, "1 gram-force = 0.00980665 N exactly", Source::kNist},
    {"Pa", 1},
    {"psi", kPoundForce / (kInch * kInch), "1 psi = 1 lbf/in^2", Source::kNist},
    {"Atm", 101325, "1 standard atmosphere = 101325 Pa exactly", Source::kNist},
    {"in H2O", kInch * 1000 * kStandardGravity,
     "the conventional inch of water is 0.0254 m x 1000 kg/m^3 x 9.80665 m/s^2 = 249.08891 Pa",
     Source::kNist},
    {"mm_Hg", 13595.1e-3 * kStandardGravity,
     "the conventional millimetre of mercury is 133.322387415 Pa", Source::kNist},
    {"in Hg", 25.4 * 13595.1e-3 * kStandardGravity,
     "the conventional inch of mercury is 25.4 mm Hg = 3386.388640341 Pa", Source::kNist},
    {"l", 1e-3},
    {"cfm", kFoot* kFoot* kFoot / 60, "1 cfm = 1 ft^3/min", Source::kNist},
    {"Centipoise", 1e-3},
    {"Hz", 1},
    {"KHz", 1e3},
    {"MHz", 1e6},
    {"GHz", 1e9},
    {"V", 1},
    {"mV", 1e-3},
    {"KV", 1e3},
    {"Ohm", 1},
    {"ohms", 1},
    {"mOhm", 1e-3},
    {"KOhm", 1e3},
    {"MOhm", 1e6},
    {"micro-Ohm", 1e-6},
    {"OhmMetre", 1},
    {"MicroOhmCMetre", 1e-8},
    {"H", 1},
    {"milliH", 1e-3},
    {"microH", 1e-6},
    {"nanoH", 1e-9},
    {"milliF", 1e-3},
    {"microF", 1e-6},
    {"nanoF", 1e-9},
    {"picoF", 1e-12},
    {"A", 1},
    {"mA", 1e-3},
    {"Amps", 1},
    {"mAmps", 1e-3},
    {"milliAmps", 1e-3},
    {"Siemens", 1},
    {"mhos", 1},
    {"Dimensionless", 1},
    {"ppm", 1e-6},
};

// Names that mean something else in one class.
struct ClassAtom {
  std::string_view className;
  Atom atom;
};
// Searched before kAtoms, so an entry here replaces the common meaning within its class: "ms" is
// 0.001 s elsewhere, but in LENGTHTIME it is a length of 299792.458 m.
constexpr ClassAtom kClassAtoms[] = {
    {"CAPACITANCE", {"F", 1}},  // the farad, not a degree Fahrenheit
    {"LENGTHTIME",
     {"ps", kLightSpeed * 1e-12,
      "1 ps of length is the distance light travels in vacuum in 1 ps, at 299792458 m/s "
      "exactly",
      Source::kNist}},
    {"LENGTHTIME",
     {"ns", kLightSpeed * 1e-9,
      "1 ns of length is the distance light travels in vacuum in 1 ns, at 299792458 m/s "
      "exactly",
      Source::kNist}},
    {"LENGTHTIME",
     {"us", kLightSpeed * 1e-6,
      "1 us of length is the distance light travels in vacuum in 1 us, at 299792458 m/s "
      "exactly",
      Source::kNist}},
    {"LENGTHTIME",
     {"ms", kLightSpeed * 1e-3,
      "1 ms of length is the distance light travels in vacuum in 1 ms, at 299792458 m/s "
      "exactly",
      Source::kNist}},
};

// The names of several words that are one unit.
constexpr std::string_view kWholeNames[] = {"in H2O", "in Hg", "mm_Hg"};

// Returns a pointer into one of the two constant tables, or null for an unknown name. The pointer
// stays valid for the whole run and identifies the atom, which is why callers can drop duplicates
// by comparing addresses.
const Atom* FindAtom(std::string_view className, std::string_view name) {
  for (const ClassAtom& entry : kClassAtoms) {
    if (entry.className == className && entry.atom.name == name) return &entry.atom;
  }
  for (const Atom& atom : kAtoms) {
    if (atom.name == name) return &atom;
  }
  return nullptr;
}

// The size of a unit name in SI units, parsed from its name: a product of units, each with an
// optional power ("ft^2"), juxtaposed (by a blank, or directly after a power: "m^2s") or divided
// ("/" divides by the one unit or parenthesised group after it).
class NameParser {
 public:
  // Both views are borrowed, so the texts behind them must outlive the parser.
  NameParser(std::string_view className, std::string_view text)
      : className_(className), text_(text) {}

  // False when the name holds a unit with no known size, or is not of the grammar above.
  bool Parse() {
    // Call this once per object, since the position is not reset. After a failure the sizes may be
    // half computed, and atoms() holds whatever was found before the parser stopped.
    if (!Product(size_, variantSize_)) return false;
    // Product also stops at a ")" that no group opened. Requiring the whole text to be consumed
    // turns such a name into a failure.
    return pos_ == text_.size();
  }

  double size() const { return size_; }
  double variantSize() const { return variantSize_; }
  const std::vector<const Atom*>& atoms() const { return atoms_; }

 private:
  void SkipBlanks() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }

  // Moves past blanks as a side effect, so that a blank between two units ends up meaning
  // multiplication and trailing blanks do no harm. A ")" counts as the end because it closes the
  // group that the current Product is reading.
  bool AtEnd() {
    SkipBlanks();
    return pos_ >= text_.size() || text_[pos_] == ')';
  }

  // Works strictly from left to right, and a "/" covers just the next factor: "a/b c" is (a/b)
  // times c, while "a/(b c)" divides by both. Product, Power and Primary call one another, one
  // round for each level of parentheses.
  bool Product(double& size, double& variant) {
    if (!Power(size, variant)) return false;
    while (!AtEnd()) {
      const bool divide = text_[pos_] == '/';
      if (divide) ++pos_;
      // The variant size goes through the same steps as the real one, so a compound such as
      // "Btu/hr" gets a complete second size, 1055.87 / 3600, next to 1055.05585262 / 3600.
      double next = 1;
      double nextVariant = 1;
      if (!Power(next, nextVariant)) return false;
      size = divide ? size / next : size * next;
      variant = divide ? variant / nextVariant : variant * nextVariant;
    }
    return true;
  }

  bool Power(double& size, double& variant) {
    if (!Primary(size, variant)) return false;
    // The "^" must follow its base directly; after a blank it would be taken for the start of the
    // next factor and fail there.
    if (pos_ < text_.size() && text_[pos_] == '^') {
      ++pos_;
      int exponent = 0;
      // Reading stops at the first character that is no digit, which is what lets "m^2s" continue
      // with "s" as a new factor.
      const auto result =
          std::from_chars(text_.data() + pos_, text_.data() + text_.size(), exponent);
      // Zero and negative powers are refused; a reciprocal is written with "/" instead, as in
      // "1/U".
      if (result.ec != std::errc() || exponent < 1 || exponent > 4) return false;
      pos_ = static_cast<std::size_t>(result.ptr - text_.data());
      const double base = size;
      const double variantBase = variant;
      // Starts at 1 because `size` already holds the first power: "ft^2" multiplies once, 0.3048 x
      // 0.3048 = 0.09290304.
      for (int i = 1; i < exponent; ++i) {
        size *= base;
        variant *= variantBase;
      }
    }
    return true;
  }

  // Reads a parenthesised group, the number 1 or a unit name, and overwrites both outputs on
  // success.
  bool Primary(double& size, double& variant) {
    SkipBlanks();
    if (pos_ >= text_.size()) return false;
    if (text_[pos_] == '(') {
      ++pos_;
      if (!Product(size, variant)) return false;
      // The inner Product leaves the position on the ")" without consuming it, or at the end of
      // the text when the group was never closed.
      if (pos_ >= text_.size() || text_[pos_] != ')') return false;
      ++pos_;
      return true;
    }
    // The 1 is a numerator without a unit, as in "1/U". No other number can start a factor.
    if (text_[pos_] == '1') {
      ++pos_;
      size = variant = 1;
      return true;
    }
    std::size_t end = pos_;
    for (std::string_view whole : kWholeNames) {
      // Must come before the scan for a plain name. Otherwise "in H2O" would be read as an inch
      // times a henry and then fail at the "2".
      if (text_.substr(pos_).starts_with(whole)) {
        end = pos_ + whole.size();
        break;
      }
    }
    if (end == pos_) {
      while (end < text_.size() && IsNameCharacter(text_[end])) ++end;
    }
    // Nothing was consumed, so the character here cannot start a unit: a digit other than 1, for
    // instance, or a second "/".
    if (end == pos_) return false;
    const Atom* atom = FindAtom(className_, text_.substr(pos_, end - pos_));
    if (atom == nullptr) return false;
    pos_ = end;
    size = atom->size;
    // An atom without a variant contributes its normal size, so the variant product differs from
    // the real one just by the atoms that have a variant.
    variant = atom->variantSize != 0 ? atom->variantSize : atom->size;
    // Keeps each atom once, in order of appearance, so that "lb/lb" quotes the pound's definition
    // a single time.
    if (std::find(atoms_.begin(), atoms_.end(), atom) == atoms_.end()) atoms_.push_back(atom);
    return true;
  }

  static bool IsNameCharacter(char c) {
    // "-" and "_" belong to names, as in "micro-Ohm" and "mm_Hg", so "-" never separates two
    // units. Digits do not belong, which means a power needs its "^".
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
  }

  std::string_view className_;
  std::string_view text_;
  std::size_t pos_ = 0;
  double size_ = 1;
  double variantSize_ = 1;
  std::vector<const Atom*> atoms_;
};

// The shortest decimal that reads back to `value`.
std::string Shortest(double value) {
  // The longest text a double needs in this form has 24 characters, for example
  // "-2.2250738585072014e-308", so the result of to_chars is used without an error check.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// `value` with `digits` significant digits, trailing zeros dropped.
std::string Digits(double value, int digits) {
  char buffer[48];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
  return std::string(buffer, result.ptr);
}

// A relative difference with two significant digits, e.g. "-1.5e-07".
std::string Relative(double value) {
  char buffer[32];
  // Precision 1 counts the digits after the decimal point; with the one before it that makes two
  // significant digits.
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 1);
  return std::string(buffer, result.ptr);
}

bool IsClass(int classIndex) { return classIndex >= 0 && classIndex < kUnitClassCount; }

bool IsUnit(int classIndex, int unit) {
  // IsClass has to come first, because it keeps an invalid class index from reaching UnitCount.
  return IsClass(classIndex) && unit >= 0 && unit < UnitCount(classIndex);
}

constexpr std::string_view kTemperature = "TEMPERATURE";
constexpr std::string_view kDeltaT = "DELTAT";

bool IsTemperatureClass(int classIndex) {
  // Recognised by its conversion function and not by its name: what matters is that values convert
  // with offsets.
  return IsClass(classIndex) && UnitCatalogue[classIndex].converter == ConvertTemperature;
}

// The quantity of each class in words, by class name; absent or empty where the units leave
// doubt about what is measured.
struct Quantity {
  std::string_view className;
  std::string_view words;
};
// A class without an entry is no error: ClassDefinitionLines then lists the class's units and says
// that the quantity is not known, as it does for POWERDISS.
constexpr Quantity kQuantities[] = {
    {"LENGTH", "length"},
    {"MASS", "mass"},
    {"TIME", "time (a duration)"},
    {"ANGLE", "plane angle"},
    {"TEMPERATURE", "temperature"},
    {"POWER", "power (energy per time)"},
    {"POWERA", "power per area (heat flux density)"},
    {"POWERV", "power per volume (volumetric heat generation)"},
    {"AREA", "area"},
    {"VOLUME", "volume"},
    {"VELOCITY", "velocity"},
    {"VOLRATE", "volume flow rate"},
    {"FORCE", "force"},
    {"PRESSURE", "pressure"},
    {"MDOT", "mass flow rate"},
    {"MDOTA", "mass flux (mass flow rate per area)"},
    {"DVISC", "dynamic viscosity"},
    {"DENSITY", "density (mass per volume)"},
    {"COND", "thermal conductivity"},
    {"HTC", "heat transfer coefficient (power per area per temperature difference)"},
    {"CP", "specific heat capacity (energy per mass per temperature difference)"},
    {"ENERGY", "energy"},
    {"EXPAND", "thermal expansion coefficient (relative change per temperature difference)"},
    {"STEFAN",
     "power per area per fourth power of temperature, the units of the "
     "Stefan-Boltzmann constant"},
    {"DIFF", "diffusivity (area per time)"},
    {"ANGVEL", "angular velocity"},
    {"DKDT", "change of thermal conductivity per temperature difference"},
    {"DVISDT", "change of dynamic viscosity per temperature difference"},
    {"RESIST", "thermal resistance (temperature difference per power)"},
    {"ACCELERATION", "acceleration"},
    {"SPENERGY", "specific energy (energy per mass)"},
    {"SPDISP", "power per mass"},
    {"RTIME", "rate (reciprocal time)"},
    {"HTCA", "thermal conductance (power per temperature difference)"},
    {"RHTC", "thermal insulance (area times temperature difference per power)"},
    {"FORCEV", "force per volume"},
    {"MDOTV", "mass flow rate per volume"},
    {"DELTAT", "temperature difference"},
    {"RLENGTH", "reciprocal length"},
    {"DIMENSIONLESS", "a dimensionless number"},
    {"CONCENTRATION", "mass fraction (mass per mass)"},
    {"TCOEFFVOL", "power per temperature difference per volume"},
    {"FREQUENCY", "frequency"},
    {"ECONDUCT", "electrical conductivity"},
    {"VOLTAGE", "voltage (electric potential difference)"},
    {"IMPEDANCE", "electrical impedance or resistance"},
    {"INDUCTANCE", "inductance"},
    {"CAPACITANCE", "capacitance"},
    {"EFIELD", "electric field strength"},
    {"HFIELD", "magnetic field strength"},
    {"CURRENT", "electric current"},
    {"LENGTHTIME", "length, also as the time light takes in vacuum to travel it"},
    {"ELECRESISTIVITY", "electrical resistivity"},
    {"ELECRESISTIVITYCOEFF", "change of electrical resistivity per temperature difference"},
    {"THERMALCAPACITANCE", "heat capacity (energy per temperature difference)"},
    {"TEMPERATUREL", "temperature gradient (temperature difference per length)"},
    {"VOLRATEOVERPOWER", "volume flow rate per power"},
    {"SPECEXTCOEFF", "area per mass, as of a mass extinction coefficient"},
    {"TIMESOLAR", "time (a duration)"},
    {"CURRENTA", "electric current density (current per area)"},
    {"CURRENTV", "electric current per volume"},
    {"ELECRESAREA", "area-specific electrical resistance (resistance times area)"},
};

std::string_view QuantityOf(std::string_view className) {
  for (const Quantity& q : kQuantities) {
    if (q.className == className) return q.words;
  }
  return "";
}

// "a; b; c"
std::string Joined(const std::vector<std::string>& items) {
  std::string out;
  // The parentheses are needed because + binds tighter than ?:. Without them an empty `out` would
  // have "" appended in place of the item and would stay empty to the end.
  for (const std::string& item : items) out += (out.empty() ? "" : "; ") + item;
  return out;
}

// "a, b or c"
std::string Listed(const std::vector<std::string>& items, std::string_view last) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // `last` replaces the comma before the final item, so two items give "a or b", three give "a,
    // b or c", and a single one stands alone.
    if (i > 0) out += i + 1 == items.size() ? std::string(last) : std::string(", ");
    out += items[i];
  }
  return out;
}

// True when a unit name of the class holds a degree, which is then a temperature difference.
bool HasDegrees(int classIndex) {
  const std::string_view className = UnitClassName(classIndex);
  for (int u = 0; u < UnitCount(classIndex); ++u) {
    NameParser parser(className, UnitName(classIndex, u));
    // A name the parser cannot read is skipped, so one unknown unit does not hide the degrees in
    // the class's other names.
    if (!parser.Parse()) continue;
    for (const Atom* atom : parser.atoms()) {
      if (atom->temperature) return true;
    }
  }
  return false;
}

// These scales differ by offsets, so no single factor could be weighed. The relative difference is
// 0 except for Rankine, where it compares the offset in use with 491.67.
std::optional<UnitDefinition> TemperatureDefinition(int unit) {
  switch (unit) {
    case internal::kDegC:
      return UnitDefinition{0, "Defined (NIST SP 811): t/degC = T/K - 273.15 exactly.", ""};
    case internal::kDegF:
      return UnitDefinition{0, "Defined (NIST SP 811): t/degF = 1.8 t/degC + 32 exactly.",
                            "The conversions apply that formula with the exact doubles 1.8 "
                            "and 32, step by step."};
    case internal::kKelvin:
      return UnitDefinition{0, "Defined (NIST SP 811): T/K = t/degC + 273.15 exactly.",
                            "The conversions add the double nearest 273.15."};
    case internal::kRankine: {
      // With the offset 491.66999999999996 this is about -1e-16, far below kDefinitionTolerance,
      // so the unit does not count as differing.
      const double relative = kRankineOffset / 491.67 - 1;
      return UnitDefinition{
          relative, "Defined (NIST SP 811): T/R = 1.8 T/K exactly, so 0 degC is 491.67 R.",
          "The conversions use the Rankine offset " + Shortest(kRankineOffset) +
              ", 273.15 x 1.8 as doubles give it, one unit in the last place below the "
              "double nearest 491.67 (relative difference " +
              Relative(relative) + "), within the rounding of a double."};
    }
    default:
      return std::nullopt;
  }
}

std::string Sources(const std::vector<const Atom*>& atoms) {
  bool rackUnit = false;
  // One rack unit among the atoms is enough to name its source as well.
  for (const Atom* atom : atoms) rackUnit = rackUnit || atom->source == Source::kRackUnit;
  return rackUnit ? "NIST SP 811; the rack unit U by EIA-310" : "NIST SP 811";
}

}  // namespace

ClassScale ScaleOf(int classIndex) {
  if (IsTemperatureClass(classIndex)) return ClassScale::kAbsoluteScale;
  if (IsClass(classIndex) && UnitClassName(classIndex) == kDeltaT) return ClassScale::kDifference;
  // Also the answer for an index outside the catalogue, so this result does not prove that the
  // class exists.
  return ClassScale::kRatio;
}

// The order is fixed: quantity, base unit, then the line on how values relate to zero. A ratio
// class gets that third line only when its names hold degrees.
std::vector<std::string> ClassDefinitionLines(int classIndex) {
  if (!IsClass(classIndex)) return {};
  const std::string className = UnitClassName(classIndex);
  const std::string base = UnitName(classIndex, 0);
  std::vector<std::string> lines;
  const std::string_view quantity = QuantityOf(className);
  if (!quantity.empty()) {
    lines.push_back(className + " is " + std::string(quantity) + ".");
  } else {
    std::vector<std::string> units;
    for (int u = 0; u < UnitCount(classIndex); ++u) units.push_back(UnitName(classIndex, u));
    lines.push_back(className + " is measured in " + Listed(units, " or ") +
                    "; the catalogue does not say what quantity it is.");
  }
  switch (ScaleOf(classIndex)) {
    case ClassScale::kAbsoluteScale:
      lines.push_back("Base unit: " + base +
                      " (position 0). The catalogue stores factors for these units, but the "
                      "conversions do not use them: they apply the formulas of each unit.");
      lines.push_back(
          "An absolute temperature scale: the units' zeros differ (0 degC is 32 degF, 273.15 K "
          "and 491.67 R), so values convert with offsets. For a difference of two temperatures "
          "use " +
          std::string(kDeltaT) + ".");
      break;
    case ClassScale::kDifference:
      lines.push_back("Base unit: " + base +
                      " (position 0); each unit's factor is how many of "
                      "it make 1 " +
                      base + ".");
      lines.push_back(
          "A temperature difference: values convert by factor only, with no offset (a "
          "difference of 1 degC is one of 1.8 degF). For a temperature itself use " +
          std::string(kTemperature) + ".");
      break;
    case ClassScale::kRatio:
      // The factor counts units per base unit, not the reverse: for LENGTH with base m, "in" has
      // about 39.37, because that many inches make 1 m.
      lines.push_back("Base unit: " + base +
                      " (position 0); each unit's factor is how many of "
                      "it make 1 " +
                      base + ".");
      // CAPACITANCE gets no such line although its units are spelled with "F", because FindAtom
      // gives the farad there, which is not marked as a degree.
      if (HasDegrees(classIndex)) {
        lines.push_back(
            "Its degrees are temperature differences: 1 K = 1 C, and 1 F = 1 R = 5/9 K.");
      }
      break;
  }
  return lines;
}

// An empty result means that there is no such unit, and UnitDefinitionLines relies on that to
// return no lines at all.
std::string FactorLine(int classIndex, int unit) {
  if (!IsUnit(classIndex, unit)) return "";
  const std::string base = UnitName(classIndex, 0);
  const std::string name = UnitName(classIndex, unit);
  // Handled before the temperature formulas, which is why their switch has no case for degC.
  if (unit == 0) return name + " is the base unit of " + UnitClassName(classIndex) + ".";
  if (IsTemperatureClass(classIndex)) {
    switch (unit) {
      case internal::kDegF:
        // The formula takes a value in the base unit: x = 100 degC gives 100 * 1.8 + 32 = 212
        // degF.
        return "x " + base + " = (x * 1.8 + 32) " + name + ".";
      case internal::kKelvin:
        return "x " + base + " = (x + 273.15) " + name + ".";
      case internal::kRankine:
        return "x " + base + " = ((x + 273.15) * 1.8) " + name + ".";
      default:
        return "";
    }
  }
  // Shortest is used here and not Digits, because the printed factor must read back to the same
  // double.
  return "1 " + base + " = " + Shortest(UnitCatalogue[classIndex].units[unit].factor) + " " + name +
         ".";
}

std::optional<UnitDefinition> DefinitionOf(int classIndex, int unit) {
  if (!IsUnit(classIndex, unit)) return std::nullopt;
  if (IsTemperatureClass(classIndex)) return TemperatureDefinition(unit);
  const std::string_view className = UnitClassName(classIndex);
  NameParser baseName(className, UnitName(classIndex, 0));
  NameParser unitName(className, UnitName(classIndex, unit));
  // Both names must be understood, since the defined factor is a ratio of the two sizes. A base
  // unit that cannot be read would leave its whole class without definitions.
  if (!baseName.Parse() || !unitName.Parse()) return std::nullopt;
  std::vector<const Atom*> defined;
  // The unit comes first so that its own definition leads the sentence. The base is needed too:
  // ANGLE's "rad" has no definition text, and the pi/180 in its sentence comes from the base unit.
  // An atom found in both names is quoted once.
  for (const NameParser* parser : {&unitName, &baseName}) {
    for (const Atom* atom : parser->atoms()) {
      if (!atom->definition.empty() &&
          std::find(defined.begin(), defined.end(), atom) == defined.end()) {
        defined.push_back(atom);
      }
    }
  }
  const double factor = UnitCatalogue[classIndex].units[unit].factor;
  // Units per base unit, like the catalogue's factor: for "in" against m it is 1 / 0.0254 =
  // 39.37...
  const double definedFactor = baseName.size() / unitName.size();
  // The catalogue's size of the unit is base / factor, so this quotient is the catalogue's size
  // over the defined size. For lbm that is 0.4535923 / 0.45359237 - 1, about -1.5e-7; a negative
  // value means that the catalogue's unit is too small.
  const double relative = definedFactor / factor - 1;
  // A decimal multiple of an SI unit that the catalogue holds to the rounding of a double says
  // all in its factor line.
  if (defined.empty() && std::fabs(relative) <= kDefinitionTolerance) return std::nullopt;
  const std::string base = UnitName(classIndex, 0);
  const std::string name = UnitName(classIndex, unit);
  std::vector<std::string> texts;
  for (const Atom* atom : defined) texts.emplace_back(atom->definition);
  UnitDefinition definition;
  definition.relativeDifference = relative;
  if (unit == 0) {
    // The base unit's factor is 1 by construction; its definition says what it is.
    definition.relativeDifference = 0;
    definition.definition = "Defined (" + Sources(defined) + "): " + Joined(texts) + ".";
    return definition;
  }
  // Reached with no definitions when the unit is a plain decimal multiple whose stored factor
  // still misses the expected value by more than the tolerance.
  definition.definition =
      (defined.empty() ? std::string("By the SI prefixes")
                       : "Defined (" + Sources(defined) + "): " + Joined(texts)) +
      "; so 1 " + base + " = " + Digits(definedFactor, 15) + " " + name + ".";
  if (relative == 0) {
    definition.comparison = "The catalogue's factor is that value.";
  } else if (std::fabs(relative) <= kDefinitionTolerance) {
    definition.comparison =
        "The catalogue's factor agrees with it to the rounding of a double "
        "(relative difference " +
        Relative(relative) + ").";
  } else {
    // Twelve digits hide the rounding of the reciprocal, so lbm shows as 0.4535923. The sentence
    // is left open here, because a variant may be added before the period that follows below.
    definition.comparison = "The catalogue's 1 " + name + " is " + Digits(1 / factor, 12) + " " +
                            base + ", a relative difference of " + Relative(relative) +
                            " from the definition";
    // Replaces each atom that has a variant, in both names at once. A factor composed with the
    // mean Btu of 1055.87 J is about 7.7e-4 off the definition but close to zero here.
    const double variantFactor = baseName.variantSize() / unitName.variantSize();
    const double variantRelative = variantFactor / factor - 1;
    for (const Atom* atom : defined) {
      // A variant is named only if it comes within 1e-5 of the stored factor and closer than the
      // definition does. The first atom that has one supplies the text.
      if (atom->variantSize != 0 && std::fabs(variantRelative) < 1e-5 &&
          std::fabs(variantRelative) < std::fabs(relative)) {
        // Within the tolerance the stored value is the variant itself; otherwise the text gives
        // the remaining distance, as for a stored value based on more digits than the variant has.
        definition.comparison += std::fabs(variantRelative) <= kDefinitionTolerance
                                     ? "; it is " + std::string(atom->variant)
                                     : "; it matches " + std::string(atom->variant) +
                                           " to a relative " + Relative(std::fabs(variantRelative));
        break;
      }
    }
    // The tests search for "kept for compatibility" to tell a differing unit from an agreeing one,
    // so that phrase must appear in this branch alone.
    definition.comparison +=
        ". The catalogue's value is kept for compatibility: stored values and other programs "
        "rely on it.";
  }
  return definition;
}

// True does not mean that DefinitionOf has something to say: CAPACITANCE's "picoF" has a known
// size but no definition, being a decimal multiple. Temperatures count as known without parsing,
// since their definitions are fixed formulas.
bool HasKnownSize(int classIndex, int unit) {
  if (!IsUnit(classIndex, unit)) return false;
  if (IsTemperatureClass(classIndex)) return true;
  NameParser parser(UnitClassName(classIndex), UnitName(classIndex, unit));
  return parser.Parse();
}

std::vector<std::string> UnitDefinitionLines(int classIndex, int unit) {
  std::vector<std::string> lines;
  const std::string factor = FactorLine(classIndex, unit);
  if (factor.empty()) return lines;
  lines.push_back(factor);
  if (const std::optional<UnitDefinition> definition = DefinitionOf(classIndex, unit)) {
    lines.push_back(definition->definition);
    // The comparison is empty for a base unit, which has nothing to be compared with, and no blank
    // line is added for it.
    if (!definition->comparison.empty()) lines.push_back(definition->comparison);
  }
  return lines;
}

}  // namespace qiv
