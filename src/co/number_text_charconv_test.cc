// The number texts against the C++ library's own conversions (std::to_chars and
// std::from_chars): the library converts through the C library (and reads hexadecimal numbers
// itself), and every text and every value it gives must be what the conversions below give, bit for
// bit, on random bit patterns (subnormals, NaNs with payloads, infinities), their texts in every
// notation, and edits of those texts. The default run is short; QIV_NUMBER_TEXT_LONG=1 runs the
// long form (2,000,000 formatted values and 3,500,000 parsed texts).
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "co/number_text.h"

namespace {
namespace reference {

// The conversions as made with the C++ library's charconv, kept as they were when the library
// used them.
// White space as isspace classifies it in the "C" locale.
bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsAlnumOrUnderscore(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// True when `text` begins with the lower-case ASCII `word`, in any case.
bool StartsWithNoCase(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (LowerAscii(text[i]) != word[i]) return false;
  }
  return true;
}

// Reads an exponent's digits from text[i...] (sign already taken), saturating far beyond any
// exponent a double can need.
long long SaturatedDigits(std::string_view text, std::size_t i) {
  long long value = 0;
  while (i < text.size() && IsDigit(text[i])) {
    if (value < 1'000'000'000) value = value * 10 + (text[i] - '0');
    ++i;
  }
  return value;
}

// For a valid number text (decimal, or hexadecimal with a binary exponent when `hex`), the
// exponent `scale` such that a nonzero value lies in [base^scale, base^(scale+1)), base 10 or
// 2; `nonzero` tells whether any digit is nonzero. Saturates far beyond the double range.
long long Scale(std::string_view number, bool hex, bool& nonzero) {
  std::size_t i = 0;
  long long position = 0;  // exponent, in mantissa digits, of the first significant digit + 1
  bool found = false;
  bool after_point = false;
  long long fraction_digits = 0;
  long long integer_digits = 0;
  for (; i < number.size(); ++i) {
    char c = number[i];
    if (c == '.') {
      after_point = true;
      continue;
    }
    int digit = hex ? HexValue(c) : (IsDigit(c) ? c - '0' : -1);
    if (digit < 0) break;
    if (after_point) {
      ++fraction_digits;
      if (!found && digit != 0) {
        found = true;
        position = -fraction_digits + 1;
      }
    } else {
      if (found || digit != 0) {
        if (!found) found = true;
        ++integer_digits;
      }
    }
  }
  if (found && integer_digits > 0) position = integer_digits;
  long long exponent = 0;
  if (i < number.size()) {
    ++i;  // the exponent mark
    bool negative = false;
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) {
      negative = number[i] == '-';
      ++i;
    }
    exponent = SaturatedDigits(number, i);
    if (negative) exponent = -exponent;
  }
  nonzero = found;
  // The value lies in [base^(position-1), base^position) times 2^exponent or 10^exponent.
  return hex ? 4 * (position - 1) + exponent : (position - 1) + exponent;
}

// For a valid number text outside the double range, whether its magnitude is at least 1 (an
// overflow) rather than below 1 (an underflow).
bool MagnitudeAtLeastOne(std::string_view number, bool hex) {
  bool nonzero = false;
  return Scale(number, hex, nonzero) >= 0;
}

// Binary scales beyond which a nonzero hexadecimal number is certainly infinite or zero as a
// double (the largest double is below 2^1024, the smallest above 2^-1075). The standard
// conversion must not see them: it adds the exponent into an int and wraps.
constexpr long long kHexOverflowScale = 1100;
constexpr long long kHexUnderflowScale = -1200;

// The NaN strtod makes of "nan(chars)": the chars read as an unsigned number in base 0 fill the
// payload bits when they form one whole; otherwise the default quiet NaN.
double NanWithPayload(std::string_view chars) {
  double nan = std::numeric_limits<double>::quiet_NaN();
  std::size_t i = 0;
  int base = 10;
  if (chars.size() >= 2 && chars[0] == '0' && LowerAscii(chars[1]) == 'x' && chars.size() > 2 &&
      HexValue(chars[2]) >= 0) {
    base = 16;
    i = 2;
  } else if (!chars.empty() && chars[0] == '0') {
    base = 8;
  }
  std::uint64_t value = 0;
  bool overflow = false;
  for (; i < chars.size(); ++i) {
    int digit = HexValue(chars[i]);
    if (digit < 0 || digit >= base) return nan;
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / base) overflow = true;
    if (!overflow) value = value * base + digit;
  }
  if (overflow) value = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t bits;
  std::memcpy(&bits, &nan, sizeof bits);
  constexpr std::uint64_t kPayloadMask = (std::uint64_t{1} << 51) - 1;
  bits = (bits & ~kPayloadMask) | (value & kPayloadMask);
  std::memcpy(&nan, &bits, sizeof bits);
  return nan;
}

// Length of the valid number pattern at text[first...]: digits (hexadecimal when `hex`) with at
// most one point and at least one digit, then an optional exponent ("e" or, for hexadecimal,
// "p", an optional sign and at least one decimal digit). Answers `first` when there is none.
std::size_t ScanNumber(std::string_view text, std::size_t first, bool hex) {
  std::size_t i = first;
  std::size_t digits = 0;
  auto is_digit = [hex](char c) { return hex ? HexValue(c) >= 0 : IsDigit(c); };
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return first;
  if (i < text.size() && LowerAscii(text[i]) == (hex ? 'p' : 'e')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && IsDigit(text[j])) {
      while (j < text.size() && IsDigit(text[j])) ++j;
      i = j;
    }
  }
  return i;
}

