// qivunits: the command-line tool for the people around the library: conversions, the
// resolved configuration, preferred units and composite-object files.
#include <fmt/core.h>

#include <CLI/CLI.hpp>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "commands.h"
#include "tool.h"

namespace {

int Run(int argc, char** argv) {
  CLI::App app{"Unit conversions, configuration diagnostics and composite-object files.",
               "qivunits"};
  app.set_version_flag("--version", std::string("qivunits ") + QIV_TOOL_VERSION);
  app.require_subcommand(1);
  app.footer(
      "Exit status: 0 on success, 1 on a usage error, 2 when the input is invalid or not "
      "found.\nRun 'qivunits COMMAND --help' for the options of one command.");

  int result = qiv::tool::kExitOk;
  qiv::tool::AddCatalogueCommands(app, &result);
  qiv::tool::AddCoCommands(app, &result);
  qiv::tool::AddConfigCommands(app, &result);
  qiv::tool::AddPreferenceCommands(app, &result);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    // A word where a command was expected is left over as an extra argument; name it instead
    // of saying only that a command is missing.
    const CLI::App* level = &app;
    while (!level->get_subcommands().empty()) level = level->get_subcommands().front();
    const auto all = std::function<bool(const CLI::App*)>();
    const std::vector<std::string> left = level->remaining();
    if (!level->get_subcommands(all).empty() && !left.empty()) {
      std::string command = level->get_name();
      for (const CLI::App* up = level->get_parent(); up != nullptr; up = up->get_parent()) {
        command = up->get_name() + " " + command;
      }
      if (level == &app) command = app.get_name();
      return qiv::tool::Fail(qiv::tool::kExitUsage, "unknown {} '{}' (see {} --help)",
                             left.front()[0] == '-' ? "option" : "command", left.front(), command);
    }
    return qiv::tool::Fail(qiv::tool::kExitUsage, "{} (see --help)", e.what());
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    // Only an allocation failure or a fault in a library below can get here.
    return qiv::tool::Fail(qiv::tool::kExitInvalid, "internal error: {}", e.what());
  }
}
