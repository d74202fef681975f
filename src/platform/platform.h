// The one seam between the library and the operating system: environment variables, the login
// name, file status, one-level directory creation, the current directory and file streams.
// Production code reaches the system only through a Platform; tests hand in a fake (usually a
// PlatformWrapper that overrides one or two calls) instead of changing the real process.
//
// Threads: every operation of the real platform (Default()) may be called from any number of
// threads at once, JNI threads included. It keeps no state between calls but the calling
// thread's own LastFailure, and each system call it makes is safe to make at once with the
// others. Limits, each stated at its operation: one stream is used by one thread at a time (it
// is its caller's, like any C stream); calls at once on one entry meet as the file system orders
// them, as two programs' calls would (saves to one file take TryLock first); GetEnv on POSIX must
// not meet a change of the process environment; a relative path names an entry of the current
// directory at the moment of each call. A PlatformWrapper keeps nothing of its own and is as safe
// as its target; a class derived from it must keep what it adds safe (or say otherwise).
//
// Other users share the machine, so a name is looked up once and what was found is used from
// then on: a configuration file is opened without following a link at its leaf (OpenNoFollow),
// and judged on the open descriptor (kind, owner, mode, size); a save opens the target's folder
// (OpenDirectory) and makes every later step through it (LinkStatusIn, CreateTemporaryIn or
// CreateUnnamedIn, RenameIn, SyncDirectoryIn), gives the new file the owner and mode of the
// status it read (MatchOwner, MatchPermissions), and never opens the old file again. New files
// are made only exclusively or unnamed, 0644 at most, never through a link; a mode of Open that
// writes does not follow a link at the name.
#ifndef QIV_PLATFORM_PLATFORM_H_
#define QIV_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace qiv::platform {

// Who owns a file, seen from this process: its own user, the system's administrator (root; on
// Windows the Administrators group or the system account), someone else, or nobody in
// particular (a file system that keeps no owner per file).
enum class FileOwner { NotKept, ThisUser, Administrator, OtherUser };

// Link is only answered by LinkStatus: a symbolic link (on Windows any reparse point).
enum class FileType { Other, Regular, Directory, CharacterDevice, Link };

// What a status query tells about one entry. Only the type, the owner-write bit and the size
// are used by the file layer; owner and group (-1 where the system keeps none per file) by saves.
struct FileStatus {
  FileType type = FileType::Other;
  bool owner_writable = false;
  std::uint64_t size = 0;
  std::int64_t owner = -1;
  std::int64_t group = -1;
  std::int64_t modified = 0;              // last modification, in seconds since 1970-01-01 UTC
  std::int64_t modified_nanoseconds = 0;  // the part of a second of `modified`; 0 where untold
  // Which file this is: the device and the file's number on it. Together with the size and the
  // modification time they tell a file that was replaced or rewritten from the one seen before.
  // 0 where the system keeps no file numbers (Windows' C runtime).
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // The access permission bits (POSIX st_mode & 07777: 0644, 01777, ...); 0 where the system
  // keeps none per file.
  std::uint32_t permissions = 0;
  // How many directory entries name the file (hard links); 1 where the system tells none.
  std::uint64_t links = 1;
  // Windows: the entry's attributes (read-only, hidden, system, archive, ...), as a look at the
  // entry itself (LinkStatus, LinkStatusIn) found them; 0 elsewhere.
  std::uint32_t attributes = 0;
  // `owner` as seen from this process (its effective user on POSIX); NotKept where the query
  // tells no owner (Windows' C runtime status).
  FileOwner owner_kind = FileOwner::NotKept;
};

// The access permissions of the directories the library makes: everyone may enter and list
// them, only their owner may change them.
inline constexpr std::uint32_t kDefaultDirectoryPermissions = 0755;

// What OpenNoFollow found at the last component of its path when that is a symbolic link (on
// Windows any reparse point): the open failed for that reason, and the link's own owner where
// the system tells it.
struct LeafLink {
  bool is_link = false;      // the open failed because the leaf is a link
  bool owner_known = false;  // `owner` is the owner of the link itself
  FileOwner owner = FileOwner::OtherUser;
};

