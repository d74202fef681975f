#include "co/io/report.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace qiv {
namespace {

// A sink with no lock of its own: it counts in a plain integer, which only the one-at-a-time
// delivery keeps whole, and in `delivered`, shared by every sink of a test. `reached` tells the
// installing thread that a report arrived.
class CountingSink : public ErrorSink {
 public:
  explicit CountingSink(std::atomic<long>& delivered) : delivered_(delivered) {}
  void Report(int, int, int, const void*) override {
    ++count;
    delivered_.fetch_add(1, std::memory_order_relaxed);
    reached.store(true, std::memory_order_release);
  }
  long count = 0;
  std::atomic<bool> reached{false};

 private:
  std::atomic<long>& delivered_;
};

// Reporters run without pause while the main thread installs a sink, waits for a report to
// reach it, replaces it and destroys it at once. Every report delivered is counted once, in the
// sink it reached, and no report reaches a sink after its replacement returned (the thread
// sanitizer build also sees any access to a sink's count outside the delivery order).
TEST(ReportThreads, ReportsReachTheSinkOneAtATimeAndNeverAfterItWasReplaced) {
  constexpr int kReporters = 6;
  constexpr int kSinks = 40;
  std::atomic<bool> stop{false};
  std::atomic<long> delivered{0};
  std::vector<std::thread> reporters;
  for (int i = 0; i < kReporters; ++i) {
    reporters.emplace_back([&stop] {
      while (!stop.load(std::memory_order_relaxed)) ReportError(4000, 1, 6, "message");
    });
  }
  long counted = 0;
  for (int i = 0; i < kSinks; ++i) {
    auto sink = std::make_unique<CountingSink>(delivered);
    ASSERT_EQ(SetErrorSink(sink.get()), nullptr);
    while (!sink->reached.load(std::memory_order_acquire)) std::this_thread::yield();
    ASSERT_EQ(SetErrorSink(nullptr), sink.get());
    const long seen = sink->count;  // no report is inside the sink any more
    std::this_thread::yield();
    EXPECT_EQ(sink->count, seen) << "a report reached sink " << i << " after its replacement";
    counted += seen;
  }
  stop = true;
  for (std::thread& reporter : reporters) reporter.join();
  EXPECT_EQ(counted, delivered.load());
  EXPECT_GE(counted, kSinks);
}

// A sink that reports again from inside Report, and one that removes itself there: neither
// waits for itself.
TEST(ReportThreads, ASinkMayReportAndReplaceItselfFromInsideReport) {
  class Reentrant : public ErrorSink {
   public:
    void Report(int area, int level, int code, const void*) override {
      codes.push_back(code);
      if (code == 1) ReportError(area, level, 2, nullptr);
      if (code == 3) replaced = SetErrorSink(nullptr);
    }
    std::vector<int> codes;
    ErrorSink* replaced = nullptr;
  } sink;
  ASSERT_EQ(SetErrorSink(&sink), nullptr);
  ReportError(4000, 1, 1, nullptr);
  ReportError(4000, 1, 3, nullptr);
  ReportError(4000, 1, 4, nullptr);  // dropped: the sink removed itself
  EXPECT_EQ(sink.codes, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(sink.replaced, &sink);
  EXPECT_EQ(SetErrorSink(nullptr), nullptr);
}

}  // namespace
}  // namespace qiv
