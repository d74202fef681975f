// config: the environment as the library resolves it, and every report it made meanwhile. Runs
// the library over a read-only platform, so nothing is created or changed.
#include <fmt/core.h>

#include <string>
#include <vector>

#include "commands.h"
#include "commands/config_files.h"
#include "commands/resolution.h"
#include "env/product_environment.h"
#include "fs/disk_file.h"
#include "tool.h"

namespace qiv::tool {
namespace {

// An empty text prints as "(unset)", so the row never ends in a blank that could be taken for a
// lost value. Anything else goes through Printable before it is shown.
std::string OrUnset(const std::string& text) {
  return text.empty() ? std::string("(unset)") : Printable(text);
}

// "directory, writable" and the like, for the product configuration directory: the store's
// own decision whether the directory holds the user file, and why not.
std::string DirectoryState(const std::string& directory, const platform::Platform& platform,
                           QIVProductDirectoryUse use) {
  // Asked before the switch, so a path the file layer cannot hold is reported as too long whatever
  // the store decided. An empty path skips this test and is left to the switch.
  if (!directory.empty() && !DiskFile(directory.c_str(), platform).Valid()) {
    return "too long for the file layer";
  }
  switch (use) {
    case QIVProductDirectoryUse::kUsed:
      return "directory, writable";
    case QIVProductDirectoryUse::kNotSet:
      return "not set: the user file is kept below the home directory";
    case QIVProductDirectoryUse::kMissing:
      return "missing: the user file is kept below the home directory";
    case QIVProductDirectoryUse::kNotDirectory:
      return "not a directory: the user file is kept below the home directory";
    case QIVProductDirectoryUse::kNotWritable:
      return "not writable for this user: the user file is kept below the home directory";
    // In this case and the next the directory itself can be written and only the user file's place
    // in it fails, so the text says "writable" before it names the fallback.
    case QIVProductDirectoryUse::kUnsafeUserName:
      return "directory, writable, but the user name cannot name a file there: the user file "
             "is kept below the home directory";
    case QIVProductDirectoryUse::kPathTooLong:
      return "directory, writable, but the user file's path there would be too long: the user "
             "file is kept below the home directory";
  }
  // The switch has no default label, so a compiler that checks switches over enumerations can
  // point out an enumerator added later. A value that no case names ends here as an empty text.
  return {};
}

// Pads the label to 26 columns: "QIV_ROOT" takes 8, so 18 spaces follow. An empty label gives 26
// spaces, which sets a second line under the value column.
void Row(const char* label, const std::string& value) { fmt::print("{:<26}{}\n", label, value); }

// How many of the reports the library made while it loaded; later ones come from the lookup
// the diagnosis makes, whose findings are listed as problems.
std::size_t load_reports = 0;

// The reports worth showing: those the library made while loading, less those that only
// follow from this command refusing to create something, since the refusals are listed.
std::vector<Report> ShownReports(const Resolution& resolution, const ReadOnlyPlatform& platform) {
  std::vector<Report> shown;
  const std::vector<Report>& all = resolution.reports();
  for (std::size_t i = 0; i < all.size() && i < load_reports; ++i) {
    const Report& report = all[i];
    // The test looks at the whole list of refusals, not for one that matches the report. Once the
    // platform has refused a change, each loading report of area 4000 with code 10 is left out.
    const bool follows_refusal =
        report.area == 4000 && report.code == 10 && !platform.refused().empty();
    if (!follows_refusal) shown.push_back(report);
  }
  return shown;
}

// The changes this command refused that the library makes at first use: a creation where no
// file can be made (a link the library does not follow or that leads to no file, a FIFO) is
// left out, since it fails there (see the problems).
std::vector<ReadOnlyPlatform::Refusal> ShownRefusals(const ReadOnlyPlatform& platform) {
  std::vector<ReadOnlyPlatform::Refusal> shown;
  for (const ReadOnlyPlatform::Refusal& refusal : platform.refused()) {
    // The action is compared as text, so this literal must stay equal to the one ReadOnlyPlatform
    // records. Other actions, such as "create the folder", skip the check of the path and are
    // kept.
    const bool fails =
        refusal.action == "create the file" && UserFileEntryProblem(refusal.path).has_value();
    if (!fails) shown.push_back(refusal);
  }
  return shown;
}

// Without a path or a file the state alone is the answer. Otherwise the parts are joined, for
// example "exists, readable, binary encoding; names the product Brisquel"; an empty encoding drops
// its part and leaves "exists, readable; empty: ...".
std::string FileFacts(const FileState& file) {
  if (file.path.empty()) return file.state;
  if (!file.exists) return file.state;
  std::string facts = file.readable ? "exists, readable" : "exists, not readable";
  if (!file.encoding.empty()) facts += ", " + file.encoding + " encoding";
  if (!file.state.empty()) facts += "; " + file.state;
  return facts;
}

// Gives "FILE:3:3: message" for text, "FILE:byte 55: message" for binary and "FILE: message" when
// the finding is about the whole file. The grammar note is appended with no separator, so
// GrammarNoteLine has to bring its own line break.
std::string FindingLine(const Finding& finding) {
  std::string line = Printable(finding.file);
  if (finding.position.known) line += ":" + PositionText(finding.position);
  return line + ": " + finding.message + GrammarNoteLine(finding.composite, finding.hint, "    ");
}

// Prints the sections in a fixed order with the problems last. The tests look for fragments in
// that order, and one of them requires the output to end with the problems, so a section moved or
// added after them breaks it.
void PrintText(Resolution& resolution, const ReadOnlyPlatform& platform,
               const Diagnosis& diagnosis) {
  const ProductEnvironment& environment = resolution.environment();
  Row("QIV_ROOT", OrUnset(environment.RootDirectory()));
  Row("QIVPRODUCTDIR", OrUnset(environment.ProductDirectory()));
  fmt::print("registry:\n");
  for (const auto& [index, entry] : environment.Entries()) {
    std::string value;
    // A value that was set wins over the default, and the default is marked so that the two can be
    // told apart. Only when both are empty is the variable shown as unset.
    if (!entry.value.empty()) {
      value = Printable(entry.value);
    } else if (!entry.default_value.empty()) {
      value = Printable(entry.default_value) + " (default)";
    } else {
      value = "(unset)";
    }
    fmt::print("  {:>2} {:<22} {}\n", index, entry.name, value);
  }
  const std::string& directory = environment.Value(kQivProductConfig);
  Row("product configuration", directory.empty() ? std::string("(none)") : Printable(directory));
  Row("", "(" +
              DirectoryState(directory, platform, resolution.store().Explain().product_directory) +
              ")");
  Row("product name", Printable(std::string(resolution.product().Name())));
  Row("user name", Printable(resolution.identity().Name()));
  Row("user name hash", fmt::format("{}", resolution.identity().Hash()));
  const std::string user_file = resolution.UserFilePath();
  if (user_file.empty()) {
    Row("user file", "(none: no usable directory, or the name or path is refused)");
  } else {
    Row("user file", Printable(SystemPath(user_file)));
    DiskFile probe(user_file.c_str(), platform);
    std::string exists = probe.Exists() ? "yes" : "no (the library creates it at first use)";
    // Checked after the probe and overrides its answer. At a link that leads to no file, the text
    // "the library creates it at first use" would promise something the library cannot do.
    if (const LinkFault link = LinkFaultAt(SystemPath(user_file)); link != LinkFault::kNone) {
      exists = "no: it " + LinkFaultText(link);
    }
    Row("user file exists", exists);
  }

  fmt::print("reports:\n");
  const std::vector<Report> reports = ShownReports(resolution, platform);
  for (const Report& report : reports) fmt::print("  {}\n", ReportWords(report));
  if (reports.empty()) fmt::print("  none\n");
  const std::vector<ReadOnlyPlatform::Refusal> refusals = ShownRefusals(platform);
  // This section disappears when nothing was refused, whereas reports and problems print "none".
  if (!refusals.empty()) {
    fmt::print("not done by this command (the library does it at first use):\n");
    for (const ReadOnlyPlatform::Refusal& refusal : refusals) {
      fmt::print("  {} {}\n", refusal.action, Printable(refusal.path));
    }
  }
  fmt::print("files:\n");
  for (const FileState& file : diagnosis.files) {
    fmt::print("  {:<12}{}\n", file.role,
               file.path.empty() ? std::string("(no path)") : Printable(file.path));
    fmt::print("  {:<12}{}\n", "", FileFacts(file));
    // AccessText can be empty for a file that exists; the line is then dropped, not printed blank.
    if (file.exists && !AccessText(file).empty()) {
      fmt::print("  {:<12}{}\n", "", AccessText(file));
    }
  }
  fmt::print("problems:\n");
  for (const Finding& finding : diagnosis.problems) fmt::print("  {}\n", FindingLine(finding));
  if (diagnosis.problems.empty()) fmt::print("  none\n");
}

std::string JsonOrNull(const std::string& text) {
  return text.empty() ? std::string("null") : JsonString(text);
}

// Builds each array as text first and prints the whole object in one call. In the format strings
// "{{" and "}}" stand for single braces, and a comma goes before an element only when its array
// already has text.
void PrintJson(Resolution& resolution, const ReadOnlyPlatform& platform,
               const Diagnosis& diagnosis) {
  const ProductEnvironment& environment = resolution.environment();
  std::string registry;
  for (const auto& [index, entry] : environment.Entries()) {
    // Value and default stay separate members here, each null when empty, while PrintText shows
    // just the one that applies.
    registry += fmt::format("{}{{\"index\":{},\"name\":{},\"value\":{},\"default\":{}}}",
                            registry.empty() ? "" : ",", index, JsonString(entry.name),
                            JsonOrNull(entry.value), JsonOrNull(entry.default_value));
  }
  std::string reports;
  for (const Report& report : ShownReports(resolution, platform)) {
    // The detail depends on has_detail and not on its text, so a detail that is present but empty
    // comes out as "" and an absent one as null.
    reports += fmt::format("{}{{\"area\":{},\"level\":{},\"code\":{},\"detail\":{},\"words\":{}}}",
                           reports.empty() ? "" : ",", report.area, report.level, report.code,
                           report.has_detail ? JsonString(report.detail) : "null",
                           JsonString(CodeWords(report)));
  }
  std::string refused;
  for (const ReadOnlyPlatform::Refusal& refusal : ShownRefusals(platform)) {
    refused += fmt::format("{}{{\"action\":{},\"path\":{}}}", refused.empty() ? "" : ",",
                           JsonString(refusal.action), JsonString(refusal.path));
  }
  std::string files;
  for (const FileState& file : diagnosis.files) {
    // The two flags are formatted as true and false, which are valid JSON without quotes. A
    // negative owner_id means the owner is not known and gives null.
    files += fmt::format(
        "{}{{\"role\":{},\"path\":{},\"exists\":{},\"readable\":{},\"encoding\":{},"
        "\"state\":{},\"owner\":{},\"uid\":{},\"mode\":{}}}",
        files.empty() ? "" : ",", JsonString(file.role), JsonOrNull(file.path), file.exists,
        file.readable, JsonOrNull(file.encoding), JsonString(file.state), JsonOrNull(file.owner),
        file.owner_id >= 0 ? fmt::format("{}", file.owner_id) : std::string("null"),
        JsonOrNull(file.mode));
  }
  std::string problems;
  for (const Finding& finding : diagnosis.problems) {
    // The severity is read from the start of the message, which keeps its prefix in the output. A
    // warning reworded without "warning: " in front would be listed as an error.
    const bool warning = finding.message.rfind("warning: ", 0) == 0;
    // No comma stands between some of the placeholders, because PositionMembers brings its own
    // leading comma and is empty for an unknown position; GrammarNoteMembers is joined in the same
    // way.
    problems += fmt::format("{}{{\"code\":{},\"severity\":{},\"file\":{}{},\"message\":{}{}}}",
                            problems.empty() ? "" : ",", JsonString(finding.code),
                            warning ? "\"warning\"" : "\"error\"", JsonString(finding.file),
                            PositionMembers(finding.position), JsonString(finding.message),
                            GrammarNoteMembers(finding.composite, finding.hint));
  }
  const std::string& directory = environment.Value(kQivProductConfig);
  // The arrays go in as arguments, so braces inside them are not read as format fields. The hash
  // is written as a bare number.
  fmt::print(
      "{{\"QIV_ROOT\":{},\"QIVPRODUCTDIR\":{},\"registry\":[{}],"
      "\"product_configuration\":{},\"product_configuration_state\":{},"
      "\"product_name\":{},\"user_name\":{},\"user_name_hash\":{},\"user_file\":{},"
      "\"reports\":[{}],\"not_done\":[{}],\"files\":[{}],\"problems\":[{}]}}\n",
      JsonOrNull(environment.RootDirectory()), JsonOrNull(environment.ProductDirectory()), registry,
      JsonOrNull(directory),
      JsonString(
          DirectoryState(directory, platform, resolution.store().Explain().product_directory)),
      JsonString(std::string(resolution.product().Name())),
      JsonString(resolution.identity().Name()), resolution.identity().Hash(),
      JsonOrNull(resolution.UserFilePath()), reports, refused, files, problems);
  JsonPrinted();
}

}  // namespace

// The order matters: load_reports must be taken once Resolution has loaded and before
// DiagnoseFiles, whose own lookup adds reports. The platform is declared first so that it outlives
// the Resolution that uses it.
int RunConfig(bool json) {
  ReadOnlyPlatform platform;
  Resolution resolution(platform);
  load_reports = resolution.reports().size();
  const Diagnosis diagnosis = DiagnoseFiles(resolution);
  if (json) {
    PrintJson(resolution, platform, diagnosis);
  } else {
    PrintText(resolution, platform, diagnosis);
  }
  // The findings are already printed when the exit code is chosen. Warnings count as well, so a
  // single ignored line in units.cfg ends with kExitInvalid.
  if (diagnosis.problems.empty()) return kExitOk;
  return Fail(kExitInvalid, "{} configuration mistake(s) found", diagnosis.problems.size());
}

}  // namespace qiv::tool
