// A fingerprint of the whole catalogue's conversions: every unit pair of every class applied to
// a fixed set of values, each result code and result's bits folded into one FNV-1a hash. Two
// builds that give the same bits give the same fingerprint, so comparing it with the value
// recorded from the reference build (Linux x86-64) shows that a build on another processor,
// operating system or compiler converts exactly alike.
#ifndef QIV_TESTING_CONVERSION_DIGEST_H_
#define QIV_TESTING_CONVERSION_DIGEST_H_

#include <bit>
#include <cstdint>

#include "units/catalogue.h"

namespace qiv::testing_support {

// The recorded fingerprint. It changes only when a conversion result changes: a catalogue
// factor, a temperature formula, or the order of its operations (a fused multiply-add or
// extended precision creeping in changes the bits of the temperature formulas).
inline constexpr std::uint64_t kRecordedConversionDigest = 0x466f206eb94ce552ull;

// Values that exercise rounding in both formulas, signed zero, a subnormal and overflow.
inline constexpr double kDigestValues[] = {-40.0,   -0.0,          0.0,    0.1,     1.0 / 3.0, 98.6,
                                           123.456, 6.02214076e23, 1e-310, 1.7e308, -2.5e-5};

struct ConversionDigest {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  int conversions = 0;

  void Add(std::uint64_t word) {
    for (int byte = 0; byte < 8; ++byte) {
      hash ^= (word >> (8 * byte)) & 0xFF;
      hash *= 0x100000001b3ull;
    }
  }
};

// `convert(unit_class, from, to, value, out)` returns the result code and sets `out`; it is
// called for every unit pair of every class of the catalogue and every value above.
template <typename Convert>
ConversionDigest DigestConversions(Convert&& convert) {
  ConversionDigest digest;
  for (int unit_class = 0; unit_class < kUnitClassCount; ++unit_class) {
    const int units = UnitCatalogue[unit_class].unitCount;
    for (int from = 0; from < units; ++from) {
      for (int to = 0; to < units; ++to) {
        for (double value : kDigestValues) {
          double out = 0.0;
          const int code = convert(unit_class, from, to, value, out);
          digest.Add(static_cast<std::uint64_t>(static_cast<std::uint32_t>(code)));
          digest.Add(std::bit_cast<std::uint64_t>(out));
          ++digest.conversions;
        }
      }
    }
  }
  return digest;
}

}  // namespace qiv::testing_support

#endif  // QIV_TESTING_CONVERSION_DIGEST_H_
