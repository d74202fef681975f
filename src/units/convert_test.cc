#include "units/convert.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "testdata/conversions_csv.h"
#include "testdata/ranges_csv.h"
#include "testing/conversion_digest.h"
#include "testing/csv_rows.h"
#include "testing/range_cases.h"
#include "units/catalogue.h"

namespace qiv {
namespace {

std::uint64_t Bits(double value) { return std::bit_cast<std::uint64_t>(value); }

constexpr double kSentinel = -12345.678;

std::string Trace(int class_index, int from, int to, double value) {
  return std::to_string(class_index) + ": " + std::to_string(from) + " -> " + std::to_string(to) +
         " value " + std::to_string(value);
}

// The code of a library answer of the shared table of ranges.
int ConvertCode(const std::string& answer) {
  if (answer == "ok") return ConvertOk;
  if (answer == "class out of range") return ConvertClassOutOfRange;
  if (answer == "unit out of range") return ConvertUnitOutOfRange;
  if (answer == "inconsistent") return ConvertInconsistent;
  ADD_FAILURE() << "not a conversion code: " << answer;
  return -1;
}

TEST(ConvertUnitsTest, RangeAndConsistencyCodesLeaveTheOutputUntouched) {
  for (const testing_support::RangeCase& c : testing_support::RangeCases(
           testdata::kRangesCsv, "convert", testing_support::RangeLayer::kLibrary)) {
    SCOPED_TRACE(c.Trace());
    const int code = ConvertCode(c.answer);
    double out = kSentinel;
    EXPECT_EQ(ConvertUnits(c.unit_class, c.unit, c.to, 1.0, out), code);
    if (code != ConvertOk) {
      EXPECT_EQ(Bits(out), Bits(kSentinel));
    }
  }
}

// A number of the shared table: a decimal, hexadecimal or "Infinity"/"NaN" text, parsed
// exactly in the "C" locale.
double Number(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  EXPECT_EQ(*end, '\0') << "not a number: " << text;
  return value;
}

// Exact results, bit for bit, of the shared table of conversions: the formulas are evaluated as
// written, one rounding per step.
TEST(ConvertUnitsTest, ExactResults) {
  EXPECT_EQ(Bits(kRankineOffset), 0x407EBAB851EB851EULL);
  const auto rows = testing_support::CsvRows(testdata::kConversionsCsv);
  ASSERT_FALSE(rows.empty());
  for (const std::vector<std::string>& row : rows) {
    ASSERT_EQ(row.size(), 5u) << row[0];
    const int class_index = std::stoi(row[0]), from = std::stoi(row[1]), to = std::stoi(row[2]);
    const double value = Number(row[3]), expected = Number(row[4]);
    SCOPED_TRACE(Trace(class_index, from, to, value));
    double out = kSentinel;
    ASSERT_EQ(ConvertUnits(class_index, from, to, value, out), ConvertOk);
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(out));
    } else {
      EXPECT_EQ(Bits(out), Bits(expected)) << out << " vs " << expected;
    }
  }
}

TEST(ConvertUnitsTest, InfinitiesAndNaNsPassThroughTheFormulas) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    int class_index, from, to;
    double value;
    double expected;  // NaN: any NaN
  };
  const Case cases[] = {
      {0, 0, 1, inf, inf},   {0, 1, 0, -inf, -inf},  {0, 0, 7, nan, nan}, {4, 0, 1, inf, inf},
      {4, 2, 0, -inf, -inf}, {4, 3, 1, inf, inf},    {4, 1, 0, nan, nan}, {4, 0, 0, nan, nan},
      {0, 0, 7, 1e305, inf}, {0, 7, 0, 5e-324, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Trace(c.class_index, c.from, c.to, c.value));
    double out = kSentinel;
    ASSERT_EQ(ConvertUnits(c.class_index, c.from, c.to, c.value, out), ConvertOk);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(out));
    } else {
      EXPECT_EQ(Bits(out), Bits(c.expected));
    }
  }
}

