/*
 * Turns the numbers of a library report into words and collects reports while a command runs.
 * CollectingSink stores each report it receives; ReportWords later formats one, drawing on the
 * area, level and code lookups. Numbers without an entry still print, marked as unknown.
 */
#include "commands/report_words.h"

#include <fmt/core.h>

#include "co/io/report_codes.h"
#include "config/report_codes.h"
#include "env/product_config.h"
#include "tool.h"

namespace qiv::tool {

namespace {

const char* AreaWords(int area) {
  switch (area) {
    case kCOReportArea:
      return "configuration";
    case kProductConfigFileArea:
      return "configuration file";
    default:
      return "unknown area";
  }
}

const char* LevelWords(int level) {
  switch (level) {
    case kCOReportLevel:
      return "error";
    case kUserConfigNoticeLevel:
      return "notice";
    default:
      return "unknown level";
  }
}

}  // namespace

// A code is looked up by area and level first, because notices have a table of their own.
std::string CodeWords(const Report& report) {
  // Must precede the area test below, which would answer "unknown code" for this area.
  if (report.area == kProductConfigFileArea && report.code == kProductConfigFileCode) {
    return "file missing or unreadable";
  }
  if (report.area != kCOReportArea) return "unknown code";
  // Each branch of this switch returns, so a notice never reaches the general table.
  if (report.level == kUserConfigNoticeLevel) {
    switch (report.code) {
      case kUserConfigReportUserFileUnread:
        return "user file missing or unreadable";
      case kUserConfigReportFolderCreated:
        return "folder created";
      default:
        return "unknown code";
    }
  }
  // Handles every level other than notice, including levels LevelWords does not know.
  switch (report.code) {
    case kProductConfigUnsetCode:
      return "environment variable not set";
    case kCOReportReadEncoding:
      return "unknown encoding for reading";
    case kCOReportWriteEncoding:
      return "unknown encoding for saving";
    case kCOReportGrammar:
      return "grammar error";
    case kCOReportWriterToken:
      return "text cannot be written";
    case kCOReportReaderNoFile:
      return "reader without a file";
    case kCOReportWriterOpen:
      return "file cannot be created for writing";
    case kCOReportWriterNoFile:
      return "writer without a file";
    case kCOReportWriteFailed:
      return "written data did not reach the file";
    case kCOReportSaveRefused:
      return "the file at the path may not be replaced";
    case kCOReportSaveUnconfirmed:
      return "saved, but the system did not confirm it reached the disk";
    case kUntrustedFileCode:
      return "file not trusted (another user could have planted or changed it); treated as missing";
    case kUserConfigReportHomeNotUsed:
      return "home directory controlled by another user; not used";
    case kUserConfigReportFolderNotUsed:
      return "folder below home controlled by another user; not used";
    case kFileTooLargeCode:
      return "file larger than its read limit; treated as missing";
    default:
      return "unknown code";
  }
}

std::string ReportWords(const Report& report) {
  std::string text =
      fmt::format("area {} ({}), level {} ({}), code {} ({})", report.area, AreaWords(report.area),
                  report.level, LevelWords(report.level), report.code, CodeWords(report));
  // has_detail decides, not the text, so an empty detail still adds the colon.
  if (report.has_detail) text += ": " + Printable(report.detail);
  return text;
}

// SetErrorSink hands back the sink it replaces, which the destructor reinstalls. Nested collectors
// must therefore end in reverse order of creation.
CollectingSink::CollectingSink() : previous_(SetErrorSink(this)) {}

CollectingSink::~CollectingSink() { SetErrorSink(previous_); }

// The detail must be null or a NUL-terminated string; it is copied, so the caller's buffer may go
// away after the call.
void CollectingSink::Report(int area, int level, int code, const void* detail) {
  // Inside the class, plain Report names this method, hence the qualified type.
  tool::Report report{area, level, code, detail != nullptr, {}};
  if (detail != nullptr) report.detail = static_cast<const char*>(detail);
  reports_.push_back(std::move(report));
}

}  // namespace qiv::tool
