/*
 * Converts a stream of values line by line with fixed buffers. ConvertLines reads blocks, cuts
 * them into lines and hands each to a Batch, which trims it, parses it through ReadValue, converts
 * it and collects the result text in an output block that is written when nearly full. A line that
 * fails sets a flag and is named on standard error, and the lines after it still convert; the flag
 * decides the exit code at the end. Flush must run after the last line, since a Batch writes
 * nothing when it is destroyed.
 */
#include "commands/convert_batch.h"

#include <fmt/core.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>

#include "tool.h"
#include "units/catalogue.h"
#include "units/convert.h"

namespace qiv::tool {

// ParseDouble gives nothing both for text that is no number and for a magnitude no double holds,
// so IsOutOfRangeNumber tells the two apart. `value` is set only when kNone is returned.
ValueFault ReadValue(std::string_view text, double& value) {
  const std::optional<double> parsed = ParseDouble(text);
  if (!parsed) {
    return IsOutOfRangeNumber(text) ? ValueFault::kOutOfRange : ValueFault::kNotANumber;
  }
  if (!std::isfinite(*parsed)) return ValueFault::kNotFinite;
  value = *parsed;
  return ValueFault::kNone;
}

std::string ValueFaultText(ValueFault fault, std::string_view text) {
  switch (fault) {
    case ValueFault::kNone:
      break;
    case ValueFault::kNotANumber:
      return fmt::format("VALUE '{}' is not a number", Shown(text));
    case ValueFault::kOutOfRange:
      return fmt::format("VALUE '{}' is out of the range of a double", Shown(text));
    case ValueFault::kNotFinite:
      return fmt::format("VALUE '{}' is not a finite number; only finite values convert",
                         Shown(text));
  }
  return std::string();
}

namespace {

// Input and output go through blocks of this size; together with one pending line they are all
// the memory a batch uses.
constexpr std::size_t kBlock = 1 << 16;

// The room one result line takes at most: a double's longest text and the line feed.
constexpr std::size_t kLongestResult = 40;

class Batch {
 public:
  // The conversion is kept by reference, so it must outlive the Batch. Without other classes
  // `noted_` starts true and NoteOthers is not called.
  Batch(std::FILE* out, const BatchConversion& conversion)
      : out_(out), conversion_(conversion), noted_(conversion.others.empty()) {}

  // One line's text without its line feed.
  void Line(std::string_view line) {
    ++number_;
    while (!line.empty() && IsAsciiSpace(line.front())) line.remove_prefix(1);
    while (!line.empty() && IsAsciiSpace(line.back())) line.remove_suffix(1);
    if (!line.empty()) Convert(line);
    // Convert may have used the room it secured, and a blank line gets here without a check, so
    // the line feed makes its own. With kBlock at 65536, the block is flushed once more than 65496
    // bytes wait.
    if (pending_ + kLongestResult > kBlock) Flush();
    output_[pending_++] = '\n';
  }

  // A line longer than kLongestValueLine, of which only the start was kept.
  void TooLong() {
    ++number_;
    Failed(fmt::format("longer than {} bytes", kLongestValueLine));
    // Failed has just emptied the block, so there is room without a check. The empty line keeps
    // output line N level with input line N.
    output_[pending_++] = '\n';
    if (pending_ + kLongestResult > kBlock) Flush();
  }

  void Flush() {
    if (pending_ > 0) std::fwrite(output_, 1, pending_, out_);
    pending_ = 0;
  }

  bool failed() const { return failed_; }

 private:
  void Convert(std::string_view text) {
    double value = 0;
    if (const ValueFault fault = ReadValue(text, value); fault != ValueFault::kNone) {
      return Failed(ValueFaultText(fault, text));
    }
    const UnitPair& used = conversion_.used;
    double result = 0;
    const int code = ConvertUnits(used.class_index, used.from, used.to, value, result);
    if (code != ConvertOk) {
      return Failed(fmt::format("conversion in class {} failed with code {}",
                                UnitClassName(used.class_index), code));
    }
    // A finite value can still overflow when scaled up: 1e308 m would be about 3.9e312 mil, beyond
    // the largest double, about 1.8e308.
    if (!std::isfinite(result)) {
      return Failed(fmt::format("{} is too large to express in {} (the result overflows a double)",
                                Shown(text), UnitName(used.class_index, used.to)));
    }
    if (pending_ + kLongestResult > kBlock) Flush();
    char* at = output_ + pending_;
    char* const end = output_ + kBlock;
    const std::to_chars_result written =
        conversion_.exact
            ? std::to_chars(at, end, result)
            : std::to_chars(at, end, result, std::chars_format::general, conversion_.digits);
    pending_ = static_cast<std::size_t>(written.ptr - output_);
    if (!noted_) NoteOthers(value, std::string_view(at, written.ptr - at));
  }