// Why an open, a creation, a write test or a rename failed, where the system tells more than
// "failed": the entry is in use by another program that shares it with no one (Windows sharing
// violation; POSIX EBUSY, or ETXTBSY for a program being run), a range of it is locked by
// another program (Windows lock violation), the path names a device rather than a file (NUL,
// CON, COM1 on Windows; a device node on POSIX), or access is denied (EACCES, Windows access
// denied), there is no room left on the device (ENOSPC; Windows disk full), the user's disk
// quota is used up (EDQUOT; Windows quota exceeded), the device failed (EIO; Windows CRC, read
// and write faults), the file system is mounted read-only (EROFS; Windows write-protected), or
// a creation found its name taken (EEXIST; Windows file exists).
// Unknown for every other failure.
enum class FailureReason {
  Unknown,
  InUse,
  Locked,
  Device,
  AccessDenied,
  NoSpace,
  QuotaExceeded,
  DeviceError,
  ReadOnlyFileSystem,
  Exists,
};

// A short phrase naming `reason` for messages ("in use by another program"); null for Unknown.
inline const char* FailureWords(FailureReason reason) {
  switch (reason) {
    case FailureReason::InUse:
      return "in use by another program";
    case FailureReason::Locked:
      return "locked by another program";
    case FailureReason::Device:
      return "names a device, not a file";
    case FailureReason::AccessDenied:
      return "access denied";
    case FailureReason::NoSpace:
      return "no space left on the device";
    case FailureReason::QuotaExceeded:
      return "the disk quota is used up";
    case FailureReason::DeviceError:
      return "input/output error of the device";
    case FailureReason::ReadOnlyFileSystem:
      return "the file system is read-only";
    case FailureReason::Exists:
      return "something else is already at the name";
    case FailureReason::Unknown:
      break;
  }
  return nullptr;
}

// Names an advisory lock held through Platform::TryLock.
using LockToken = std::intptr_t;

// Names a directory opened by Platform::OpenDirectory for the calls that take a leaf name in it
// (LinkStatusIn, CreateTemporaryIn, RenameIn, ...). A save makes every step through one such
// token, so each step names an entry of the one folder it looked at, whatever is done to the
// path above it meanwhile, and names it by a short leaf, so that a target whose path is near
// the length limit still takes a temporary file beside it.
using DirectoryToken = std::intptr_t;

// What one attempt at a file's lock found: the lock is taken; another holder has it (another
// process, or another open of the file in this one); or there is nothing to lock (nothing at
// the path, a link, anything but a regular file, or a file that cannot be opened).
enum class LockAttempt { Taken, Busy, Refused };

// The process holding a file's lock, as the system tells it.
struct LockHolderInfo {
  std::int64_t pid = 0;
  std::string command;  // its command name ("vim"); empty where the system does not tell
};

class Platform {
 public:
  virtual ~Platform() = default;

  // The value of an environment variable; nullopt when it is unset. An empty value is returned
  // as an empty string (callers decide whether empty counts as unset). Safe at once with every
  // other call. POSIX: not at once with a change of the environment (setenv, putenv) made
  // elsewhere in the process, which the C library does not order against reads; no part of the
  // library makes one. Windows reads the process environment under the system's own lock.
  virtual std::optional<std::string> GetEnv(const char* name) const = 0;

  // The login name of the process's (effective) user; false when the system cannot tell.
  virtual bool LoginName(std::string& out) const = 0;

  // Status of the entry at `path` (links followed). 0 on success, nonzero on failure.
  // The status queries of the real platform on Linux (this one, LinkStatus, StreamStatus,
  // LinkStatusIn and the checks inside other calls) all ask statx, whose glibc symbol (2.28) is
  // older than the ones glibc 2.33 gave the stat family: the shipped library must load on
  // systems whose C library is as old as 2.28.
  virtual int Status(const char* path, FileStatus& out) const = 0;

