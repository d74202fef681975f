// The library's reports (ReportError) in words, and a sink that collects them while a command
// calls into the library.
#ifndef QIV_TOOLS_COMMANDS_REPORT_WORDS_H_
#define QIV_TOOLS_COMMANDS_REPORT_WORDS_H_

#include <string>
#include <vector>

#include "co/io/report.h"

namespace qiv::tool {

struct Report {
  int area;
  int level;
  int code;
  bool has_detail;
  std::string detail;
};

// "area 4000 (configuration), level 1 (error), code 3 (variable not set): QIVPRODUCTCONFIG".
std::string ReportWords(const Report& report);

// The short meaning of a report's code, e.g. "file cannot be created for writing".
std::string CodeWords(const Report& report);

// Installs itself as the library's error sink for its lifetime and keeps every report; the sink
// that was installed before is put back at the end.
class CollectingSink final : public ErrorSink {
 public:
  CollectingSink();
  ~CollectingSink() override;
  CollectingSink(const CollectingSink&) = delete;
  CollectingSink& operator=(const CollectingSink&) = delete;

  void Report(int area, int level, int code, const void* detail) override;

  const std::vector<tool::Report>& reports() const { return reports_; }

 private:
  ErrorSink* previous_;
  std::vector<tool::Report> reports_;
};

}  // namespace qiv::tool

#endif  // QIV_TOOLS_COMMANDS_REPORT_WORDS_H_
