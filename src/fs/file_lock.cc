/*
 * Takes an exclusive file lock inside the constructor. Each round makes one platform attempt, then
 * checks the bound, then gives the notice, then pauses, until the lock is taken, refused or timed
 * out. The outcome stays in the object, and the destructor hands the token back only if it was
 * taken.
 */
#include "fs/file_lock.h"

#include <algorithm>
#include <thread>

#include "fs/disk_file.h"

namespace qiv {
namespace {

class SteadyClock final : public LockWaitClock {
 public:
  std::chrono::steady_clock::time_point Now() const override {
    return std::chrono::steady_clock::now();
  }
  void Sleep(std::chrono::steady_clock::duration pause) const override {
    std::this_thread::sleep_for(pause);
  }
};

// The holder of the lock of `path` where the platform tells it.
std::optional<platform::LockHolderInfo> HolderOf(const char* path,
                                                 const platform::Platform& platform) {
  platform::LockHolderInfo holder;
  if (!platform.LockHolder(path, holder)) return std::nullopt;
  return holder;
}

}  // namespace

std::string LockHolderText(const std::optional<platform::LockHolderInfo>& holder) {
  // A pid of zero or less counts as an unknown holder, even when a command came with it.
  if (!holder || holder->pid <= 0) return "another process";
  std::string text = "process " + std::to_string(holder->pid);
  if (!holder->command.empty()) text += " (" + holder->command + ")";
  return text;
}

const LockWaitClock& RealLockWaitClock() {
  // Never deleted, so a lock waited for while static objects are being destroyed still finds a
  // live clock.
  static const SteadyClock* const clock = new SteadyClock();
  return *clock;
}

FileLock::FileLock(const char* path, const platform::Platform& platform)
    : FileLock(path, FileLockOptions{}, platform) {}

FileLock::FileLock(const char* path, const FileLockOptions& options,
                   const platform::Platform& platform)
    : platform_(platform) {
  DiskFile target(path, platform);
  // Returns with failure_ still at its initial kNothingToLock, as the Refused case below does.
  if (!target.Valid()) return;
  const char* full_path = target.FullPath();
  const LockWaitClock& clock = options.clock != nullptr ? *options.clock : RealLockWaitClock();
  const auto start = clock.Now();
  bool told = false;
  for (;;) {
    switch (platform_.TryLock(full_path, token_)) {
      case platform::LockAttempt::Taken:
        held_ = true;
        failure_ = FileLockFailure::kNone;
        return;
      case platform::LockAttempt::Refused:
        return;
      case platform::LockAttempt::Busy:
        // Leaves only the switch; the loop goes on to the time checks.
        break;
    }
    const auto waited = clock.Now() - start;
    // Tested after an attempt, so a wait of zero still tries once, and before the notice, so a
    // wait of exactly 1000 ms ends untold.
    if (waited >= options.wait) {
      failure_ = FileLockFailure::kTimedOut;
      holder_ = HolderOf(full_path, platform_);
      return;
    }
    if (!told && waited >= FileLockOptions::kNoticeAfter) {
      told = true;
      if (options.on_wait) options.on_wait(HolderOf(full_path, platform_));
    }
    // The last pause is cut to what is left: with a wait of 1010 ms, forty pauses of 25 ms reach
    // 1000, then one of 10 ends it.
    clock.Sleep(std::min<std::chrono::steady_clock::duration>(FileLockOptions::kPollInterval,
                                                              options.wait - waited));
  }
}

FileLock::~FileLock() {
  if (held_) platform_.Unlock(token_);
}

}  // namespace qiv
