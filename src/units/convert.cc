// The two converters. Each formula is evaluated exactly as written, left to right, one
// rounding per operation (the build forbids contraction into fused multiply-add).
#include "units/convert.h"

#include <bit>
#include <cstdint>

#include "units/catalogue.h"

namespace qiv {

static_assert(std::bit_cast<std::uint64_t>(kRankineOffset) == 0x407EBAB851EB851EULL);
static_assert(kKelvinOffset * kTemperatureScale == kRankineOffset);

int ConvertLinear(int classIndex, int fromUnit, int toUnit, double& value) {
  value = internal::ScaleLinear(UnitCatalogue[classIndex].units, fromUnit, toUnit, value);
  return 0;
}

int ConvertTemperature(int /*classIndex*/, int fromUnit, int toUnit, double& value) {
  enum : int { kDegC = 0, kDegF = 1, kKelvin = 2, kRankine = 3 };
  constexpr double s = kTemperatureScale;
  constexpr double f = kFahrenheitOffset;
  constexpr double k = kKelvinOffset;
  constexpr double r = kRankineOffset;
  const double x = value;
  if (fromUnit < kDegC || fromUnit > kRankine || toUnit < kDegC || toUnit > kRankine) {
    return ConvertInconsistent;
  }
  if (fromUnit == toUnit) return 0;
  double y = x;
  switch (fromUnit * 4 + toUnit) {
    case kDegC * 4 + kDegF:
      y = x * s + f;
      break;
    case kDegC * 4 + kKelvin:
      y = x + k;
      break;
    case kDegC * 4 + kRankine:
      y = (x + k) * s;
      break;
    case kDegF * 4 + kDegC:
      y = (x - f) / s;
      break;
    case kDegF * 4 + kKelvin:
      y = (x - f) / s + k;
      break;
    case kDegF * 4 + kRankine:
      y = (x - f) + r;
      break;
    case kKelvin * 4 + kDegC:
      y = x - k;
      break;
    case kKelvin * 4 + kDegF:
      y = (x - k) * s + f;
      break;
    case kKelvin * 4 + kRankine:
      y = x * s;
      break;
    case kRankine * 4 + kDegC:
      y = x / s - k;
      break;
    case kRankine * 4 + kDegF:
      y = (x + f) - r;
      break;
    case kRankine * 4 + kKelvin:
      y = x / s;
      break;
  }
  value = y;
  return 0;
}

}  // namespace qiv
