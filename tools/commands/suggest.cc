#include "commands/suggest.h"

#include <algorithm>
#include <vector>

#include "commands/unit_aliases.h"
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

// Whether `name`, within the tolerance of `typed`, is plainly what was meant: a longer name, or
// for a short one (where one edit turns one unit into another: mile, mil) only two neighbours
// swapped or a plural "s" added.
bool PlainlyMisspelt(std::string_view typed, std::string_view name, std::size_t distance) {
  if (typed.size() > 4) return true;
  if (distance == 0) return true;
  if (typed.size() == name.size() + 1 && typed.back() == 's' &&
      EditDistance(typed.substr(0, name.size()), name) == 0) {
    return true;
  }
  if (typed.size() != name.size()) return false;
  std::size_t first = 0;
  while (first < typed.size() && Lower(typed[first]) == Lower(name[first])) ++first;
  return first + 1 < typed.size() && Lower(typed[first]) == Lower(name[first + 1]) &&
         Lower(typed[first + 1]) == Lower(name[first]) &&
         EditDistance(typed.substr(first + 2), name.substr(first + 2)) == 0;
}

// The closest names of `names` to `typed` within the tolerance, at most five, in order. A name
// equal to `typed` but for letter case is left out for units (`for_units`): the aliases take
// every such name that keeps its meaning, so one left over would change it (mhz, MHz).
std::vector<std::string> Closest(std::string_view typed, const std::vector<std::string>& names,
                                 bool for_units = false) {
  const std::size_t tolerance = Tolerance(typed.size());
  std::size_t best = tolerance + 1;
  std::vector<std::string> found;
  for (const std::string& name : names) {
    if (name == typed) continue;
    const std::size_t d = EditDistance(typed, name);
    if (d > tolerance || d > best) continue;
    if (for_units && (d == 0 || !PlainlyMisspelt(typed, name, d))) continue;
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
  if (std::string note = KnownNameNote(typed); !note.empty()) return note;
  // Close spellings of the catalogue's names and of the aliases, each offered as the
  // catalogue's unit.
  std::vector<std::string> names = UnitNames(only_class);
  for (const UnitAlias& alias : UnitAliases()) {
    if (!ClassesOf(alias.unit, only_class).empty()) names.emplace_back(alias.typed);
  }
  std::vector<std::string> offered;
  // An alias where only the catalogue's own spelling is taken (prefer LENGTH inch).
  if (const std::optional<std::string> alias = AliasTarget(typed);
      alias && !ClassesOf(*alias, only_class).empty()) {
    offered.push_back(*alias);
  }
  for (const std::string& name :
       offered.empty() ? Closest(typed, names, true) : std::vector<std::string>()) {
    std::string unit = name;
    for (const UnitAlias& alias : UnitAliases()) {
      if (name == alias.typed) unit = alias.unit;
    }
    if (std::find(offered.begin(), offered.end(), unit) == offered.end()) offered.push_back(unit);
  }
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
