// The names people type for units that the catalogue spells otherwise: aliases that stand for
// exactly one catalogue unit of the same meaning, names of well-known units the catalogue does
// not have, and names with more than one meaning, which are never taken for either.
#ifndef QIV_TOOLS_COMMANDS_UNIT_ALIASES_H_
#define QIV_TOOLS_COMMANDS_UNIT_ALIASES_H_

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qiv::tool {

// One row of the alias table: what is typed and the catalogue's spelling of the same unit.
struct UnitAlias {
  const char* typed;
  const char* unit;
};

// Every alias, in the order of the manual page's table. A typed name of one or two characters
// matches in its own letter case only ("C" is degC, "c" too, but "H" is no hour); a longer one
// in any letter case.
std::span<const UnitAlias> UnitAliases();

// The catalogue spelling that `typed` stands for, or nullopt: an alias of the table; else, when
// `typed` names no unit the catalogue lacks and has no second meaning, the one catalogue name
// equal to it in any letter case ("IN" for "in", "kHz" for "KHz"). Letter case is not changed
// for a name of one character ("S" is no second), nor where the case of a leading m or M
// changes ("mhz" is no MHz, "MV" no mV) unless an all-small name is typed in capitals ("MM" for
// "mm") or, from four letters, capitalized ("Micron").
std::optional<std::string> AliasTarget(std::string_view typed);

// For a typed name that the catalogue lacks or that has two meanings, the text to append to its
// error line: " ('mile' is a unit of length the catalogue does not have; see qivunits units
// LENGTH)" or " ('lb' has two meanings: 'lbm' (MASS) or 'lbf' (FORCE))"; empty for any other
// name. Such a name is never answered with a unit of another magnitude or meaning.
std::string KnownNameNote(std::string_view typed);

}  // namespace qiv::tool

#endif  // QIV_TOOLS_COMMANDS_UNIT_ALIASES_H_
