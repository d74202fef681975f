// Number texts of attribute values, independent of the process locale: the results equal what
// the C functions snprintf, strtod and atol give in the "C" locale.
#ifndef QIV_CO_NUMBER_TEXT_H_
#define QIV_CO_NUMBER_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace qiv {

// Longest text FormatAlternateG writes, terminating zero included ("-1.234567890123457e-308"
// and its like need 24 bytes; room is left for any precision up to 17).
inline constexpr std::size_t kNumberTextCapacity = 40;

// Writes `value` as the C format "%#.<precision>g" does in the "C" locale (precision 1 to 17):
// that many significant digits, trailing zeros kept, always a decimal point; "inf", "-inf",
// "nan", "-nan" for the special values. Answers the length written (no terminating zero).
std::size_t FormatAlternateG(double value, int precision, char* out);
std::string FormatAlternateG(double value, int precision);

// Writes `value` as "%d" does.
std::string FormatDecimal(int value);

// Reads `text` as strtod does in the "C" locale: C white space skipped, an optional sign, then
// the longest valid prefix of a decimal or "0x" hexadecimal floating number, "inf", "infinity"
// or "nan" with an optional "(chars)" (any case); 0 when there is none. Overflow gives the
// signed infinity, underflow the correctly rounded (possibly zero) result. When `consumed` is
// given it receives the length of the prefix read (0 when there was no number).
double ParseDouble(std::string_view text, std::size_t* consumed = nullptr);

// Reads `text` as atol does in the "C" locale (C white space, optional sign, decimal digits; 0
// when there are none), saturating at the 32-bit limits instead of wrapping.
int ParseInt32(std::string_view text);

}  // namespace qiv

#endif  // QIV_CO_NUMBER_TEXT_H_