  // Status of the entry at `path` itself, links not followed: a link answers FileType::Link.
  // 0 on success, nonzero on failure.
  virtual int LinkStatus(const char* path, FileStatus& out) const = 0;

  // Status of the file behind an open stream. 0 on success, nonzero on failure.
  virtual int StreamStatus(std::FILE* stream, FileStatus& out) const = 0;

  // Why the calling thread's last failed Open, CreateExclusive, MayWrite (answered false) or
  // Rename failed. Only meaningful right after such a failure: each of these calls sets it. Kept
  // per thread, so another thread's failure meanwhile never changes the answer.
  virtual FailureReason LastFailure() const = 0;

  // Creates the directory `path` (one level; its parent must exist) with at most the access
  // permissions `permissions` (POSIX bits, of which 0777 count; the umask, a default access
  // list of the parent or the set-group-ID bit of the parent may narrow or add to them only as
  // the system does for every mkdir, never adding a write bit). Windows keeps its default:
  // the folder inherits the parent's access list, and `permissions` is not used. True when it
  // was created; false when anything (even a dangling link) is at `path` or the creation failed.
  virtual bool MakeDirectory(const char* path, std::uint32_t permissions) const = 0;

  // The current working directory (one per process: another thread's change of it shows in the
  // next answer); false when it cannot be read.
  virtual bool CurrentDirectory(std::string& out) const = 0;

  // `path` in the one form the system itself resolves it to, so that every later call on the
  // result names the same entry. Windows: the full path (GetFullPathNameW): a drive-relative
  // "Z:cfg" or a rooted "\cfg" completed from that drive's current directory, "." and ".."
  // resolved, the trailing spaces and dots of the last component dropped. POSIX: `path` as it
  // is, since the system resolves it afresh at every call (and ".." after a symbolic link must
  // keep its meaning). False when it cannot be resolved.
  virtual bool ResolvePath(const char* path, std::string& out) const = 0;

  // Opens a C stream with a C open-mode string ("r", "wb", "a+b", ...) on a regular file only:
  // the open itself never waits (a FIFO or a device with no peer would block a plain open), and
  // anything at `path` that is not a regular file is refused. Null on failure.
  virtual std::FILE* Open(const char* path, const char* mode) const = 0;

  // Opens as Open does, but never through a symbolic link (on Windows a reparse point) at the
  // last component of `path`: the open fails then, with `link.is_link` set and the link's own
  // owner in `link` where the system tells it (asked of the link, not of its target). `link`
  // is reset first. Null on failure.
  virtual std::FILE* OpenNoFollow(const char* path, const char* mode, LeafLink& link) const = 0;

  // Whether the file behind `stream` has the owner of the entry at `reference` (links
  // followed): true with `same` set when both owners could be read and compared; false when
  // either cannot be told (no owner kept, no status).
  virtual bool SameOwner(std::FILE* stream, const char* reference, bool& same) const = 0;

  // The most bytes a reader takes from one stream opened through this platform: DiskFile
  // refuses a larger file at its open and stops reading there. The real platform sets no bound
  // of its own (the largest value); a wrapper may lower it for the files it opens.
  virtual std::uint64_t ReadLimit() const { return UINT64_MAX; }

  // Creates a new file for writing, exclusively: fails when anything at all (a file, a
  // directory, a symbolic link, even a dangling one) is at `path`, and never follows a link.
  // `text` selects text mode (line-end translation where the system has one). Null on failure.
  virtual std::FILE* CreateExclusive(const char* path, bool text) const = 0;

  // Pushes a stream's written data to the file (fflush) and to the storage device (fsync).
  virtual bool Sync(std::FILE* stream) const = 0;

  // Closes a stream; true when the close reported success. Like every call on a stream, made by
  // the one thread that uses the stream at that time.
  virtual bool Close(std::FILE* stream) const = 0;

  // Renames `from` over `to`, replacing an entry at `to` (a link at `to` is replaced, not
  // followed). True on success.
  virtual bool Rename(const char* from, const char* to) const = 0;

  // Removes the file at `path`. True on success.
  virtual bool Remove(const char* path) const = 0;

