// The preferred-unit lookup of one store called from many threads at once: at first use (the
// answers are not kept yet and the graft of "units.cfg" is due) and afterwards (kept answers
// read without the lock). Built for the ThreadSanitizer preset too, which fails these tests
// whenever a graft, a lookup or the publication of a kept answer is not properly ordered.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/user_config.h"
#include "env/product_config.h"
#include "env/product_environment.h"
#include "testing/fake_platform.h"
#include "testing/test_files.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
using testing_support::ScratchDir;
using testing_support::WriteFile;

constexpr const char* kUser = "abc";
constexpr int kUserHash = 622741395;
constexpr const char* kUserFile = "abc622741395.cfg";
constexpr int kThreads = 16;
constexpr int kCallsEach = 2000;

// Three classes with their catalogue positions; each thread asks them in turn.
struct AskedClass {
  int index;
  const char* name;
};
constexpr AskedClass kClasses[] = {{0, "LENGTH"}, {1, "MASS"}, {4, "TEMPERATURE"}};
constexpr int kClassCount = 3;

// A product configuration directory in a scratch directory, and a store over it.
class UserConfigThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    cfg_ = fs::path(scratch_.path()) / "cfg";
    fs::create_directory(cfg_);
    platform_.variables["QIVPRODUCTCONFIG"] = cfg_.string();
  }

  QIVUserConfig& Loaded() {
    environment_ = std::make_unique<ProductEnvironment>(platform_);
    product_ = std::make_unique<ProductConfig>(*environment_, platform_);
    store_ = std::make_unique<QIVUserConfig>(*environment_, *product_, kUser, kUserHash, platform_);
    store_->Load();
    return *store_;
  }

  // Runs `body(thread)` on kThreads threads released together, runs `meanwhile` on this thread
  // once they are released, and waits for them all. The start is a polled count rather than a
  // std::latch: the Windows build under wine on two cores hung at the start of a test in one
  // run of six with a latch (in none of twelve with the count), and a polled count depends on no
  // wake-up.
  template <typename Body>
  static void OnManyThreads(Body body, const std::function<void()>& meanwhile = {}) {
    std::atomic<int> arrived{0};
    auto arrive_and_wait = [&arrived] {
      arrived.fetch_add(1);
      while (arrived.load() < kThreads + 1) std::this_thread::yield();
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        arrive_and_wait();
        body(t);
      });
    }
    arrive_and_wait();
    if (meanwhile) meanwhile();
    for (std::thread& thread : threads) thread.join();
  }

  ScratchDir scratch_{"qiv_config_threads"};
  fs::path cfg_;
  testing_support::FakePlatform platform_;
  std::unique_ptr<ProductEnvironment> environment_;
  std::unique_ptr<ProductConfig> product_;
  std::unique_ptr<QIVUserConfig> store_;
};

