#include "commands/report_words.h"

#include <fmt/core.h>

#include "tool.h"

namespace qiv::tool {

namespace {

const char* AreaWords(int area) {
  switch (area) {
    case 4000:
      return "configuration";
    case 0:
      return "configuration file";
    default:
      return "unknown area";
  }
}

const char* LevelWords(int level) {
  switch (level) {
    case 1:
      return "error";
    case 3:
      return "notice";
    default:
      return "unknown level";
  }
}

}  // namespace

std::string CodeWords(const Report& report) {
  if (report.area == 0 && report.code == 7) return "file missing or unreadable";
  if (report.area != 4000) return "unknown code";
  if (report.level == 3) {
    switch (report.code) {
      case 1:
        return "user file missing or unreadable";
      case 3:
        return "folder created";
      default:
        return "unknown code";
    }
  }
  switch (report.code) {
    case 3:
      return "environment variable not set";
    case 4:
      return "unknown encoding for reading";
    case 5:
      return "unknown encoding for saving";
    case 6:
      return "grammar error";
    case 7:
      return "text cannot be written";
    case 9:
      return "reader without a file";
    case 10:
      return "file cannot be created for writing";
    case 11:
      return "writer without a file";
    case 12:
      return "written data did not reach the file";
    case 13:
      return "the file at the path may not be replaced";
    default:
      return "unknown code";
  }
}

std::string ReportWords(const Report& report) {
  std::string text =
      fmt::format("area {} ({}), level {} ({}), code {} ({})", report.area, AreaWords(report.area),
                  report.level, LevelWords(report.level), report.code, CodeWords(report));
  if (report.has_detail) text += ": " + Printable(report.detail);
  return text;
}

CollectingSink::CollectingSink() : previous_(SetErrorSink(this)) {}

CollectingSink::~CollectingSink() { SetErrorSink(previous_); }

void CollectingSink::Report(int area, int level, int code, const void* detail) {
  tool::Report report{area, level, code, detail != nullptr, {}};
  if (detail != nullptr) report.detail = static_cast<const char*>(detail);
  reports_.push_back(std::move(report));
}

}  // namespace qiv::tool