  // The names of the entries of the directory `path` ("." and ".." left out), in no particular
  // order. False when the directory cannot be read.
  virtual bool ListDirectory(const char* path, std::vector<std::string>& names) const = 0;

  // Whether this process may open the existing file at `path` for writing, as a plain open for
  // writing would decide (so a privileged user may write a read-only file where the system
  // lets it).
  virtual bool MayWrite(const char* path) const = 0;

  // Whether this process may create a file in the existing directory `directory`, tested for
  // its real identity and rights (POSIX: an access check for the effective user and groups;
  // Windows: a probe file, created and deleted at once, which the system removes even when the
  // process dies), never from permission bits or attributes alone.
  virtual bool MayCreateIn(const char* directory) const = 0;

  // Gives the file behind `stream` the owner and group of `reference`, the status of the file
  // it is to replace as the save read it (links not followed), so nothing is looked up by name
  // again. True when they already match, were given, or the system keeps no owner per file.
  // False, with LastFailure set, when either cannot be given (only a privileged user may give a
  // file away, or a group the user is not a member of).
  virtual bool MatchOwner(std::FILE* stream, const FileStatus& reference) const = 0;

  // Takes an exclusive advisory lock on the existing regular file at `path` if no one holds it,
  // never waiting: Busy while another holder has it. The lock is on the file that `path` names
  // once it is taken: when a save renamed a new file over the path meanwhile, the attempt moves
  // on to that one (a few times; a path replaced over and over answers Busy). Never follows a
  // link and refuses anything but a regular file; a file this process may not write is locked
  // through a read-only open. On Taken `token` names the lock for Unlock. Another lock on the
  // same file, even by another thread of this process, is Busy while this one is held.
  virtual LockAttempt TryLock(const char* path, LockToken& token) const = 0;

  // The process holding the lock of the regular file at `path` (links not followed), where the
  // system tells: Linux names it in /proc/locks (read up to a bounded size) and its command in
  // /proc/PID/comm. False where it cannot tell: no holder listed, no such table (other systems,
  // Windows), or nothing lockable at `path`. The answer is a moment's view: the holder may
  // have gone by the time it is shown.
  virtual bool LockHolder(const char* path, LockHolderInfo& out) const = 0;

  // Releases a lock taken by TryLock.
  virtual void Unlock(LockToken token) const = 0;

  // Gives the file behind `stream` the access permissions of `reference`, the status of the
  // file it is to replace as the save read it (POSIX permission bits; Windows attributes), so a
  // file saved in place of another keeps who may read and write it. True when they were given
  // or when the system keeps no such bits per file; false, with LastFailure set, when the
  // change failed.
  virtual bool MatchPermissions(std::FILE* stream, const FileStatus& reference) const = 0;

  // Who owns the file behind the open `stream`, asked of the open file itself (so a rename at
  // its path meanwhile cannot change the answer). False when the system cannot tell.
  virtual bool StreamOwner(std::FILE* stream, FileOwner& owner) const = 0;

  // Writes `size` bytes to `stream` and flushes them to the file. True when all were written
  // and flushed; otherwise LastFailure tells why (no space, quota, device error, ...).
  virtual bool Write(std::FILE* stream, const void* data, std::size_t size) const = 0;

  // Opens the directory at `path` (a link at its last component is not followed) for the *In
  // calls below. True and `token` set on success; CloseDirectory releases it.
  virtual bool OpenDirectory(const char* path, DirectoryToken& token) const = 0;
  virtual void CloseDirectory(DirectoryToken token) const = 0;

  // Status of the entry `leaf` of the directory `directory` itself, links not followed.
  // 0 on success, nonzero on failure.
  virtual int LinkStatusIn(DirectoryToken directory, const char* leaf, FileStatus& out) const = 0;

