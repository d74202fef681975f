#include "co/number_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace qiv {
namespace {

// The tests compare with the C library, which this process runs in the "C" locale. The Windows
// C runtimes part from the C standard's rules in corner cases (the sign of a NaN, a sign without
// digits, atol beyond 32 bits), so there only the fixed expectations are checked.
#ifdef _WIN32
constexpr bool kCLibraryIsReference = false;
#else
constexpr bool kCLibraryIsReference = true;
#endif
std::string CFormat(double value, int precision) {
  char text[64];
  std::snprintf(text, sizeof text, "%#.*g", precision, value);
  return text;
}

std::uint64_t Bits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

double FromBits(std::uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

TEST(FormatAlternateG, MatchesCFormatOnTable) {
  struct Case {
    double value;
    int precision;
    const char* text;
    bool c_agrees = true;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {1.5, 16, "1.500000000000000"},
      {0.0, 16, "0.000000000000000"},
      {-0.0, 16, "-0.000000000000000"},
      {0.1, 16, "0.1000000000000000"},
      {1.5, 8, "1.5000000"},
      {-7.0, 16, "-7.000000000000000"},
      {1e15, 16, "1000000000000000."},
      {1e16, 16, "1.000000000000000e+16"},
      {9.9999999999999999e22, 16, "9.999999999999999e+22"},
      {1e23, 16, "9.999999999999999e+22"},
      {1.0 - 0x1p-53, 16, "0.9999999999999999"},
      {9.9999999999999995, 16, "10.00000000000000"},
      {999999999999999.875, 16, "999999999999999.9"},
      {999999999999999.9375, 16, "1000000000000000."},
      {9999999999999999.0, 16, "1.000000000000000e+16"},
      {0.0001, 16, "0.0001000000000000000"},
      {0.00001, 16, "1.000000000000000e-05"},
      {0.000099999999999999999, 16, "0.0001000000000000000"},
      {DBL_MAX, 16, "1.797693134862316e+308"},
      {DBL_MIN, 16, "2.225073858507201e-308"},
      {DBL_TRUE_MIN, 16, "4.940656458412465e-324"},
      {-DBL_TRUE_MIN, 8, "-4.9406565e-324"},
      {static_cast<double>(FLT_MAX), 8, "3.4028235e+38"},
      {static_cast<double>(0.1f), 8, "0.10000000"},
      {12345678.0, 8, "12345678."},
      // Rounding that carries into a new digit where the notation changes. The C library at hand
      // drops the kept zeros there ("1.e+08"); the alternate form keeps all eight digits. No
      // float widened for SetFloat, and no double at sixteen digits, lies in such a place.
      {99999999.5, 8, "1.0000000e+08", false},
      {999.6, 3, "1.00e+03", false},
      {99.96, 3, "100."},
      {9.996, 3, "10.0"},
      {5.0, 1, "5."},
      {1e5, 1, "1.e+05"},
      {inf, 16, "inf"},
      {-inf, 16, "-inf"},
      {nan, 16, "nan"},
      {-nan, 16, "-nan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatAlternateG(c.value, c.precision), c.text);
    if (c.c_agrees && kCLibraryIsReference) {
      EXPECT_EQ(CFormat(c.value, c.precision), c.text);
    }
  }
}

TEST(FormatAlternateG, MatchesCFormatOnRandomNumbers) {
  if (!kCLibraryIsReference) GTEST_SKIP() << "the C library here is not the reference";
  std::mt19937_64 random(20240611);
  std::vector<double> values;
  for (int i = 0; i < 200000; ++i) {
    std::uint64_t bits = random();
    switch (i % 5) {
      case 0:  // any bit pattern: subnormals, huge, tiny, specials
        values.push_back(FromBits(bits));
        break;
      case 1:  // floats widened, as SetFloat stores them
        values.push_back(static_cast<double>(static_cast<float>(FromBits(bits))));
        break;
      case 2:  // integers
        values.push_back(static_cast<double>(static_cast<std::int64_t>(bits) >> (bits % 60)));
        break;
      case 3:  // near powers of ten, where rounding adds a digit
        values.push_back(std::nextafter(std::pow(10.0, static_cast<int>(bits % 40) - 20),
                                        (bits & 1) ? 0.0 : 1e300));
        break;
      default:  // subnormals
        values.push_back(FromBits(bits & 0x800F'FFFF'FFFF'FFFFull));
        break;
    }
  }
  for (double value : values) {
    for (int precision : {16, 8, 1, 17}) {
      ASSERT_EQ(FormatAlternateG(value, precision), CFormat(value, precision))
          << "bits " << std::hex << Bits(value) << " precision " << std::dec << precision;
    }
  }
}

TEST(FormatDecimal, MatchesCFormat) {
  const int cases[] = {0, -7, 40000, std::numeric_limits<int>::max(),
                       std::numeric_limits<int>::min()};
  for (int value : cases) {
    SCOPED_TRACE(value);
    char text[32];
    std::snprintf(text, sizeof text, "%d", value);
    EXPECT_EQ(FormatDecimal(value), text);
  }
}

// Compares ParseDouble with strtod on one text: same bits (NaN payloads included) and the same
// prefix length.
void ExpectSameAsStrtod(const std::string& text) {
  char* end = nullptr;
  double expected = std::strtod(text.c_str(), &end);
  std::size_t consumed = 99;
  double actual = ParseDouble(text, &consumed);
  ASSERT_EQ(Bits(actual), Bits(expected)) << "text '" << text << "'";
  ASSERT_EQ(consumed, static_cast<std::size_t>(end - text.c_str())) << "text '" << text << "'";
}

TEST(ParseDouble, MatchesStrtodOnTable) {
  if (!kCLibraryIsReference) GTEST_SKIP() << "the C library here is not the reference";
  const char* cases[] = {
      "",
      "abc",
      "12abc",
      "  \t\n\v\f\r1.25",
      "+1.5",
      "-2.5e3",
      "--5",
      "+-5",
      "- 5",
      "1e",
      "1e+",
      "1.e5",
      ".5",
      ".",
      "-.",
      "5.",
      "0.1000000000000000",
      "1.500000000000000",
      "2,5",
      "1e309",
      "-1e309",
      "1e-400",
      "-1e-400",
      "2.4703282292062328e-324",
      "2.4703282292062327e-324",
      "1.7976931348623158e308",
      "1.7976931348623159e308",
      "1e99999999999999999999",
      "1e-99999999999999999999",
      "0.000000000000000000000000000000000000001e-290",
      "100000000000000000000000000000000000000000e270",
      "0x1p3",
      "0X1.8P-1",
      "0x.8",
      "0x",
      "0xg",
      "0x.",
      "0x.p1",
      "0x1p",
      "-0x1p-1074",
      "0x1p-1075",
      "0x1.8p-1075",
      "0x1p1024",
      "0x1.fffffffffffff8p1023",
      "0x0.0000000000000000000001p-1000",
      "inf",
      "-INF",
      "infinity",
      "Infinit",
      "infinityx",
      "nan",
      "-NaN",
      "nan(",
      "nan()",
      "nan(0x123)",
      "nan(123)",
      "nan(0777)",
      "nan(abc)",
      "nan(0x)",
      "nan(a b)",
      "nan(99999999999999999999999)",
      "9.9999999999999999e22",
      "4.9e-324",
      "1\xa0",
      "\xa0 1",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    ExpectSameAsStrtod(text);
  }
}

// Hexadecimal numbers whose binary exponent is beyond the range, where the standard conversion
// wraps the exponent, give infinity or zero as strtod does; so do the edges of the range.
TEST(ParseDouble, MatchesStrtodOnExtremeHexadecimalExponents) {
  if (!kCLibraryIsReference) GTEST_SKIP() << "the C library here is not the reference";
  const char* mantissas[] = {"0xf", "0x1", "0x0", "0x0.0001", "0x123456789abcdef.8", "-0xf"};
  const char* exponents[] = {"2147482622",
                             "2147483647",
                             "2147483648",
                             "4294967296",
                             "99999999999999999999",
                             "-2147482622",
                             "-2147483648",
                             "-4294967300",
                             "1023",
                             "1024",
                             "-1074",
                             "-1075",
                             "-1076",
                             "1100",
                             "1101",
                             "-1200",
                             "-1201",
                             "0"};
  for (const char* mantissa : mantissas) {
    for (const char* exponent : exponents) {
      const std::string text = std::string(mantissa) + "p" + exponent;
      SCOPED_TRACE(text);
      ExpectSameAsStrtod(text);
    }
  }
}

// Hexadecimal digits beyond the 53 bits of a double round to nearest, ties to even, with any
// nonzero digit past the tie rounding up, for subnormals too (where some C libraries truncate,
// so strtod is no reference here).
TEST(ParseDouble, RoundsHexadecimalDigitsBeyondTheDouble) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"0x1.00000000000008p0", 1.0},                          // a tie, to the even 1
      {"0x1.00000000000018p0", 0x1.0000000000002p0},          // a tie, to the even above
      {"0x1.0000000000000800000001p0", 0x1.0000000000001p0},  // past the tie, far out
      {"0x1.00000000000007ffffffffp0", 1.0},
      {"0x1.fffffffffffff8p1023", std::numeric_limits<double>::infinity()},
      {"0x1.fffffffffffff7ffp1023", 0x1.fffffffffffffp1023},
      {"0x.413008e2ab49eap-1022", 0x0.413008e2ab49fp-1022},  // a subnormal, rounded up
      {"0x1.00000000000008p-1022", 0x1p-1022},               // the smallest normal, a tie
      {"0x1.fffffffffffffp-1023", 0x1p-1022},                // a subnormal rounds up to it
      {"0x1p-1075", 0.0},                                    // half the smallest subnormal
      {"0x1.0000000000000000001p-1075", 0x1p-1074},
      {"0x1.8p-1075", 0x1p-1074},
      {"0x3p-1076", 0x1p-1074},
      {"0x1p-1076", 0.0},
      {"0x1.fffffffffffffffffp-1076", 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::size_t consumed = 0;
    EXPECT_EQ(Bits(ParseDouble(c.text, &consumed)), Bits(c.value));
    EXPECT_EQ(consumed, std::strlen(c.text));
  }
}

TEST(ParseDouble, MatchesStrtodOnRandomTexts) {
  if (!kCLibraryIsReference) GTEST_SKIP() << "the C library here is not the reference";
  std::mt19937_64 random(77);
  const std::string alphabet = "0123456789.eE+-xXpPaAfFinINtyY() \t";
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    if (i % 2 == 0) {
      // A formatted number, maybe with a few characters changed.
      double value = FromBits(random());
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, (i % 4 == 0) ? "%.17g" : "%a", value);
      text = buffer;
      int edits = static_cast<int>(random() % 3);
      for (int e = 0; e < edits && !text.empty(); ++e) {
        text[random() % text.size()] = alphabet[random() % alphabet.size()];
      }
    } else {
      std::size_t length = random() % 12;
      for (std::size_t k = 0; k < length; ++k) text += alphabet[random() % alphabet.size()];
    }
    ExpectSameAsStrtod(text);
  }
}

TEST(ParseInt32, ReadsLikeAtolAndSaturates) {
  struct Case {
    const char* text;
    int value;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 0},
      {"12abc", 12},
      {" \t\n\v\f\r-42", -42},
      {"+7", 7},
      {"--7", 0},
      {"2.500000000000000", 2},
      {"40000", 40000},
      {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<int>::min()},
      {"2147483648", std::numeric_limits<int>::max()},
      {"-2147483649", std::numeric_limits<int>::min()},
      {"4294967298", std::numeric_limits<int>::max()},
      {"99999999999999999999999999", std::numeric_limits<int>::max()},
      {"-99999999999999999999999999", std::numeric_limits<int>::min()},
      {"0x10", 0},
      {"\xa0"
       "5",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseInt32(c.text), c.value);
    long expected = std::atol(c.text);
    if (kCLibraryIsReference && expected >= std::numeric_limits<int>::min() &&
        expected <= std::numeric_limits<int>::max()) {
      EXPECT_EQ(ParseInt32(c.text), expected);
    }
  }
}

}  // namespace
}  // namespace qiv
