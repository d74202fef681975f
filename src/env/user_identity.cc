#include "env/user_identity.h"

#include <cstdint>
#include <optional>

#include "fs/path.h"

namespace qiv {
namespace {

// The standard lookup2 mixing step: every bit of a, b and c affects every bit of the others.
// clang-format off
inline void Mix(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c) {
  a -= b; a -= c; a ^= (c >> 13);
  b -= c; b -= a; b ^= (a << 8);
  c -= a; c -= b; c ^= (b >> 13);
  a -= b; a -= c; a ^= (c >> 12);
  b -= c; b -= a; b ^= (a << 16);
  c -= a; c -= b; c ^= (b >> 5);
  a -= b; a -= c; a ^= (c >> 3);
  b -= c; b -= a; b ^= (a << 10);
  c -= a; c -= b; c ^= (b >> 15);
}
// clang-format on

// Four bytes from `k` as a little-endian word, whatever the machine's byte order.
inline std::uint32_t Word(const unsigned char* k) {
  return std::uint32_t{k[0]} | (std::uint32_t{k[1]} << 8) | (std::uint32_t{k[2]} << 16) |
         (std::uint32_t{k[3]} << 24);
}

// lookup2's starting value of a and b: the golden ratio as a 32-bit fraction, an arbitrary value
// with well-mixed bits.
constexpr std::uint32_t kGoldenRatio = 0x9e3779b9u;
// lookup2 takes the key in blocks of three little-endian 32-bit words.
constexpr std::size_t kBlockBytes = 12;

// Never destroyed, so the name stays valid for callers that run while the library unloads.
const UserIdentity& ProcessIdentity() {
  static const UserIdentity* const identity = new UserIdentity(platform::Default());
  return *identity;
}

}  // namespace

int Lookup2Hash(const unsigned char* key, std::size_t length, unsigned initial) {
  std::uint32_t a = kGoldenRatio;
  std::uint32_t b = kGoldenRatio;
  std::uint32_t c = initial;
  const unsigned char* k = key;
  std::size_t remaining = length;
  while (remaining >= kBlockBytes) {
    a += Word(k);
    b += Word(k + 4);
    c += Word(k + 8);
    Mix(a, b, c);
    k += kBlockBytes;
    remaining -= kBlockBytes;
  }
  // The low byte of c is reserved for the length; the last bytes fill the rest of the words.
  c += static_cast<std::uint32_t>(length);
  // clang-format off
  switch (remaining) {
    case 11: c += std::uint32_t{k[10]} << 24; [[fallthrough]];
    case 10: c += std::uint32_t{k[9]} << 16; [[fallthrough]];
    case 9: c += std::uint32_t{k[8]} << 8; [[fallthrough]];
    case 8: b += std::uint32_t{k[7]} << 24; [[fallthrough]];
    case 7: b += std::uint32_t{k[6]} << 16; [[fallthrough]];
    case 6: b += std::uint32_t{k[5]} << 8; [[fallthrough]];
    case 5: b += k[4]; [[fallthrough]];
    case 4: a += std::uint32_t{k[3]} << 24; [[fallthrough]];
    case 3: a += std::uint32_t{k[2]} << 16; [[fallthrough]];
    case 2: a += std::uint32_t{k[1]} << 8; [[fallthrough]];
    case 1: a += k[0]; [[fallthrough]];
    default: break;
  }
  // clang-format on
  Mix(a, b, c);
  return static_cast<int>(c);  // two's complement wrap-around
}

int UserNameHashOf(std::string_view name) {
  int hash = Lookup2Hash(reinterpret_cast<const unsigned char*>(name.data()), name.size(), 0);
  return hash == -1 ? 0 : hash;
}

bool IsAcceptableUserNameVariable(std::string_view text) {
  if (text.empty() || text.size() > kMaxUserNameLength || text == "." || text == "..") {
    return false;
  }
  for (char ch : text) {
    if (ch == '/' || ch == '\\' || IsControlByte(static_cast<unsigned char>(ch))) return false;
  }
  return true;
}

UserIdentity::UserIdentity(const platform::Platform& platform) : name_("user") {
  std::string login;
  if (platform.LoginName(login) && !login.empty() && login.size() <= kMaxUserNameLength &&
      login.find('\0') == std::string::npos) {
    name_ = std::move(login);
    return;
  }
  std::optional<std::string> variable = platform.GetEnv("USERNAME");
  if (variable && IsAcceptableUserNameVariable(*variable)) name_ = std::move(*variable);
}

int UserIdentity::Hash() const { return UserNameHashOf(name_); }

const char* UserName() { return ProcessIdentity().Name(); }

int UserNameHash() { return ProcessIdentity().Hash(); }

}  // namespace qiv
