// config: the environment as the library resolves it, and every report it made meanwhile. Runs
// the library over a read-only platform, so nothing is created or changed.
#include <fmt/core.h>

#include <CLI/CLI.hpp>
#include <string>

#include "commands.h"
#include "commands/resolution.h"
#include "fs/disk_file.h"
#include "tool.h"

namespace qiv::tool {
namespace {

constexpr int kProductConfigIndex = 5;

std::string OrUnset(const std::string& text) {
  return text.empty() ? std::string("(unset)") : Printable(text);
}

// "directory, writable" and the like, for the product configuration directory.
std::string DirectoryState(const std::string& directory, const platform::Platform& platform) {
  if (directory.empty()) return "not set: the user file is kept below the home directory";
  DiskFile probe(directory.c_str(), platform);
  if (!probe.Valid()) return "too long for the file layer";
  if (!probe.Exists()) return "missing: the user file is kept below the home directory";
  if (!probe.IsDirectory())
    return "not a directory: the user file is kept below the home directory";
  if (!probe.IsWritable()) return "read-only: the user file is kept below the home directory";
  return "directory, writable";
}

void Row(const char* label, const std::string& value) { fmt::print("{:<26}{}\n", label, value); }

int RunConfig() {
  ReadOnlyPlatform platform;
  Resolution resolution(platform);
  const ProductEnvironment& environment = resolution.environment();

  Row("QIV_ROOT", OrUnset(environment.RootDirectory()));
  Row("QIVPRODUCTDIR", OrUnset(environment.ProductDirectory()));
  fmt::print("registry:\n");
  for (const auto& [index, entry] : environment.Entries()) {
    std::string value;
    if (!entry.value.empty()) {
      value = Printable(entry.value);
    } else if (!entry.default_value.empty()) {
      value = Printable(entry.default_value) + " (default)";
    } else {
      value = "(unset)";
    }
    fmt::print("  {:>2} {:<22} {}\n", index, entry.name, value);
  }
  const std::string& directory = environment.Value(kProductConfigIndex);
  Row("product configuration", directory.empty() ? std::string("(none)") : Printable(directory));
  Row("", "(" + DirectoryState(directory, platform) + ")");
  Row("product name", Printable(std::string(resolution.product().Name())));
  Row("user name", Printable(resolution.identity().Name()));
  Row("user name hash", fmt::format("{}", resolution.identity().Hash()));
  const std::string user_file = resolution.UserFilePath();
  if (user_file.empty()) {
    Row("user file", "(none: no usable directory, or the name or path is refused)");
  } else {
    Row("user file", Printable(user_file));
    DiskFile probe(user_file.c_str(), platform);
    Row("user file exists", probe.Exists() ? "yes" : "no (the library creates it at first use)");
  }

  // Reports that only follow from this command refusing to create something are left out:
  // the refusals themselves are listed instead.
  fmt::print("reports:\n");
  int shown = 0;
  for (const Report& report : resolution.reports()) {
    const bool follows_refusal =
        report.area == 4000 && report.code == 10 && !platform.refused().empty();
    if (follows_refusal) continue;
    fmt::print("  {}\n", ReportWords(report));
    ++shown;
  }
  if (shown == 0) fmt::print("  none\n");
  if (!platform.refused().empty()) {
    fmt::print("not done by this command (the library does it at first use):\n");
    for (const ReadOnlyPlatform::Refusal& refusal : platform.refused()) {
      fmt::print("  {} {}\n", refusal.action, Printable(refusal.path));
    }
  }
  return kExitOk;
}

}  // namespace

void AddConfigCommands(CLI::App& app, int* result) {
  CLI::App* config = app.add_subcommand("config", "Show the environment as the library sees it");
  config->description(
      "Show QIV_ROOT, QIVPRODUCTDIR, the ten registry variables, the product configuration\n"
      "directory, the product name, the user name and its hash, the user file and whether\n"
      "it exists, and every report the library made while resolving them. Nothing is\n"
      "created or changed: what the library would create at first use is listed instead.");
  config->callback([result] { *result = RunConfig(); });
}

}  // namespace qiv::tool
