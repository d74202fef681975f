// Conversion of a value between two units of one catalogue class: by factor for most classes,
// by offset formulas for "TEMPERATURE". Pure functions; every build gives the same bits.
// ConvertUnits is inline because it lies on the path of every native conversion call.
#ifndef QIV_UNITS_CONVERT_H_
#define QIV_UNITS_CONVERT_H_

#include <cstdint>

#include "units/catalogue.h"

namespace qiv {

// Result codes of ConvertUnits. Codes 2 and 4 are not used.
enum ConvertResult : int {
  ConvertOk = 0,               // converted; the output holds the value
  ConvertClassOutOfRange = 1,  // class index outside 0 to 70
  ConvertUnitOutOfRange = 3,   // a unit position negative or not below the class's unitCount
  ConvertInconsistent = 5,     // the row's classId or a unit's index differs from its position
};

// Temperature constants of ConvertTemperature.
inline constexpr double kTemperatureScale = 1.8;
inline constexpr double kFahrenheitOffset = 32.0;
inline constexpr double kKelvinOffset = 273.15;
// 273.15 * 1.8 as double arithmetic gives it: one step below the double nearest 491.67.
inline constexpr double kRankineOffset = 491.66999999999996;

namespace internal {

// The linear rule: (x * factor of the to-unit) / factor of the from-unit: first the multiplication,
// then the division, each rounded to double.
inline double ScaleLinear(const UnitRecord* units, int fromUnit, int toUnit, double x) {
  const double scaled = x * units[toUnit].factor;
  return scaled / units[fromUnit].factor;
}

// Positions of the temperature units.
enum TemperatureUnit : int { kDegC = 0, kDegF = 1, kKelvin = 2, kRankine = 3 };

// The temperature formula for the pair (from, to), given as from * 4 + to with both in 0 to 3
// (only the low four bits are read). Each formula is evaluated left to right as written;
// equal units give the value exactly as it was.
inline double TemperatureFormula(unsigned pair, double x) {
  constexpr double s = kTemperatureScale;
  constexpr double f = kFahrenheitOffset;
  constexpr double k = kKelvinOffset;
  constexpr double r = kRankineOffset;
  switch (pair & 15u) {
    case kDegC * 4 + kDegF:
      return x * s + f;
    case kDegC * 4 + kKelvin:
      return x + k;
    case kDegC * 4 + kRankine:
      return (x + k) * s;
    case kDegF * 4 + kDegC:
      return (x - f) / s;
    case kDegF * 4 + kKelvin:
      return (x - f) / s + k;
    case kDegF * 4 + kRankine:
      return (x - f) + r;
    case kKelvin * 4 + kDegC:
      return x - k;
    case kKelvin * 4 + kDegF:
      return (x - k) * s + f;
    case kKelvin * 4 + kRankine:
      return x * s;
    case kRankine * 4 + kDegC:
      return x / s - k;
    case kRankine * 4 + kDegF:
      return (x + f) - r;
    case kRankine * 4 + kKelvin:
      return x / s;
    default:  // the same unit
      return x;
  }
}

// True for a temperature unit position, 0 to 3.
inline bool IsTemperatureUnit(int unit) { return unit >= kDegC && unit <= kRankine; }

}  // namespace internal

// The two converters that the catalogue's rows hold. They are inline so that ConvertUnits, which
// calls a row's converter by name, runs their code without an indirect call; an inline
// function's address is still one per program, as the rows and the comparison with them need.

// value = (value * factor[toUnit]) / factor[fromUnit], each step rounded to double, with no
// shortcut for equal units. Needs valid arguments: it tests nothing. Gives 0.
inline int ConvertLinear(int classIndex, int fromUnit, int toUnit, double& value) {
  value = internal::ScaleLinear(UnitCatalogue[classIndex].units, fromUnit, toUnit, value);
  return 0;
}

// Offset formulas between 0 "degC", 1 "degF", 2 "K" and 3 "R"; ignores classIndex and the
// factors. Equal units leave the value exactly as it was. A position outside 0 to 3 leaves
// the value unchanged and gives 5; otherwise 0.
inline int ConvertTemperature(int /*classIndex*/, int fromUnit, int toUnit, double& value) {
  if (!internal::IsTemperatureUnit(fromUnit) || !internal::IsTemperatureUnit(toUnit)) {
    return ConvertInconsistent;
  }
  value = internal::TemperatureFormula(static_cast<unsigned>(fromUnit * 4 + toUnit), value);
  return 0;
}

// The class of the temperature formulas: the one row whose converter is ConvertTemperature.
inline constexpr int kTemperatureClass = 4;

// Checks the class (unsigned, 0 to 70), then fromUnit, then toUnit against the class's unit
// count, then the row's stored class id and unit indices; on success converts `value` with
// the row's converter, stores it in `out` and gives ConvertOk. On any other code `out` is
// untouched. Never prints, never throws.
//
// The catalogue is constant, and its invariants are checked when it is compiled (catalogue.cc):
// every row's classId is its position, every unit's index is its position in rows 0 to 69 and
// differs from it in the end marker's row, and the converter is ConvertTemperature in row 4 and
// ConvertLinear everywhere else. So the stored ids and indices fail in row 70 alone, and the
// row's converter is known from its index: a linear row's range test, made against the count
// that internal::kConvertRows holds for it, leaves only the arithmetic; the temperature row and
// the end marker, whose count there is 0, take the tests after it.
inline int ConvertUnits(int classIndex, int fromUnit, int toUnit, double value, double& out) {
  const auto row = static_cast<std::uint32_t>(classIndex);
  if (row >= static_cast<std::uint32_t>(kUnitCatalogueRows)) return ConvertClassOutOfRange;
  // Unsigned, so a negative position is out of range too.
  const auto from = static_cast<std::uint32_t>(fromUnit);
  const auto to = static_cast<std::uint32_t>(toUnit);
  const internal::ConvertRow& fast = internal::kConvertRows[row];
  if ((from > to ? from : to) < fast.linearUnits) [[likely]] {
    out = internal::ScaleLinear(fast.units, fromUnit, toUnit, value);
    return ConvertOk;
  }
  // The temperature row, the end marker or a position out of range.
  if (row == static_cast<std::uint32_t>(kTemperatureClass)) {
    // The class has the 4 units of the formulas (checked with the catalogue).
    if ((from > to ? from : to) >= 4u) return ConvertUnitOutOfRange;
    out = internal::TemperatureFormula(static_cast<unsigned>(fromUnit * 4 + toUnit), value);
    return ConvertOk;
  }
  const auto count = static_cast<std::uint32_t>(UnitCatalogue[row].unitCount);
  if (from >= count || to >= count) return ConvertUnitOutOfRange;
  return ConvertInconsistent;  // the end marker: its unit's stored index is not its position
}

}  // namespace qiv

#endif  // QIV_UNITS_CONVERT_H_
