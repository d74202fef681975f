/*
 * Turns unit names into Java identifiers by copying ASCII letters and digits and wrapping a word
 * for any other byte in underscores. Conversion does not look at reserved words, so a caller must
 * pass the result to the separate check before using it as a constant's name.
 */
#include "java_identifier.h"

#include <algorithm>
#include <array>

namespace qiv {
namespace {

struct Escape {
  char character;
  std::string_view word;
};

// The characters with a word of their own; the rest are "x" and two hexadecimal digits.
constexpr std::array<Escape, 9> kEscapes = {{{' ', ""},
                                             {'/', "per"},
                                             {'(', "o"},
                                             {')', "c"},
                                             {'^', "pow"},
                                             {'-', "dash"},
                                             {'_', "u"},
                                             {'.', "dot"},
                                             {'*', "times"}}};

bool IsAsciiLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A space has an empty word and so becomes two underscores, while '%' (0x25) becomes _x25_.
void AppendEscape(std::string& out, char c) {
  out += '_';
  const auto* escape = std::find_if(kEscapes.begin(), kEscapes.end(),
                                    [c](const Escape& e) { return e.character == c; });
  if (escape != kEscapes.end()) {
    out += escape->word;
  } else {
    constexpr char kHex[] = "0123456789abcdef";
    // Where char is signed, a byte above 0x7F is negative and would index before kHex; the cast
    // keeps both halves within 0 to 15.
    const auto byte = static_cast<unsigned char>(c);
    out += 'x';
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  }
  out += '_';
}

}  // namespace

std::string JavaIdentifier(std::string_view unitName) {
  std::string out;
  // A Java identifier cannot start with a digit. No escape word starts with one either, so this
  // underscore cannot be mistaken for the start of an escape. An empty name gives an empty result,
  // which the caller must reject.
  if (!unitName.empty() && unitName.front() >= '0' && unitName.front() <= '9') out += '_';
  for (char c : unitName) {
    if (IsAsciiLetterOrDigit(c)) {
      out += c;
    } else {
      AppendEscape(out, c);
    }
  }
  return out;
}

// The match is exact and case-sensitive, so "int" is reserved and "Int" is not. The literals true,
// false and null count too, as Java allows none of them as a name.
bool IsJavaReservedWord(std::string_view identifier) {
  static constexpr std::string_view kReserved[] = {
      "abstract",  "assert",       "boolean",  "break",      "byte",    "case",       "catch",
      "char",      "class",        "const",    "continue",   "default", "do",         "double",
      "else",      "enum",         "extends",  "false",      "final",   "finally",    "float",
      "for",       "goto",         "if",       "implements", "import",  "instanceof", "int",
      "interface", "long",         "native",   "new",        "null",    "package",    "private",
      "protected", "public",       "return",   "short",      "static",  "strictfp",   "super",
      "switch",    "synchronized", "this",     "throw",      "throws",  "transient",  "true",
      "try",       "void",         "volatile", "while",      "_"};
  return std::find(std::begin(kReserved), std::end(kReserved), identifier) != std::end(kReserved);
}

}  // namespace qiv
