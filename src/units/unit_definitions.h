// What each class and unit of the catalogue is, in words: the quantity of a class, its base unit,
// whether it is an absolute scale or a difference; the factor of each unit as the catalogue holds
// it, and where the unit has a present-day exact or conventional definition, that definition and
// how far the catalogue's factor is from it. One table of texts for every reader of the
// catalogue: the generated Java documentation and `qivunits units CLASS --verbose` print the
// same lines. Plain ASCII text, no markup; pure functions of the constant catalogue.
#ifndef QIV_UNITS_UNIT_DEFINITIONS_H_
#define QIV_UNITS_UNIT_DEFINITIONS_H_

#include <optional>
#include <string>
#include <vector>

namespace qiv {

// A relative difference between the catalogue's size of a unit and its definition's above this
// is called a difference; at or below it the two agree to the rounding of composed doubles.
inline constexpr double kDefinitionTolerance = 1e-12;

// How the values of a class relate to zero.
enum class ClassScale {
  kRatio,          // zero is zero in every unit; units differ by a factor
  kAbsoluteScale,  // temperatures: the units' zeros differ (0 degC is 32 degF)
  kDifference,     // temperature differences: factor only (1 degC of difference is 1.8 degF)
};

ClassScale ScaleOf(int classIndex);

// The lines that describe class `classIndex` (0 to 69): its quantity in words (or, where its
// units leave doubt, only what its units measure), its base unit, and how its values relate to
// zero. Empty for any other index.
std::vector<std::string> ClassDefinitionLines(int classIndex);

// The factor of unit `unit` against the class's base unit as the catalogue holds it, e.g.
// "1 m = 39.370078740157474 in" (the factor in its shortest exact decimal), "m is the base unit
// of LENGTH", or for TEMPERATURE the formula its conversions apply. Empty outside the catalogue.
std::string FactorLine(int classIndex, int unit);

// What a unit is by present-day definitions, as far as the unit's name tells.
struct UnitDefinition {
  // The catalogue's size of one unit in base units divided by the defined size, minus 1.
  double relativeDifference;
  // The definitions used with their source and the factor they give, one sentence.
  std::string definition;
  // The sentence that weighs the difference: within the rounding of a double, or a difference
  // with the sentence that the catalogue's value is kept for compatibility (and, when the value
  // is an older variant's, which one).
  std::string comparison;
};

// The definition of unit `unit` of class `classIndex`, when the unit is not the class's own
// decimal multiple and its name is made of units that have definitions; nullopt otherwise
// (a metric prefix of the base unit, a unit with no definition such as THICKNESS's "Oz").
std::optional<UnitDefinition> DefinitionOf(int classIndex, int unit);

// True when the unit's name is made of units whose sizes are known here, so that its
// definition can be weighed; false for a unit outside the catalogue.
bool HasKnownSize(int classIndex, int unit);

// Every line of unit `unit`: the factor line, then the definition and comparison sentences
// when there is a definition.
std::vector<std::string> UnitDefinitionLines(int classIndex, int unit);

}  // namespace qiv

#endif  // QIV_UNITS_UNIT_DEFINITIONS_H_
