#include "tool.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <system_error>

namespace qiv::tool {

namespace {

// The length of the well-formed UTF-8 sequence of two to four bytes at the start of `text`
// (no overlong form, no surrogate, nothing above U+10FFFF), or 0.
std::size_t Utf8SequenceLength(std::string_view text) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = at(0);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  if (at(1) < low || at(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (at(i) < 0x80 || at(i) > 0xBF) return 0;
  }
  return length;
}

// Whether a JSON error document is due at the next failure (see ExpectJson). The tool runs one
// command per process, on one thread.
bool json_expected = false;
bool json_printed = false;

}  // namespace

void ExpectJson() { json_expected = true; }

void JsonPrinted() { json_printed = true; }

void JsonFailure(std::string_view code, std::string_view message) {
  if (!json_expected || json_printed) return;
  json_printed = true;
  fmt::print("{{\"error\":{{\"code\":{},\"message\":{}}}}}\n", JsonString(code),
             JsonString(message));
}

const char* ExitCodeWord(int code) { return code == kExitUsage ? "usage" : "invalid"; }

std::string JsonString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      const std::size_t length = Utf8SequenceLength(text.substr(i));
      if (length > 0) {
        out.append(text.substr(i, length));
        i += length - 1;
      } else {
        out += fmt::format("\\u{:04x}", byte);
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += fmt::format("\\u{:04x}", byte);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
      out += fmt::format("\\x{:02X}", byte);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string Shown(std::string_view text, std::size_t longest) {
  if (text.size() <= longest) return Printable(text);
  return fmt::format("{}... ({} bytes)", Printable(text.substr(0, longest / 4 * 3)), text.size());
}

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

namespace {

// Drops one leading '+', which from_chars does not accept; a sign after it is refused.
bool StripPlus(std::string_view& text) {
  if (text.empty() || text.front() != '+') return true;
  text.remove_prefix(1);
  return text.empty() || (text.front() != '+' && text.front() != '-');
}

}  // namespace

std::optional<int> ParseInt(std::string_view text) {
  if (!StripPlus(text) || text.empty()) return std::nullopt;
  int value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::optional<double> ParseDouble(std::string_view text) {
  if (!StripPlus(text) || text.empty()) return std::nullopt;
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  // Out-of-range texts ("1e999") give result_out_of_range and are refused too.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

bool IsOutOfRangeNumber(std::string_view text) {
  if (!StripPlus(text) || text.empty()) return false;
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  return ec == std::errc::result_out_of_range && ptr == end;
}

std::string ShortestText(double value) {
  char buffer[64];
  auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, ptr) : std::string();
}

std::string PrecisionText(double value, int digits) {
  char buffer[64];
  auto [ptr, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
  return ec == std::errc() ? std::string(buffer, ptr) : std::string();
}

namespace {

// Characters of `text`, a UTF-8 sequence counting as one.
std::size_t Characters(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

// The byte offset in `text` after `characters` characters (or the end).
std::size_t OffsetOf(std::string_view text, std::size_t characters) {
  std::size_t i = 0;
  for (std::size_t seen = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == characters) break;
  }
  return i;
}

// The column where the continuation of a broken `line` starts.
std::size_t HangingIndent(std::string_view line) {
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return 0;
  const std::size_t gap = line.find("  ", first);
  if (gap != std::string_view::npos) {
    const std::size_t description = line.find_first_not_of(' ', gap);
    if (description != std::string_view::npos) return Characters(line.substr(0, description));
  }
  return Characters(line.substr(0, first));
}

std::size_t LeadingBlanks(std::string_view line) {
  const std::size_t first = line.find_first_not_of(' ');
  return first == std::string_view::npos ? line.size() : first;
}

// Breaks `line` into `out` where it is wider than `width`; the last piece is left in `rest`
// (with its indent), unwritten, so that the next line of its paragraph may join it. Gives the
// hanging indent when the line was broken, or npos when it was not.
std::size_t WrapLine(std::string_view line, std::size_t width, std::string& out,
                     std::string& rest) {
  std::size_t indent = HangingIndent(line);
  if (indent * 2 > width) indent = LeadingBlanks(line);  // no room to hang under the description
  if (indent * 2 > width) indent = 0;
  rest = std::string(line);
  std::size_t broken = std::string::npos;
  while (Characters(rest) > width) {
    const std::size_t limit = OffsetOf(rest, width);  // byte offset of the first char too many
    const std::size_t floor = OffsetOf(rest, broken == std::string::npos ? indent : indent + 1);
    std::size_t cut = rest.rfind(' ', limit);
    if (cut == std::string::npos || cut < floor) {
      cut = rest.find(' ', limit);  // a word too wide: it stays whole
      if (cut == std::string::npos) break;
    }
    std::size_t end = cut;
    while (end > 0 && rest[end - 1] == ' ') --end;
    out.append(rest, 0, end);
    out.push_back('\n');
    const std::size_t next = rest.find_first_not_of(' ', cut);
    if (next == std::string::npos) {
      rest.clear();
      return std::string::npos;
    }
    rest = std::string(indent, ' ') + rest.substr(next);
    broken = indent;
  }
  return broken;
}

}  // namespace

std::string WrapLines(std::string_view text, std::size_t width) {
  std::string out;
  out.reserve(text.size());
  std::string carried;                             // the unwritten end of a broken line
  std::size_t carried_indent = std::string::npos;  // its indent; npos when nothing is carried
  bool ends_with_feed = false;
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    std::string line(text.substr(0, feed));
    ends_with_feed = feed != std::string_view::npos;
    text.remove_prefix(ends_with_feed ? feed + 1 : text.size());
    if (carried_indent != std::string::npos) {
      // A line of the same paragraph (same indent, no column of its own) joins the broken one.
      const std::size_t blanks = LeadingBlanks(line);
      const std::size_t word_end = std::min(line.find(' ', blanks), line.size());
      const bool heading = word_end > blanks && line[word_end - 1] == ':';  // "Usage:"
      if (blanks < line.size() && blanks == carried_indent && HangingIndent(line) == blanks &&
          !heading) {
        line = carried + " " + line.substr(blanks);
      } else {
        out += carried;
        out.push_back('\n');
      }
      carried_indent = std::string::npos;
    }
    std::string rest;
    const std::size_t broken = WrapLine(line, width, out, rest);
    if (broken != std::string::npos) {
      carried = rest;
      carried_indent = broken;
    } else if (!rest.empty() || ends_with_feed) {
      out += rest;
      if (ends_with_feed) out.push_back('\n');
    }
  }
  if (carried_indent != std::string::npos) {
    out += carried;
    if (ends_with_feed) out.push_back('\n');
  }
  return out;
}

std::size_t HelpWidth(const char* columns) {
  constexpr std::size_t kDefault = 80;
  constexpr int kNarrowest = 20;
  if (columns == nullptr) return kDefault;
  const std::optional<int> width = ParseInt(columns);
  return width && *width >= kNarrowest ? static_cast<std::size_t>(*width) : kDefault;
}

}  // namespace qiv::tool
