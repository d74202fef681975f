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
  if (!internal::IsTemperatureUnit(fromUnit) || !internal::IsTemperatureUnit(toUnit)) {
    return ConvertInconsistent;
  }
  value = internal::TemperatureFormula(static_cast<unsigned>(fromUnit * 4 + toUnit), value);
  return 0;
}

}  // namespace qiv
