// Shared pieces of the qivunits command-line tool: exit codes, the one-line error report,
// text helpers for JSON and for showing stored bytes to people, and number text.
#ifndef QIV_TOOLS_TOOL_H_
#define QIV_TOOLS_TOOL_H_

#include <fmt/core.h>

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qiv::tool {

// Exit codes of every command.
enum ExitCode : int {
  kExitOk = 0,
  kExitUsage = 1,    // the command line itself is wrong
  kExitInvalid = 2,  // the input is invalid or not found; nothing was written
};

// JSON for scripts. Once ExpectJson() was called (the command line asks for --json), the first
// failure reported by Fail or FailWith before the command printed its own JSON document also
// prints one document on standard output, {"error":{"code":"...","message":"..."}}, so that a
// script always reads exactly one document. A command calls JsonPrinted() right after printing
// its document; later failures then go to standard error only.
void ExpectJson();
void JsonPrinted();
// Prints the error document when one is due (see ExpectJson); `code` is a stable word
// ("usage", "invalid", "file-missing", ...), `message` the error line without "qivunits: ".
void JsonFailure(std::string_view code, std::string_view message);

// The error code of an exit code in the JSON error document: "usage" or "invalid".
const char* ExitCodeWord(int code);

// Prints "qivunits: <message>" as one line on standard error and gives `exit_code`; with
// --json the error document carries `code`.
template <typename... Args>
int FailWith(int exit_code, std::string_view code, fmt::format_string<Args...> format,
             Args&&... args) {
  std::string line = fmt::format(format, std::forward<Args>(args)...);
  JsonFailure(code, line);
  fmt::print(stderr, "qivunits: {}\n", line);
  return exit_code;
}

// FailWith with the code of `code`'s kind ("usage" or "invalid"), so a command can end with
// `return Fail(kExitInvalid, "...", args...)`.
template <typename... Args>
int Fail(int code, fmt::format_string<Args...> format, Args&&... args) {
  return FailWith(code, ExitCodeWord(code), format, std::forward<Args>(args)...);
}

// Prints "qivunits: warning: <message>" as one line on standard error.
template <typename... Args>
void Warn(fmt::format_string<Args...> format, Args&&... args) {
  std::string line = fmt::format(format, std::forward<Args>(args)...);
  fmt::print(stderr, "qivunits: warning: {}\n", line);
}

// A JSON string literal (with its quotes) for arbitrary bytes, always valid JSON: quotes,
// backslashes, control bytes and DEL are escaped; valid UTF-8 passes unchanged; each byte that
// is not part of a valid UTF-8 sequence is written as \u00XX, its Latin-1 reading (so such an
// escape above \u007f in the output always stands for one such byte).
std::string JsonString(std::string_view text);

// The text as a person should see it on a terminal: tab, line feed and carriage return as
// "\t", "\n", "\r", other control bytes as "\xNN", everything else (backslashes and bytes
// above 0x7F included) as stored.
std::string Printable(std::string_view text);

// Printable(text) for an error line; when it is longer than `longest` bytes, only its first
// three quarters of `longest` bytes and "... (N bytes)", so that a huge argument is not echoed
// whole.
std::string Shown(std::string_view text, std::size_t longest = 80);

// ASCII case-insensitive equality.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// ASCII white space: space, tab, line feed, vertical tab, form feed, carriage return.
bool IsAsciiSpace(char c);

// A whole decimal integer (optional sign, digits, nothing else) that fits an int.
std::optional<int> ParseInt(std::string_view text);

// A whole decimal floating-point number in the C locale's syntax ("1.5", "-2e3", "inf", "nan",
// an optional leading '+'); nullopt when anything is left over or nothing is a number.
std::optional<double> ParseDouble(std::string_view text);

// Whether `text` is a whole number in the syntax ParseDouble takes whose magnitude no double
// holds ("1e999", "1e-400"), so that a caller can say so instead of "not a number".
bool IsOutOfRangeNumber(std::string_view text);

// The shortest text that reads back to the same double ("0.1", "212", "1e+300", "-inf", "nan").
std::string ShortestText(double value);

// The value with `digits` significant digits in the general (%g-like) form, trailing zeros
// removed; `digits` is 1 to 17.
std::string PrecisionText(double value, int digits);

// Help text broken at blanks so that no line is wider than `width` characters (UTF-8 sequences
// count as one): a broken line goes on under the start of its description (the text after the
// first run of two or more blanks that follows its first word), or under its own first
// character. A word wider than the room left stays whole on a line of its own.
std::string WrapLines(std::string_view text, std::size_t width);

// The width that help is wrapped to: COLUMNS when it is a whole number of at least 20
// ("80" gives 80), else 80.
std::size_t HelpWidth(const char* columns);

}  // namespace qiv::tool

#endif  // QIV_TOOLS_TOOL_H_