  // Creates the new file `leaf` in `directory` for writing, exclusively (fails when anything is
  // there; never follows a link), with at most the access permissions `permissions` (POSIX bits;
  // the umask may narrow them, nothing widens them), and holds an exclusive advisory lock on it
  // from its creation until `hold` is released with ReleaseHold (closing the stream does not
  // release it), so RemoveUnheldIn of another process leaves it alone. Null on failure, with
  // LastFailure set.
  virtual std::FILE* CreateTemporaryIn(DirectoryToken directory, const char* leaf, bool text,
                                       std::uint32_t permissions, LockToken& hold) const = 0;

  // Creates a new file without a name in `directory`, for writing, with at most `permissions`,
  // where the system and the file system allow it (null elsewhere and on failure): a process
  // killed while it writes leaves nothing. NameUnnamedIn gives it a name.
  virtual std::FILE* CreateUnnamedIn(DirectoryToken directory, bool text,
                                     std::uint32_t permissions) const = 0;

  // Takes an exclusive advisory lock on the unnamed file behind `stream` (from CreateUnnamedIn),
  // held until ReleaseHold(`hold`), and then gives the file the name `leaf` in the directory it
  // was made in, which must be free: fails when anything is at `leaf` (a link there is not
  // followed). True on success; on failure nothing is held and LastFailure tells why.
  virtual bool NameUnnamedIn(std::FILE* stream, DirectoryToken directory, const char* leaf,
                             LockToken& hold) const = 0;

  // Releases a hold of CreateTemporaryIn or NameUnnamedIn.
  virtual void ReleaseHold(LockToken hold) const = 0;

  // Gives the file `from` of `directory` the name `to` there, replacing the entry at `to` (a
  // link at `to` is replaced, not followed) when `replace`, and failing when anything is at
  // `to` otherwise. True on success; LastFailure tells why not.
  virtual bool RenameIn(DirectoryToken directory, const char* from, const char* to,
                        bool replace) const = 0;

  // Removes the regular file `leaf` of `directory` unless a process holds an advisory lock on
  // it (a save that is still writing it). True when it was removed.
  virtual bool RemoveUnheldIn(DirectoryToken directory, const char* leaf) const = 0;

  // Removes the entry `leaf` of `directory` (not a directory). True on success.
  virtual bool RemoveIn(DirectoryToken directory, const char* leaf) const = 0;

  // The names of the entries of `directory` ("." and ".." left out). False when it cannot be
  // read.
  virtual bool ListDirectoryIn(DirectoryToken directory, std::vector<std::string>& names) const = 0;

  // Pushes the entries of `directory` (after a rename in it) to the storage device. True on
  // success and where the system has no such step; LastFailure tells why not.
  virtual bool SyncDirectoryIn(DirectoryToken directory) const = 0;
};

// The real operating system. Built at the first call (thread-safe one-time construction), lives
// for the whole process and is never destroyed.
const Platform& Default();

// Forwards every call to a target platform; derive from it and override what a test needs to
// fail or fake (fault injection in the manner of an Env wrapper).
class PlatformWrapper : public Platform {
 public:
  explicit PlatformWrapper(const Platform& target = Default()) : target_(target) {}

