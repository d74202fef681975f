// The tool's commands, each a function of its parsed arguments that prints what it finds and
// answers the tool's exit code, and the command line that parses the words into those arguments
// (command_line.cc, the one source that compiles the command line parser).
#ifndef QIV_TOOLS_COMMANDS_H_
#define QIV_TOOLS_COMMANDS_H_

#include <string>
#include <vector>

#include "commands/edit_lock.h"

namespace qiv::tool {

// classes, units and convert: the unit catalogue and the library's own conversion
// (commands/catalogue_commands.cc).
struct ConvertOptions {
  std::vector<std::string> words;  // VALUE FROM TO in any of the forms convert takes
  std::string class_text;
  int digits = 0;  // 0: the default of kShownDigits
  bool exact = false;
  bool json = false;
};
int RunClasses(bool json);
// `verbose`: also what the class and each unit are (units/unit_definitions.h), the texts of the
// Java documentation.
int RunUnits(const std::string& class_text, bool json, bool verbose);
int RunConvert(const ConvertOptions& options);

// co show, check, get, set, unset and convert: composite-object files
// (commands/co_commands.cc).
struct FileOptions {
  std::string file;
  std::string path;
  std::string value;
  std::string out;
  std::string to;
  std::string top;  // co set: the top composite to make in a file that holds no item
  bool json = false;
  bool force = false;
  bool create = false;                    // co set: make FILE when it is missing
  double wait = kDefaultLockWaitSeconds;  // --wait of set and convert
};
int RunCoShow(const FileOptions& o);
int RunCoCheck(const FileOptions& o);
// Any path the library's lookup takes is looked up, an empty segment included (an item's name
// may end in a dot).
int RunCoGet(const FileOptions& o);
int RunCoSet(const FileOptions& o);
// Removes the item at PATH (an attribute, or a composite with everything below it) and saves.
int RunCoUnset(const FileOptions& o);
int RunCoConvert(const FileOptions& o);

// config: the environment as the library sees it (commands/config_commands.cc).
int RunConfig(bool json);

// preferred and prefer: the user's preferred units (commands/preference_commands.cc).
int RunPreferred(const std::string& class_text, bool json);
// prefer --clear CLASS.
int RunClear(const std::string& class_text, bool force, double wait);
int RunPrefer(const std::string& class_text, const std::string& unit_text, bool force, double wait);

// The command line (command_line.cc): parses the words of `argv` (UTF-8), runs the command they
// name and answers its exit code.
int RunCommandLine(int argc, char** argv);

}  // namespace qiv::tool

#endif  // QIV_TOOLS_COMMANDS_H_