// Every temperature pair gives the bits of its formula, as TemperatureFormula writes it out,
// for values whose steps are easily got wrong: zeros of both signs (a step that adds +0.0 turns
// -0.0 into +0.0), subnormals, infinities, the offsets themselves (the first step cancels) and a
// spread of others; equal units give back every bit, a signalling NaN's included.
TEST(ConvertUnitsTest, TemperaturePairsGiveTheirFormulasBitsAndEqualUnitsKeepEveryBit) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double tiny = std::numeric_limits<double>::denorm_min();
  constexpr double subnormal = std::numeric_limits<double>::min() - tiny;
  const double quiet = std::numeric_limits<double>::quiet_NaN();
  const double signalling = std::numeric_limits<double>::signaling_NaN();
  std::vector<double> values = {0.0,
                                -0.0,
                                tiny,
                                -tiny,
                                subnormal,
                                -subnormal,
                                inf,
                                -inf,
                                std::numeric_limits<double>::max(),
                                kKelvinOffset,
                                -kKelvinOffset,
                                kFahrenheitOffset,
                                -kFahrenheitOffset,
                                kRankineOffset,
                                -kRankineOffset,
                                kTemperatureScale,
                                quiet,
                                signalling};
  std::uint64_t state = 0x9E3779B97F4A7C15ull;  // a fixed spread of magnitudes and signs
  for (int i = 0; i < 2000; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const double unit = static_cast<double>(state >> 11) * 0x1p-53;
    values.push_back(((state & 1) != 0 ? -1.0 : 1.0) *
                     std::ldexp(unit, static_cast<int>(state % 24) - 8));
  }
  for (int from = 0; from < 4; ++from) {
    for (int to = 0; to < 4; ++to) {
      for (double value : values) {
        SCOPED_TRACE(Trace(kTemperatureClass, from, to, value));
        double out = kSentinel;
        ASSERT_EQ(ConvertUnits(kTemperatureClass, from, to, value, out), ConvertOk);
        if (from == to) {
          EXPECT_EQ(Bits(out), Bits(value));
        } else {
          const double formula =
              internal::TemperatureFormula(static_cast<unsigned>(from * 4 + to), value);
          EXPECT_EQ(Bits(out), Bits(formula)) << out << " vs " << formula;
        }
      }
    }
  }
}

