// The library's one report routine. Configuration and file failures are reported here with an
// area, a level, a small code and an optional detail text; a host that wants to see them installs
// an ErrorSink. The library itself never installs one, so by default every report is dropped.
#ifndef QIV_CO_IO_REPORT_H_
#define QIV_CO_IO_REPORT_H_

namespace qiv {

class ErrorSink {
 public:
  virtual ~ErrorSink() = default;
  // Receives one report. `detail` is a text or null; it is valid only during the call.
  virtual void Report(int area, int level, int code, const void* detail) = 0;
};

// Installs `sink` as the process-wide sink (null removes it) and returns the one it replaces.
// The caller keeps ownership and must keep the sink alive while it is installed.
ErrorSink* SetErrorSink(ErrorSink* sink);

// Forwards to the installed sink, if any.
void ReportError(int area, int level, int code, const void* detail);

}  // namespace qiv

#endif  // QIV_CO_IO_REPORT_H_
