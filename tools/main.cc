// qivunits: the command-line tool for the people around the library: conversions, the
// resolved configuration, preferred units and composite-object files.
#include <fmt/core.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "commands.h"
#include "tool.h"

namespace {

// The longest message of the command line parser shown whole.
constexpr std::size_t kLongestParserMessage = 400;

// Whether `word` is a negative or signed number as convert takes it ("-40", "-.5", "-1e3",
// "-inf"), which the command line parser would otherwise read as an option.
bool IsSignedNumber(const std::string& word) {
  if (word.size() < 2 || word[0] != '-') return false;
  const char next = word[1];
  if ((next >= '0' && next <= '9') || next == '.') return true;
  const std::string rest = word.substr(1, 3);
  return qiv::tool::EqualsIgnoreCase(rest, "inf") || qiv::tool::EqualsIgnoreCase(rest, "nan");
}

// The command line as the parser is to see it:
// - "help COMMAND..." becomes "COMMAND... --help", and "help" alone "--help";
// - after "convert", a signed number gets a leading blank, which convert ignores, so that it is
//   an argument rather than an option, and "--" is dropped, since no unit begins with '-' and
//   the options after it would otherwise be taken as arguments.
std::vector<std::string> Prepared(int argc, char** argv) {
  std::vector<std::string> words(argv, argv + argc);
  if (words.size() >= 2 && words[1] == "help") {
    words.erase(words.begin() + 1);
    words.push_back("--help");
  }
  if (words.size() >= 2 && words[1] == "convert") {
    std::vector<std::string> kept(words.begin(), words.begin() + 2);
    for (std::size_t i = 2; i < words.size(); ++i) {
      if (words[i] == "--") continue;
      kept.push_back(IsSignedNumber(words[i]) ? " " + words[i] : words[i]);
    }
    words.swap(kept);
  }
  return words;
}

// Whether everything printed reached standard output; says so on standard error when not.
bool OutputWritten() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  const int error = errno;
  qiv::tool::Fail(qiv::tool::kExitInvalid, "cannot write the output: {}",
                  error != 0 ? std::strerror(error) : "write error");
  return false;
}

int Parse(int argc, char** argv) {
  CLI::App app{"Unit conversions, configuration diagnostics and composite-object files.",
               "qivunits"};
  app.set_version_flag("--version", std::string("qivunits ") + QIV_TOOL_VERSION);
  app.require_subcommand(1);
  app.footer(
      "Exit status: 0 on success, 1 on a usage error, 2 when the input is invalid or not "
      "found, a configuration mistake was found, or the output could not be written.\nRun "
      "'qivunits help COMMAND' or 'qivunits COMMAND --help' for the options of one command.");

  int result = qiv::tool::kExitOk;
  qiv::tool::AddCatalogueCommands(app, &result);
  qiv::tool::AddCoCommands(app, &result);
  qiv::tool::AddConfigCommands(app, &result);
  qiv::tool::AddPreferenceCommands(app, &result);
  app.add_subcommand("help", "Show the help of a command: qivunits help COMMAND");

  const std::vector<std::string> words = Prepared(argc, argv);
  if (argc >= 3 && std::string(argv[1]) == "help") {
    const auto named = [&](const CLI::App* sub) { return sub->get_name() == argv[2]; };
    if (app.get_subcommands(named).empty()) {
      return qiv::tool::Fail(qiv::tool::kExitUsage, "unknown command '{}' (see qivunits --help)",
                             qiv::tool::Shown(argv[2]));
    }
  }
  std::vector<char*> pointers;
  for (const std::string& word : words) pointers.push_back(const_cast<char*>(word.c_str()));
  try {
    app.parse(static_cast<int>(pointers.size()), pointers.data());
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
                             left.front()[0] == '-' ? "option" : "command",
                             qiv::tool::Shown(left.front()), command);
    }
    // The parser's messages may quote an argument whole; a huge one is shortened.
    return qiv::tool::Fail(qiv::tool::kExitUsage, "{} (see --help)",
                           qiv::tool::Shown(e.what(), kLongestParserMessage));
  }
  return result;
}

// Runs the command line; output that could not be written is a failure whatever the command
// gave, as with the standard command-line tools.
int Run(int argc, char** argv) {
  const int code = Parse(argc, argv);
  if (!OutputWritten()) return code != qiv::tool::kExitOk ? code : qiv::tool::kExitInvalid;
  return code;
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
