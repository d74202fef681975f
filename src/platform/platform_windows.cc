// The Platform of Windows: Win32 calls and the C runtime's wide forms for environment, status,
// directories and streams. Texts are UTF-8 inside the library and UTF-16 at every system call,
// so folders and values with any name are found; a text that is not valid UTF-8 is taken in the
// process's ANSI code page, as every text was before. The login name alone keeps its ANSI form,
// since the users' stored files are named by it.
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
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/file_owner_windows.h"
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
  out.modified = static_cast<std::int64_t>(st.st_mtime);
  out.device = static_cast<std::uint64_t>(st.st_dev);
}

int FailureCode() { return errno != 0 ? errno : -1; }

// Appends `length` bytes of `text` in `code_page` as UTF-16 (UTF-8 only when well formed).
bool AppendWide(UINT code_page, const char* text, int length, std::wstring& out) {
  if (length == 0) return true;
  const DWORD flags = code_page == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
  const int units = ::MultiByteToWideChar(code_page, flags, text, length, nullptr, 0);
  if (units <= 0) return false;
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(units));
  return ::MultiByteToWideChar(code_page, flags, text, length, out.data() + at, units) == units;
}

// `text` as UTF-16: UTF-8 where it is well formed. Otherwise each component between separators
// is taken as UTF-8 when it is well formed and in the ANSI code page when not, so a path that
// joins a UTF-8 folder (from the wide environment) and a name in its ANSI form (the login name,
// which names the users' stored files) names both as they are; where the ANSI code page has
// double-byte characters, whose second byte may be a backslash, the whole text is taken in it.
// False for a null text or one that converts in neither form.
bool Wide(const char* text, std::wstring& out) {
  out.clear();
  if (text == nullptr) return false;
  const int length = static_cast<int>(std::strlen(text));
  if (AppendWide(CP_UTF8, text, length, out)) return true;
  out.clear();
  CPINFO info;
  if (!::GetCPInfo(CP_ACP, &info) || info.MaxCharSize != 1) {
    return AppendWide(CP_ACP, text, length, out);
  }
  int begin = 0;
  while (begin <= length) {
    int end = begin;
    while (end < length && text[end] != '\\' && text[end] != '/') ++end;
    const std::size_t before = out.size();
    if (!AppendWide(CP_UTF8, text + begin, end - begin, out)) {
      out.resize(before);
      if (!AppendWide(CP_ACP, text + begin, end - begin, out)) return false;
    }
    if (end == length) break;
    out.push_back(static_cast<wchar_t>(text[end]));
    begin = end + 1;
  }
  return true;
}

// UTF-16 `text` of `length` code units as UTF-8 (an unpaired surrogate becomes U+FFFD).
std::string Narrow(const wchar_t* text, int length) {
  if (length <= 0) return std::string();
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string out(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), bytes, nullptr, nullptr);
  return out;
}

// More than any text a query of WideAnswer can rightly need: environment values and full paths
// end at 32767 characters. A larger answer is taken as a failure, so no buffer grows unbounded.
constexpr DWORD kMaxWideAnswer = 1u << 16;

