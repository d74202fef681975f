// The qivunits command line: the words as the parser is to see them, every command's arguments,
// options and help, and the messages of a word the parser refuses. The only source of the tool
// that compiles the command line parser (a header-only library, several seconds per source).
#include <fmt/core.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "platform/platform.h"
#include "tool.h"

namespace qiv::tool {
namespace {

// Registers --wait SECONDS on `command`, read into `seconds`: how long an edit waits while
// another process holds the file's lock, 0 for not at all. A negative value, or one beyond
// kLongestLockWaitSeconds, is a usage error.
void AddWaitOption(CLI::App* command, double& seconds) {
  command
      ->add_option("--wait", seconds,
                   "Seconds to wait while another process holds the file's lock (0: do not wait)")
      ->type_name("SECONDS")
      ->default_val(kDefaultLockWaitSeconds)
      ->check(CLI::Validator(
          [](std::string& text) {
            const std::optional<double> value = ParseDouble(text);
            // Written so that NaN fails too.
            if (value && *value >= 0 && *value <= kLongestLockWaitSeconds) return std::string();
            return fmt::format("'{}' is not a number of seconds from 0 to {}", Shown(text),
                               ShortestText(kLongestLockWaitSeconds));
          },
          ""));
}

// The help of convert: its three forms as usage lines, each with its required arguments, and
// the arguments one by one (the parser takes them as one list).
class ConvertFormatter : public CLI::Formatter {
 public:
  // Paragraphs of one line each, a blank line apart: help is wrapped to the terminal's width
  // when printed.
  std::string make_description(const CLI::App*) const override {
    return "Convert VALUE from unit FROM to unit TO with the library's own conversion; without "
           "TO, into the base unit of FROM's class (named on standard error). A number where "
           "the command belongs is a conversion: 'qivunits 1 in cm'. \"1 in\" and 1in may be "
           "one argument; negative values (-40, -.5) need no --.\n\n"
           "Without VALUE, or with - for it, the values are read from standard input, one a "
           "line, and the results written one a line: a blank line gives a blank line, and a "
           "bad line is named with its number on standard error and gives an empty line (the "
           "exit status is then 2).\n\n"
           "Units are spelled as 'qivunits units CLASS' lists them, or by the aliases of the "
           "manual page (inch, feet, C, F, um...), which a note names. When both units are in "
           "several classes and these give the same result, it is printed; when they differ "
           "(degF and degC are in TEMPERATURE and DELTAT), the first class of the catalogue is "
           "used and the others' results are named on standard error. --class chooses the "
           "class; with it a unit may also be given by its position. The result has 10 "
           "significant digits, --digits N gives N, --exact the shortest text that reads back "
           "to the same double. A result too large for a double is an error (exit 2), and so "
           "are infinite and NaN values.\n";
  }
  std::string make_usage(const CLI::App*, std::string name) const override {
    return fmt::format(
        "Usage: {0} [OPTIONS] VALUE FROM TO\n"
        "   or: {0} [OPTIONS] VALUE FROM    (into the base unit)\n"
        "   or: {0} [OPTIONS] FROM TO < FILE (one value a line)\n",
        name);
  }
  std::string make_positionals(const CLI::App*) const override {
    return "\nPositionals:\n"
           "  VALUE                       The number to convert, e.g. 100, -40, 1.5e3, 1in\n"
           "  FROM                        Unit of VALUE\n"
           "  TO                          Unit of the result\n";
  }
};

void AddCatalogueCommands(CLI::App& app, int* result) {
  auto json = std::make_shared<bool>(false);
  CLI::App* classes = app.add_subcommand("classes", "List the 70 unit classes");
  classes->description(
      "List the unit classes with their index and number of units.\n"
      "Classes are numbered 0 to 69; a class may be named by its index or its name.");
  classes->add_flag("--json", *json, "Print a JSON array");
  classes->callback([json, result] { *result = RunClasses(*json); });

  auto class_text = std::make_shared<std::string>();
  auto units_json = std::make_shared<bool>(false);
  auto units_verbose = std::make_shared<bool>(false);
  CLI::App* units = app.add_subcommand("units", "List the units of one class");
  units->add_option("CLASS", *class_text, "Class name (any letter case) or index 0 to 69")
      ->required();
  units->add_flag("--json", *units_json, "Print a JSON object");
  units->add_flag("--verbose", *units_verbose,
                  "Also say what the class and each unit are: the quantity, the base unit, each "
                  "factor as the catalogue holds it and its present-day definition");
  units->callback([class_text, units_json, units_verbose, result] {
    *result = RunUnits(*class_text, *units_json, *units_verbose);
  });

  auto options = std::make_shared<ConvertOptions>();
  CLI::App* convert = app.add_subcommand(
      "convert", "Convert a value between two units, or values one a line from standard input");
  convert->formatter(std::make_shared<ConvertFormatter>());
  convert->add_option("WORDS", options->words, "VALUE FROM TO");
  convert->add_option("--class", options->class_text, "Class name or index");
  CLI::Option* digits =
      convert->add_option("--digits,--precision", options->digits, "Significant digits, 1 to 17")
          ->check(CLI::Range(1, 17));
  convert->add_flag("--exact", options->exact, "Shortest text that reads back to the same double")
      ->excludes(digits);
  convert->add_flag("--json", options->json, "Print a JSON object");
  convert->callback([options, result] { *result = RunConvert(*options); });
}

// Adds FILE, the composite-object file the command works on, as its first argument.
void AddFileArgument(CLI::App* sub, FileOptions& o) {
  sub->add_option("FILE", o.file, "A composite-object file (text or binary)")->required();
}

// show, check and get: they read and never write. `o` holds the parsed arguments.
void AddReadingCommands(CLI::App* co, const std::shared_ptr<FileOptions>& o, int* result) {
  CLI::App* show = co->add_subcommand("show", "Print a file's tree in the text layout");
  AddFileArgument(show, *o);
  show->add_flag("--json", o->json, "Print the tree as JSON instead");
  show->callback([o, result] { *result = RunCoShow(*o); });

  CLI::App* check = co->add_subcommand("check", "Print every grammar message with its position");
  check->description(
      "Read FILE as the library reads it and print every grammar message with the position\n"
      "of the token it is about (line:column in the text encoding, byte offset in the binary\n"
      "one). Exits 2 when there was a message or unreadable input.");
  AddFileArgument(check, *o);
  check->add_flag("--json", o->json, "Print the findings as a JSON object");
  check->callback([o, result] { *result = RunCoCheck(*o); });

  CLI::App* get = co->add_subcommand("get", "Print the value at a path");
  AddFileArgument(get, *o);
  get->add_option("PATH", o->path, "Dotted path below the top item")->required();
  get->add_flag("--json", o->json, "Print the item as JSON (the form of co show --json)");
  get->callback([o, result] { *result = RunCoGet(*o); });
}

// set and convert: they save with the library's safe save. `o` holds the parsed arguments.
void AddEditingCommands(CLI::App* co, const std::shared_ptr<FileOptions>& o, int* result) {
  CLI::App* set = co->add_subcommand("set", "Store a value at a path and save the file");
  set->description(
      "Store VALUE in the attribute at PATH, making missing composites and the attribute,\n"
      "and save FILE safely in its own encoding. Refuses (exit 2, nothing written) when the\n"
      "file could not be read whole, or when the text encoding cannot carry an item so that\n"
      "it reads back the same; --force saves anyway. PATH is relative to the top item: a new\n"
      "PATH whose first name is the top item's own name (Units.LENGTH in units.cfg) is\n"
      "refused with the path meant (LENGTH). A preferred unit (CLASS in units.cfg, Units.CLASS\n"
      "in a user file) must be a unit of the class: a unit name is stored as its position, and\n"
      "an unknown class or a value that is not a position of the class is refused.\n"
      "A FILE that holds no item (an empty file, as the library creates the user's file) gets\n"
      "a top composite first: UserConfig for the user's own file, Units for units.cfg, and\n"
      "for any other file the NAME of --top, without which it is refused. A missing FILE is\n"
      "refused unless --create is given, which makes it with that top composite. Running\n"
      "applications read preferences when they start: a change reaches them at a restart.");
  AddFileArgument(set, *o);
  set->add_option("PATH", o->path, "Dotted path below the top item")->required();
  set->add_option("--top", o->top, "The top composite to make in a FILE that holds no item")
      ->option_text("NAME");
  set->add_option("VALUE", o->value, "The value text")->required();
  set->add_flag("--force", o->force, "Save even what will not read back the same");
  set->add_flag("--create", o->create,
                "Make FILE when it is missing (top item Units for units.cfg, UserConfig for "
                "the user's file, else --top NAME)");
  AddWaitOption(set, o->wait);
  set->callback([o, result] { *result = RunCoSet(*o); });

  CLI::App* unset = co->add_subcommand("unset", "Remove the item at a path and save the file");
  unset->description(
      "Remove the attribute at PATH, or the composite at PATH with everything below it, and\n"
      "save FILE safely in its own encoding. Refuses (exit 2, nothing written) when the file\n"
      "could not be read whole, or when PATH names nothing; --force saves anyway what was\n"
      "read. Removing a preference (CLASS in units.cfg, Units.CLASS in a user file) lets the\n"
      "next source apply: units.cfg, then the base unit.");
  AddFileArgument(unset, *o);
  unset->add_option("PATH", o->path, "Dotted path below the top item")->required();
  unset->add_flag("--force", o->force, "Save even what will not read back the same");
  AddWaitOption(unset, o->wait);
  unset->callback([o, result] { *result = RunCoUnset(*o); });

  CLI::App* convert = co->add_subcommand("convert", "Save a file in the other encoding");
  convert->description(
      "Read IN (either encoding) and save its tree safely as OUT in the encoding given by\n"
      "--to. Refuses (exit 2, nothing written) when IN could not be read whole, or, for\n"
      "--to text, when the text encoding cannot carry an item; --force saves anyway.");
  convert->add_option("IN", o->file, "The file to read")->required();
  convert->add_option("OUT", o->out, "The file to write")->required();
  convert->add_option("--to", o->to, "Encoding of OUT")
      ->required()
      ->check(CLI::IsMember({"text", "binary"}));
  convert->add_flag("--force", o->force, "Save even what will not read back the same");
  AddWaitOption(convert, o->wait);
  convert->callback([o, result] { *result = RunCoConvert(*o); });
}

void AddConfigCommands(CLI::App& app, int* result) {
  CLI::App* config = app.add_subcommand("config", "Show the environment as the library sees it");
  auto json = std::make_shared<bool>(false);
  config->description(
      "Show QIV_ROOT, QIVPRODUCTDIR, the ten registry variables, the product configuration\n"
      "directory, the product name, the user name and its hash, the user file and whether\n"
      "it exists, and every report the library made while resolving them. Then, for\n"
      "product.cfg, units.cfg and the user file: the path, whether it exists and can be\n"
      "read, its encoding, its owner and mode, and every mistake with FILE:LINE:COLUMN and\n"
      "what the library then does, including a user file that is not the user's own, a\n"
      "units.cfg or product.cfg the library does not trust (another user's, writable by every\n"
      "user, or over 1 MiB), a link or FIFO someone else planted, a home folder that is not\n"
      "the user's own and a directory every user may change, each with its owner and what to\n"
      "run to repair it; what a group may change is a warning. Exits 0 when nothing is\n"
      "wrong, 2 when a mistake or warning was found. Nothing is created or changed: what the\n"
      "library would create at first use is listed instead.");
  config->add_flag("--json", *json, "Print a JSON object");
  config->callback([json, result] { *result = RunConfig(*json); });
}

void AddPreferenceCommands(CLI::App& app, int* result) {
  auto class_text = std::make_shared<std::string>();
  auto json = std::make_shared<bool>(false);
  CLI::App* preferred = app.add_subcommand("preferred", "Show the user's preferred units");
  preferred->description(
      "For the current environment, each class's preferred unit as the library answers it,\n"
      "and where it comes from: the user's own file, the product's units.cfg, or none (the\n"
      "base unit). A position out of range is shown as such: the library then refuses the\n"
      "conversion. Nothing is created or changed.");
  preferred->add_option("CLASS", *class_text, "Only this class (name or index)");
  preferred->add_flag("--json", *json, "Print a JSON array");
  preferred->callback([class_text, json, result] { *result = RunPreferred(*class_text, *json); });

  auto prefer_class = std::make_shared<std::string>();
  auto prefer_unit = std::make_shared<std::string>();
  auto force = std::make_shared<bool>(false);
  CLI::App* prefer = app.add_subcommand("prefer", "Store a preferred unit in the user's file");
  prefer->description(
      "Store UNIT as the preferred unit of CLASS under \"Units\" in the user's own file,\n"
      "creating the file and its folders as the library would, and save it safely. When the\n"
      "file has no \"Units\" yet, the product's units.cfg preferences are copied along, since\n"
      "the library stops reading units.cfg once the user's file has its own. --clear CLASS\n"
      "removes the user's own preference of CLASS (the Units composite stays, so the other\n"
      "classes keep their answers). Running applications read preferences when they start:\n"
      "a change reaches them at a restart.");
  prefer->add_option("CLASS", *prefer_class, "Class name (any letter case) or index")->required();
  prefer->add_option("UNIT", *prefer_unit,
                     "Unit name as the catalogue spells it, or position (required unless "
                     "--clear)");
  auto clear = std::make_shared<bool>(false);
  prefer->add_flag("--clear", *clear,
                   "Remove the user's own preference of CLASS instead (no UNIT)");
  prefer->add_flag("--force", *force, "Save even what will not read back the same");
  auto wait = std::make_shared<double>(kDefaultLockWaitSeconds);
  AddWaitOption(prefer, *wait);
  prefer->callback([prefer_class, prefer_unit, clear, force, wait, result] {
    if (*clear) {
      *result = !prefer_unit->empty() ? Fail(kExitUsage, "--clear takes CLASS alone, not UNIT '{}'",
                                             Shown(*prefer_unit))
                                      : RunClear(*prefer_class, *force, *wait);
    } else if (prefer_unit->empty()) {
      *result = Fail(kExitUsage, "UNIT is required (or --clear to remove the preference)");
    } else {
      *result = RunPrefer(*prefer_class, *prefer_unit, *force, *wait);
    }
  });
}

// The longest message of the command line parser shown whole.
constexpr std::size_t kLongestParserMessage = 400;

// Whether `word` is a negative or signed number as convert takes it ("-40", "-.5", "-1e3",
// "-inf"), which the command line parser would otherwise read as an option.
bool IsSignedNumber(const std::string& word) {
  if (word.size() < 2 || word[0] != '-') return false;
  const char next = word[1];
  if ((next >= '0' && next <= '9') || next == '.') return true;
  const std::string rest = word.substr(1, 3);
  return EqualsIgnoreCase(rest, "inf") || EqualsIgnoreCase(rest, "nan");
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
  Fail(kExitInvalid, "cannot write the output: {}",
       error != 0 ? std::strerror(error) : "write error");
  return false;
}

// Prints help text wrapped to the terminal's width (COLUMNS); exit status 0.
int PrintHelp(const std::string& text) {
  const std::optional<std::string> columns = qiv::platform::Default().GetEnv("COLUMNS");
  const std::size_t width = HelpWidth(columns ? columns->c_str() : nullptr);
  fmt::print("{}", WrapLines(text, width));
  return kExitOk;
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

// The co command group; when one of its commands runs it stores its exit code in `*result`.
void AddCoCommands(CLI::App& app, int* result) {
  CLI::App* co = app.add_subcommand("co", "Read, check and edit composite-object files");
  co->description(
      "Composite-object files of either encoding; the encoding of an input file is detected.\n"
      "PATH is a dotted path below the top item: Units.LENGTH in a user file is the attribute\n"
      "LENGTH of the composite Units inside the top composite; in units.cfg, whose top item\n"
      "is the composite Units, the same attribute is LENGTH.");
  co->require_subcommand(1);

  auto o = std::make_shared<FileOptions>();
  AddReadingCommands(co, o, result);
  AddEditingCommands(co, o, result);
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

  int result = kExitOk;
  AddCatalogueCommands(app, &result);
  AddCoCommands(app, &result);
  AddConfigCommands(app, &result);
  AddPreferenceCommands(app, &result);
  app.add_subcommand("help", "Show the help of a command: qivunits help COMMAND");

  const std::vector<std::string> words = Prepared(argc, argv);
  if (std::find(words.begin(), words.end(), "--json") != words.end()) ExpectJson();
  if (argc >= 3 && std::string(argv[1]) == "help") {
    const auto named = [&](const CLI::App* sub) { return sub->get_name() == argv[2]; };
    if (app.get_subcommands(named).empty()) {
      return Fail(kExitUsage, "unknown command '{}' (see qivunits --help)", Shown(argv[2]));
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
      return Fail(kExitUsage, "unknown {} '{}' (see {} --help)",
                  left.front()[0] == '-' ? "option" : "command", Shown(left.front()), command);
    }
    if (const std::string dashed = DashedPath(*level, words); !dashed.empty()) {
      return Fail(kExitUsage,
                  "'{}' is taken for an option; put -- before an argument that begins "
                  "with '-' (qivunits {} -- {})",
                  Shown(dashed), CommandPath(*level, app), Shown(dashed));
    }
    // The parser's messages may quote an argument whole; a huge one is shortened.
    return Fail(kExitUsage, "{} (see --help)", Shown(e.what(), kLongestParserMessage));
  }
  return result;
}

// Runs the command line; output that could not be written is a failure whatever the command
// gave, as with the standard command-line tools.
int Run(int argc, char** argv) {
  const int code = Parse(argc, argv);
  if (!OutputWritten()) return code != kExitOk ? code : kExitInvalid;
  return code;
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    // Only an allocation failure or a fault in a library below can get here.
    return Fail(kExitInvalid, "internal error: {}", e.what());
  }
}

}  // namespace qiv::tool
