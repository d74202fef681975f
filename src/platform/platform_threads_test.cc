// The real platform used from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "testing/test_files.h"

namespace qiv::platform {
namespace {

#ifdef _WIN32
constexpr const char* kDevice = "NUL";
#else
constexpr const char* kDevice = "/dev/null";
#endif

// Two threads fail at once in different ways, many times over: a device refused as no regular
// file (Device) and a missing file (Unknown). Each reads, right after its own failure, the
// reason of that failure, never the other thread's.
TEST(PlatformThreads, EachThreadReadsTheReasonOfItsOwnLastFailure) {
  testing_support::ScratchDir dir("qiv_platform");
  ASSERT_TRUE(dir.ok());
  const std::string missing = dir.File("missing.cfg");
  constexpr int kOpens = 2000;
  std::atomic<int> wrong{0};
  const auto fail = [&wrong](const char* path, FailureReason expected) {
    const Platform& platform = Default();
    for (int i = 0; i < kOpens; ++i) {
      std::FILE* stream = platform.Open(path, "rb");
      if (stream != nullptr) {
        platform.Close(stream);
        wrong.fetch_add(1, std::memory_order_relaxed);
      } else if (platform.LastFailure() != expected) {
        wrong.fetch_add(1, std::memory_order_relaxed);
      }
    }
  };
  std::thread device(fail, kDevice, FailureReason::Device);
  std::thread absent(fail, missing.c_str(), FailureReason::Unknown);
  device.join();
  absent.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace qiv::platform