// One base unit converts into exactly the factor of the target unit (1 * f / 1), so this
// checks every stored factor of every linear class against the published decimals.
TEST(ConvertUnitsTest, EveryLinearFactorAsPublished) {
  struct Row {
    int class_index;
    std::vector<double> factors;
  };
  const std::vector<Row> rows = {
      {0,
       {1.0, 100.0, 1000.0, 1000000.0, 39.370078740157474, 3.280839895013123, 22.49718785,
        39370.07874015747}},
      {1, {1.0, 1000.0, 2.2046229620740916}},
      {2,
       {1.0, 1000.0, 0.016666666666666666, 0.0002777777777777778, 1.1574074074074073e-05, 1000000.0,
        1000000000.0, 1000000000000.0}},
      {3, {1.0, 0.017453292522222223}},
      {5,
       {1.0, 3.4095199531840215, 0.0009470888758844504, 0.23866234528713468, 0.7375622512939719,
        1000.0, 0.001}},
      {6, {1.0, 0.31675476859145335, 0.0006451600000000002}},
      {7, {1.0, 0.09654685346667499, 1e-06}},
      {8, {1.0, 1550.0031000061995, 10.76391041670972, 1000000.0}},
      {9, {1.0, 1000000.0, 1000000000.0, 61023.744094732254, 35.31466672148858}},
      {10, {1.0, 100.0, 3.280839895013123, 196.85039370078738, 3.6}},
      {11, {1.0, 3600.0, 1000.0, 2118.8800032893146}},
      {12, {1.0, 0.22480897419440266}},
      {13,
       {1.0, 0.00401474213311279, 0.007500637554192106, 0.0002952998016471232,
        9.869232667160129e-06, 0.00014503775779126088}},
      {14, {1.0, 2.2046229620740916}},
      {15, {1.0, 0.20481617523048787}},
      {16, {1.0, 1000.0, 0.010197162129779282, 0.02088543712194156}},
      {17, {1.0, 0.001, 0.06242797021025271, 3.612729757537773e-05}},
      {18, {1.0, 0.577345378739161, 0.002386623452871347, 0.577345378739161}},
      {19, {1.0, 0.17597487143969628}},
      {20, {1.0, 0.00023866234528713469, 0.00023866234528713466}},
      {21,
       {1.0, 0.001, 0.23866234528713468, 10000000.0, 9.470888758844504e-09, 0.0009470888758844504}},
      {22, {1.0, 1.0, 0.5555555555555556, 0.5555555555555556}},
      {23, {1.0, 0.030174017736573435}},
      {24, {1.0, 1550.0031000061995}},
      {25, {1.0, 9.549296584266841}},
      {26, {1.0, 0.32074743263286726, 0.002386623452871347, 0.32074743263286726}},
      {27, {1.0, 1000.0, 0.010197162129779282, 0.011603020623300868}},
      {28, {1.0, 0.5279335580127777, 0.001, 1000.0}},
      {29, {1.0, 3.280839895013123}},
      {30, {1.0, 0.001, 0.0004295922215168424, 0.00023866234528713469}},
      {31, {1.0, 0.3345525579576107}},
      {32, {1.0, 0.001, 60.0, 3600.0, 86400.0, 1e-06, 1e-09, 1e-12}},
      {33, {1.0, 0.7375622512939719}},
      {34, {1.0, 1.8941777517689007}},
      {35, {1.0, 5.682629524424365, 1550.0031000061995}},
      {36, {1.0, 3.280839895013123}},
      {37, {1.0, 0.006365881234767789}},
      {38, {1.0, 0.06852177533445394}},
      {39, {1.0, 0.020885437121941564}},
      {40, {1.0, 0.06242797021025271}},
      {41, {1.0, 1.8}},
      {42,
       {1.0, 0.01, 0.001, 1e-06, 0.025400000000000002, 0.3048, 0.044450000003000374,
        2.5400000000000008e-05}},
      {43, {1.0}},
      {44, {1.0, 1.0, 1000000.0}},
      {45, {1.0, 0.09290304000000002}},
      {46, {1.0, 0.3048}},
      {47, {1.0, 1.8941777517689007}},
      {48, {1.0, 0.001, 1e-06, 1e-09}},
      {49, {1.0, 1.0}},
      {50, {1.0}},
      {51, {1.0, 1000.0, 0.001}},
      {52, {1.0, 1000.0, 0.001, 1e-06}},
      {53, {1.0, 1000.0, 1000000.0, 1000000000.0}},
      {54, {1.0, 1000.0, 1000000.0, 1000000000.0, 1000000000000.0}},
      {55, {1.0, 1000.0, 0.001}},
      {56, {1.0}},
      {57, {1.0, 1000.0}},
      {58,
       {1.0, 100.0, 1000.0, 1000000.0, 39.370078740157474, 3335.6409519815206, 3.3356409519815204,
        0.0033356409519815205, 3.3356409519815205e-06}},
      {59, {1.0, 100000000.0}},
      {60, {1.0, 100000000.0}},
      {61, {1.0, 0.034, 34.0, 1.338582677165354}},
      {62, {1.0, 1000.0}},
      {63,
       {1.0, 0.001, 0.025400000000000002, 0.3048, 2.5400000000000008e-05, 1.8, 0.0018,
        0.04572000000000001, 0.5486400000000001, 4.572000000000001e-05}},
      {64, {1.0, 1000.0, 1000000.0, 2118880.0032893145}},
      {65, {1.0, 0.001}},
      {66, {1.0, 3600.0}},
      {67, {1.0, 0.0001, 1e-06, 0.001, 6.451600000000003e-07}},
      {68, {1.0, 1000.0}},
      {69, {1.0, 10000.0, 1000000.0, 10000000.0}},
  };
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kUnitClassCount - 1));  // all but TEMPERATURE
  for (const Row& row : rows) {
    ASSERT_EQ(UnitCount(row.class_index), static_cast<int>(row.factors.size()));
    for (int unit = 0; unit < static_cast<int>(row.factors.size()); ++unit) {
      SCOPED_TRACE(Trace(row.class_index, 0, unit, 1.0));
      double out = kSentinel;
      ASSERT_EQ(ConvertUnits(row.class_index, 0, unit, 1.0, out), ConvertOk);
      EXPECT_EQ(Bits(out), Bits(row.factors[unit]));
    }
  }
}

