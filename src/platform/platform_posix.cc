// The Platform of a POSIX system.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace qiv::platform {
namespace {

// The status queries: every stat, lstat, fstat and fstatat of this file goes through these four.
// On Linux they ask statx, whose symbol dates from glibc 2.28: glibc 2.33 gave stat, lstat,
// fstat and fstatat new symbol versions, so a library calling them needs 2.33 or later, while
// statx serves all four forms (a path, a path not followed at its leaf, a descriptor with an
// empty path, a leaf of a directory) and lets the library load on older systems. The answer is
// put in a struct stat, so everything past the query reads the same fields on every system.
// Each returns 0, or -1 with errno set.
#if defined(__linux__)
int StatxInto(int directory, const char* path, int flags, struct stat& out) {
  struct statx sx;
  if (::statx(directory, path, flags | AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &sx) != 0) {
#if defined(SYS_newfstatat) && defined(__LP64__) && (defined(__x86_64__) || defined(__aarch64__))
    // A kernel before 4.11, or a sandbox whose system call filter predates statx, refuses it
    // (ENOSYS, EPERM): then the older fstatat system call, which on these processors fills a
    // struct stat as it is, as the C library's own fstatat does.
    if (errno == ENOSYS || errno == EPERM) {
      return static_cast<int>(::syscall(SYS_newfstatat, directory, path, &out, flags));
    }
#endif
    return -1;
  }
  out = {};
  out.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  out.st_ino = static_cast<ino_t>(sx.stx_ino);
  out.st_mode = static_cast<mode_t>(sx.stx_mode);
  out.st_nlink = static_cast<nlink_t>(sx.stx_nlink);
  out.st_uid = static_cast<uid_t>(sx.stx_uid);
  out.st_gid = static_cast<gid_t>(sx.stx_gid);
  out.st_rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
  out.st_size = static_cast<off_t>(sx.stx_size);
  out.st_blksize = static_cast<blksize_t>(sx.stx_blksize);
  out.st_blocks = static_cast<blkcnt_t>(sx.stx_blocks);
  out.st_atim.tv_sec = static_cast<time_t>(sx.stx_atime.tv_sec);
  out.st_atim.tv_nsec = static_cast<long>(sx.stx_atime.tv_nsec);
  out.st_mtim.tv_sec = static_cast<time_t>(sx.stx_mtime.tv_sec);
  out.st_mtim.tv_nsec = static_cast<long>(sx.stx_mtime.tv_nsec);
  out.st_ctim.tv_sec = static_cast<time_t>(sx.stx_ctime.tv_sec);
  out.st_ctim.tv_nsec = static_cast<long>(sx.stx_ctime.tv_nsec);
  return 0;
}

int PathStatus(const char* path, struct stat& out) { return StatxInto(AT_FDCWD, path, 0, out); }
int PathLinkStatus(const char* path, struct stat& out) {
  return StatxInto(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, out);
}
int DescriptorStatus(int fd, struct stat& out) { return StatxInto(fd, "", AT_EMPTY_PATH, out); }
int StatusAt(int directory, const char* leaf, struct stat& out, int flags) {
  return StatxInto(directory, leaf, flags, out);
}
#else
int PathStatus(const char* path, struct stat& out) { return ::stat(path, &out); }
int PathLinkStatus(const char* path, struct stat& out) { return ::lstat(path, &out); }
int DescriptorStatus(int fd, struct stat& out) { return ::fstat(fd, &out); }
int StatusAt(int directory, const char* leaf, struct stat& out, int flags) {
  return ::fstatat(directory, leaf, &out, flags);
}
#endif

void FillStatus(const struct stat& st, FileStatus& out) {
  if (S_ISREG(st.st_mode)) {
    out.type = FileType::Regular;
  } else if (S_ISDIR(st.st_mode)) {
    out.type = FileType::Directory;
  } else if (S_ISCHR(st.st_mode)) {
    out.type = FileType::CharacterDevice;
  } else if (S_ISLNK(st.st_mode)) {
    out.type = FileType::Link;
  } else {
    out.type = FileType::Other;
  }
  out.owner_writable = (st.st_mode & S_IWUSR) != 0;
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.owner = static_cast<std::int64_t>(st.st_uid);
  out.group = static_cast<std::int64_t>(st.st_gid);
  out.modified = static_cast<std::int64_t>(st.st_mtime);
  out.modified_nanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  out.device = static_cast<std::uint64_t>(st.st_dev);
  out.inode = static_cast<std::uint64_t>(st.st_ino);
  out.permissions = static_cast<std::uint32_t>(st.st_mode & 07777);
  out.links = static_cast<std::uint64_t>(st.st_nlink);
  if (st.st_uid == ::geteuid()) {
    out.owner_kind = FileOwner::ThisUser;
  } else if (st.st_uid == 0) {
    out.owner_kind = FileOwner::Administrator;
  } else {
    out.owner_kind = FileOwner::OtherUser;
  }
}

// Who `uid` is, seen from this process.
FileOwner OwnerOf(uid_t uid) {
  if (uid == ::geteuid()) return FileOwner::ThisUser;
  if (uid == 0) return FileOwner::Administrator;
  return FileOwner::OtherUser;
}

// Files this platform creates: no one but their owner may write them, whatever the umask (which
// can only narrow this). A save over an existing file then carries that file's bits over.
constexpr mode_t kNewFilePermissions = 0644;

// The open(2) flags of a C open-mode string ("r", "w+b", "a", ...); -1 for an unknown mode. A
// mode that writes never follows a link at the leaf, so no write goes to a file a link planted
// at the name points to.
int OpenFlags(const char* mode) {
  if (mode == nullptr) return -1;
  const bool update = std::strchr(mode, '+') != nullptr;
  switch (mode[0]) {
    case 'r':
      return update ? O_RDWR : O_RDONLY;
    case 'w':
      return (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC | O_NOFOLLOW;
    case 'a':
      return (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND | O_NOFOLLOW;
    default:
      return -1;
  }
}

// The reason of the calling thread's last failed open, creation, write test or rename.
thread_local FailureReason last_failure = FailureReason::Unknown;

// What an errno value tells of why a call failed.
FailureReason ReasonOf(int error) {
  switch (error) {
    case EBUSY:
    case ETXTBSY:
      return FailureReason::InUse;
    case EACCES:
    case EPERM:
      return FailureReason::AccessDenied;
    case ENOSPC:
      return FailureReason::NoSpace;
#if defined(EDQUOT)
    case EDQUOT:
      return FailureReason::QuotaExceeded;
#endif
    case EIO:
      return FailureReason::DeviceError;
    case EROFS:
      return FailureReason::ReadOnlyFileSystem;
    case EEXIST:
      return FailureReason::Exists;
    default:
      return FailureReason::Unknown;
  }
}

// Records why the call that just failed with `error` failed; returns `result` for the caller.
template <typename T>
T Failed(T result, int error) {
  last_failure = ReasonOf(error);
  return result;
}

// Opens `path` with `flags` without waiting for a peer (a FIFO or a terminal would block a
// plain open) and keeps the descriptor only when it is a regular file, back in blocking mode.
// -1 on failure; errno is EINVAL when something other than a regular file was refused.
int OpenRegular(const char* path, int flags, mode_t permissions) {
  int fd = ::open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, permissions);
  if (fd < 0) return Failed(-1, errno);
  struct stat st {};  // read below even when fstat fails: a zeroed mode is no device
  if (DescriptorStatus(fd, st) != 0 || !S_ISREG(st.st_mode)) {
    const bool device = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
    ::close(fd);
    errno = EINVAL;
    last_failure = device ? FailureReason::Device : FailureReason::Unknown;
    return -1;
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The largest buffer a system answer of unknown length (the account entry, the current
// directory) is given before the query counts as failed: far beyond any real answer, small
// enough that a broken system cannot make a call take unbounded memory.
constexpr std::size_t kLargestAnswerBuffer = std::size_t{1} << 20;

// How often one TryLock moves on to the file a save renamed over the path before it answers
// Busy: each replacement means another editor saved meanwhile, so the caller waits as for any
// holder instead of chasing a path that is replaced over and over.
constexpr int kLockAttemptsOnReplacedFile = 8;

// The most of /proc/locks read when asking who holds a lock: thousands of locks, far more than
// any but a very busy server holds; a holder listed beyond it goes untold.
constexpr std::size_t kLargestLockTable = std::size_t{1} << 20;

// Reads up to `limit` bytes of the file at `path` (opened without waiting, whatever it is) into
// `out`; false when it cannot be opened or read.
bool ReadBounded(const char* path, std::size_t limit, std::string& out) {
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  out.clear();
  char buffer[4096];
  bool ok = true;
  while (out.size() < limit) {
    const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, limit - out.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return ok;
}

// Reads an unsigned number in `base` at `text`[at...], moving `at` past it; false when no digit
// is there.
bool ReadNumber(const std::string& text, std::size_t& at, int base, std::uint64_t& value) {
  const char* first = text.data() + at;
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(first, last, value, base);
  if (error != std::errc() || end == first) return false;
  at = static_cast<std::size_t>(end - text.data());
  return true;
}

// Whether one line of /proc/locks ("1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF") is a held
// lock (not a waiter's "->" line) of `kind` on the file `st`; `pid` receives its holder.
bool HeldLockOf(const std::string& line, const char* kind, const struct stat& st,
                std::int64_t& pid) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  while (at < line.size() && fields.size() < 6) {
    while (at < line.size() && line[at] == ' ') ++at;
    std::size_t end = at;
    while (end < line.size() && line[end] != ' ') ++end;
    if (end > at) fields.push_back(line.substr(at, end - at));
    at = end;
  }
  // id, kind, ADVISORY/MANDATORY, READ/WRITE, pid, major:minor:inode
  if (fields.size() < 6 || fields[1] != kind) return false;
  const std::string& where = fields[5];
  std::size_t cursor = 0;
  std::uint64_t major_number = 0;
  std::uint64_t minor_number = 0;
  std::uint64_t inode = 0;
  if (!ReadNumber(where, cursor, 16, major_number) || cursor >= where.size() ||
      where[cursor++] != ':' || !ReadNumber(where, cursor, 16, minor_number) ||
      cursor >= where.size() || where[cursor++] != ':' || !ReadNumber(where, cursor, 10, inode) ||
      cursor != where.size()) {
    return false;
  }
  if (major_number != major(st.st_dev) || minor_number != minor(st.st_dev) ||
      inode != static_cast<std::uint64_t>(st.st_ino)) {
    return false;
  }
  const std::string& holder = fields[4];
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(holder.data(), holder.data() + holder.size(), value);
  if (error != std::errc() || end != holder.data() + holder.size() || value <= 0) return false;
  pid = value;
  return true;
}

// The holder of a lock on the file `st` as /proc/locks lists it: a flock lock first (the kind
// TryLock takes), else a POSIX record lock (which some network file systems turn flock into).
bool FindLockHolder(const struct stat& st, std::int64_t& pid) {
  std::string table;
  if (!ReadBounded("/proc/locks", kLargestLockTable, table)) return false;
  for (const char* kind : {"FLOCK", "POSIX"}) {
    std::size_t begin = 0;
    while (begin < table.size()) {
      std::size_t end = table.find('\n', begin);
      if (end == std::string::npos) end = table.size();
      // A line cut by the size bound is left unread.
      if (end < table.size() && HeldLockOf(table.substr(begin, end - begin), kind, st, pid)) {
        return true;
      }
      begin = end + 1;
    }
  }
  return false;
}

// The command name of process `pid` (/proc/PID/comm, without its line end); left empty when it
// cannot be read (the process is gone, or the system hides it).
void ReadCommandName(std::int64_t pid, std::string& out) {
  const std::string path = "/proc/" + std::to_string(pid) + "/comm";
  std::string text;
  if (!ReadBounded(path.c_str(), 256, text)) return;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
  out = text;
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
      if (rc == ERANGE && buffer.size() < kLargestAnswerBuffer) {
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
    if (PathStatus(path, st) != 0) return errno != 0 ? errno : -1;
    FillStatus(st, out);
    return 0;
  }

  int LinkStatus(const char* path, FileStatus& out) const override {
    struct stat st;
    if (PathLinkStatus(path, st) != 0) return errno != 0 ? errno : -1;
    FillStatus(st, out);
    return 0;
  }

  int StreamStatus(std::FILE* stream, FileStatus& out) const override {
    struct stat st;
    if (stream == nullptr || DescriptorStatus(fileno(stream), st) != 0)
      return errno != 0 ? errno : -1;
    FillStatus(st, out);
    return 0;
  }

  // mkdir gives the mode asked for less the umask (or less what a default access list of the
  // parent leaves out): never a bit that was not asked for, so no fix-up after the creation is
  // needed for the folder to be at most `permissions`.
  bool MakeDirectory(const char* path, std::uint32_t permissions) const override {
    return ::mkdir(path, static_cast<mode_t>(permissions & 0777)) == 0;
  }

  bool CurrentDirectory(std::string& out) const override {
    std::vector<char> buffer(4096);
    for (;;) {
      if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
        out = buffer.data();
        return true;
      }
      if (errno != ERANGE || buffer.size() >= kLargestAnswerBuffer) return false;
      buffer.resize(buffer.size() * 2);
    }
  }

  // Close-on-exec, so a stream opened inside the host process never leaks into its children.
  std::FILE* Open(const char* path, const char* mode) const override {
    const int flags = OpenFlags(mode);
    if (path == nullptr || flags < 0) return nullptr;
    last_failure = FailureReason::Unknown;
    int fd = OpenRegular(path, flags, kNewFilePermissions);
    if (fd < 0) return nullptr;
    std::FILE* stream = ::fdopen(fd, mode);
    if (stream == nullptr) ::close(fd);
    return stream;
  }

  // O_NOFOLLOW makes the open fail at a link (ELOOP; EMLINK or EFTYPE on some BSDs); the
  // link's own status then tells it from a loop further up the path and names its owner.
  std::FILE* OpenNoFollow(const char* path, const char* mode, LeafLink& link) const override {
    link = LeafLink{};
    const int flags = OpenFlags(mode);
    if (path == nullptr || flags < 0) return nullptr;
    last_failure = FailureReason::Unknown;
    int fd = OpenRegular(path, flags | O_NOFOLLOW, 0666);
    if (fd < 0) {
      const int error = errno;
      struct stat st;
      if (error != ENOENT && error != EINVAL && PathLinkStatus(path, st) == 0 &&
          S_ISLNK(st.st_mode)) {
        link.is_link = true;
        link.owner_known = true;
        link.owner = OwnerOf(st.st_uid);
      }
      errno = error;
      return nullptr;
    }
    std::FILE* stream = ::fdopen(fd, mode);
    if (stream == nullptr) ::close(fd);
    return stream;
  }

  bool SameOwner(std::FILE* stream, const char* reference, bool& same) const override {
    struct stat file;
    struct stat other;
    if (stream == nullptr || reference == nullptr || DescriptorStatus(fileno(stream), file) != 0 ||
        PathStatus(reference, other) != 0) {
      return false;
    }
    same = file.st_uid == other.st_uid;
    return true;
  }

  std::FILE* CreateExclusive(const char* path, bool /*text*/) const override {
    int fd =
        ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFilePermissions);
    if (fd < 0) return Failed(nullptr, errno);
    last_failure = FailureReason::Unknown;
    std::FILE* stream = ::fdopen(fd, "w");
    if (stream == nullptr) ::close(fd);
    return stream;
  }

  bool Sync(std::FILE* stream) const override {
    if (stream == nullptr) return false;
    if (std::fflush(stream) != 0 || ::fsync(fileno(stream)) != 0) return Failed(false, errno);
    return true;
  }

  bool Close(std::FILE* stream) const override {
    if (stream == nullptr) return false;
    if (std::fclose(stream) != 0) return Failed(false, errno);
    return true;
  }

  bool Rename(const char* from, const char* to) const override {
    if (std::rename(from, to) == 0) return true;
    return Failed(false, errno);
  }

  bool Remove(const char* path) const override { return ::unlink(path) == 0; }

  bool ListDirectory(const char* path, std::vector<std::string>& names) const override {
    DIR* directory = ::opendir(path);
    if (directory == nullptr) return false;
    while (const struct dirent* entry = ::readdir(directory)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(directory);
    return true;
  }

  bool MayWrite(const char* path) const override {
    if (::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0) return true;
    return Failed(false, errno);
  }

  FailureReason LastFailure() const override { return last_failure; }

  bool ResolvePath(const char* path, std::string& out) const override {
    if (path == nullptr) return false;
    out = path;
    return true;
  }

  // Creating an entry needs write and search permission on the directory.
  bool MayCreateIn(const char* directory) const override {
    if (directory == nullptr) return false;
    if (::faccessat(AT_FDCWD, directory, W_OK | X_OK, AT_EACCESS) == 0) return true;
    return Failed(false, errno);
  }

  bool MatchOwner(std::FILE* stream, const FileStatus& reference) const override {
    struct stat mine;
    if (stream == nullptr || reference.owner < 0) return false;
    const int fd = fileno(stream);
    if (DescriptorStatus(fd, mine) != 0) return Failed(false, errno);
    const auto owner = static_cast<uid_t>(reference.owner);
    const auto group = static_cast<gid_t>(reference.group);
    if (owner == mine.st_uid && group == mine.st_gid) return true;
    // Only what differs is changed: a user keeps their own file's group where they are its
    // member, and only root gives a file away.
    if (::fchown(fd, owner == mine.st_uid ? static_cast<uid_t>(-1) : owner,
                 group == mine.st_gid ? static_cast<gid_t>(-1) : group) == 0) {
      return true;
    }
    return Failed(false, errno);
  }

  // flock locks belong to the open file, so two locks of one process on one file also exclude
  // each other. A read-only descriptor suffices where the file may not be written.
  LockAttempt TryLock(const char* path, LockToken& token) const override {
    for (int attempt = 0; attempt < kLockAttemptsOnReplacedFile; ++attempt) {
      int fd = OpenRegular(path, O_RDWR | O_NOFOLLOW, 0);
      if (fd < 0 && (errno == EACCES || errno == EROFS)) {
        fd = OpenRegular(path, O_RDONLY | O_NOFOLLOW, 0);
      }
      if (fd < 0) return LockAttempt::Refused;
      int rc;
      do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
      } while (rc != 0 && errno == EINTR);
      if (rc != 0) {
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return busy ? LockAttempt::Busy : LockAttempt::Refused;
      }
      struct stat held;
      struct stat named;
      if (DescriptorStatus(fd, held) != 0) {
        ::close(fd);
        return LockAttempt::Refused;
      }
      if (PathLinkStatus(path, named) == 0 && named.st_dev == held.st_dev &&
          named.st_ino == held.st_ino) {
        token = fd;
        return LockAttempt::Taken;
      }
      ::close(fd);  // a save renamed a new file over the path meanwhile: lock that one
    }
    return LockAttempt::Busy;
  }

  bool LockHolder(const char* path, LockHolderInfo& out) const override {
    struct stat st;
    if (path == nullptr || PathLinkStatus(path, st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::int64_t pid = 0;
    if (!FindLockHolder(st, pid)) return false;
    out.pid = pid;
    out.command.clear();
    ReadCommandName(pid, out.command);
    return true;
  }

  void Unlock(LockToken token) const override {
    if (token >= 0) ::close(static_cast<int>(token));  // closing releases the lock
  }

  bool MatchPermissions(std::FILE* stream, const FileStatus& reference) const override {
    if (stream == nullptr) return false;
    if (::fchmod(fileno(stream), static_cast<mode_t>(reference.permissions & 0777)) == 0) {
      return true;
    }
    return Failed(false, errno);
  }

  bool StreamOwner(std::FILE* stream, FileOwner& owner) const override {
    struct stat st;
    if (stream == nullptr || DescriptorStatus(fileno(stream), st) != 0) return false;
    owner = OwnerOf(st.st_uid);
    return true;
  }

  bool Write(std::FILE* stream, const void* data, std::size_t size) const override {
    if (stream == nullptr || (data == nullptr && size > 0)) return false;
    errno = 0;
    const std::size_t count = size > 0 ? std::fwrite(data, 1, size, stream) : 0;
    if (count == size && std::fflush(stream) == 0) return true;
    return Failed(false, errno);
  }

  bool OpenDirectory(const char* path, DirectoryToken& token) const override {
    if (path == nullptr) return false;
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Failed(false, errno);
    token = fd;
    return true;
  }

  void CloseDirectory(DirectoryToken token) const override {
    if (token >= 0) ::close(static_cast<int>(token));
  }

  int LinkStatusIn(DirectoryToken directory, const char* leaf, FileStatus& out) const override {
    struct stat st;
    if (StatusAt(Fd(directory), leaf, st, AT_SYMLINK_NOFOLLOW) != 0) {
      return errno != 0 ? errno : -1;
    }
    FillStatus(st, out);
    return 0;
  }

  std::FILE* CreateTemporaryIn(DirectoryToken directory, const char* leaf, bool /*text*/,
                               std::uint32_t permissions, LockToken& hold) const override {
    const int fd =
        ::openat(Fd(directory), leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 NewFileMode(permissions));
    if (fd < 0) return Failed(nullptr, errno);
    // Nothing else knows the new name yet, so the lock is free; it is held through a second
    // descriptor of the same open file, which outlives the stream's close.
    if (!Hold(fd, hold)) {
      const int error = errno;
      ::unlinkat(Fd(directory), leaf, 0);
      ::close(fd);
      return Failed(nullptr, error);
    }
    std::FILE* stream = ::fdopen(fd, "w");
    if (stream == nullptr) {
      const int error = errno;
      ReleaseHold(hold);
      ::unlinkat(Fd(directory), leaf, 0);
      ::close(fd);
      return Failed(nullptr, error);
    }
    return stream;
  }

  // O_TMPFILE (Linux). The name is given through /proc/self/fd, which linkat may use without
  // privilege; without it (no /proc) no unnamed file is made, so every one can get its name.
  std::FILE* CreateUnnamedIn(DirectoryToken directory, bool /*text*/,
                             std::uint32_t permissions) const override {
#if defined(O_TMPFILE)
    if (::access("/proc/self/fd", X_OK) != 0) return nullptr;
    const int fd =
        ::openat(Fd(directory), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, NewFileMode(permissions));
    if (fd < 0) return nullptr;
    std::FILE* stream = ::fdopen(fd, "w");
    if (stream == nullptr) ::close(fd);
    return stream;
#else
    (void)directory;
    (void)permissions;
    return nullptr;
#endif
  }

  bool NameUnnamedIn(std::FILE* stream, DirectoryToken directory, const char* leaf,
                     LockToken& hold) const override {
    if (stream == nullptr || leaf == nullptr) return false;
    if (std::fflush(stream) != 0) return Failed(false, errno);
    const int fd = fileno(stream);
    if (!Hold(fd, hold)) return Failed(false, errno);
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), Fd(directory), leaf, AT_SYMLINK_FOLLOW) == 0) return true;
    const int error = errno;
    ReleaseHold(hold);
    return Failed(false, error);
  }

  void ReleaseHold(LockToken hold) const override {
    if (hold >= 0) ::close(static_cast<int>(hold));  // the last descriptor: the lock goes
  }

  // Without replacing: a second name made with linkat (which fails when `to` is taken, even by
  // a dangling link) and the first removed.
  bool RenameIn(DirectoryToken directory, const char* from, const char* to,
                bool replace) const override {
    const int fd = Fd(directory);
    if (replace) {
      if (::renameat(fd, from, fd, to) == 0) return true;
      return Failed(false, errno);
    }
    if (::linkat(fd, from, fd, to, 0) != 0) return Failed(false, errno);
    ::unlinkat(fd, from, 0);
    return true;
  }

  bool RemoveUnheldIn(DirectoryToken directory, const char* leaf) const override {
    const int fd = ::openat(Fd(directory), leaf, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat held;
    struct stat named;
    bool removed = false;
    if (DescriptorStatus(fd, held) == 0 && S_ISREG(held.st_mode) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        StatusAt(Fd(directory), leaf, named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
      removed = ::unlinkat(Fd(directory), leaf, 0) == 0;
    }
    ::close(fd);
    return removed;
  }

  bool RemoveIn(DirectoryToken directory, const char* leaf) const override {
    return ::unlinkat(Fd(directory), leaf, 0) == 0;
  }

  bool ListDirectoryIn(DirectoryToken directory, std::vector<std::string>& names) const override {
    const int fd = ::openat(Fd(directory), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
      ::close(fd);
      return false;
    }
    while (const struct dirent* entry = ::readdir(listing)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(listing);
    return true;
  }

  bool SyncDirectoryIn(DirectoryToken directory) const override {
    // Some file systems cannot sync a directory and say so; their renames are not lost by it.
    if (::fsync(Fd(directory)) == 0 || errno == EINVAL || errno == ENOTSUP) return true;
    return Failed(false, errno);
  }

 private:
  static int Fd(DirectoryToken directory) { return static_cast<int>(directory); }

  // The creation mode of a new file: the caller's permission bits, never more than read and
  // write for everyone (the umask narrows them further).
  static mode_t NewFileMode(std::uint32_t permissions) {
    return static_cast<mode_t>(permissions & 0666);
  }

  // Locks the open file behind `fd` exclusively without waiting and keeps the lock through a
  // duplicate descriptor, named by `hold`.
  static bool Hold(int fd, LockToken& hold) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return false;
    if (::flock(copy, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(copy);
      errno = error;
      return false;
    }
    hold = copy;
    return true;
  }
};

}  // namespace

const Platform& Default() {
  static const PosixPlatform* const instance = new PosixPlatform();
  return *instance;
}

}  // namespace qiv::platform
