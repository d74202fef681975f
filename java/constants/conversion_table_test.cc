/*
 * Compares generated Java literals with expected text, first for chosen doubles and then for every
 * factor of the unit catalogue, whose expected lines are built with the same literal function that
 * the first test pins down.
 */
#include "conversion_table.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "units/catalogue.h"

namespace qiv {
namespace {

TEST(JavaDoubleLiteral, DenotesTheVeryBits) {
  using limits = std::numeric_limits<double>;
  struct Case {
    double value;
    const char* literal;
  };
  // Zero and -0.0 compare equal as doubles, so only the text tells them apart. The smallest
  // denormal is 2^-52 * 2^-1022, hence thirteen hexadecimal digits after a leading 0.
  const Case cases[] = {
      {1.0, "0x1p+0"},
      {1.8, "0x1.ccccccccccccdp+0"},
      {491.66999999999996, "0x1.ebab851eb851ep+8"},
      {0.0, "0x0p+0"},
      {-0.0, "-0x0p+0"},
      {limits::denorm_min(), "0x0.0000000000001p-1022"},
      {-limits::max(), "-0x1.fffffffffffffp+1023"},
      {limits::infinity(), ""},
      {limits::quiet_NaN(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literal);
    EXPECT_EQ(JavaDoubleLiteral(c.value), c.literal);
  }
}

// The table is written for today's catalogue, and every factor is in it as its literal.
TEST(ConversionTable, HoldsEveryFactorBitForBit) {
  std::string source;
  std::string error;
  // A failed write leaves the source unspecified, so searching it would mean nothing.
  ASSERT_TRUE(WriteConversionTable(source, error)) << error;
  for (int c = 0; c < kUnitClassCount; ++c) {
    for (int u = 0; u < UnitCount(c); ++u) {
      SCOPED_TRACE(std::string(UnitClassName(c)) + " " + UnitName(c, u));
      // For factor 1.8 at position 1 this is six spaces, then 0x1.ccccccccccccdp+0, // 1 and an
      // opening quote.
      const std::string line = "      " + JavaDoubleLiteral(UnitCatalogue[c].units[u].factor) +
                               ", // " + std::to_string(u) + " \"";
      EXPECT_NE(source.find(line), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace qiv
