// Test support: pieces of composite-object files, for tests that write files by hand. The
// binary encoding's records (32-bit little-endian tags and lengths, payload byte i XORed with
// i) and the text encoding's example tree. Header only, no dependency.
#ifndef QIV_TESTING_CO_FIXTURES_H_
#define QIV_TESTING_CO_FIXTURES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qiv::testing_support {

// A 32-bit field of the binary encoding: a tag or a length, little-endian.
inline std::string BinaryTag(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

// A Word (tag 2) or String (tag 3) record holding `text`: tag, length, scrambled payload.
inline std::string BinaryText(std::uint32_t tag, std::string_view text) {
  std::string record = BinaryTag(tag) + BinaryTag(static_cast<std::uint32_t>(text.size()));
  for (std::size_t i = 0; i < text.size(); ++i) {
    record += static_cast<char>(static_cast<unsigned char>(text[i]) ^ (i & 0xFF));
  }
  return record;
}

// The text encoding's example: a composite Display with two attributes and a nested
// composite, as the writer lays it out.
inline constexpr char kDisplayText[] =
    "Composite Display\n"
    "{\n"
    "  Attribute Width 640\n"
    "  Attribute Title \"Main view\"\n"
    "  Composite Colours\n"
    "  {\n"
    "    Attribute Background white\n"
    "  }\n"
    "}\n";

}  // namespace qiv::testing_support

#endif  // QIV_TESTING_CO_FIXTURES_H_
