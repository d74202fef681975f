// The Platform of Windows: the C runtime for environment, status, directories and streams, and
// the Win32 calls for the login name, exclusive creation and replacing renames. Paths are narrow
// texts in the process's ANSI code page.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// clang-format off
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
// clang-format on

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/platform.h"

namespace qiv::platform {
namespace {

// Capacity offered to GetUserNameA, terminating zero included.
constexpr DWORD kLoginNameCapacity = 512;

void FillStatus(const struct _stat64& st, FileStatus& out) {
  switch (st.st_mode & _S_IFMT) {
    case _S_IFREG:
      out.type = FileType::Regular;
      break;
    case _S_IFDIR:
      out.type = FileType::Directory;
      break;
    case _S_IFCHR:
      out.type = FileType::CharacterDevice;
      break;
    default:
      out.type = FileType::Other;
      break;
  }
  // _S_IWRITE is the owner-write bit (0x80); the C runtime clears it for read-only files.
  out.owner_writable = (st.st_mode & _S_IWRITE) != 0;
  out.size = static_cast<std::uint64_t>(st.st_size);
}

int FailureCode() { return errno != 0 ? errno : -1; }

class WindowsPlatform final : public Platform {
 public:
  std::optional<std::string> GetEnv(const char* name) const override {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  bool LoginName(std::string& out) const override {
    char buffer[kLoginNameCapacity];
    DWORD size = kLoginNameCapacity;
    if (!::GetUserNameA(buffer, &size) || size == 0) return false;
    // On success `size` counts the terminating zero.
    out.assign(buffer, size - 1);
    return true;
  }

  int Status(const char* path, FileStatus& out) const override {
    struct _stat64 st;
    errno = 0;
    if (path == nullptr || ::_stat64(path, &st) != 0) return FailureCode();
    FillStatus(st, out);
    return 0;
  }

  int StreamStatus(std::FILE* stream, FileStatus& out) const override {
    struct _stat64 st;
    errno = 0;
    if (stream == nullptr || ::_fstat64(::_fileno(stream), &st) != 0) return FailureCode();
    FillStatus(st, out);
    return 0;
  }

  bool MakeDirectory(const char* path) const override { return ::_mkdir(path) == 0; }

  bool CurrentDirectory(std::string& out) const override {
    std::vector<char> buffer(MAX_PATH + 1);
    for (;;) {
      if (::_getcwd(buffer.data(), static_cast<int>(buffer.size())) != nullptr) {
        out = buffer.data();
        return true;
      }
      if (errno != ERANGE || buffer.size() >= (1u << 16)) return false;
      buffer.resize(buffer.size() * 2);
    }
  }

  std::FILE* Open(const char* path, const char* mode) const override {
    return std::fopen(path, mode);
  }

  // CREATE_NEW fails when any entry has the name. FILE_FLAG_OPEN_REPARSE_POINT keeps a symbolic
  // link or junction at the path from being followed, so even a dangling link makes the
  // creation fail instead of creating its target. (Making symbolic links needs a privilege on
  // Windows, but junctions do not.)
  std::FILE* CreateExclusive(const char* path, bool text) const override {
    HANDLE handle =
        ::CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    const int translation = text ? _O_TEXT : _O_BINARY;
    int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | translation);
    if (fd < 0) {
      ::CloseHandle(handle);
      return nullptr;
    }
    // The descriptor now owns the handle; the stream, once made, owns the descriptor.
    ::_setmode(fd, translation);
    std::FILE* stream = ::_fdopen(fd, text ? "wt" : "wb");
    if (stream == nullptr) ::_close(fd);
    return stream;
  }

  bool Sync(std::FILE* stream) const override {
    if (stream == nullptr || std::fflush(stream) != 0) return false;
    return ::_commit(::_fileno(stream)) == 0;
  }

  bool Close(std::FILE* stream) const override {
    return stream != nullptr && std::fclose(stream) == 0;
  }

  // rename() refuses an existing target on Windows; MoveFileExA replaces it (a link at `to` is
  // replaced itself, not followed) and writes the change through before it returns.
  bool Rename(const char* from, const char* to) const override {
    return ::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }

  bool Remove(const char* path) const override { return ::_unlink(path) == 0; }

  // A file's access on Windows comes from its folder's access list, which a new file beside the
  // old one inherits; only the reference's existence is checked.
  bool MatchPermissions(std::FILE* stream, const char* reference) const override {
    struct _stat64 st;
    return stream != nullptr && ::_stat64(reference, &st) == 0;
  }
};

}  // namespace

const Platform& Default() {
  static const WindowsPlatform* const instance = new WindowsPlatform();
  return *instance;
}

}  // namespace qiv::platform
