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
inline double ScaleLinear(double x, double toFactor, double fromFactor) {
  return x * toFactor / fromFactor;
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

// The temperature formulas as ConvertUnits runs them, for every pair (from, to) at
// from * 4 + to: three steps, each rounded to double: y = x + before, then y * scale (or
// y / scale where `divide` is set), then y + after; where neither `multiply` nor `divide` is
// set (equal units) no step at all. A formula's missing steps are exact ones: adding -0.0 and
// multiplying by 1.0 give back every value but a signalling NaN (signed zeros and subnormals
// included), and x - c is x + (-c). Every pair of distinct units keeps at least one real step,
// which quiets a signalling NaN as the formula does, and equal units give back every bit. So
// the steps give TemperatureFormula's bits for every value (convert_test.cc checks this).
// A table, not a switch: the switch's jump table costs a load, an indirect jump and a jump
// back on every call, the table a test. Its fields lie in arrays side by side so that one
// address and the pair reach all of them.
struct TemperatureStepTable {
  double before[16];
  double scale[16];
  double after[16];
  bool multiply[16];
  bool divide[16];
};

inline constexpr TemperatureStepTable kTemperatureSteps = [] {
  constexpr double s = kTemperatureScale;
  constexpr double f = kFahrenheitOffset;
  constexpr double k = kKelvinOffset;
  constexpr double r = kRankineOffset;
  enum Shape { kMultiply, kDivide, kNone };
  struct Steps {
    double before, scale, after;
    Shape shape;
  };
  // From degC, degF, K, R (in blocks of four) to degC, degF, K, R.
  constexpr Steps kPairs[16] = {
      {-0.0, 1.0, -0.0, kNone},    // degC -> degC
      {-0.0, s, f, kMultiply},     // degC -> degF: x * s + f
      {k, 1.0, -0.0, kMultiply},   // degC -> K:    x + k
      {k, s, -0.0, kMultiply},     // degC -> R:    (x + k) * s
      {-f, s, -0.0, kDivide},      // degF -> degC: (x - f) / s
      {-0.0, 1.0, -0.0, kNone},    // degF -> degF
      {-f, s, k, kDivide},         // degF -> K:    (x - f) / s + k
      {-f, 1.0, r, kMultiply},     // degF -> R:    (x - f) + r
      {-k, 1.0, -0.0, kMultiply},  // K -> degC:    x - k
      {-k, s, f, kMultiply},       // K -> degF:    (x - k) * s + f
      {-0.0, 1.0, -0.0, kNone},    // K -> K
      {-0.0, s, -0.0, kMultiply},  // K -> R:       x * s
      {-0.0, s, -k, kDivide},      // R -> degC:    x / s - k
      {f, 1.0, -r, kMultiply},     // R -> degF:    (x + f) - r
      {-0.0, s, -0.0, kDivide},    // R -> K:       x / s
      {-0.0, 1.0, -0.0, kNone},    // R -> R
  };
  TemperatureStepTable table{};
  for (int pair = 0; pair < 16; ++pair) {
    table.before[pair] = kPairs[pair].before;
    table.scale[pair] = kPairs[pair].scale;
    table.after[pair] = kPairs[pair].after;
    table.multiply[pair] = kPairs[pair].shape == kMultiply;
    table.divide[pair] = kPairs[pair].shape == kDivide;
  }
  return table;
}();

// TemperatureFormula(pair, x) by the steps above, for `pair` = from * 4 + to below 16.
inline double TemperatureBySteps(std::uint32_t pair, double x) {
  const TemperatureStepTable& t = kTemperatureSteps;
  if (t.multiply[pair]) [[likely]] {
    return (x + t.before[pair]) * t.scale[pair] + t.after[pair];
  }
  if (t.divide[pair]) return (x + t.before[pair]) / t.scale[pair] + t.after[pair];
  return x;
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
  const UnitRecord* units = UnitCatalogue[classIndex].units;
  value = internal::ScaleLinear(value, units[toUnit].factor, units[fromUnit].factor);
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
// row's converter is known from its index: the temperature row, in range and with the 4 units
// of its formulas, needs one range test of its positions; a linear row's range test, made
// against the count that internal::kConvertRows holds for it, leaves only the arithmetic with
// the factors held there; the end marker, whose count there is 0, takes the tests after it.
inline int ConvertUnits(int classIndex, int fromUnit, int toUnit, double value, double& out) {
  // Unsigned, so a negative index or position is out of range too.
  const auto row = static_cast<std::uint32_t>(classIndex);
  const auto from = static_cast<std::uint32_t>(fromUnit);
  const auto to = static_cast<std::uint32_t>(toUnit);
  // First the temperature row, whose units are the 4 of its formulas (checked with the
  // catalogue). That row is in range, so testing it first gives the same codes as testing the
  // class first.
  if (row == static_cast<std::uint32_t>(kTemperatureClass)) {
    if ((from | to) >= 4u) return ConvertUnitOutOfRange;  // both below 4, as unsigned
    out = internal::TemperatureBySteps(from * 4 + to, value);
    return ConvertOk;
  }
  if (row >= static_cast<std::uint32_t>(kUnitCatalogueRows)) return ConvertClassOutOfRange;
  const std::uint32_t linearUnits = internal::kConvertRows.linearUnits[row];
  if (from < linearUnits && to < linearUnits) [[likely]] {
    const double* factors = internal::kConvertRows.factors[row];
    out = internal::ScaleLinear(value, factors[to], factors[from]);
    return ConvertOk;
  }
  // The end marker, or a position out of range.
  const auto count = static_cast<std::uint32_t>(UnitCatalogue[row].unitCount);
  if (from >= count || to >= count) return ConvertUnitOutOfRange;
  return ConvertInconsistent;  // the end marker: its unit's stored index is not its position
}

}  // namespace qiv

#endif  // QIV_UNITS_CONVERT_H_
