// Compile-time checks of the temperature constants. The converters themselves are inline in the
// header; each formula is evaluated exactly as written, left to right, one rounding per
// operation (the build forbids contraction into fused multiply-add).
#include "units/convert.h"

#include <bit>
#include <cstdint>

namespace qiv {

static_assert(std::bit_cast<std::uint64_t>(kRankineOffset) == 0x407EBAB851EB851EULL);
static_assert(kKelvinOffset * kTemperatureScale == kRankineOffset);

}  // namespace qiv
