#include "co/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

// With the GNU C library the conversions are the C library's own (strtod, snprintf) under the
// "C" locale: those are the rule the results follow, and their symbols are old, so the shared
// library still loads where the C++ library predates floating-point std::to_chars and
// std::from_chars. Elsewhere (the Windows C runtimes format and round differently) the C++
// library's conversions give the same results.
#if defined(__GLIBC__)
#include <locale.h>

#include <cstdio>
#include <cstdlib>
#define QIV_NUMBER_TEXT_C_LIBRARY 1
#else
#define QIV_NUMBER_TEXT_C_LIBRARY 0
#endif

namespace qiv {
namespace {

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
#if !QIV_NUMBER_TEXT_C_LIBRARY
bool MagnitudeAtLeastOne(std::string_view number, bool hex) {
  bool nonzero = false;
  return Scale(number, hex, nonzero) >= 0;
}
#endif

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

#if QIV_NUMBER_TEXT_C_LIBRARY
// The "C" locale, made once and never freed (the C library answers a fixed object for "C", so
// this is never null in practice; were it null, the conversions would use the thread's locale).
locale_t CLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// Makes the calling thread use the "C" locale for as long as it lives, then the locale it had.
class CLocaleScope {
 public:
  CLocaleScope() : previous_(uselocale(CLocale())) {}
  ~CLocaleScope() {
    if (previous_ != static_cast<locale_t>(nullptr)) uselocale(previous_);
  }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t previous_;
};

// Powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// For a valid decimal number text (digits, an optional point, an optional exponent), its value
// when one correctly rounded operation gives it: at most 2^53 as the integer of its digits and a
// power of ten a double holds exactly. Answers false for every other text, which the C library
// then reads.
bool ExactDecimal(std::string_view number, double& value) {
  constexpr std::uint64_t kExactIntegers = std::uint64_t{1} << 53;
  std::uint64_t digits = 0;
  int scale = 0;
  std::size_t i = 0;
  bool after_point = false;
  int zeros = 0;  // zero digits read but not yet multiplied into `digits`
  for (; i < number.size(); ++i) {
    const char c = number[i];
    if (c == '.') {
      after_point = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    if (after_point) --scale;
    if (c == '0') {
      ++zeros;
      continue;
    }
    for (; zeros >= 0; --zeros) {  // the held zeros, then room for this digit
      if (digits >= kExactIntegers / 10) return false;
      digits *= 10;
    }
    zeros = 0;
    digits += static_cast<std::uint64_t>(c - '0');
  }
  scale += zeros;           // trailing zeros: the integer is digits * 10^zeros
  if (i < number.size()) {  // the exponent: a mark, an optional sign, digits
    ++i;
    bool negative = false;
    if (number[i] == '+' || number[i] == '-') negative = number[i++] == '-';
    int exponent = 0;
    for (; i < number.size(); ++i) {
      if (exponent > 100) return false;
      exponent = exponent * 10 + (number[i] - '0');
    }
    scale += negative ? -exponent : exponent;
  }
  if (digits == 0) {
    value = 0.0;
    return true;
  }
  if (scale < -22 || scale > 22) return false;
  const double integer = static_cast<double>(digits);
  value = scale < 0 ? integer / kExactPowersOfTen[-scale] : integer * kExactPowersOfTen[scale];
  return true;
}

// Reads the valid hexadecimal number text `digits` (after its "0x", within the range the
// caller checked) correctly rounded to nearest, ties to even, subnormals included; overflow
// gives infinity. Done here rather than by strtod: some C libraries still in use round a
// hexadecimal subnormal with more digits than it holds by truncation.
double HexToDouble(std::string_view digits) {
  std::uint64_t mantissa = 0;
  bool sticky = false;     // a nonzero digit beyond the 60 bits kept
  long long exponent = 0;  // value = mantissa * 2^exponent (sticky aside)
  bool after_point = false;
  std::size_t i = 0;
  for (; i < digits.size(); ++i) {
    const char c = digits[i];
    if (c == '.') {
      after_point = true;
      continue;
    }
    const int digit = HexValue(c);
    if (digit < 0) break;
    if (mantissa < (std::uint64_t{1} << 56)) {
      mantissa = mantissa * 16 + static_cast<std::uint64_t>(digit);
      if (after_point) exponent -= 4;
    } else {
      sticky = sticky || digit != 0;
      if (!after_point) exponent += 4;
    }
  }
  if (i < digits.size()) {  // "p", an optional sign, decimal digits
    ++i;
    bool negative = false;
    if (digits[i] == '+' || digits[i] == '-') negative = digits[i++] == '-';
    const long long binary = SaturatedDigits(digits, i);
    exponent += negative ? -binary : binary;
  }
  if (mantissa == 0) return 0.0;
  while ((mantissa >> 63) == 0) {
    mantissa <<= 1;
    --exponent;
  }
  const long long lead = exponent + 63;  // the value lies in [2^lead, 2^(lead+1))
  if (lead > 1023) return std::numeric_limits<double>::infinity();
  // Keep 53 bits of a normal number, fewer of a subnormal one (units of 2^-1074); the bits of
  // the double are then (biased exponent - 1) * 2^52 plus the rounded mantissa, whose carry
  // into bit 53 (or, for a subnormal, into bit 52) steps the exponent as it should.
  const long long shift = lead >= -1022 ? 11 : 11 + (-1022 - lead);
  const std::uint64_t base =
      lead >= -1022 ? static_cast<std::uint64_t>(lead + 1022) << 52 : std::uint64_t{0};
  std::uint64_t kept = 0;
  if (shift < 64) {
    kept = mantissa >> shift;
    const std::uint64_t rest = mantissa & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (sticky || (kept & 1) != 0))) ++kept;
  } else if (shift == 64) {  // below the smallest subnormal: rounds to it above its half
    const std::uint64_t half = std::uint64_t{1} << 63;
    kept = (mantissa > half || (mantissa == half && sticky)) ? 1 : 0;
  }
  const std::uint64_t bits = base + kept;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Reads the valid decimal number text `number` as strtod does in the "C" locale; overflow gives
// infinity, underflow the correctly rounded result.
double CLibraryParse(std::string_view number) {
  char small[64];
  std::string large;
  const char* text = small;
  if (number.size() < sizeof small) {
    std::memcpy(small, number.data(), number.size());
    small[number.size()] = '\0';
  } else {
    large.assign(number);
    text = large.c_str();
  }
  const locale_t c_locale = CLocale();
  return c_locale != static_cast<locale_t>(nullptr) ? strtod_l(text, nullptr, c_locale)
                                                    : std::strtod(text, nullptr);
}
#endif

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
  length = end;
#if QIV_NUMBER_TEXT_C_LIBRARY
  double exact = 0.0;
  if (hex) return HexToDouble(text.substr(first, end - first));
  if (ExactDecimal(text.substr(0, end), exact)) return exact;
  return CLibraryParse(text.substr(0, end));
#else
  // The range handed over is exactly the valid prefix, so the conversion never widens it.
  double value = 0.0;
  std::from_chars_result result =
      std::from_chars(text.data() + first, text.data() + end, value,
                      hex ? std::chars_format::hex : std::chars_format::general);
  if (result.ec == std::errc::invalid_argument) {
    length = 0;
    return 0.0;
  }
  if (result.ec == std::errc::result_out_of_range) {
    return MagnitudeAtLeastOne(text.substr(first, end - first), hex)
               ? std::numeric_limits<double>::infinity()
               : 0.0;
  }
  return value;
#endif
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

// Writes the finite `value` in [out, limit) with `decimals` digits after the point, in
// scientific notation ("d.ddde+XX", as "%.*e" does) or fixed (as "%.*f" does); answers the
// length. The two plain forms, not the C library's alternate "%#g": that one drops the kept
// zeros where rounding carries into a new digit ("1.e+08" for 99999999.5 at eight digits).
#if QIV_NUMBER_TEXT_C_LIBRARY
std::size_t CLibraryFormat(const char* format, double value, int decimals, char* out, char* limit) {
  CLocaleScope c_locale;
  const int written =
      std::snprintf(out, static_cast<std::size_t>(limit - out), format, decimals, value);
  return written < 0 ? 0 : static_cast<std::size_t>(written);
}

std::size_t ScientificText(double value, int decimals, char* out, char* limit) {
  return CLibraryFormat("%.*e", value, decimals, out, limit);
}

std::size_t FixedText(double value, int decimals, char* out, char* limit) {
  return CLibraryFormat("%.*f", value, decimals, out, limit);
}
#else
std::size_t ScientificText(double value, int decimals, char* out, char* limit) {
  return static_cast<std::size_t>(
      std::to_chars(out, limit, value, std::chars_format::scientific, decimals).ptr - out);
}

std::size_t FixedText(double value, int decimals, char* out, char* limit) {
  return static_cast<std::size_t>(
      std::to_chars(out, limit, value, std::chars_format::fixed, decimals).ptr - out);
}
#endif

}  // namespace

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
  // One byte is kept for the decimal point the alternate form may add.
  char* limit = out + kNumberTextCapacity - 1;
  // The exponent after rounding to `precision` digits decides between the two notations.
  const std::size_t scientific_length = ScientificText(value, precision - 1, out, limit);
  const char* scientific_end = out + scientific_length;
  const char* mark = static_cast<const char*>(std::memchr(out, 'e', scientific_length));
  int exponent = 0;
  const char* digits = mark + 1;
  bool negative_exponent = *digits == '-';
  ++digits;  // always a sign
  std::from_chars(digits, scientific_end, exponent);
  if (negative_exponent) exponent = -exponent;
  if (exponent < -4 || exponent >= precision) {
    std::size_t length = scientific_length;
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
  std::size_t length = FixedText(value, decimals, out, limit);
  if (decimals == 0) out[length++] = '.';
  return length;
}

std::string FormatAlternateG(double value, int precision) {
  char buffer[kNumberTextCapacity];
  std::size_t length = FormatAlternateG(value, precision, buffer);
  return std::string(buffer, length);
}

std::string FormatDecimal(int value) {
  char buffer[16];
  std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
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

int ParseInt32(std::string_view text) {
  bool negative = false;
  std::size_t i = SkipSpaceAndSign(text, negative);
  constexpr std::int64_t kBeyond = std::int64_t{1} << 32;
  std::int64_t magnitude = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    if (magnitude < kBeyond) magnitude = magnitude * 10 + (text[i] - '0');
  }
  std::int64_t value = negative ? -magnitude : magnitude;
  if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

}  // namespace qiv
