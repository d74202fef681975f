#include "jni/user_convert.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "config/user_config.h"
#include "env/product_config.h"
#include "env/product_environment.h"
#include "env/user_identity.h"
#include "jni/base_unit.h"
#include "jni/fake_jni_env.h"
#include "testdata/ranges_csv.h"
#include "testing/fake_platform.h"
#include "testing/range_cases.h"
#include "testing/test_files.h"
#include "units/catalogue.h"

namespace qiv::jni {
namespace {

using testing::FakeJniEnv;
using testing::FakeObject;
using testing::kGetMethodIDSlot;
using testing::kGetObjectClassSlot;
using testing::kResultStepCalls;

// Answers a fixed position, or throws, and records what it was asked.
class FakeSource : public PreferredUnitSource {
 public:
  int PreferredUnit(int class_index, const char* class_name) override {
    asked.push_back(std::to_string(class_index) + " " + class_name);
    if (throw_bad_alloc) throw std::bad_alloc();
    if (throw_message) throw std::runtime_error(*throw_message);
    return position;
  }
  int position = 0;
  bool throw_bad_alloc = false;
  std::optional<std::string> throw_message;
  std::vector<std::string> asked;
};

// The rows of the shared table of ranges: a class or unit out of range is refused before the
// preference is looked up ("-1 first"); a preferred unit outside the class, after it.
TEST(UserConvertTest, RangeTestsComeBeforeTheLookup) {
  for (const testing_support::RangeCase& c : testing_support::RangeCases(
           testdata::kRangesCsv, "user convert", testing_support::RangeLayer::kNative)) {
    SCOPED_TRACE(c.Trace());
    const bool refused_first = c.answer == "-1 first";
    ASSERT_TRUE(refused_first || c.answer == "-1");  // the rows are refusals
    FakeJniEnv fake;
    FakeSource source;
    source.position = c.to;
    FakeObject result;
    EXPECT_EQ(
        UserConvertWith(source, fake.env(), c.unit_class, c.unit, 1.0, FakeJniEnv::Ref(result)),
        -1);
    if (refused_first) {
      EXPECT_TRUE(source.asked.empty());
    } else {
      EXPECT_EQ(source.asked, std::vector<std::string>{std::to_string(c.unit_class) + " " +
                                                       UnitClassName(c.unit_class)});
    }
    EXPECT_TRUE(result.received.empty());
    EXPECT_TRUE(fake.calls().empty());
    EXPECT_TRUE(fake.misuses().empty());
  }
}

TEST(UserConvertTest, ConvertsIntoThePreferredUnit) {
  struct Case {
    const char* name;
    int unit_class, from_unit, position;
    double value;
    jint expected;
    std::vector<double> received;
    const char* asked;
  };
  const Case cases[] = {
      {"no preference: base unit", 0, 1, 0, 250.0, 0, {2.5}, "0 LENGTH"},
      {"mm preferred", 0, 0, 2, 1.0, 0, {1000.0}, "0 LENGTH"},
      {"degF preferred", 4, 0, 1, 100.0, 0, {212.0}, "4 TEMPERATURE"},
      {"last class", 69, 0, 0, 3.0, 0, {3.0}, "69 ELECRESAREA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeJniEnv fake;
    FakeSource source;
    source.position = c.position;
    FakeObject result;
    EXPECT_EQ(UserConvertWith(source, fake.env(), c.unit_class, c.from_unit, c.value,
                              FakeJniEnv::Ref(result)),
              c.expected);
    EXPECT_EQ(result.received, c.received);
    EXPECT_EQ(source.asked, std::vector<std::string>{c.asked});
    EXPECT_EQ(fake.calls(), c.expected == 0 ? kResultStepCalls : std::vector<int>{});
    EXPECT_TRUE(fake.misuses().empty());
  }
}

TEST(UserConvertTest, ResultStepFailuresGiveMinusOne) {
  struct Case {
    const char* name;
    bool null_result;
    bool has_set_value;
    std::vector<int> calls;
  };
  const Case cases[] = {
      {"null result object: nothing called", true, true, {}},
      {"no setValue(D)V", false, false, {kGetObjectClassSlot, kGetMethodIDSlot}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeJniEnv fake;
    FakeSource source;
    FakeObject result;
    result.has_set_value = c.has_set_value;
    EXPECT_EQ(UserConvertWith(source, fake.env(), 0, 1, 250.0,
                              c.null_result ? nullptr : FakeJniEnv::Ref(result)),
              -1);
    EXPECT_EQ(fake.calls(), c.calls);
  }
}

// No C++ exception leaves the method: one from the lookup or from the result step is reported
// with the method's error line and gives -1.
TEST(UserConvertTest, ExceptionsBecomeTheErrorLineAndMinusOne) {
  struct Case {
    const char* name;
    bool lookup_bad_alloc;
    std::optional<std::string> lookup_message;
    bool set_value_throws;
    std::string line;
    std::vector<int> calls;
  };
  const Case cases[] = {
      {"lookup runs out of memory",
       true,
       std::nullopt,
       false,
       "jni generateFilterList threw exception std::bad_alloc\n",
       {}},
      {"lookup throws a standard exception",
       false,
       "container limit",
       false,
       "jni generateFilterList threw exception container limit\n",
       {}},
      {"result step throws", false, std::nullopt, true,
       "jni generateFilterList threw exception handing over\n", kResultStepCalls},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeJniEnv fake;
    FakeSource source;
    source.throw_bad_alloc = c.lookup_bad_alloc;
    source.throw_message = c.lookup_message;
    FakeObject result;
    if (c.set_value_throws) {
      result.on_set_value = [](double) { throw std::runtime_error("handing over"); };
    }
    ::testing::internal::CaptureStderr();
    const jint answer = UserConvertWith(source, fake.env(), 0, 1, 250.0, FakeJniEnv::Ref(result));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
    EXPECT_EQ(answer, -1);
    EXPECT_EQ(fake.calls(), c.calls);
  }
}

#ifndef _WIN32  // the child of a death test is a fork, whose environment may be changed
// Runs in a death-test child: points the library's environment at `cfg` (the process-wide store
// reads only the real process, and the child is a copy of its own), keeps one thread converting
// through the exported method and exits from this thread. Never returns.
[[noreturn]] void ExitWhileConverting(const std::string& cfg) {
  for (const char* name : {"HOME", "USERPROFILE", "QIV_ROOT", "QIVPRODUCTDIR"}) unsetenv(name);
  setenv("QIVPRODUCTCONFIG", cfg.c_str(), 1);
  std::atomic<int> calls{0};
  std::thread([&calls] {
    for (;;) {
      FakeJniEnv fake;
      FakeObject result;
      Java_com_Ostravik_Units_baseUnit_UserConvert(fake.env(), nullptr, 0, 1, 250.0,
                                                   FakeJniEnv::Ref(result));
      calls.fetch_add(1);
    }
  }).detach();
  while (calls.load() < 200) std::this_thread::yield();
  std::exit(0);
}

// A thread still inside UserConvert while the process exits meets no destroyed object: the
// process-wide store and everything below it outlive the exit handlers.
TEST(UserConvertExitTest, ExitWhileAnotherThreadConvertsIsClean) {
  testing_support::ScratchDir scratch("qiv_jni_exit");
  ASSERT_TRUE(scratch.ok());
  const std::string cfg = scratch.File("cfg");
  ASSERT_TRUE(std::filesystem::create_directory(cfg));
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE(run);
    EXPECT_EXIT(ExitWhileConverting(cfg), ::testing::ExitedWithCode(0), "");
  }
}
#endif  // _WIN32

#if !defined(_WIN32)
// A store over a product configuration directory, as a source for the method body.
class StoreSource : public PreferredUnitSource {
 public:
  explicit StoreSource(const std::string& directory) {
    platform_.variables["QIVPRODUCTCONFIG"] = directory;
    platform_.login = "a";
    environment_.emplace(platform_);
    product_.emplace(*environment_, platform_);
    store_.emplace(*environment_, *product_, "a", UserNameHashOf("a"), platform_);
    store_->Load();
  }
  int PreferredUnit(int class_index, const char* class_name) override {
    return store_->GetPreferredUnit(class_index, class_name);
  }

 private:
  testing_support::FakePlatform platform_;
  std::optional<ProductEnvironment> environment_;
  std::optional<ProductConfig> product_;
  std::optional<QIVUserConfig> store_;
};

// User B plants user A's file in a shared directory, asking for inches: A's conversions, run in
// a process of A's (uid 65534), still go to the product's millimetres. The same file made A's
// own gives A's inches.
TEST(UserConvertTest, AnotherUsersPlantedFileDoesNotChooseTheUnit) {
  const long b = testing_support::OtherAccountId();
  if (geteuid() != 0 || b < 0) GTEST_SKIP() << "switching users needs root and a second account";
  constexpr uid_t kUserA = 65534;
  testing_support::ScratchDir scratch("qiv_shared");
  ASSERT_TRUE(scratch.ok());
  const std::string cfg = scratch.File("cfg");
  ASSERT_EQ(mkdir(cfg.c_str(), 01777), 0);
  ASSERT_EQ(chmod(cfg.c_str(), 01777), 0);
  ASSERT_EQ(chmod(scratch.path().c_str(), 0755), 0);
  testing_support::WriteFile(cfg + "/units.cfg", "Composite Units\n{\n  Attribute LENGTH 2\n}\n");
  const std::string user_file = cfg + "/" + QIVUserFileName("a", UserNameHashOf("a"));
  testing_support::WriteFile(
      user_file,
      "Composite UserConfig\n{\n  Composite Units\n  {\n    Attribute LENGTH 4\n  }\n}\n");
  struct Case {
    const char* name;
    uid_t owner;
    double expected;  // 1 m in the unit A's conversion gives
  };
  const Case cases[] = {{"B's file", static_cast<uid_t>(b), 1000.0},
                        {"A's own file", kUserA, 39.370078740157474}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(chown(user_file.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(chmod(user_file.c_str(), 0644), 0);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {  // user A's process: convert 1 m into A's preferred length unit
      close(pipe_ends[0]);
      if (setgid(kUserA) != 0 || setuid(kUserA) != 0) _exit(125);
      StoreSource source(cfg);
      FakeJniEnv fake;
      FakeObject result;
      double got = -1.0;
      if (UserConvertWith(source, fake.env(), 0, 0, 1.0, FakeJniEnv::Ref(result)) == 0 &&
          result.received.size() == 1) {
        got = result.received[0];
      }
      _exit(write(pipe_ends[1], &got, sizeof got) == sizeof got ? 0 : 126);
    }
    close(pipe_ends[1]);
    double got = 0.0;
    const ssize_t read_bytes = read(pipe_ends[0], &got, sizeof got);
    close(pipe_ends[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(read_bytes, static_cast<ssize_t>(sizeof got));
    EXPECT_EQ(got, c.expected);
  }
  ASSERT_EQ(chown(user_file.c_str(), 0, static_cast<gid_t>(-1)), 0);  // removable again
}
#endif  // _WIN32

}  // namespace
}  // namespace qiv::jni
