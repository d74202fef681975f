// The editing commands (prefer, co set, co convert) against a file whose lock another process
// holds: a bounded wait, the line saying whom they wait for, and the failure naming the holder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "env/user_identity.h"
#include "platform/platform.h"
#include "testing/tool_runner.h"

namespace qiv::tool::testing {
namespace {

const std::string kDisplay = qiv::testing_support::kDisplayText;

std::string UserFile() {
  UserIdentity identity(platform::Default());
  return std::string(identity.Name()) + std::to_string(identity.Hash()) + ".cfg";
}

// This process as the tool names a lock holder: "process PID (COMMAND)".
std::string ThisProcess() {
  std::string command = testing_support::ReadFile("/proc/self/comm");
  while (!command.empty() && command.back() == '\n') command.pop_back();
  return "process " + std::to_string(::getpid()) + " (" + command + ")";
}

// Holds the lock of a file as another editor does (flock on an open of the file of its own,
// which the tool's open does not share), until released.
class Holder {
 public:
  explicit Holder(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) Release();
  }
  ~Holder() { Release(); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  bool held() const { return fd_ >= 0; }
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

struct LockedEdit {
  const char* name;
  std::string file;  // relative to the sandbox, written with `bytes` and locked
  std::string bytes;
  std::vector<std::string> args;  // without --wait
  std::string shown;              // how the tool names the file
};

// One edit of each command, on a file that exists (so it is locked before it is read).
std::vector<LockedEdit> Edits() {
  const std::string user = "cfg/" + UserFile();
  return {
      {"co set", "work/d.cfg", kDisplay, {"co", "set", "d.cfg", "Width", "800"}, "d.cfg"},
      {"co convert onto an existing OUT",
       "work/out.cfg",
       kDisplay,
       {"co", "convert", "in.cfg", "out.cfg", "--to", "binary"},
       "out.cfg"},
      {"prefer", user, "Composite UserConfig\n{\n}\n", {"prefer", "LENGTH", "mm"}, "@DIR@/" + user},
  };
}

// With --wait 0 the edit fails at once; with a wait it gives up when the wait passes. Either
// way the holder is named, the status is 2 and nothing is written.
TEST(EditLock, AnEditOfALockedFileGivesUpNamingTheHolder) {
  struct Wait {
    const char* seconds;
    std::string words;  // after the holder
  };
  const Wait waits[] = {{"0", ""}, {"1", " for more than 1 second"}};
  for (const LockedEdit& edit : Edits()) {
    for (const Wait& wait : waits) {
      // The one-second wait once, for co set: the others share its code.
      if (std::string(wait.seconds) != "0" && edit.args[1] != "set") continue;
      SCOPED_TRACE(std::string(edit.name) + " --wait " + wait.seconds);
      Sandbox sandbox;
      sandbox.Write("work/in.cfg", kDisplay);
      sandbox.Write(edit.file, edit.bytes);
      Holder holder(sandbox.Path(edit.file));
      ASSERT_TRUE(holder.held());
      std::vector<std::string> args = edit.args;
      args.insert(args.end(), {"--wait", wait.seconds});
      const RunResult result = RunTool(sandbox, args, DefaultEnv());
      EXPECT_EQ(result.exit_code, 2);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, sandbox.Expand("qivunits: " + edit.shown + ": locked by " +
                                           ThisProcess() + wait.words + "; nothing written\n"));
      EXPECT_EQ(sandbox.Read(edit.file), edit.bytes);
    }
  }
}

// A lock released while the edit waits is then taken and the edit done; after a second of
// waiting (with the default bound) the edit says whom it waits for. Each command.
TEST(EditLock, AnEditWaitsForALockReleasedMeanwhileAndSaysWhom) {
  for (const LockedEdit& edit : Edits()) {
    SCOPED_TRACE(edit.name);
    Sandbox sandbox;
    sandbox.Write("work/in.cfg", kDisplay);
    sandbox.Write(edit.file, edit.bytes);
    Holder holder(sandbox.Path(edit.file));
    ASSERT_TRUE(holder.held());
    // Released once the tool said it waits (the runner collects standard error in the
    // sandbox's ".stderr"), or after a long time when it never says so.
    std::atomic<bool> done{false};
    std::thread releaser([&] {
      for (int tries = 0; tries < 1500 && !done.load(); ++tries) {
        if (testing_support::ReadFile(sandbox.Path(".stderr")).find("waiting for") !=
            std::string::npos) {
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      holder.Release();
    });
    const RunResult result = RunTool(sandbox, edit.args, DefaultEnv());
    done = true;
    releaser.join();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const std::string waiting = sandbox.Expand("qivunits: waiting for " + edit.shown +
                                               ", locked by " + ThisProcess() + "\n");
    EXPECT_EQ(result.err.substr(0, waiting.size()), waiting);
    EXPECT_NE(sandbox.Read(edit.file), edit.bytes);
  }
}

// --wait takes a number of seconds from 0 to a day; anything else is a usage error.
TEST(EditLock, WaitMustBeANumberOfSecondsFromZeroToADay) {
  struct Case {
    const char* value;
    int exit_code;
  };
  const Case cases[] = {{"-1", 1},  {"-0.5", 1}, {"soon", 1}, {"86401", 1},
                        {"nan", 1}, {"2.5", 0},  {"0", 0}};
  for (const LockedEdit& edit : Edits()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(edit.name) + " --wait " + c.value);
      Sandbox sandbox;
      sandbox.Write("work/in.cfg", kDisplay);
      sandbox.Write(edit.file, edit.bytes);
      std::vector<std::string> args = edit.args;
      args.insert(args.end(), {"--wait", c.value});
      const RunResult result = RunTool(sandbox, args, DefaultEnv());
      EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
      if (c.exit_code != 0) {
        EXPECT_NE(result.err.find("--wait"), std::string::npos) << result.err;
        EXPECT_EQ(sandbox.Read(edit.file), edit.bytes);
      }
    }
  }
}

}  // namespace
}  // namespace qiv::tool::testing
