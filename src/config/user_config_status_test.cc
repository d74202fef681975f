// The status query of "units.cfg" that a store without its own "Units" makes at each call is
// made outside the store's lock: a query the system is slow to answer (a hung network file
// system) holds up its own caller only, never the callers on other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <string_view>
#include <thread>

#include "config/user_config.h"
#include "env/product_config.h"
#include "env/product_environment.h"
#include "testing/fake_platform.h"
#include "testing/test_files.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;

// Holds the first status query of "units.cfg" made once armed until released.
class HeldStatusPlatform : public testing_support::FakePlatform {
 public:
  int Status(const char* path, platform::FileStatus& out) const override {
    const std::string_view name(path != nullptr ? path : "");
    const bool units_file = name.ends_with("/units.cfg") || name.ends_with("\\units.cfg");
    if (armed.load() && units_file && !held_one.exchange(true)) {
      entered = true;
      while (!released.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return FakePlatform::Status(path, out);
  }

  // Whether the held query began within `bound`: a test that waits for it must not wait forever
  // when the query is never made.
  bool Entered(std::chrono::seconds bound) const {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!entered.load()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  std::atomic<bool> armed{false};
  mutable std::atomic<bool> held_one{false};
  mutable std::atomic<bool> entered{false};
  // Polled rather than a std::latch: a run of the Windows build under wine on two cores once hung
  // in this test's waits, and a polled flag depends on no wake-up.
  std::atomic<bool> released{false};
};

TEST(UserConfigStatusQuery, ASlowQueryHoldsUpItsOwnCallerOnly) {
  testing_support::ScratchDir scratch("qiv_status");
  const fs::path cfg = fs::path(scratch.path()) / "cfg";
  fs::create_directory(cfg);
  HeldStatusPlatform platform;
  platform.variables["QIVPRODUCTCONFIG"] = cfg.string();
  const ProductEnvironment environment(platform);
  ProductConfig product(environment, platform);
  QIVUserConfig store(environment, product, "abc", 622741395, platform);
  store.Load();  // makes the user's file, which holds no "Units": every call asks for units.cfg

  platform.armed = true;
  std::thread held([&] { store.GetPreferredUnit(0, "LENGTH"); });
  if (!platform.Entered(std::chrono::seconds(20))) {
    platform.released = true;
    held.join();
    FAIL() << "the first caller made no status query of units.cfg";
  }
  auto other = std::async(std::launch::async, [&] { return store.GetPreferredUnit(1, "MASS"); });
  // A bound on a wait that never ends when the query is made under the lock, not a measure of
  // speed: the answer comes at once otherwise.
  const bool answered = other.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  platform.released = true;
  held.join();
  EXPECT_TRUE(answered) << "a caller waited for another caller's status query";
  EXPECT_EQ(other.get(), 0);
}

}  // namespace
}  // namespace qiv
