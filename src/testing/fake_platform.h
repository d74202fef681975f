// Test support: a platform whose environment variables and login-name answer are held in
// memory, so tests never change the real process. Every other call goes to the real system;
// opens (Open and OpenNoFollow) are counted. Safe from several threads at once, as the real
// platform is, while the variables and the login answer are left as they are.
#ifndef QIV_TESTING_FAKE_PLATFORM_H_
#define QIV_TESTING_FAKE_PLATFORM_H_

#include <atomic>
#include <map>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace qiv::testing_support {

class FakePlatform : public platform::PlatformWrapper {
 public:
  std::optional<std::string> GetEnv(const char* name) const override {
    ++env_reads;
    auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  }

  bool LoginName(std::string& out) const override {
    if (!login) return false;
    out = *login;
    return true;
  }

  std::FILE* Open(const char* path, const char* mode) const override {
    ++open_calls;
    return PlatformWrapper::Open(path, mode);
  }

  std::FILE* OpenNoFollow(const char* path, const char* mode,
                          platform::LeafLink& link) const override {
    ++open_calls;
    return PlatformWrapper::OpenNoFollow(path, mode, link);
  }

  std::map<std::string, std::string> variables;  // set variables; absent means unset
  std::optional<std::string> login;              // nullopt: the login query fails
  mutable std::atomic<int> env_reads{0};         // GetEnv calls so far
  mutable std::atomic<int> open_calls{0};        // Open and OpenNoFollow calls so far
};

// Opens streams with the C library's plain fopen, so that a device (such as a full disk's
// stand-in /dev/full) can be written where the real platform refuses anything but a regular
// file.
class PlainOpenPlatform : public platform::PlatformWrapper {
 public:
  std::FILE* Open(const char* path, const char* mode) const override {
    return std::fopen(path, mode);
  }
};

}  // namespace qiv::testing_support

#endif  // QIV_TESTING_FAKE_PLATFORM_H_