// Every thread gets the rules' answers from its first call on, twice over (first use, then
// with every answer kept), and "units.cfg" is read and grafted exactly once.
TEST_F(UserConfigThreads, FirstUseAndKeptAnswersAgreeOnEveryThread) {
  struct Case {
    const char* name;
    std::optional<std::string> user_file;   // nullopt: no file (created empty)
    std::optional<std::string> units_file;  // nullopt: no units.cfg
    int expected[kClassCount];              // answers for kClasses
    int units_opens;                        // opens of units.cfg by all the threads
    int grafted;                            // children added below the top item
  };
  const Case cases[] = {
      {"units file grafted at first use",
       std::nullopt,
       "Composite Units { Attribute LENGTH 2 Attribute MASS 1 }\n",
       {2, 1, 0},
       1,
       1},
      {"user file with its own Units",
       "Composite U { Composite Units { Attribute LENGTH 4 } }\n",
       "Composite Units { Attribute LENGTH 2 }\n",
       {4, 0, 0},
       0,
       0},
      {"no units file anywhere", std::nullopt, std::nullopt, {0, 0, 0}, 0, 0},
      {"units file not named Units",
       std::nullopt,
       "Composite Other { Attribute LENGTH 2 }\n",
       {0, 0, 0},
       1,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(cfg_ / kUserFile);
    fs::remove(cfg_ / "units.cfg");
    if (c.user_file) WriteFile(cfg_ / kUserFile, *c.user_file);
    if (c.units_file) WriteFile(cfg_ / "units.cfg", *c.units_file);
    QIVUserConfig& store = Loaded();
    const int children_before = store.Tree()->Count();
    const int opens_before = platform_.open_calls;

    std::atomic<int> wrong{0};
    for (int pass = 0; pass < 2; ++pass) {
      OnManyThreads([&](int thread) {
        for (int i = 0; i < kCallsEach; ++i) {
          const int k = (thread + i) % kClassCount;
          if (store.GetPreferredUnit(kClasses[k].index, kClasses[k].name) != c.expected[k]) {
            wrong.fetch_add(1, std::memory_order_relaxed);
          }
        }
      });
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(platform_.open_calls - opens_before, c.units_opens);
    EXPECT_EQ(store.Tree()->Count() - children_before, c.grafted);
  }
}

#ifndef _WIN32  // permission bits are POSIX fixtures
// A units file every user may write is refused by every thread: each answers the base unit,
// the file is opened at most once per thread that met it before its refusal was kept, and
// never again afterwards.
TEST_F(UserConfigThreads, UntrustedUnitsFileIsRefusedOnEveryThread) {
  WriteFile(cfg_ / "units.cfg", "Composite Units { Attribute LENGTH 2 }\n");
  fs::permissions(cfg_ / "units.cfg", fs::perms(0646));
  QIVUserConfig& store = Loaded();
  std::atomic<int> wrong{0};
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    const int opens_before = platform_.open_calls;
    OnManyThreads([&](int thread) {
      for (int i = 0; i < kCallsEach / 10; ++i) {
        const int k = (thread + i) % kClassCount;
        if (store.GetPreferredUnit(kClasses[k].index, kClasses[k].name) != 0) {
          wrong.fetch_add(1, std::memory_order_relaxed);
        }
      }
    });
    const int opens = platform_.open_calls - opens_before;
    EXPECT_LE(opens, pass == 0 ? kThreads : 0);
    if (pass == 0) {
      EXPECT_GE(opens, 1);
    }
  }
  EXPECT_EQ(wrong.load(), 0);
}
#endif  // _WIN32

// A units file that appears while the threads run is taken by the calls that follow: each
// thread sees the base unit until then and the file's unit from then on, never the base unit
// again, and the file is grafted once (and, where the rename is atomic, read once).
TEST_F(UserConfigThreads, UnitsFileThatAppearsIsTakenOnceByAllThreads) {
  QIVUserConfig& store = Loaded();
  [[maybe_unused]] const int opens_before = platform_.open_calls;
  const int children_before = store.Tree()->Count();
  constexpr int kCallsAfter = 500;
  std::atomic<int> wrong{0};
  std::atomic<int> gave_up{0};
  const auto appear = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Written beside and renamed into place, so no reader meets a half-written file.
    WriteFile(cfg_ / "units.tmp", "Composite Units { Attribute LENGTH 2 }\n");
    fs::rename(cfg_ / "units.tmp", cfg_ / "units.cfg");
  };
  OnManyThreads(
      [&](int) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int answer = 0;
        while ((answer = store.GetPreferredUnit(0, "LENGTH")) == 0) {
          if (std::chrono::steady_clock::now() > deadline) {
            gave_up.fetch_add(1);
            return;
          }
        }
        if (answer != 2) wrong.fetch_add(1);
        for (int i = 0; i < kCallsAfter; ++i) {
          if (store.GetPreferredUnit(0, "LENGTH") != 2) wrong.fetch_add(1);
          if (store.GetPreferredUnit(1, "MASS") != 0) wrong.fetch_add(1);
        }
      },
      appear);
  EXPECT_EQ(gave_up.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(store.Tree()->Count() - children_before, 1);
#ifndef _WIN32  // the rename is atomic: no reader meets the file before it is whole
  EXPECT_EQ(platform_.open_calls - opens_before, 1);
#endif
}

