// FileLock: an exclusive advisory lock that serialises the edits of one file between processes.
// An editor takes it before reading the file and keeps it until the new file has been renamed
// into place, so two editors never lose each other's change. Readers take no lock, so that no
// lock holder can stall them: every save renames a complete file into place, so they see the
// old file or the new one.
//
// An editor waits for another holder a bounded time only (a stopped editor, or anyone who may
// read the file, can hold its lock for ever), tells its caller after a second that it waits and
// for whom, and gives up when the bound passes, saying who held the lock where the system tells.
#ifndef QIV_FS_FILE_LOCK_H_
#define QIV_FS_FILE_LOCK_H_

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace qiv {

// "process 1234 (vim)", "process 1234" when the command is untold, "another process" when the
// holder is unknown. The command is shown as the system gave it (callers escape it for a
// terminal).
std::string LockHolderText(const std::optional<platform::LockHolderInfo>& holder);

// Time for a FileLock's wait: how long it has waited and a pause between attempts. The real one
// reads the steady clock and sleeps the calling thread; tests hand in one that only counts.
class LockWaitClock {
 public:
  virtual ~LockWaitClock() = default;
  virtual std::chrono::steady_clock::time_point Now() const = 0;
  virtual void Sleep(std::chrono::steady_clock::duration pause) const = 0;
};

// The steady clock and this_thread::sleep_for. Lives for the whole process.
const LockWaitClock& RealLockWaitClock();

// How a FileLock waits for another holder.
struct FileLockOptions {
  // The default bound of the wait.
  static constexpr std::chrono::milliseconds kDefaultWait{10000};
  // How long the wait goes on before `on_wait` is called.
  static constexpr std::chrono::milliseconds kNoticeAfter{1000};
  // The pause between two attempts.
  static constexpr std::chrono::milliseconds kPollInterval{25};

  // How long to wait while another process holds the lock; zero (or less): one attempt only.
  std::chrono::milliseconds wait = kDefaultWait;
  // Called once, when the lock is still held by another after kNoticeAfter of waiting (never
  // for a wait shorter than that), with the holder where the system tells it. May be empty.
  std::function<void(const std::optional<platform::LockHolderInfo>& holder)> on_wait;
  // The clock of the wait; null: RealLockWaitClock(). Must outlive the constructor's call.
  const LockWaitClock* clock = nullptr;
};

// Why a FileLock is not held.
enum class FileLockFailure {
  kNone,           // the lock is held
  kNothingToLock,  // nothing is at the path, or it is a link or not a regular file
  kTimedOut,       // another process held it for the whole wait
};

class FileLock {
 public:
  // Takes the lock of the file at `path` (named as DiskFile names it), through the platform's
  // own file locks on the target itself, so no lock file is left beside it; a save that renamed
  // a new file over the path while this one waited is followed to that file. A link is never
  // followed. While another process holds the lock it tries again every kPollInterval, for at
  // most `options.wait`. Held() is false when nothing could be locked (Failure() tells why):
  // nothing is at the path (there is nothing another editor could lose), it is not a regular
  // file, or the wait passed its bound. `platform` must outlive the object.
  FileLock(const char* path, const FileLockOptions& options,
           const platform::Platform& platform = platform::Default());
  // As above with the default options: a wait of at most kDefaultWait, told to no one.
  explicit FileLock(const char* path, const platform::Platform& platform = platform::Default());
  ~FileLock();  // releases the lock

  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool Held() const { return held_; }
  FileLockFailure Failure() const { return failure_; }
  // After a wait that timed out: the process that held the lock as the wait ended, where the
  // system tells. nullopt otherwise.
  const std::optional<platform::LockHolderInfo>& Holder() const { return holder_; }

 private:
  const platform::Platform& platform_;
  platform::LockToken token_ = -1;
  bool held_ = false;
  FileLockFailure failure_ = FileLockFailure::kNothingToLock;
  std::optional<platform::LockHolderInfo> holder_;
};

}  // namespace qiv

#endif  // QIV_FS_FILE_LOCK_H_
