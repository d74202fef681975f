#include "commands/suggest.h"

#include <algorithm>
#include <vector>

#include "tool.h"
#include "units/catalogue.h"

namespace qiv::tool {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// How far a name may be from what was typed and still be offered: nothing but letter case for
// one or two characters, then one edit up to four, two up to eight, three beyond.
std::size_t Tolerance(std::size_t typed_length) {
  if (typed_length <= 2) return 0;
  if (typed_length <= 4) return 1;
  if (typed_length <= 8) return 2;
  return 3;
}

// Common spellings that are not the catalogue's, in lower case, with the catalogue's name; an
// empty name means the catalogue has no such unit.
struct Spelling {
  const char* typed;
  const char* unit;
};
constexpr Spelling kSpellings[] = {
    {"inch", "in"},
    {"inches", "in"},
    {"foot", "ft"},
    {"feet", "ft"},
    {"meter", "m"},
    {"metre", "m"},
    {"meters", "m"},
    {"metres", "m"},
    {"centimeter", "cm"},
    {"centimetre", "cm"},
    {"millimeter", "mm"},
    {"millimetre", "mm"},
    {"micrometer", "micron"},
    {"um", "micron"},
    {"lb", "lbm"},
    {"lbs", "lbm"},
    {"pound", "lbm"},
    {"pounds", "lbm"},
    {"kilogram", "kg"},
    {"gram", "g"},
    {"second", "s"},
    {"seconds", "s"},
    {"sec", "s"},
    {"minute", "min"},
    {"hour", "hr"},
    {"hours", "hr"},
    {"h", "hr"},
    {"kelvin", "K"},
    {"celsius", "degC"},
    {"c", "degC"},
    {"fahrenheit", "degF"},
    {"f", "degF"},
    {"rankine", "R"},
    {"km/h", "km/hr"},
    {"kph", "km/hr"},
    {"kmh", "km/hr"},
    {"mph", ""},
    {"bar", ""},
    {"l", ""},
    {"liter", ""},
    {"litre", ""},
    {"gal", ""},
    {"watt", "W"},
    {"joule", "J"},
    {"newton", "N"},
    {"pascal", "Pa"},
    {"degree", "deg"},
    {"degrees", "deg"},
    {"radian", "rad"},
    {"btu/h", "Btu/hr"},
};

std::string Lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Lower(c);
  return out;
}

// "LENGTH, LENGTHTIME": the classes (or only `only_class`) holding a unit spelled `unit`.
std::string ClassesOf(const std::string& unit, int only_class) {
  std::string list;
  for (int c = 0; c < kUnitClassCount; ++c) {
    if (only_class >= 0 && c != only_class) continue;
    for (int u = 0; u < UnitCount(c); ++u) {
      if (unit == UnitName(c, u)) {
        list += list.empty() ? UnitClassName(c) : std::string(", ") + UnitClassName(c);
        break;
      }
    }
  }
  return list;
}

// The closest names of `names` to `typed` within the tolerance, at most five, in order.
std::vector<std::string> Closest(std::string_view typed, const std::vector<std::string>& names) {
  const std::size_t tolerance = Tolerance(typed.size());
  std::size_t best = tolerance + 1;
  std::vector<std::string> found;
  for (const std::string& name : names) {
    if (name == typed) continue;
    const std::size_t d = EditDistance(typed, name);
    if (d > tolerance || d > best) continue;
    if (d < best) found.clear();
    best = d;
    if (std::find(found.begin(), found.end(), name) == found.end()) found.push_back(name);
  }
  if (found.size() > 5) found.resize(5);
  return found;
}

std::vector<std::string> UnitNames(int only_class) {
  std::vector<std::string> names;
  for (int c = 0; c < kUnitClassCount; ++c) {
    if (only_class >= 0 && c != only_class) continue;
    for (int u = 0; u < UnitCount(c); ++u) names.emplace_back(UnitName(c, u));
  }
  return names;
}

}  // namespace

std::size_t EditDistance(std::string_view a, std::string_view b) {
  // Optimal string alignment over three rows.
  std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const bool same = Lower(a[i - 1]) == Lower(b[j - 1]);
      row[j] = std::min({previous[j] + 1, row[j - 1] + 1, previous[j - 1] + (same ? 0 : 1)});
      if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) &&
          Lower(a[i - 2]) == Lower(b[j - 1])) {
        row[j] = std::min(row[j], before[j - 2] + 1);
      }
    }
    before.swap(previous);
    previous.swap(row);
  }
  return previous[b.size()];
}

std::string UnitHint(std::string_view typed, int only_class) {
  std::vector<std::string> offered;
  const std::string lowered = Lowered(typed);
  for (const Spelling& s : kSpellings) {
    if (lowered != s.typed) continue;
    if (*s.unit == '\0') return fmt::format(" ('{}' is not in the catalogue)", Printable(typed));
    if (!ClassesOf(s.unit, only_class).empty()) offered.emplace_back(s.unit);
  }
  if (offered.empty()) offered = Closest(typed, UnitNames(only_class));
  std::string text;
  for (const std::string& unit : offered) {
    text += text.empty() ? "" : ", ";
    text += fmt::format("'{}' ({})", unit, ClassesOf(unit, only_class));
  }
  return text.empty() ? text : " (did you mean " + text + "?)";
}

std::string ClassHint(std::string_view typed) {
  std::vector<std::string> names;
  for (int c = 0; c < kUnitClassCount; ++c) names.emplace_back(UnitClassName(c));
  std::string text;
  for (const std::string& name : Closest(typed, names)) text += (text.empty() ? "" : ", ") + name;
  return text.empty() ? text : " (did you mean " + text + "?)";
}

std::string UnknownClass(std::string_view typed) {
  return fmt::format("unknown class '{}'{}", Shown(typed), ClassHint(typed));
}

}  // namespace qiv::tool
