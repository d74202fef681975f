/*
 * Builds the options an edit takes its FileLock with, then turns a timed-out wait into an error
 * line and exit status; callers construct the lock between the two calls, with the same path and
 * seconds.
 */
#include "commands/edit_lock.h"

#include <fmt/core.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "tool.h"

namespace qiv::tool {

FileLockOptions EditLockOptions(const std::string& path, double seconds) {
  FileLockOptions options;
  // Rounds to whole milliseconds: 2.5 gives 2500, 0.0004 gives 0.
  options.wait = std::chrono::milliseconds(std::llround(seconds * 1000));
  options.on_wait = [path](const std::optional<platform::LockHolderInfo>& holder) {
    fmt::print(stderr, "qivunits: waiting for {}, locked by {}\n", Printable(path),
               Printable(LockHolderText(holder)));
    std::fflush(stderr);
  };
  return options;
}

int LockWaitFailure(const std::string& path, const FileLock& lock, double seconds) {
  // Any other lock failure also gives kExitOk, so callers must still check Held() before saving,
  // as CheckUserFile does.
  if (lock.Failure() != FileLockFailure::kTimedOut) return kExitOk;
  const std::string holder = Printable(LockHolderText(lock.Holder()));
  if (seconds <= 0) {
    return Fail(kExitInvalid, "{}: locked by {}; nothing written", Printable(path), holder);
  }
  return Fail(kExitInvalid, "{}: locked by {} for more than {} second{}; nothing written",
              Printable(path), holder, ShortestText(seconds), seconds == 1 ? "" : "s");
}

}  // namespace qiv::tool
