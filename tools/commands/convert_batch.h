// convert with values from a stream: one value a line in, one result a line out, in constant
// memory, so that a column of numbers converts in one process.
#ifndef QIV_TOOLS_COMMANDS_CONVERT_BATCH_H_
#define QIV_TOOLS_COMMANDS_CONVERT_BATCH_H_

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace qiv::tool {

// What is wrong with a value's text, if anything.
enum class ValueFault {
  kNone,
  kNotANumber,  // no number in the C locale's syntax, or more after it
  kOutOfRange,  // a number whose magnitude no double holds ("1e999", "1e-400")
  kNotFinite,   // infinity or NaN, which no conversion takes
};

// Reads the whole of `text` as a finite double into `value`; kNone when it is one.
ValueFault ReadValue(std::string_view text, double& value);

// "VALUE '1.5x' is not a number" and the like, for a fault other than kNone.
std::string ValueFaultText(ValueFault fault, std::string_view text);

// One way to convert: a class and two unit positions in it, all valid.
struct UnitPair {
  int class_index;
  int from;
  int to;
};

struct BatchConversion {
  UnitPair used = {0, 0, 0};
  // Other classes holding the same units; the first line whose result differs from theirs at the
  // digits shown is named in one note on standard error.
  std::vector<UnitPair> others;
  int digits = 10;     // significant digits of each result
  bool exact = false;  // the shortest text that reads back to the same double instead
};

// The longest line taken, in bytes without its line feed; a longer one is a failed line.
inline constexpr std::size_t kLongestValueLine = 1024;

// Reads `in` to its end, one value a line (ASCII blanks around it and a carriage return before
// the line feed ignored), and writes one line to `out` for each: the result, or nothing for a
// blank line and for a line that fails. Each failed line is named on standard error as
// "qivunits: line N: reason". Memory stays the same whatever the input's length. kExitOk when
// every line converted, kExitInvalid when one failed or the input could not be read.
int ConvertLines(std::FILE* in, std::FILE* out, const BatchConversion& conversion);

}  // namespace qiv::tool

#endif  // QIV_TOOLS_COMMANDS_CONVERT_BATCH_H_
