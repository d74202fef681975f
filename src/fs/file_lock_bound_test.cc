// The bounds of a FileLock's wait, to the exact moment: the notice comes once kNoticeAfter has
// passed, also when the wait ends one pause later, and the wait ends at its bound, never a
// pause past it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "fs/file_lock.h"
#include "platform/platform.h"
#include "testing/test_files.h"

namespace qiv {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Time that passes only when the wait sleeps.
class SteppingClock final : public LockWaitClock {
 public:
  steady_clock::time_point Now() const override { return now_; }
  void Sleep(steady_clock::duration pause) const override { now_ += pause; }
  steady_clock::duration Elapsed() const { return now_ - steady_clock::time_point{}; }

 private:
  mutable steady_clock::time_point now_{};
};

TEST(FileLockBounds, TheNoticeAndTheEndComeAtTheirBounds) {
  testing_support::ScratchDir scratch("qiv_lock_bound");
  const std::string path = scratch.File("f.cfg");
  testing_support::WriteFile(path, "x");
  platform::LockToken other = -1;
  ASSERT_EQ(platform::Default().TryLock(path.c_str(), other), platform::LockAttempt::Taken);
  struct Case {
    const char* name;
    milliseconds wait;
    int notices;
  };
  const Case cases[] = {
      {"ends one pause after the notice",
       FileLockOptions::kNoticeAfter + FileLockOptions::kPollInterval, 1},
      {"ends at the notice", FileLockOptions::kNoticeAfter, 0},
      {"a bound between two attempts", milliseconds(1010), 1},
      {"a bound shorter than one pause", milliseconds(10), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SteppingClock clock;
    int notices = 0;
    FileLockOptions options;
    options.wait = c.wait;
    options.clock = &clock;
    options.on_wait = [&](const std::optional<platform::LockHolderInfo>&) {
      EXPECT_EQ(clock.Elapsed(), FileLockOptions::kNoticeAfter);
      ++notices;
    };
    const FileLock lock(path.c_str(), options);
    EXPECT_EQ(lock.Failure(), FileLockFailure::kTimedOut);
    EXPECT_EQ(notices, c.notices);
    EXPECT_EQ(clock.Elapsed(), c.wait);
  }
  platform::Default().Unlock(other);
}

}  // namespace
}  // namespace qiv