// Reads the unsigned part of a number at the start of `text` (no white space, no sign). Answers
// the value and sets `length` to the characters read, 0 when there is no number.
double ParseUnsigned(std::string_view text, std::size_t& length) {
  length = 0;
  if (text.empty()) return 0.0;
  if (StartsWithNoCase(text, "inf")) {
    length = StartsWithNoCase(text, "infinity") ? 8 : 3;
    return std::numeric_limits<double>::infinity();
  }
  if (StartsWithNoCase(text, "nan")) {
    length = 3;
    if (text.size() > 3 && text[3] == '(') {
      std::size_t j = 4;
      while (j < text.size() && IsAlnumOrUnderscore(text[j])) ++j;
      if (j < text.size() && text[j] == ')') {
        length = j + 1;
        return NanWithPayload(text.substr(4, j - 4));
      }
    }
    return std::numeric_limits<double>::quiet_NaN();
  }
  bool hex =
      text.size() > 2 && text[0] == '0' && LowerAscii(text[1]) == 'x' &&
      (HexValue(text[2]) >= 0 || (text[2] == '.' && text.size() > 3 && HexValue(text[3]) >= 0));
  std::size_t first = hex ? 2 : 0;
  std::size_t end = ScanNumber(text, first, hex);
  if (end == first) return 0.0;
  if (hex) {
    bool nonzero = false;
    const long long scale = Scale(text.substr(first, end - first), true, nonzero);
    if (nonzero && (scale > kHexOverflowScale || scale < kHexUnderflowScale)) {
      length = end;
      return scale > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
  }
  // The range handed over is exactly the valid prefix, so the conversion never widens it.
  double value = 0.0;
  std::from_chars_result result =
      std::from_chars(text.data() + first, text.data() + end, value,
                      hex ? std::chars_format::hex : std::chars_format::general);
  if (result.ec == std::errc::invalid_argument) return 0.0;
  length = end;
  if (result.ec == std::errc::result_out_of_range) {
    return MagnitudeAtLeastOne(text.substr(first, end - first), hex)
               ? std::numeric_limits<double>::infinity()
               : 0.0;
  }
  return value;
}

// The position after the leading white space and an optional sign of `text`, as the C
// conversions read them; `negative` tells whether the sign was '-'.
std::size_t SkipSpaceAndSign(std::string_view text, bool& negative) {
  std::size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  return i;
}

std::size_t FormatAlternateG(double value, int precision, char* out) {
  if (precision < 1) precision = 1;
  if (precision > 17) precision = 17;
  if (std::isnan(value)) {
    const char* text = std::signbit(value) ? "-nan" : "nan";
    std::size_t length = std::strlen(text);
    std::memcpy(out, text, length);
    return length;
  }
  if (std::isinf(value)) {
    const char* text = value < 0 ? "-inf" : "inf";
    std::size_t length = std::strlen(text);
    std::memcpy(out, text, length);
    return length;
  }
  char* limit = out + qiv::kNumberTextCapacity - 1;
  // The exponent after rounding to `precision` digits decides between the two notations.
  std::to_chars_result scientific =
      std::to_chars(out, limit, value, std::chars_format::scientific, precision - 1);
  const char* mark = static_cast<const char*>(std::memchr(out, 'e', scientific.ptr - out));
  int exponent = 0;
  const char* digits = mark + 1;
  bool negative_exponent = *digits == '-';
  ++digits;  // always a sign
  std::from_chars(digits, scientific.ptr, exponent);
  if (negative_exponent) exponent = -exponent;
  if (exponent < -4 || exponent >= precision) {
    std::size_t length = static_cast<std::size_t>(scientific.ptr - out);
    if (precision == 1) {
      // One digit and no decimal point: the alternate form puts one before the exponent.
      std::size_t at = static_cast<std::size_t>(mark - out);
      std::memmove(out + at + 1, out + at, length - at);
      out[at] = '.';
      ++length;
    }
    return length;
  }
  int decimals = precision - 1 - exponent;
  std::to_chars_result fixed = std::to_chars(out, limit, value, std::chars_format::fixed, decimals);
  std::size_t length = static_cast<std::size_t>(fixed.ptr - out);
  if (decimals == 0) out[length++] = '.';
  return length;
}

double ParseDouble(std::string_view text, std::size_t* consumed) {
  bool negative = false;
  std::size_t i = SkipSpaceAndSign(text, negative);
  std::size_t length = 0;
  double value = ParseUnsigned(text.substr(i), length);
  if (consumed != nullptr) *consumed = length == 0 ? 0 : i + length;
  if (length == 0) return 0.0;
  return negative ? -value : value;
}

}  // namespace reference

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