// Stores of one user that start together on a fresh product directory (the programs of a user
// starting at once, each with its own store) all use the one file there, round after round:
// none loses the race for the file's creation to the home directory, and nothing is made below
// home.
TEST_F(UserConfigThreads, StoresStartingTogetherUseOneFile) {
  constexpr int kRounds = 20;
  const fs::path home = fs::path(scratch_.path()) / "home";
  fs::create_directory(home);
  platform_.variables["HOME"] = home.string();
  int lost = 0;
  for (int round = 0; round < kRounds; ++round) {
    const fs::path cfg = fs::path(scratch_.path()) / ("cfg" + std::to_string(round));
    fs::create_directory(cfg);
    platform_.variables["QIVPRODUCTCONFIG"] = cfg.string();
    struct Starting {
      std::unique_ptr<ProductEnvironment> environment;
      std::unique_ptr<ProductConfig> product;
      std::unique_ptr<QIVUserConfig> store;
    };
    std::vector<Starting> stores(kThreads);
    for (Starting& s : stores) {
      s.environment = std::make_unique<ProductEnvironment>(platform_);
      s.product = std::make_unique<ProductConfig>(*s.environment, platform_);
      s.store =
          std::make_unique<QIVUserConfig>(*s.environment, *s.product, kUser, kUserHash, platform_);
    }
    OnManyThreads([&](int thread) { stores[static_cast<std::size_t>(thread)].store->Load(); });
    const std::string path = cfg.string() + "\\" + kUserFile;
    for (const Starting& s : stores) {
      if (s.store->ConfigPath() != path) ++lost;
    }
    EXPECT_TRUE(fs::is_regular_file(cfg / kUserFile));
  }
  EXPECT_EQ(lost, 0);
  EXPECT_TRUE(fs::is_empty(home));
}

// "units.cfg" written in two steps while the threads ask (an editor, a copy in progress): the
// head alone first, the rest a moment later, appended or as a whole file renamed over it. The
// cut file is read while it is there, and every thread ends with the configured unit; the file
// is read once per state it was seen in, not at every call.
TEST_F(UserConfigThreads, UnitsFileWrittenInTwoStepsIsTakenOnceWhole) {
  enum class Rest { Appended, Replacing };
  struct Case {
    const char* name;
    Rest rest;
    int most_opens;  // an append may be seen half made once: its time before its size
  };
  const Case cases[] = {{"the rest appended", Rest::Appended, 3},
                        {"a whole file renamed over it", Rest::Replacing, 2}};
  const std::string head = "Composite Units\n{\n";
  const std::string rest = "  Attribute LENGTH 2\n  Attribute MASS 1\n}\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(cfg_ / "units.cfg");
    QIVUserConfig& store = Loaded();
    const int children_before = store.Tree()->Count();
    const int opens_before = platform_.open_calls;
    std::atomic<int> wrong{0};
    std::atomic<int> gave_up{0};
    // Windows refuses to rename over a file another thread has open; a writer there tries again.
    const auto rename_over = [&] {
      const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      std::error_code error;
      do {
        fs::rename(cfg_ / "units.tmp", cfg_ / "units.cfg", error);
        if (error) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      } while (error && std::chrono::steady_clock::now() < bound);
      EXPECT_FALSE(error) << error.message();
    };
    const auto write_in_two_steps = [&] {
      WriteFile(cfg_ / "units.tmp", head);
      rename_over();
      // The rest follows once the cut file was read.
      const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (platform_.open_calls == opens_before && std::chrono::steady_clock::now() < bound) {
        std::this_thread::yield();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (c.rest == Rest::Appended) {
        std::ofstream out(cfg_ / "units.cfg", std::ios::binary | std::ios::app);
        out << rest;
      } else {
        WriteFile(cfg_ / "units.tmp", head + rest);
        rename_over();
      }
    };
    OnManyThreads(
        [&](int) {
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
          for (int i = 0;; ++i) {
            const int answer = (i & 1) != 0 ? store.GetPreferredUnit(0, "LENGTH")
                                            : store.GetPreferredUnit("LENGTH");
            if (answer == 2) break;
            if (answer != 0) wrong.fetch_add(1);
            if (std::chrono::steady_clock::now() > deadline) {
              gave_up.fetch_add(1);
              return;
            }
          }
          for (int i = 0; i < 200; ++i) {
            if (store.GetPreferredUnit(0, "LENGTH") != 2) wrong.fetch_add(1);
            if (store.GetPreferredUnit(1, "MASS") != 1) wrong.fetch_add(1);
          }
        },
        write_in_two_steps);
    EXPECT_EQ(gave_up.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GE(platform_.open_calls - opens_before, 2);  // the cut file, then the whole one
#ifndef _WIN32  // there an open may fail while a file is renamed into place, and is tried again
    EXPECT_LE(platform_.open_calls - opens_before, c.most_opens);
#endif
    EXPECT_EQ(store.Tree()->Count() - children_before, 1);
  }
}

}  // namespace
}  // namespace qiv
