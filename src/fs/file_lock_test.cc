#include "fs/file_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testing/test_files.h"

#if defined(__linux__)
#include <unistd.h>
#endif

namespace qiv {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Time that passes only when the wait sleeps; `on_sleep` sees how long the wait has slept.
class CountingClock final : public LockWaitClock {
 public:
  steady_clock::time_point Now() const override { return now_; }
  void Sleep(steady_clock::duration pause) const override {
    ++sleeps;
    now_ += pause;
    if (on_sleep) on_sleep(now_ - steady_clock::time_point{});
  }

  mutable int sleeps = 0;
  std::function<void(steady_clock::duration slept)> on_sleep;

 private:
  mutable steady_clock::time_point now_{};
};

// Names a fixed holder for every lock (or none), so that what FileLock makes of the answer
// shows on every system; the locks themselves are the real system's.
class TellingPlatform final : public platform::PlatformWrapper {
 public:
  bool LockHolder(const char* /*path*/, platform::LockHolderInfo& out) const override {
    if (!holder) return false;
    out = *holder;
    return true;
  }
  std::optional<platform::LockHolderInfo> holder;
};

// Another holder of a file's lock: a second open of the file, which the system treats as any
// other process's lock.
class OtherHolder {
 public:
  explicit OtherHolder(const std::string& path) {
    held_ = platform::Default().TryLock(path.c_str(), token_) == platform::LockAttempt::Taken;
  }
  ~OtherHolder() { Release(); }
  OtherHolder(const OtherHolder&) = delete;
  OtherHolder& operator=(const OtherHolder&) = delete;

  bool held() const { return held_; }
  void Release() {
    if (held_) platform::Default().Unlock(token_);
    held_ = false;
  }