bool LongForm() { return std::getenv("QIV_NUMBER_TEXT_LONG") != nullptr; }

// A random double of one of several kinds, by `kind`: any bit pattern, a NaN with a random
// payload and sign, an infinity, a subnormal, a float widened (as SetFloat stores it), an
// integer, a value next to a power of ten (where rounding adds a digit), a short decimal.
double RandomValue(std::mt19937_64& random, int kind) {
  const std::uint64_t bits = random();
  switch (kind % 8) {
    case 0:
      return FromBits(bits);
    case 1:
      return FromBits(bits | 0x7FF0'0000'0000'0001ull);  // a NaN (the payload is never 0)
    case 2:
      return (bits & 1) ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    case 3:
      return FromBits(bits & 0x800F'FFFF'FFFF'FFFFull);
    case 4:
      return static_cast<double>(static_cast<float>(FromBits(bits)));
    case 5:
      return static_cast<double>(static_cast<std::int64_t>(bits) >> (bits % 60));
    case 6:
      return std::nextafter(std::pow(10.0, static_cast<int>(bits % 600) - 300),
                            (bits & 1) ? 0.0 : 1e308);
    default:
      return static_cast<double>(static_cast<std::int64_t>(bits % 2000001) - 1000000) /
             std::pow(10.0, static_cast<int>((bits >> 32) % 8));
  }
}

TEST(NumberTextAgainstCharconv, FormatsEveryValueAlike) {
  std::mt19937_64 random(20261226);
  const int values = LongForm() ? 400000 : 25000;
  const int precisions[] = {16, 8, 1, 17};
  for (int i = 0; i < values; ++i) {
    const double value = RandomValue(random, i);
    for (int precision : precisions) {
      char expected[qiv::kNumberTextCapacity];
      const std::size_t length = reference::FormatAlternateG(value, precision, expected);
      ASSERT_EQ(qiv::FormatAlternateG(value, precision), std::string(expected, length))
          << "bits " << std::hex << Bits(value) << " precision " << std::dec << precision;
    }
    // And one other precision, 2 to 15.
    const int precision = 2 + static_cast<int>(random() % 14);
    char expected[qiv::kNumberTextCapacity];
    const std::size_t length = reference::FormatAlternateG(value, precision, expected);
    ASSERT_EQ(qiv::FormatAlternateG(value, precision), std::string(expected, length))
        << "bits " << std::hex << Bits(value) << " precision " << std::dec << precision;
  }
}

// A text to parse: a random value written in one of the notations people and programs use
// (shortest, 17 digits, any precision of %e or %f, hexadecimal, with many digits, around
// C white space and signs), sometimes with characters changed, or a short random text.
std::string RandomText(std::mt19937_64& random, int kind) {
  static const std::string alphabet = "0123456789.eE+-xXpPaAfFinINtyY() \t";
  const double value = RandomValue(random, static_cast<int>(random() % 8));
  char buffer[900];
  std::string text;
  switch (kind % 8) {
    case 0: {
      const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
      text.assign(buffer, written.ptr);
      break;
    }
    case 1:
      std::snprintf(buffer, sizeof buffer, "%.17g", value);
      text = buffer;
      break;
    case 2:
      std::snprintf(buffer, sizeof buffer, "%.*e", static_cast<int>(random() % 40), value);
      text = buffer;
      break;
    case 3: {  // hexadecimal, sometimes with more digits than a double holds
      std::snprintf(buffer, sizeof buffer, "%a", value);
      text = buffer;
      const std::size_t mark = text.find('p');
      if (mark != std::string::npos && random() % 2 == 0) {
        static const char hex_digits[] = "0123456789abcdef";
        std::string more = text.find('.') == std::string::npos ? "." : "";
        for (int k = 1 + static_cast<int>(random() % 20); k > 0; --k) {
          more += hex_digits[random() % 16];
        }
        text.insert(mark, more);
      }
      break;
    }
    case 4:  // fixed, up to hundreds of digits, the slow paths of a decimal reader
      std::snprintf(buffer, sizeof buffer, "%.*f", static_cast<int>(random() % 30),
                    std::ldexp(value, -static_cast<int>(random() % 1100)));
      text = buffer;
      break;
    case 5: {  // near the midpoint of two neighbours, written with many digits
      const long double low = value;
      const long double high = std::nextafter(value, std::numeric_limits<double>::infinity());
      std::snprintf(buffer, sizeof buffer, "%.*Le", 17 + static_cast<int>(random() % 30),
                    low + (high - low) / 2);
      text = buffer;
      break;
    }
    case 6: {
      const std::size_t length = random() % 12;
      for (std::size_t k = 0; k < length; ++k) text += alphabet[random() % alphabet.size()];
      return text;
    }
    default: {  // a plain decimal of up to 25 digits with a point somewhere and an exponent
      const std::size_t digits = 1 + random() % 25;
      for (std::size_t k = 0; k < digits; ++k) text += static_cast<char>('0' + random() % 10);
      text.insert(random() % (digits + 1), ".");
      if (random() % 2) text += "e" + std::to_string(static_cast<int>(random() % 700) - 350);
      break;
    }
  }
  const char* prefixes[] = {"", "", "", " ", "+", "-", "\t\n-", "  +"};
  text = prefixes[random() % 8] + text;
  if (random() % 4 == 0) {
    const int edits = 1 + static_cast<int>(random() % 3);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      text[random() % text.size()] = alphabet[random() % alphabet.size()];
    }
  }
  return text;
}

TEST(NumberTextAgainstCharconv, ParsesEveryTextAlike) {
  std::mt19937_64 random(3500000);
  const int texts = LongForm() ? 3500000 : 175000;
  for (int i = 0; i < texts; ++i) {
    const std::string text = RandomText(random, i);
    std::size_t expected_length = 99;
    const double expected = reference::ParseDouble(text, &expected_length);
    std::size_t length = 98;
    const double actual = qiv::ParseDouble(text, &length);
    ASSERT_EQ(Bits(actual), Bits(expected)) << "text '" << text << "'";
    ASSERT_EQ(length, expected_length) << "text '" << text << "'";
  }
}

}  // namespace
