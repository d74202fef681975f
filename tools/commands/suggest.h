// "Did you mean" hints for class and unit names people type: close spellings by edit distance,
// letter case ignored, of the catalogue's names and of its aliases, and what the catalogue lacks.
#ifndef QIV_TOOLS_COMMANDS_SUGGEST_H_
#define QIV_TOOLS_COMMANDS_SUGGEST_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace qiv::tool {

// Edit distance (insertions, deletions, substitutions and swaps of neighbours, each 1) between
// `a` and `b`, letter case ignored.
std::size_t EditDistance(std::string_view a, std::string_view b);

// A hint for an unknown unit, to append to the error line: " (did you mean 'in' (LENGTH,
// LENGTHTIME)?)", what KnownNameNote says of a unit the catalogue lacks or of a name with two
// meanings, or empty when nothing is plainly meant. A short name is offered another only for
// swapped neighbours or a plural "s" (mile is no misspelt mil). With `only_class` 0 to 69 only
// that class's units are offered.
std::string UnitHint(std::string_view typed, int only_class = -1);

// A hint for an unknown class name: " (did you mean TEMPERATURE?)" or empty.
std::string ClassHint(std::string_view typed);

// The error line's text for an unknown class: "unknown class 'LENGHT' (did you mean LENGTH?)".
std::string UnknownClass(std::string_view typed);

}  // namespace qiv::tool

#endif  // QIV_TOOLS_COMMANDS_SUGGEST_H_
