// Finding classes and units of the unit catalogue by the texts people type.
#ifndef QIV_TOOLS_COMMANDS_CATALOGUE_LOOKUP_H_
#define QIV_TOOLS_COMMANDS_CATALOGUE_LOOKUP_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qiv::tool {

// A class given by its name in any letter case ("length") or by its index 0 to 69. The end
// marker row is never found.
std::optional<int> FindClass(std::string_view text);

// A unit of one class given by its name exactly as the catalogue spells it, or by its position
// 0 to UnitCount - 1.
std::optional<int> FindUnitInClass(int class_index, std::string_view text);

// The same, but a decimal number is taken as a position without a range test, so a caller can
// tell an out-of-range position from an unknown name.
std::optional<int> FindUnitPosition(int class_index, std::string_view text);

struct UnitPlace {
  int class_index;
  int unit;
};

// Every class 0 to 69 holding a unit spelled exactly `name`, in class order.
std::vector<UnitPlace> FindUnitEverywhere(std::string_view name);

// "LENGTH, LENGTHTIME, THICKNESS": class names of `places`, comma separated.
std::string ClassList(const std::vector<UnitPlace>& places);

}  // namespace qiv::tool

#endif  // QIV_TOOLS_COMMANDS_CATALOGUE_LOOKUP_H_