  // Names, once, the first other class whose result differs from `shown` at the digits shown.
  void NoteOthers(double value, std::string_view shown) {
    for (const UnitPair& other : conversion_.others) {
      double result = 0;
      if (ConvertUnits(other.class_index, other.from, other.to, value, result) != ConvertOk) {
        continue;
      }
      const std::string text =
          conversion_.exact ? ShortestText(result) : PrecisionText(result, conversion_.digits);
      // Texts are compared, not doubles, so a difference beyond the digits shown brings no note.
      // `noted_` then stays false and the next converted line is compared again.
      if (text == shown) continue;
      noted_ = true;
      fmt::print(stderr,
                 "qivunits: note: used class {}; {} gives {} at line {} (choose with --class)\n",
                 UnitClassName(conversion_.used.class_index), UnitClassName(other.class_index),
                 text, number_);
      return;
    }
  }

  void Failed(const std::string& reason) {
    failed_ = true;
    // The block is this class's own buffer, so it must reach stdio before fflush can push it out.
    Flush();
    std::fflush(out_);  // the results before it come first where both go to one terminal
    fmt::print(stderr, "qivunits: line {}: {}\n", number_, reason);
  }

  std::FILE* out_;
  const BatchConversion& conversion_;
  bool noted_;
  bool failed_ = false;
  unsigned long long number_ = 0;
  std::size_t pending_ = 0;
  char output_[kBlock];
};

}  // namespace

int ConvertLines(std::FILE* in, std::FILE* out, const BatchConversion& conversion) {
  auto batch = std::make_unique<Batch>(out, conversion);
  // A read of kBlock bytes lands behind up to kLongestValueLine bytes kept from the block before,
  // so the buffer holds both.
  auto input = std::make_unique<char[]>(kBlock + kLongestValueLine + 1);
  char* const buffer = input.get();
  std::size_t kept = 0;   // bytes of an unfinished line at the start of the buffer
  bool skipping = false;  // inside a line already found too long
  for (;;) {
    const std::size_t got = std::fread(buffer + kept, 1, kBlock, in);
    if (got == 0) break;
    const char* const end = buffer + kept + got;
    const char* line = buffer;
    for (;;) {
      const void* found = std::memchr(line, '\n', static_cast<std::size_t>(end - line));
      if (found == nullptr) break;
      const char* const feed = static_cast<const char*>(found);
      // This line feed ends a line that TooLong has already counted and reported; passing it to
      // Line as well would shift every later line number.
      if (skipping) {
        skipping = false;
      } else if (static_cast<std::size_t>(feed - line) > kLongestValueLine) {
        batch->TooLong();
      } else {
        batch->Line(std::string_view(line, static_cast<std::size_t>(feed - line)));
      }
      line = feed + 1;
    }
    kept = static_cast<std::size_t>(end - line);
    // An unfinished line fails as soon as it passes the limit, without waiting for its end. That
    // bounds `kept` at 1024 and so keeps the next read inside the buffer.
    if (!skipping && kept > kLongestValueLine) {
      batch->TooLong();
      skipping = true;
    }
    if (skipping) kept = 0;
    // The unfinished line may overlap its new place, as when a short line precedes a long one,
    // hence memmove.
    std::memmove(buffer, line, kept);
  }
  // Saved at once, because the calls below may change errno before the message is built.
  const int error = errno;
  const bool read_failed = std::ferror(in) != 0;
  if (kept > 0 && !skipping) batch->Line(std::string_view(buffer, kept));  // no final line feed
  batch->Flush();
  if (read_failed) {
    std::fflush(out);
    fmt::print(stderr, "qivunits: cannot read the values: {}\n",
               error != 0 ? std::strerror(error) : "read error");
    return kExitInvalid;
  }
  return batch->failed() ? kExitInvalid : kExitOk;
}

}  // namespace qiv::tool
