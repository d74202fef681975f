// Byte-level rules of the binary encoding shared by its reader and writer: little-endian 32-bit
// fields and the payload scrambling (byte i XOR the low eight bits of i, its own inverse).
#ifndef QIV_CO_IO_BINARY_FORMAT_H_
#define QIV_CO_IO_BINARY_FORMAT_H_

#include <cstddef>
#include <cstdint>

namespace qiv::co_binary {

// Size of a tag or a length field.
inline constexpr std::size_t kFieldBytes = 4;

inline std::uint32_t DecodeU32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) |
         (static_cast<std::uint32_t>(bytes[3]) << 24);
}

inline void EncodeU32(std::uint32_t value, unsigned char* bytes) {
  bytes[0] = static_cast<unsigned char>(value);
  bytes[1] = static_cast<unsigned char>(value >> 8);
  bytes[2] = static_cast<unsigned char>(value >> 16);
  bytes[3] = static_cast<unsigned char>(value >> 24);
}

// Scrambles or unscrambles `length` bytes in place.
inline void Scramble(unsigned char* bytes, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) bytes[i] ^= static_cast<unsigned char>(i);
}

}  // namespace qiv::co_binary

#endif  // QIV_CO_IO_BINARY_FORMAT_H_
