// The library's one report routine. Configuration and file failures are reported here with an
// area, a level, a small code and an optional detail text; a host that wants to see them installs
// an ErrorSink. The library itself never installs one, so by default every report is dropped.
//
// Threads: both functions may be called from any number of threads at once. Reports reach the
// installed sink one at a time, so a sink needs no lock of its own; each thread's reports arrive
// in the order it made them. SetErrorSink waits for a report being delivered to return: once it
// has returned, no thread is inside the replaced sink any more (and none enters it later), so
// the caller may destroy that sink. From inside Report a sink may report again (delivered at
// once, on the same thread) or replace the sink (which cannot wait then, since that report is
// itself still in flight). While no sink is installed a report takes no lock.
#ifndef QIV_CO_IO_REPORT_H_
#define QIV_CO_IO_REPORT_H_

namespace qiv {

class ErrorSink {
 public:
  virtual ~ErrorSink() = default;
  // Receives one report. `detail` is a text or null; it is valid only during the call. Called
  // on the thread that reports, one report at a time.
  virtual void Report(int area, int level, int code, const void* detail) = 0;
};

// Installs `sink` as the process-wide sink (null removes it) and returns the one it replaces.
// The caller keeps ownership and must keep the sink alive while it is installed; see above for
// when the replaced one may go.
ErrorSink* SetErrorSink(ErrorSink* sink);

// Forwards to the installed sink, if any.
void ReportError(int area, int level, int code, const void* detail);

}  // namespace qiv

#endif  // QIV_CO_IO_REPORT_H_