  std::optional<std::string> GetEnv(const char* name) const override {
    return target_.GetEnv(name);
  }
  bool LoginName(std::string& out) const override { return target_.LoginName(out); }
  int Status(const char* path, FileStatus& out) const override { return target_.Status(path, out); }
  int LinkStatus(const char* path, FileStatus& out) const override {
    return target_.LinkStatus(path, out);
  }
  int StreamStatus(std::FILE* stream, FileStatus& out) const override {
    return target_.StreamStatus(stream, out);
  }
  FailureReason LastFailure() const override { return target_.LastFailure(); }
  bool MakeDirectory(const char* path, std::uint32_t permissions) const override {
    return target_.MakeDirectory(path, permissions);
  }
  bool CurrentDirectory(std::string& out) const override { return target_.CurrentDirectory(out); }
  bool ResolvePath(const char* path, std::string& out) const override {
    return target_.ResolvePath(path, out);
  }
  std::FILE* Open(const char* path, const char* mode) const override {
    return target_.Open(path, mode);
  }
  std::FILE* OpenNoFollow(const char* path, const char* mode, LeafLink& link) const override {
    return target_.OpenNoFollow(path, mode, link);
  }
  bool SameOwner(std::FILE* stream, const char* reference, bool& same) const override {
    return target_.SameOwner(stream, reference, same);
  }
  std::uint64_t ReadLimit() const override { return target_.ReadLimit(); }
  std::FILE* CreateExclusive(const char* path, bool text) const override {
    return target_.CreateExclusive(path, text);
  }
  bool Sync(std::FILE* stream) const override { return target_.Sync(stream); }
  bool Close(std::FILE* stream) const override { return target_.Close(stream); }
  bool Rename(const char* from, const char* to) const override { return target_.Rename(from, to); }
  bool Remove(const char* path) const override { return target_.Remove(path); }
  bool ListDirectory(const char* path, std::vector<std::string>& names) const override {
    return target_.ListDirectory(path, names);
  }
  bool MayWrite(const char* path) const override { return target_.MayWrite(path); }
  bool MayCreateIn(const char* directory) const override { return target_.MayCreateIn(directory); }
  bool MatchOwner(std::FILE* stream, const FileStatus& reference) const override {
    return target_.MatchOwner(stream, reference);
  }
  LockAttempt TryLock(const char* path, LockToken& token) const override {
    return target_.TryLock(path, token);
  }
  bool LockHolder(const char* path, LockHolderInfo& out) const override {
    return target_.LockHolder(path, out);
  }
  void Unlock(LockToken token) const override { target_.Unlock(token); }
  bool MatchPermissions(std::FILE* stream, const FileStatus& reference) const override {
    return target_.MatchPermissions(stream, reference);
  }
  bool StreamOwner(std::FILE* stream, FileOwner& owner) const override {
    return target_.StreamOwner(stream, owner);
  }
  bool Write(std::FILE* stream, const void* data, std::size_t size) const override {
    return target_.Write(stream, data, size);
  }
  bool OpenDirectory(const char* path, DirectoryToken& token) const override {
    return target_.OpenDirectory(path, token);
  }
  void CloseDirectory(DirectoryToken token) const override { target_.CloseDirectory(token); }
  int LinkStatusIn(DirectoryToken directory, const char* leaf, FileStatus& out) const override {
    return target_.LinkStatusIn(directory, leaf, out);
  }
  std::FILE* CreateTemporaryIn(DirectoryToken directory, const char* leaf, bool text,
                               std::uint32_t permissions, LockToken& hold) const override {
    return target_.CreateTemporaryIn(directory, leaf, text, permissions, hold);
  }
  std::FILE* CreateUnnamedIn(DirectoryToken directory, bool text,
                             std::uint32_t permissions) const override {
    return target_.CreateUnnamedIn(directory, text, permissions);
  }
  bool NameUnnamedIn(std::FILE* stream, DirectoryToken directory, const char* leaf,
                     LockToken& hold) const override {
    return target_.NameUnnamedIn(stream, directory, leaf, hold);
  }
  void ReleaseHold(LockToken hold) const override { target_.ReleaseHold(hold); }
  bool RenameIn(DirectoryToken directory, const char* from, const char* to,
                bool replace) const override {
    return target_.RenameIn(directory, from, to, replace);
  }
  bool RemoveUnheldIn(DirectoryToken directory, const char* leaf) const override {
    return target_.RemoveUnheldIn(directory, leaf);
  }
  bool RemoveIn(DirectoryToken directory, const char* leaf) const override {
    return target_.RemoveIn(directory, leaf);
  }
  bool ListDirectoryIn(DirectoryToken directory, std::vector<std::string>& names) const override {
    return target_.ListDirectoryIn(directory, names);
  }
  bool SyncDirectoryIn(DirectoryToken directory) const override {
    return target_.SyncDirectoryIn(directory);
  }

 protected:
  const Platform& target() const { return target_; }

 private:
  const Platform& target_;
  // The permissions of the creation this thread is making through a PlatformWrapper; the
  // default outside one.
};

}  // namespace qiv::platform

#endif  // QIV_PLATFORM_PLATFORM_H_
