// The Platform of a POSIX system.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace qiv::platform {
namespace {

void FillStatus(const struct stat& st, FileStatus& out) {
  if (S_ISREG(st.st_mode)) {
    out.type = FileType::Regular;
  } else if (S_ISDIR(st.st_mode)) {
    out.type = FileType::Directory;
  } else if (S_ISCHR(st.st_mode)) {
    out.type = FileType::CharacterDevice;
  } else {
    out.type = FileType::Other;
  }
  out.owner_writable = (st.st_mode & S_IWUSR) != 0;
  out.size = static_cast<std::uint64_t>(st.st_size);
}

class PosixPlatform final : public Platform {
 public:
  std::optional<std::string> GetEnv(const char* name) const override {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  bool LoginName(std::string& out) const override {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    for (;;) {
      int rc = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found);
      if (rc == ERANGE && buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
        continue;
      }
      if (rc != 0 || found == nullptr || found->pw_name == nullptr) return false;
      out = found->pw_name;
      return true;
    }
  }

  int Status(const char* path, FileStatus& out) const override {
    struct stat st;
    if (::stat(path, &st) != 0) return errno != 0 ? errno : -1;
    FillStatus(st, out);
    return 0;
  }

  int StreamStatus(std::FILE* stream, FileStatus& out) const override {
    struct stat st;
    if (stream == nullptr || ::fstat(fileno(stream), &st) != 0) return errno != 0 ? errno : -1;
    FillStatus(st, out);
    return 0;
  }

  bool MakeDirectory(const char* path) const override { return ::mkdir(path, 0777) == 0; }

  bool CurrentDirectory(std::string& out) const override {
    std::vector<char> buffer(4096);
    for (;;) {
      if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
        out = buffer.data();
        return true;
      }
      if (errno != ERANGE || buffer.size() >= (1u << 20)) return false;
      buffer.resize(buffer.size() * 2);
    }
  }

  std::FILE* Open(const char* path, const char* mode) const override {
#if defined(__GLIBC__)
    // Close-on-exec, so a stream opened inside the host process never leaks into its children.
    std::string with_cloexec(mode != nullptr ? mode : "");
    with_cloexec.push_back('e');
    return std::fopen(path, with_cloexec.c_str());
#else
    return std::fopen(path, mode);
#endif
  }

  std::FILE* CreateExclusive(const char* path, bool /*text*/) const override {
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* stream = ::fdopen(fd, "w");
    if (stream == nullptr) ::close(fd);
    return stream;
  }

  bool Sync(std::FILE* stream) const override {
    if (stream == nullptr || std::fflush(stream) != 0) return false;
    return ::fsync(fileno(stream)) == 0;
  }

  bool Close(std::FILE* stream) const override {
    return stream != nullptr && std::fclose(stream) == 0;
  }

  bool Rename(const char* from, const char* to) const override {
    return std::rename(from, to) == 0;
  }

  bool Remove(const char* path) const override { return ::unlink(path) == 0; }

  bool MatchPermissions(std::FILE* stream, const char* reference) const override {
    struct stat st;
    if (stream == nullptr || ::stat(reference, &st) != 0) return false;
    return ::fchmod(fileno(stream), st.st_mode & 0777) == 0;
  }
};

}  // namespace

const Platform& Default() {
  static const PosixPlatform* const instance = new PosixPlatform();
  return *instance;
}

}  // namespace qiv::platform
