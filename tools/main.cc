// qivunits: the command-line tool for the people around the library: conversions, the
// resolved configuration, preferred units and composite-object files.
#include <fmt/core.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include "commands.h"
#include "platform/platform.h"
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

// Whether `word` begins as a number does: a digit, or a point or a sign before one.
bool StartsLikeNumber(const std::string& word) {
  std::size_t at = 0;
  if (at < word.size() && (word[at] == '+' || word[at] == '-')) ++at;
  if (at < word.size() && word[at] == '.') ++at;
  return at < word.size() && word[at] >= '0' && word[at] <= '9';
}

// The command line as the parser is to see it:
// - a number where the command belongs ("qivunits 1 in cm", "qivunits '1 in' cm", "qivunits
//   -40 degC degF") is a conversion: "convert" goes before it;
// - "help COMMAND..." becomes "COMMAND... --help", and "help" alone "--help";
// - after "convert", a signed number gets a leading blank, which convert ignores, so that it is
//   an argument rather than an option, and "--" is dropped, since no unit begins with '-' and
//   the options after it would otherwise be taken as arguments.
std::vector<std::string> Prepared(int argc, char** argv) {
  std::vector<std::string> words(argv, argv + argc);
  if (words.size() >= 2 && StartsLikeNumber(words[1])) {
    words.insert(words.begin() + 1, "convert");
  }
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

// Prints help text wrapped to the terminal's width (COLUMNS); exit status 0.
int PrintHelp(const std::string& text) {
  const std::optional<std::string> columns = qiv::platform::Default().GetEnv("COLUMNS");
  const std::size_t width = qiv::tool::HelpWidth(columns ? columns->c_str() : nullptr);
  fmt::print("{}", qiv::tool::WrapLines(text, width));
  return qiv::tool::kExitOk;
}

// "co show": the command names from below the application down to `level`.
std::string CommandPath(const CLI::App& level, const CLI::App& app) {
  std::string path;
  for (const CLI::App* up = &level; up != nullptr && up != &app; up = up->get_parent()) {
    path = path.empty() ? up->get_name() : up->get_name() + " " + path;
  }
  return path;
}

// For a command that missed an argument: the first word after it that begins with '-' and is
// none of its options, which the parser took for one (a path "-notes.cfg"); empty when none.
std::string DashedPath(const CLI::App& level, const std::vector<std::string>& words) {
  if (level.get_parent() == nullptr) return std::string();
  bool missing = false;
  for (const CLI::Option* option : level.get_options()) {
    if (option->get_positional() && option->get_required() && option->count() == 0) missing = true;
  }
  if (!missing) return std::string();
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") return std::string();
    if (word.size() < 2 || word[0] != '-') continue;
    const std::string name = word.substr(0, word.find('='));
    bool known = false;
    for (const CLI::Option* option : level.get_options()) {
      if (option->check_name(name)) known = true;
    }
    if (!known && name != "--help" && name != "-h") return word;
  }
  return std::string();
}

int Parse(int argc, char** argv) {
  CLI::App app{"Unit conversions, configuration diagnostics and composite-object files.",
               "qivunits"};
  app.set_version_flag("--version,-V", std::string("qivunits ") + QIV_TOOL_VERSION);
  app.require_subcommand(1);
  app.footer(
      "Exit status: 0 on success, 1 on a usage error, 2 when the input is invalid or not "
      "found, a configuration mistake was found, or the output could not be written.\nRun "
      "'qivunits help COMMAND' or 'qivunits COMMAND --help' for the options of one command.\n"
      "A number in place of COMMAND is a conversion: 'qivunits 1 in cm'.");

  int result = qiv::tool::kExitOk;
  qiv::tool::AddCatalogueCommands(app, &result);
  qiv::tool::AddCoCommands(app, &result);
  qiv::tool::AddConfigCommands(app, &result);
  qiv::tool::AddPreferenceCommands(app, &result);
  app.add_subcommand("help", "Show the help of a command: qivunits help COMMAND");

  const std::vector<std::string> words = Prepared(argc, argv);
  if (std::find(words.begin(), words.end(), "--json") != words.end()) qiv::tool::ExpectJson();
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
  } catch (const CLI::CallForHelp&) {
    return PrintHelp(app.help());
  } catch (const CLI::CallForAllHelp&) {
    return PrintHelp(app.help("", CLI::AppFormatMode::All));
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
    if (const std::string dashed = DashedPath(*level, words); !dashed.empty()) {
      return qiv::tool::Fail(qiv::tool::kExitUsage,
                             "'{}' is taken for an option; put -- before an argument that begins "
                             "with '-' (qivunits {} -- {})",
                             qiv::tool::Shown(dashed), CommandPath(*level, app),
                             qiv::tool::Shown(dashed));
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

#ifdef _WIN32
// Windows: the tool's texts (paths, names, values) are UTF-8, as the library's are. The console
// is switched to UTF-8 output while the tool runs, so that they show as written; output to a
// pipe or a file is the same UTF-8 bytes. The previous console code page is restored at exit.
class Utf8Console {
 public:
  Utf8Console() : saved_(::GetConsoleOutputCP()) {
    if (saved_ != 0 && saved_ != CP_UTF8) ::SetConsoleOutputCP(CP_UTF8);
  }
  ~Utf8Console() {
    if (saved_ != 0 && saved_ != CP_UTF8) ::SetConsoleOutputCP(saved_);
  }
  Utf8Console(const Utf8Console&) = delete;
  Utf8Console& operator=(const Utf8Console&) = delete;

 private:
  UINT saved_;  // 0 without a console
};

// The wide command line as UTF-8 (the narrow one holds ANSI texts, which lose every character
// outside the code page).
std::string Utf8(const wchar_t* text) {
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return std::string();
  std::string out(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
  out.pop_back();  // the terminating zero
  return out;
}
#endif

int Main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    // Only an allocation failure or a fault in a library below can get here.
    return qiv::tool::Fail(qiv::tool::kExitInvalid, "internal error: {}", e.what());
  }
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** wide_argv) {
  const Utf8Console console;
  std::vector<std::string> words;
  for (int i = 0; i < argc; ++i) words.push_back(Utf8(wide_argv[i]));
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return Main(argc, argv.data());
}
#else
int main(int argc, char** argv) { return Main(argc, argv); }
#endif