 private:
  platform::LockToken token_ = -1;
  bool held_ = false;
};

const platform::LockHolderInfo kVim{1234, "vim"};

TEST(LockHolderText, NamesTheProcessAsFarAsItIsKnown) {
  struct Case {
    std::optional<platform::LockHolderInfo> holder;
    const char* text;
  };
  const Case cases[] = {
      {kVim, "process 1234 (vim)"},
      {platform::LockHolderInfo{1234, ""}, "process 1234"},
      {std::nullopt, "another process"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(LockHolderText(c.holder), c.text);
  }
}

// The wait for a lock another holder has: bounded, told once after a second, ended early when
// the holder lets go, and naming the holder (where known) when it gives up.
TEST(FileLock, WaitsABoundedTimeTellsWhomAndGivesUp) {
  struct Case {
    const char* name;
    bool other_holds;
    std::optional<milliseconds> wait;  // nullopt: the default bound
    std::optional<milliseconds> released_after;
    std::optional<platform::LockHolderInfo> holder;  // what the system tells
    bool held;
    int notices;
    milliseconds slept_at_least;  // the wait's whole length, up to one pause more
  };
  const milliseconds kPause = FileLockOptions::kPollInterval;
  const Case cases[] = {
      {"free: taken at once", false, std::nullopt, std::nullopt, kVim, true, 0, milliseconds(0)},
      {"default bound", true, std::nullopt, std::nullopt, kVim, false, 1, milliseconds(10000)},
      {"wait 0: one attempt", true, milliseconds(0), std::nullopt, kVim, false, 0, milliseconds(0)},
      {"shorter than the notice", true, milliseconds(900), std::nullopt, kVim, false, 0,
       milliseconds(900)},
      {"holder unknown", true, milliseconds(3000), std::nullopt, std::nullopt, false, 1,
       milliseconds(3000)},
      {"released while waiting", true, milliseconds(10000), milliseconds(1500), kVim, true, 1,
       milliseconds(1500)},
      {"released before the notice", true, milliseconds(10000), milliseconds(500), kVim, true, 0,
       milliseconds(500)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::ScratchDir scratch("qiv_file_lock");
    ASSERT_TRUE(scratch.ok());
    const std::string path = scratch.File("f.cfg");
    testing_support::WriteFile(path, "x");
    OtherHolder other(path);
    ASSERT_TRUE(other.held());
    if (!c.other_holds) other.Release();
    TellingPlatform platform;
    platform.holder = c.holder;
    CountingClock clock;
    steady_clock::duration slept{};
    clock.on_sleep = [&](steady_clock::duration so_far) {
      slept = so_far;
      if (c.released_after && so_far >= *c.released_after) other.Release();
    };
    std::vector<steady_clock::duration> notices;
    std::vector<std::optional<platform::LockHolderInfo>> told;
    FileLockOptions options;
    if (c.wait) options.wait = *c.wait;
    options.clock = &clock;
    options.on_wait = [&](const std::optional<platform::LockHolderInfo>& holder) {
      notices.push_back(slept);
      told.push_back(holder);
    };
    {
      const FileLock lock(path.c_str(), options, platform);
      EXPECT_EQ(lock.Held(), c.held);
      EXPECT_EQ(lock.Failure(), c.held ? FileLockFailure::kNone : FileLockFailure::kTimedOut);
      if (c.held) {
        EXPECT_FALSE(lock.Holder().has_value());
        // Held for real: no one else gets it meanwhile.
        OtherHolder late(path);
        EXPECT_FALSE(late.held());
      } else {
        EXPECT_EQ(LockHolderText(lock.Holder()), LockHolderText(c.holder));
      }
    }
    EXPECT_GE(slept, c.slept_at_least);
    EXPECT_LT(slept, c.slept_at_least + kPause + milliseconds(1));
    ASSERT_EQ(static_cast<int>(notices.size()), c.notices);
    if (c.notices == 1) {
      EXPECT_GE(notices[0], FileLockOptions::kNoticeAfter);
      EXPECT_LT(notices[0], FileLockOptions::kNoticeAfter + kPause + milliseconds(1));
      EXPECT_EQ(LockHolderText(told[0]), LockHolderText(c.holder));
    }
    // Released by the destructor.
    other.Release();
    OtherHolder after(path);
    EXPECT_TRUE(after.held());
  }
}

// Nothing lockable is not waited for: there is nothing another editor could lose.
TEST(FileLock, NothingLockableIsNeitherLockedNorWaitedFor) {
  testing_support::ScratchDir scratch("qiv_file_lock");
  ASSERT_TRUE(scratch.ok());
  testing_support::WriteFile(scratch.File("f.cfg"), "x");
  std::filesystem::create_directory(scratch.File("folder"));
  std::vector<std::string> paths = {scratch.File("missing.cfg"), scratch.File("folder")};
#if !defined(_WIN32)
  std::filesystem::create_symlink(scratch.File("f.cfg"), scratch.File("link.cfg"));
  paths.push_back(scratch.File("link.cfg"));
#endif
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    CountingClock clock;
    FileLockOptions options;
    options.clock = &clock;
    const FileLock lock(path.c_str(), options);
    EXPECT_FALSE(lock.Held());
    EXPECT_EQ(lock.Failure(), FileLockFailure::kNothingToLock);
    EXPECT_EQ(clock.sleeps, 0);
  }
}

#if !defined(_WIN32)
// A save that renamed a new file over the path while this editor waited (its holder keeps the
// old file's lock) is followed: the lock taken is on the file the path names now. (Windows
// locks a companion file, which no save replaces.)
TEST(FileLock, FollowsASaveThatReplacedTheFileWhileWaiting) {
  testing_support::ScratchDir scratch("qiv_file_lock");
  ASSERT_TRUE(scratch.ok());
  const std::string path = scratch.File("f.cfg");
  const std::string next = scratch.File("next.cfg");
  testing_support::WriteFile(path, "old");
  OtherHolder other(path);
  ASSERT_TRUE(other.held());
  CountingClock clock;
  clock.on_sleep = [&](steady_clock::duration) {
    if (clock.sleeps != 3) return;
    testing_support::WriteFile(next, "new");
    std::filesystem::rename(next, path);
  };
  FileLockOptions options;
  options.clock = &clock;
  const FileLock lock(path.c_str(), options);
  EXPECT_TRUE(lock.Held());
  EXPECT_EQ(clock.sleeps, 3);
  OtherHolder late(path);
  EXPECT_FALSE(late.held());
}
#endif

// The real clock: a short wait passes and gives up.
TEST(FileLock, GivesUpWithTheRealClock) {
  testing_support::ScratchDir scratch("qiv_file_lock");
  ASSERT_TRUE(scratch.ok());
  const std::string path = scratch.File("f.cfg");
  testing_support::WriteFile(path, "x");
  OtherHolder other(path);
  ASSERT_TRUE(other.held());
  FileLockOptions options;
  options.wait = milliseconds(100);
  const auto start = steady_clock::now();
  const FileLock lock(path.c_str(), options);
  EXPECT_FALSE(lock.Held());
  EXPECT_EQ(lock.Failure(), FileLockFailure::kTimedOut);
  EXPECT_GE(steady_clock::now() - start, options.wait);
}

#if defined(__linux__)
// On Linux the holder is the system's answer: this process, with its command name.
TEST(FileLock, NamesTheRealHolderOnLinux) {
  testing_support::ScratchDir scratch("qiv_file_lock");
  ASSERT_TRUE(scratch.ok());
  const std::string path = scratch.File("f.cfg");
  testing_support::WriteFile(path, "x");
  OtherHolder other(path);
  ASSERT_TRUE(other.held());
  FileLockOptions options;
  options.wait = milliseconds(0);
  const FileLock lock(path.c_str(), options);
  ASSERT_TRUE(lock.Holder().has_value());
  std::string command = testing_support::ReadFile("/proc/self/comm");
  while (!command.empty() && command.back() == '\n') command.pop_back();
  EXPECT_EQ(LockHolderText(lock.Holder()),
            "process " + std::to_string(::getpid()) + " (" + command + ")");
}
#endif

}  // namespace
}  // namespace qiv
