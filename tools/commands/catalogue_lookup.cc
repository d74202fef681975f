/*
 * Looks up classes and units by linear search over the catalogue, trying names before numbers, and
 * reports a miss as an empty result.
 */
#include "commands/catalogue_lookup.h"

#include "tool.h"
#include "units/catalogue.h"

namespace qiv::tool {

std::optional<int> FindClass(std::string_view text) {
  for (int c = 0; c < kUnitClassCount; ++c) {
    if (EqualsIgnoreCase(text, UnitClassName(c))) return c;
  }
  // An index is tried only after all names have failed; "70" parses but is refused, since 69 is
  // the last class.
  if (auto index = ParseInt(text); index && *index >= 0 && *index < kUnitClassCount) {
    return index;
  }
  return std::nullopt;
}

// The caller must pass a valid class index, as it is not tested here.
std::optional<int> FindUnitPosition(int class_index, std::string_view text) {
  const int count = UnitCount(class_index);
  for (int u = 0; u < count; ++u) {
    if (text == UnitName(class_index, u)) return u;
  }
  // In a class of three units "3" comes back as 3, which FindUnitInClass then rejects.
  return ParseInt(text);
}

std::optional<int> FindUnitInClass(int class_index, std::string_view text) {
  auto unit = FindUnitPosition(class_index, text);
  if (unit && *unit >= 0 && *unit < UnitCount(class_index)) return unit;
  return std::nullopt;
}

std::vector<UnitPlace> FindUnitEverywhere(std::string_view name) {
  std::vector<UnitPlace> places;
  for (int c = 0; c < kUnitClassCount; ++c) {
    const int count = UnitCount(c);
    for (int u = 0; u < count; ++u) {
      if (name == UnitName(c, u)) places.push_back({c, u});
    }
  }
  return places;
}

std::string ClassList(const std::vector<UnitPlace>& places) {
  std::string list;
  for (const UnitPlace& place : places) {
    if (!list.empty()) list += ", ";
    list += UnitClassName(place.class_index);
  }
  return list;
}

}  // namespace qiv::tool