// Every sharing there is: for handles that only ask what an entry is.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// CreateFileW on a UTF-8 path; INVALID_HANDLE_VALUE when the path does not convert.
HANDLE CreateFileUtf8(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  std::wstring wide;
  if (!Wide(path, wide)) {
    ::SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  return ::CreateFileW(wide.c_str(), access, share, nullptr, disposition, flags, nullptr);
}

// _wstat64 of a UTF-8 path; nonzero on failure.
int StatUtf8(const char* path, struct _stat64& st) {
  std::wstring wide;
  if (!Wide(path, wide)) {
    errno = ENOENT;
    return -1;
  }
  return ::_wstat64(wide.c_str(), &st);
}

// The reason of the calling thread's last failed open, creation, write test or rename.
thread_local FailureReason last_failure = FailureReason::Unknown;

// True when `path` opens as a character device (NUL, CON, COM1, ...), whatever its folder.
bool NamesDevice(const wchar_t* path) {
  HANDLE handle = ::CreateFileW(path, 0, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool device = ::GetFileType(handle) == FILE_TYPE_CHAR;
  ::CloseHandle(handle);
  return device;
}

// True when the existing entry at `path` is held open by a handle that shares no deletion (so
// nothing can be renamed over it): a rename over it reports only "access denied".
bool HeldOpen(const wchar_t* path) {
  HANDLE handle = ::CreateFileW(path, DELETE, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    ::CloseHandle(handle);
    return false;
  }
  return ::GetLastError() == ERROR_SHARING_VIOLATION;
}

// ERROR_DISK_QUOTA_EXCEEDED, which not every Windows SDK's headers name.
constexpr DWORD kDiskQuotaExceeded = 1295;

// Records why the call that just failed with `error` (a GetLastError code) on `path` failed,
// and returns `result` for the caller.
template <typename T>
T Failed(T result, DWORD error, const wchar_t* path = nullptr) {
  switch (error) {
    case ERROR_SHARING_VIOLATION:
      last_failure = FailureReason::InUse;
      break;
    case ERROR_LOCK_VIOLATION:
      last_failure = FailureReason::Locked;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      last_failure = FailureReason::NoSpace;
      break;
    case kDiskQuotaExceeded:
      last_failure = FailureReason::QuotaExceeded;
      break;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_IO_DEVICE:
      last_failure = FailureReason::DeviceError;
      break;
    case ERROR_WRITE_PROTECT:
      last_failure = FailureReason::ReadOnlyFileSystem;
      break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      last_failure = FailureReason::Exists;
      break;
    default:
      if (path != nullptr && NamesDevice(path)) {
        last_failure = FailureReason::Device;
      } else if (error == ERROR_ACCESS_DENIED) {
        last_failure =
            path != nullptr && HeldOpen(path) ? FailureReason::InUse : FailureReason::AccessDenied;
      } else {
        last_failure = FailureReason::Unknown;
      }
      break;
  }
  return result;
}

// Records why a C runtime call on a stream failed, from its errno (the runtime maps the system's
// disk-full and write-protect errors onto ENOSPC and EACCES; the system's own code is kept in
// _doserrno, which tells them more exactly), and returns `result`.
template <typename T>
T StreamFailed(T result) {
  const unsigned long system_error = _doserrno;
  if (system_error != 0) return Failed(result, static_cast<DWORD>(system_error));
  switch (errno) {
    case ENOSPC:
      last_failure = FailureReason::NoSpace;
      break;
    case EACCES:
      last_failure = FailureReason::AccessDenied;
      break;
    case EIO:
      last_failure = FailureReason::DeviceError;
      break;
    default:
      last_failure = FailureReason::Unknown;
      break;
  }
  return result;
}

// A directory opened by OpenDirectory: its path, to which the *In calls join their leaf.
struct OpenedDirectory {
  std::string path;
  std::string Join(const char* leaf) const { return path + "\\" + leaf; }
};

const OpenedDirectory& DirectoryOf(DirectoryToken token) {
  return *reinterpret_cast<const OpenedDirectory*>(token);
}

// The sharing of every handle this platform opens, as the C runtime's fopen shares.
constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

// True when `handle` is an ordinary file on disk: not a directory, device, pipe or console.
bool IsRegularFile(HANDLE handle) {
  if (::GetFileType(handle) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) return false;
  return (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

// Keeps `handle` when it is a regular file; otherwise closes it, records a character device
// (NUL, CON, ...) as the failure's reason, and answers false.
bool KeepOnlyRegular(HANDLE handle) {
  if (IsRegularFile(handle)) return true;
  if (::GetFileType(handle) == FILE_TYPE_CHAR) last_failure = FailureReason::Device;
  ::CloseHandle(handle);
  return false;
}

// Wraps an open handle in a C stream of `mode` ("r", "w+b", ...); the stream owns the handle
// afterwards. Null (handle closed) on failure.
std::FILE* StreamOf(HANDLE handle, const char* mode) {
  const bool text = std::strchr(mode, 'b') == nullptr;
  const bool update = std::strchr(mode, '+') != nullptr;
  int flags = text ? _O_TEXT : _O_BINARY;
  if (update) {
    flags |= _O_RDWR;
  } else if (mode[0] != 'r') {
    flags |= _O_WRONLY;
  } else {
    flags |= _O_RDONLY;
  }
  if (mode[0] == 'a') flags |= _O_APPEND;
  int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (fd < 0) {
    ::CloseHandle(handle);
    return nullptr;
  }
  std::string stream_mode(mode);
  if (text) stream_mode.push_back('t');
  std::FILE* stream = ::_fdopen(fd, stream_mode.c_str());
  if (stream == nullptr) ::_close(fd);
  return stream;
}

// The byte range an advisory lock takes: far beyond any real file's end, because Windows range
// locks are mandatory and must not stop other handles from reading or writing the file.
constexpr DWORD kLockOffsetHigh = 0x40000000;

// Opens the entry at `path` itself (a reparse point is not followed) for a lock.
HANDLE OpenForLock(const char* path, DWORD access, DWORD disposition) {
  return CreateFileUtf8(path, access, kShare | FILE_SHARE_DELETE, disposition,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
}

// Opens `path` in the C open-mode `mode` as a regular file only (the Open of WindowsPlatform).
// With `link` set, a reparse point at the path is not followed: it is refused, and `link` tells
// so with its owner where the system tells it.
std::FILE* OpenFile(const char* path, const char* mode, LeafLink* link) {
  if (path == nullptr || mode == nullptr) return nullptr;
  const bool update = std::strchr(mode, '+') != nullptr;
  DWORD access = 0;
  DWORD disposition = 0;
  switch (mode[0]) {
    case 'r':
      access = GENERIC_READ | (update ? GENERIC_WRITE : 0);
      disposition = OPEN_EXISTING;
      break;
    case 'w':
    case 'a':
      access = GENERIC_WRITE | (update ? GENERIC_READ : 0);
      disposition = OPEN_ALWAYS;
      break;
    default:
      return nullptr;
  }
  last_failure = FailureReason::Unknown;
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | (link != nullptr ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  // READ_CONTROL lets the owner of a reparse point be read from the handle.
  HANDLE handle = CreateFileUtf8(path, access | (link != nullptr ? READ_CONTROL : 0), kShare,
                                 disposition, flags);
  if (handle == INVALID_HANDLE_VALUE) return Failed(nullptr, ::GetLastError());
  if (link != nullptr) {
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileInformationByHandle(handle, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      link->is_link = true;
      link->owner_known = WindowsHandleOwner(handle, link->owner);
      ::CloseHandle(handle);
      errno = ELOOP;
      return nullptr;
    }
  }
  if (!KeepOnlyRegular(handle)) {
    errno = EINVAL;
    return nullptr;
  }
  if (mode[0] == 'w' && !::SetEndOfFile(handle)) {
    Failed(nullptr, ::GetLastError());  // another program's locked range: Locked
    ::CloseHandle(handle);
    errno = EINVAL;
    return nullptr;
  }
  return StreamOf(handle, mode);
}

class WindowsPlatform final : public Platform {
 public:
  // The process environment itself, in its wide form (the C runtime's narrow copy holds ANSI
  // texts, which lose every character outside the code page). The system answers 0 both for an
  // unset variable and for an empty value; only the error code tells them apart.
  std::optional<std::string> GetEnv(const char* name) const override {
    std::wstring wide_name;
    if (!Wide(name, wide_name)) return std::nullopt;
    bool empty = false;
    std::string value;
    const bool read = WideAnswer(
        [&wide_name, &empty](DWORD size, wchar_t* buffer) {
          ::SetLastError(ERROR_SUCCESS);
          const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), buffer, size);
          empty = length == 0 && ::GetLastError() != ERROR_ENVVAR_NOT_FOUND;
          return length;
        },
        value);
    if (read) return value;
    if (empty) return std::string();
    return std::nullopt;
  }

  bool LoginName(std::string& out) const override {
    char buffer[kLoginNameCapacity];
    DWORD size = kLoginNameCapacity;
    if (!::GetUserNameA(buffer, &size) || size == 0) return false;
    // On success `size` counts the terminating zero.
    out.assign(buffer, size - 1);
    return true;
  }

  // A device name (NUL, CON, COM1, in any folder) has no status of its own to ask: it answers
  // CharacterDevice when it opens as one.
  int Status(const char* path, FileStatus& out) const override {
    struct _stat64 st;
    errno = 0;
    if (path == nullptr) return FailureCode();
    if (StatUtf8(path, st) != 0) {
      const int failure = FailureCode();
      std::wstring wide;
      if (!Wide(path, wide) || !NamesDevice(wide.c_str())) return failure;
      out = FileStatus{};
      out.type = FileType::CharacterDevice;
      return 0;
    }
    FillStatus(st, out);
    return 0;
  }

  int LinkStatus(const char* path, FileStatus& out) const override {
    std::wstring wide;
    if (!Wide(path, wide)) return -1;
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      out = FileStatus{};
      out.type = FileType::Link;
      out.attributes = attributes;
      return 0;
    }
    const int result = Status(path, out);
    if (result == 0 && attributes != INVALID_FILE_ATTRIBUTES) out.attributes = attributes;
    return result;
  }

  int StreamStatus(std::FILE* stream, FileStatus& out) const override {
    struct _stat64 st;
    errno = 0;
    if (stream == nullptr || ::_fstat64(::_fileno(stream), &st) != 0) return FailureCode();
    FillStatus(st, out);
    return 0;
  }

  // The folder takes the access list it inherits from its parent; POSIX bits mean nothing here.
  bool MakeDirectory(const char* path, std::uint32_t /*permissions*/) const override {
    std::wstring wide;
    return Wide(path, wide) && ::CreateDirectoryW(wide.c_str(), nullptr) != 0;
  }

  // Runs `query(size, buffer)`, a system call that answers the length of its wide text (0 on
  // failure, the size it needs when the buffer is too small), with a buffer that grows until
  // the text fits (up to kMaxWideAnswer characters); `out` gets the text in UTF-8.
  template <typename Query>
  static bool WideAnswer(Query query, std::string& out) {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;) {
      const DWORD length = query(static_cast<DWORD>(buffer.size()), buffer.data());
      if (length == 0) return false;
      if (length < buffer.size()) {
        out = Narrow(buffer.data(), static_cast<int>(length));
        return true;
      }
      if (length > kMaxWideAnswer) return false;
      buffer.resize(length);
    }
  }

  bool CurrentDirectory(std::string& out) const override {
    return WideAnswer(
        [](DWORD size, wchar_t* buffer) { return ::GetCurrentDirectoryW(size, buffer); }, out);
  }

  bool ResolvePath(const char* path, std::string& out) const override {
    std::wstring wide;
    if (!Wide(path, wide) || wide.empty()) return false;
    // In the system's own separators: a layer that emulates Windows could take a leading '/'
    // for its host's root instead of the current drive's.
    for (wchar_t& unit : wide) unit = unit == L'/' ? L'\\' : unit;
    return WideAnswer(
        [&wide](DWORD size, wchar_t* buffer) {
          return ::GetFullPathNameW(wide.c_str(), size, buffer, nullptr);
        },
        out);
  }

  // The file is opened, checked to be a regular file and only then emptied for "w" modes, so
  // that a device name such as NUL or a pipe is refused untouched.
  std::FILE* Open(const char* path, const char* mode) const override {
    return OpenFile(path, mode, nullptr);
  }

  // FILE_FLAG_OPEN_REPARSE_POINT opens a reparse point itself instead of its target; one that
  // opens so is refused, its owner read from the handle first.
  std::FILE* OpenNoFollow(const char* path, const char* mode, LeafLink& link) const override {
    link = LeafLink{};
    return OpenFile(path, mode, &link);
  }

  bool SameOwner(std::FILE* stream, const char* reference, bool& same) const override {
    std::wstring wide;
    return Wide(reference, wide) && WindowsSameOwner(stream, wide.c_str(), same);
  }

  // CREATE_NEW fails when any entry has the name. FILE_FLAG_OPEN_REPARSE_POINT keeps a symbolic
  // link or junction at the path from being followed, so even a dangling link makes the
  // creation fail instead of creating its target. (Making symbolic links needs a privilege on
  // Windows, but junctions do not.)
  std::FILE* CreateExclusive(const char* path, bool text) const override {
    HANDLE handle = CreateFileUtf8(path, GENERIC_WRITE, kShare, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
    if (handle == INVALID_HANDLE_VALUE) return Failed(nullptr, ::GetLastError());
    last_failure = FailureReason::Unknown;
    // A device name opens the device whatever the disposition: nothing is created.
    if (!KeepOnlyRegular(handle)) return nullptr;
    return StreamOf(handle, text ? "w" : "wb");
  }

  bool Sync(std::FILE* stream) const override {
    if (stream == nullptr) return false;
    errno = 0;
    _doserrno = 0;
    if (std::fflush(stream) != 0 || ::_commit(::_fileno(stream)) != 0) return StreamFailed(false);
    return true;
  }

  bool Close(std::FILE* stream) const override {
    if (stream == nullptr) return false;
    errno = 0;
    _doserrno = 0;
    if (std::fclose(stream) != 0) return StreamFailed(false);
    return true;
  }

  // rename() refuses an existing target on Windows; MoveFileExW replaces it (a link at `to` is
  // replaced itself, not followed) and writes the change through before it returns.
  // A target with the read-only attribute (replaced only where the caller decided to, a
  // forced save) cannot be renamed over: the attribute is lifted for the rename and put back
  // when the rename fails all the same.
  bool Rename(const char* from, const char* to) const override {
    std::wstring wide_from;
    std::wstring wide_to;
    if (!Wide(from, wide_from) || !Wide(to, wide_to)) return Failed(false, ERROR_INVALID_NAME);
    constexpr DWORD kFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    if (::MoveFileExW(wide_from.c_str(), wide_to.c_str(), kFlags)) return true;
    const DWORD error = ::GetLastError();
    const DWORD attributes = ::GetFileAttributesW(wide_to.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
        !::SetFileAttributesW(wide_to.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
      return Failed(false, error, wide_to.c_str());
    }
    if (::MoveFileExW(wide_from.c_str(), wide_to.c_str(), kFlags)) return true;
    const DWORD again = ::GetLastError();
    ::SetFileAttributesW(wide_to.c_str(), attributes);
    return Failed(false, again, wide_to.c_str());
  }

  bool Remove(const char* path) const override {
    std::wstring wide;
    return Wide(path, wide) && ::_wunlink(wide.c_str()) == 0;
  }

  bool ListDirectory(const char* path, std::vector<std::string>& names) const override {
    std::wstring pattern;
    if (!Wide(path, pattern)) return false;
    pattern += L"\\*";
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    do {
      const std::string name =
          Narrow(found.cFileName, static_cast<int>(std::wcslen(found.cFileName)));
      if (name != "." && name != "..") names.push_back(name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return true;
  }

  // A file with the read-only attribute may not be written by anyone on Windows, administrators
  // included; it is asked for first, since a layer that emulates Windows may let a privileged
  // user open it all the same.
  bool MayWrite(const char* path) const override {
    std::wstring wide;
    if (!Wide(path, wide)) return false;
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      return Failed(false, ERROR_SUCCESS);
    }
    HANDLE handle = CreateFileUtf8(path, GENERIC_WRITE, kShare | FILE_SHARE_DELETE, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL);
    if (handle == INVALID_HANDLE_VALUE) return Failed(false, ::GetLastError());
    ::CloseHandle(handle);
    return true;
  }

  FailureReason LastFailure() const override { return last_failure; }

  // A folder's read-only attribute does not stop files being made in it, and its access list
  // is only known for this process's token by trying: a hidden temporary file is created there
  // with delete-on-close, so it is gone when the handle closes, even if the process dies first.
  // The probe's name holds the process and the thread, so two threads asking at once never try
  // one name: neither meets the other's probe, which a refusal other than "exists" (the probe
  // of another thread in the middle of its deletion) would turn into a wrong "no".
  bool MayCreateIn(const char* directory) const override {
    if (directory == nullptr) return false;
    std::string base(directory);
    if (!base.empty() && base.back() != '\\' && base.back() != '/') base.push_back('\\');
    base += ".qiv-probe-" + std::to_string(::GetCurrentProcessId()) + "-" +
            std::to_string(::GetCurrentThreadId()) + "-";
    for (unsigned attempt = 0; attempt < 16; ++attempt) {
      const std::string probe = base + std::to_string(::GetTickCount() + attempt);
      HANDLE handle = CreateFileUtf8(
          probe.c_str(), GENERIC_WRITE | DELETE, 0, CREATE_NEW,
          FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
      if (handle != INVALID_HANDLE_VALUE) {
        ::CloseHandle(handle);
        return true;
      }
      if (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        return false;
      }
    }
    return false;
  }

  // Files keep no owner of their own that a save could lose: a new file beside the old one
  // inherits the folder's access list.
  bool MatchOwner(std::FILE* stream, const FileStatus& /*reference*/) const override {
    return stream != nullptr;
  }

  // A file that is open cannot be renamed over on every Windows, so the lock is held on a
  // companion file, `path` + ".lock", made when missing and left in place; where none can be
  // made (a folder the user may not write, a name too long) on the target itself. Either way
  // only after the target was found to be a regular file.
  LockAttempt TryLock(const char* path, LockToken& token) const override {
    HANDLE target = OpenForLock(path, GENERIC_READ, OPEN_EXISTING);
    if (target == INVALID_HANDLE_VALUE) return LockAttempt::Refused;
    BY_HANDLE_FILE_INFORMATION info;
    const bool regular = IsRegularFile(target) && ::GetFileInformationByHandle(target, &info) &&
                         (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    const std::string companion = std::string(path) + ".lock";
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (regular) handle = OpenForLock(companion.c_str(), GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    if (regular && (handle == INVALID_HANDLE_VALUE || !IsRegularFile(handle))) {
      if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
      handle = target;
      target = INVALID_HANDLE_VALUE;
    }
    if (target != INVALID_HANDLE_VALUE) ::CloseHandle(target);
    if (!regular) return LockAttempt::Refused;
    OVERLAPPED range = {};
    range.OffsetHigh = kLockOffsetHigh;
    if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                      &range)) {
      const DWORD error = ::GetLastError();
      ::CloseHandle(handle);
      return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? LockAttempt::Busy
                                                                        : LockAttempt::Refused;
    }
    token = reinterpret_cast<LockToken>(handle);
    return LockAttempt::Taken;
  }

  // Windows names no holder of a byte-range lock.
  bool LockHolder(const char* /*path*/, LockHolderInfo& /*out*/) const override { return false; }

  void Unlock(LockToken token) const override {
    HANDLE handle = reinterpret_cast<HANDLE>(token);
    OVERLAPPED range = {};
    range.OffsetHigh = kLockOffsetHigh;
    ::UnlockFileEx(handle, 0, 1, 0, &range);
    ::CloseHandle(handle);
  }

  // A file's access on Windows comes from its folder's access list, which a new file beside the
  // old one inherits. What the file keeps of its own are its attributes: read-only, hidden,
  // system, archive and not-indexed are given to the new file, so a save clears none of them.
  // The handle was opened for writing before, so a read-only attribute does not stop the writes.
  bool MatchPermissions(std::FILE* stream, const FileStatus& reference) const override {
    if (stream == nullptr) return false;
    const DWORD attributes = reference.attributes;
    constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                            FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    FILE_BASIC_INFO info = {};
    info.FileAttributes = (attributes & kKept) != 0 ? attributes & kKept : FILE_ATTRIBUTE_NORMAL;
    HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    if (handle != INVALID_HANDLE_VALUE &&
        ::SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof info) != 0) {
      return true;
    }
    return Failed(false, ::GetLastError());
  }

  bool StreamOwner(std::FILE* stream, FileOwner& owner) const override {
    return WindowsStreamOwner(stream, owner);
  }

  bool Write(std::FILE* stream, const void* data, std::size_t size) const override {
    if (stream == nullptr || (data == nullptr && size > 0)) return false;
    errno = 0;
    _doserrno = 0;
    const std::size_t count = size > 0 ? std::fwrite(data, 1, size, stream) : 0;
    if (count == size && std::fflush(stream) == 0) return true;
    return StreamFailed(false);
  }

  // Windows keeps no handle on a folder that later calls could go through without a share
  // mode that would stop other programs; the folder's full path stands in for it (DiskFile has
  // resolved it), and each call joins its leaf to it.
  bool OpenDirectory(const char* path, DirectoryToken& token) const override {
    std::wstring wide;
    if (path == nullptr || !Wide(path, wide)) return Failed(false, ERROR_INVALID_NAME);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Failed(false, ::GetLastError());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return Failed(false, ERROR_DIRECTORY);
    }
    std::string folder(path);
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    token = reinterpret_cast<DirectoryToken>(new OpenedDirectory{std::move(folder)});
    return true;
  }

  void CloseDirectory(DirectoryToken token) const override {
    delete reinterpret_cast<OpenedDirectory*>(token);
  }

  int LinkStatusIn(DirectoryToken directory, const char* leaf, FileStatus& out) const override {
    return LinkStatus(DirectoryOf(directory).Join(leaf).c_str(), out);
  }

  // The stream's own handle shares no deletion, so while it is open no other program removes
  // the file; nothing more is held.
  std::FILE* CreateTemporaryIn(DirectoryToken directory, const char* leaf, bool text,
                               std::uint32_t /*permissions*/, LockToken& hold) const override {
    hold = 0;
    return CreateExclusive(DirectoryOf(directory).Join(leaf).c_str(), text);
  }

  // Windows has no unnamed files; saves go through a named temporary file.
  std::FILE* CreateUnnamedIn(DirectoryToken /*directory*/, bool /*text*/,
                             std::uint32_t /*permissions*/) const override {
    return nullptr;
  }
  bool NameUnnamedIn(std::FILE* /*stream*/, DirectoryToken /*directory*/, const char* /*leaf*/,
                     LockToken& /*hold*/) const override {
    return false;
  }
  void ReleaseHold(LockToken /*hold*/) const override {}

  bool RenameIn(DirectoryToken directory, const char* from, const char* to,
                bool replace) const override {
    const OpenedDirectory& folder = DirectoryOf(directory);
    if (replace) return Rename(folder.Join(from).c_str(), folder.Join(to).c_str());
    std::wstring wide_from;
    std::wstring wide_to;
    if (!Wide(folder.Join(from).c_str(), wide_from) || !Wide(folder.Join(to).c_str(), wide_to)) {
      return Failed(false, ERROR_INVALID_NAME);
    }
    // Without MOVEFILE_REPLACE_EXISTING the move fails when anything has the name `to`.
    if (::MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    return Failed(false, ::GetLastError(), wide_to.c_str());
  }

  // A file that some program still has open (a save writing it) cannot be opened without
  // sharing; one that nobody holds is opened so and deleted when the handle closes.
  bool RemoveUnheldIn(DirectoryToken directory, const char* leaf) const override {
    std::wstring wide;
    if (!Wide(DirectoryOf(directory).Join(leaf).c_str(), wide)) return false;
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      return false;
    }
    HANDLE handle =
        ::CreateFileW(wide.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(handle);
    return true;
  }

  bool RemoveIn(DirectoryToken directory, const char* leaf) const override {
    return Remove(DirectoryOf(directory).Join(leaf).c_str());
  }

  bool ListDirectoryIn(DirectoryToken directory, std::vector<std::string>& names) const override {
    return ListDirectory(DirectoryOf(directory).path.c_str(), names);
  }

  // MoveFileExW with MOVEFILE_WRITE_THROUGH has already written the rename through.
  bool SyncDirectoryIn(DirectoryToken /*directory*/) const override { return true; }
};

}  // namespace

const Platform& Default() {
  static const WindowsPlatform* const instance = new WindowsPlatform();
  return *instance;
}

}  // namespace qiv::platform
