// The status query of "units.cfg" that a store without its own "Units" makes at each call is
// made outside the store's lock: a query the system is slow to answer (a hung network file
// system) holds up its own caller only, never the callers on other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <latch>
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
    if (armed.load() && name.ends_with("/units.cfg") && !held_one.exchange(true)) {
      entered.count_down();
      released.wait();
    }
    return FakePlatform::Status(path, out);
  }

  std::atomic<bool> armed{false};
  mutable std::atomic<bool> held_one{false};
  mutable std::latch entered{1};
  mutable std::latch released{1};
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
  platform.entered.wait();
  auto other = std::async(std::launch::async, [&] { return store.GetPreferredUnit(1, "MASS"); });
  // A bound on a wait that never ends when the query is made under the lock, not a measure of
  // speed: the answer comes at once otherwise.
  const bool answered = other.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  platform.released.count_down();
  held.join();
  EXPECT_TRUE(answered) << "a caller waited for another caller's status query";
  EXPECT_EQ(other.get(), 0);
}

}  // namespace
}  // namespace qiv
