#include "co/io/report.h"

#include <atomic>
#include <mutex>

namespace qiv {
namespace {

// The installed sink. Read without the lock only to pass over it while none is installed.
std::atomic<ErrorSink*> g_sink{nullptr};

// Held while a report is delivered and while the sink is replaced: reports reach the sink one
// at a time, and a replacement waits for the report in flight to return.
std::mutex g_delivery;

// Whether the calling thread is inside a sink's Report, holding g_delivery: a report or a
// replacement made from there goes ahead without taking the lock again.
thread_local bool t_delivering = false;

// Marks the calling thread as delivering for one Report call, exceptions included.
class Delivering {
 public:
  Delivering() { t_delivering = true; }
  ~Delivering() { t_delivering = false; }
  Delivering(const Delivering&) = delete;
  Delivering& operator=(const Delivering&) = delete;
};

}  // namespace

ErrorSink* SetErrorSink(ErrorSink* sink) {
  if (t_delivering) return g_sink.exchange(sink);
  std::lock_guard<std::mutex> hold(g_delivery);
  return g_sink.exchange(sink);
}

void ReportError(int area, int level, int code, const void* detail) {
  if (g_sink.load(std::memory_order_acquire) == nullptr) return;  // the usual case: no lock
  if (t_delivering) {
    if (ErrorSink* sink = g_sink.load(std::memory_order_acquire)) {
      sink->Report(area, level, code, detail);
    }
    return;
  }
  std::lock_guard<std::mutex> hold(g_delivery);
  ErrorSink* sink = g_sink.load(std::memory_order_acquire);
  if (sink == nullptr) return;
  const Delivering delivering;
  sink->Report(area, level, code, detail);
}

}  // namespace qiv
