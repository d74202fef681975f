// Test support: an error sink that keeps every report made while it is installed, so a test
// can compare what the library reported. Header only; the test links the module that
// declares ErrorSink (qiv_co_io).
#ifndef QIV_TESTING_RECORDING_SINK_H_
#define QIV_TESTING_RECORDING_SINK_H_

#include <ostream>
#include <string>
#include <vector>

#include "co/io/report.h"

namespace qiv::testing_support {

struct Report {
  int area;
  int level;
  int code;
  std::string detail;  // "<none>" for a null detail
  bool operator==(const Report&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Report& r) {
  return out << "{" << r.area << "," << r.level << "," << r.code << ",\"" << r.detail << "\"}";
}

// Installs itself for its lifetime and puts back the sink it replaced. One at a time.
class RecordingSink : public ErrorSink {
 public:
  RecordingSink() : previous_(SetErrorSink(this)) {}
  ~RecordingSink() override { SetErrorSink(previous_); }
  RecordingSink(const RecordingSink&) = delete;
  RecordingSink& operator=(const RecordingSink&) = delete;

  void Report(int area, int level, int code, const void* detail) override {
    reports.push_back(
        {area, level, code, detail == nullptr ? "<none>" : static_cast<const char*>(detail)});
  }

  // Whether a report is a grammar message of the file readers (area 4000, code 6).
  static bool IsGrammar(const testing_support::Report& r) { return r.area == 4000 && r.code == 6; }
  // The details of the grammar messages (level 1), in order.
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const auto& r : reports) {
      if (IsGrammar(r) && r.level == 1) out.push_back(r.detail);
    }
    return out;
  }
  // Every report but the grammar messages, in order.
  std::vector<testing_support::Report> WithoutGrammar() const {
    std::vector<testing_support::Report> out;
    for (const auto& r : reports) {
      if (!IsGrammar(r)) out.push_back(r);
    }
    return out;
  }

  std::vector<testing_support::Report> reports;

 private:
  ErrorSink* previous_;
};

}  // namespace qiv::testing_support

#endif  // QIV_TESTING_RECORDING_SINK_H_
