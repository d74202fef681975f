#include "co/io/report.h"

#include <atomic>

namespace qiv {
namespace {
std::atomic<ErrorSink*> g_sink{nullptr};
}  // namespace

ErrorSink* SetErrorSink(ErrorSink* sink) { return g_sink.exchange(sink); }

void ReportError(int area, int level, int code, const void* detail) {
  if (ErrorSink* sink = g_sink.load(std::memory_order_acquire)) {
    sink->Report(area, level, code, detail);
  }
}

}  // namespace qiv
