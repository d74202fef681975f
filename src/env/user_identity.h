// The identity of the person the library runs for: the login name of the process's user and a
// 32-bit hash of it. Both name the per-user configuration file, so users who share one
// configuration directory get separate files.
#ifndef QIV_ENV_USER_IDENTITY_H_
#define QIV_ENV_USER_IDENTITY_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace qiv {

// Longest user name kept (the name's field holds 512 bytes with its terminating zero).
inline constexpr std::size_t kMaxUserNameLength = 511;

// Bob Jenkins's 1996 hash function lookup2 over `length` bytes at `key` (null only when length
// is 0) with the initial value `initial`; the 32-bit result is returned as a signed integer.
int Lookup2Hash(const unsigned char* key, std::size_t length, unsigned initial);

// The user-name hash of `name`: lookup2 of its bytes with initial value 0, except that the
// result -1 is replaced by 0.
int UserNameHashOf(std::string_view name);

// Whether a USERNAME value may stand in for the login name: not empty, not "." or "..", no '/'
// or '\\', no control byte, and at most kMaxUserNameLength characters.
bool IsAcceptableUserNameVariable(std::string_view text);

// A user name captured once, at construction. Read-only afterwards; safe to share.
class UserIdentity {
 public:
  // Asks `platform` for the login name of the process's user; when the system cannot tell (or
  // the name is empty or longer than kMaxUserNameLength), takes the variable USERNAME if it is
  // acceptable; otherwise the name is "user". `platform` is not kept.
  explicit UserIdentity(const platform::Platform& platform);

  // The captured name, zero-terminated, valid as long as this object.
  const char* Name() const { return name_.c_str(); }
  // UserNameHashOf(Name()).
  int Hash() const;

 private:
  std::string name_;
};

// The process-wide user name, captured from the real system on the first call of either
// function (thread-safe one-time construction), fixed and valid for the life of the process
// (never destroyed). The
// library's load routine calls UserNameHash() so that the name is fixed at load.
const char* UserName();
int UserNameHash();

}  // namespace qiv

#endif  // QIV_ENV_USER_IDENTITY_H_
