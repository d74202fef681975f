// The constant unit catalogue: 70 quantity classes with the names and factors of their units,
// plus the end-marker row "ENDUNIT". Constant data, no construction, safe from any thread.
#ifndef QIV_UNITS_CATALOGUE_H_
#define QIV_UNITS_CATALOGUE_H_

#include <cstdint>

namespace qiv {

// Converts `value` in place from unit position `fromUnit` to `toUnit` of class `classIndex`.
// Gives 0 when done, 5 when a unit position is not handled by the converter.
using UnitConverter = int (*)(int classIndex, int fromUnit, int toUnit, double& value);

// One unit of a class.
struct UnitRecord {
  double factor;       // how many of this unit make one base unit; 1.0 at position 0
  std::int32_t index;  // the unit's position in its class (70 for the end marker's unit)
  const char* name;    // display name, e.g. "Btu/(hr ft^2)"
};

// One row of the catalogue.
struct UnitClassRecord {
  const UnitRecord* units;  // the class's units, in position order
  std::int32_t unitCount;   // 1 to 10
  std::int32_t classId;     // equal to the row's position
  const char* className;    // upper case, e.g. "TEMPERATURE"
  UnitConverter converter;  // ConvertLinear, or ConvertTemperature for row 4
};

// Number of unit classes that callers may use (rows 0 to 69).
inline constexpr int kUnitClassCount = 70;
// Rows of the catalogue: the classes and the end marker at row kUnitClassCount.
inline constexpr int kUnitCatalogueRows = kUnitClassCount + 1;
// Units of the 70 classes, without the end marker's unit.
inline constexpr int kUnitTotal = 243;

// The table itself, indexed by class 0 to 70. Its texts live as long as the program.
extern const UnitClassRecord UnitCatalogue[kUnitCatalogueRows];

namespace internal {

// What ConvertUnits reads for a row, by row: the factors of the row's units in position order,
// and the number of units between which the factor rule applies with no further test: the
// row's unitCount where the converter is ConvertLinear and every unit's index is its position,
// else 0 (the temperature row and the end marker). Derived from UnitCatalogue when it is
// compiled, and checked against it there. The two arrays lie side by side so that one address
// and the row reach both, and the factors lie 8 bytes apart so that a position reaches its own.
struct ConvertRows {
  const double* factors[kUnitCatalogueRows];
  std::uint32_t linearUnits[kUnitCatalogueRows];
};
extern const ConvertRows kConvertRows;

}  // namespace internal

// Texts given for indices outside the table.
inline constexpr const char kUnitClassOutOfRange[] = "UnitClassOutofrange";
inline constexpr const char kUnitTypeOutOfRange[] = "TypeOutofrange";

// The lookups are inline: they sit on the path of every native call.

// True for a row of the table: 0 to 70, tested as unsigned so every negative index is out.
inline bool IsCatalogueRow(int classIndex) {
  return static_cast<std::uint32_t>(classIndex) < static_cast<std::uint32_t>(kUnitCatalogueRows);
}

// unitCount of row `classIndex` for 0 to 70 (tested as unsigned, so negatives are out); else 0.
inline int UnitCount(int classIndex) {
  return IsCatalogueRow(classIndex) ? UnitCatalogue[classIndex].unitCount : 0;
}

// className of row `classIndex` for 0 to 70 (unsigned test); else "UnitClassOutofrange".
inline const char* UnitClassName(int classIndex) {
  return IsCatalogueRow(classIndex) ? UnitCatalogue[classIndex].className : kUnitClassOutOfRange;
}

// Name of unit `unitIndex` of class `classIndex`. Tests the class first (unsigned, 0 to 70;
// else "UnitClassOutofrange"), then the unit (signed, 0 to unitCount - 1; else
// "TypeOutofrange").
inline const char* UnitName(int classIndex, int unitIndex) {
  if (!IsCatalogueRow(classIndex)) return kUnitClassOutOfRange;
  const UnitClassRecord& record = UnitCatalogue[classIndex];
  if (unitIndex < 0 || unitIndex >= record.unitCount) return kUnitTypeOutOfRange;
  return record.units[unitIndex].name;
}

}  // namespace qiv

#endif  // QIV_UNITS_CATALOGUE_H_