TEST(ConvertTemperatureTest, PositionOutsideTheFourUnitsGivesFiveAndKeepsTheValue) {
  const int positions[][2] = {{4, 0}, {0, 4}, {-1, 1}, {1, -1}, {2, 99}};
  for (const auto& p : positions) {
    SCOPED_TRACE(Trace(4, p[0], p[1], 1.5));
    double value = 1.5;
    EXPECT_EQ(ConvertTemperature(4, p[0], p[1], value), 5);
    EXPECT_EQ(Bits(value), Bits(1.5));
  }
  double value = 100.0;
  EXPECT_EQ(ConvertTemperature(-7, 0, 1, value), 0);  // the class index is not read
  EXPECT_EQ(value, 212.0);
}

// Every build, on every processor and operating system, gives the bits of the reference build:
// the fingerprint of all conversions equals the one recorded on Linux x86-64.
TEST(ConvertUnitsTest, EveryUnitPairGivesTheRecordedBits) {
  const auto digest = testing_support::DigestConversions(
      [](int unit_class, int from, int to, double value, double& out) {
        return ConvertUnits(unit_class, from, to, value, out);
      });
  EXPECT_EQ(digest.conversions, 1121 * 11);  // 1,121 unit pairs, 11 values
  EXPECT_EQ(digest.hash, testing_support::kRecordedConversionDigest)
      << std::hex << "fingerprint 0x" << digest.hash;
}

// The end marker's row is in range but converts nothing: every value gives 5 for its one unit
// and leaves the output alone, and a position beyond that unit is out of range as anywhere.
TEST(ConvertUnitsTest, TheEndMarkerRowConvertsNothing) {
  ASSERT_EQ(UnitCount(kUnitClassCount), 1);
  struct Case {
    int from, to;
    int code;
  };
  const Case cases[] = {{0, 0, ConvertInconsistent},
                        {0, 1, ConvertUnitOutOfRange},
                        {1, 0, ConvertUnitOutOfRange},
                        {-1, 0, ConvertUnitOutOfRange},
                        {0, -1, ConvertUnitOutOfRange}};
  for (const Case& c : cases) {
    for (double value : {1.0, 0.0, -2.5, std::numeric_limits<double>::infinity()}) {
      SCOPED_TRACE(Trace(kUnitClassCount, c.from, c.to, value));
      double out = kSentinel;
      EXPECT_EQ(ConvertUnits(kUnitClassCount, c.from, c.to, value, out), c.code);
      EXPECT_EQ(Bits(out), Bits(kSentinel));
    }
  }
}

// Every code and every output of ConvertUnits over a grid that reaches past every edge: classes
// -2 to 72 (the end marker and beyond included), unit positions -2 to 11 (past the largest
// class) and values of both signs, folded into one FNV-1a hash with the output's bits (the
// sentinel where the output was left alone). Equal to the fingerprint recorded from the
// checked implementation, so any change of a code, of its order of tests or of a result shows.
TEST(ConvertUnitsTest, EveryEdgeGivesTheRecordedCodesAndResults) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  auto add = [&hash](std::uint64_t word) {
    for (int byte = 0; byte < 8; ++byte) {
      hash ^= (word >> (8 * byte)) & 0xFF;
      hash *= 0x100000001b3ull;
    }
  };
  int conversions = 0, converted = 0;
  for (int unit_class = -2; unit_class <= kUnitCatalogueRows + 1; ++unit_class) {
    for (int from = -2; from <= 11; ++from) {
      for (int to = -2; to <= 11; ++to) {
        for (double value : {-40.0, 0.1, 1e300}) {
          double out = kSentinel;
          const int code = ConvertUnits(unit_class, from, to, value, out);
          add(static_cast<std::uint32_t>(code));
          add(Bits(out));
          ++conversions;
          converted += code == ConvertOk;
        }
      }
    }
  }
  EXPECT_EQ(conversions, 75 * 14 * 14 * 3);
  EXPECT_EQ(converted, 1121 * 3);  // every unit pair of rows 0 to 69, and nothing else
  EXPECT_EQ(hash, 0x0b92feddd7cfe911ull) << std::hex << "fingerprint 0x" << hash;
}

}  // namespace
}  // namespace qiv
