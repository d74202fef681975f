// Runs the qivunits tool as a user would, for the tool's tests: in a fresh temporary directory
// with an environment of the test's own, capturing its output and exit status.
#ifndef QIV_TOOLS_TESTING_TOOL_RUNNER_H_
#define QIV_TOOLS_TESTING_TOOL_RUNNER_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "testing/co_fixtures.h"
#include "testing/test_files.h"

namespace qiv::tool::testing {

// A temporary directory for one command line: "work" is the tool's current directory, "home"
// its HOME, and "cfg" a product configuration directory that tests may fill. Everything is
// removed when the sandbox goes.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();  // removes the sandbox, read-only folders included
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // The absolute path of `relative` inside the sandbox ("" gives the sandbox itself).
  std::string Path(const std::string& relative) const;
  // Replaces "@DIR@" by the sandbox's path.
  std::string Expand(const std::string& text) const;

  void Write(const std::string& relative, const std::string& bytes) const;
  // Lets every user enter and add files to the sandbox and its folders work, home and cfg (mode
  // 1777), for a tool run unprivileged.
  void OpenToOthers() const;
  std::string Read(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  // Every entry below `relative`, as sorted relative paths ("home/qivconfig/", "home/a.cfg").
  std::vector<std::string> List(const std::string& relative) const;

 private:
  testing_support::ScratchDir scratch_;
  std::string root_;  // scratch_.path(); empty when it could not be made
};

struct RunResult {
  int exit_code = -1;  // the status, or 128 + signal number when the tool was killed
  std::string out;
  std::string err;
};

// Runs the tool with `args` (each expanded) in sandbox.Path("work"). The environment holds only
// `env` ("NAME=value", expanded) and the sanitizer option variables of the test's own process.
// With `output` (e.g. "/dev/full"), standard output goes there instead and `out` stays empty.
// With `unprivileged`, a tool started by root runs as the user and group 65534 ("nobody"), so
// that file permissions apply to it; see Sandbox::OpenToOthers. Standard input holds `input`
// (empty: nothing).
RunResult RunTool(const Sandbox& sandbox, const std::vector<std::string>& args,
                  const std::vector<std::string>& env, const std::string& output = "",
                  bool unprivileged = false, const std::string& input = "");

// The user file the tool forms when run unprivileged in `sandbox` with `env` (as "config
// --json" names it), relative to the sandbox; empty when none.
std::string UnprivilegedUserFile(const Sandbox& sandbox, const std::vector<std::string>& env);

// Starts the tool once for every argument list of `runs`, all at once (each in
// sandbox.Path("work"), output discarded), and waits for all of them. The exit codes, in order.
std::vector<int> RunToolsAtOnce(const Sandbox& sandbox,
                                const std::vector<std::vector<std::string>>& runs,
                                const std::vector<std::string>& env);

// The environment most cases use: HOME is the sandbox's home, QIVPRODUCTCONFIG its cfg folder.
std::vector<std::string> DefaultEnv();

// Records of the binary encoding, for fixtures: a tag alone, or a tag with a text scrambled as
// the format stores it.
using testing_support::BinaryTag;
using testing_support::BinaryText;

// One command line of a table and what it must give. `out` is the whole expected standard
// output, or, when it starts with '~', texts separated by '~' that the output must contain in
// that order. `err` is a text standard
// error must contain, as its only line; with a leading '+' it may be one of several lines. An
// empty `err` means standard error must be empty. Both are expanded. `input` is what standard
// input holds (not expanded).
struct ToolCase {
  ToolCase(std::string name_, std::vector<std::string> args_, int exit_code_, std::string out_,
           std::string err_ = "", std::string input_ = "")
      : name(std::move(name_)),
        args(std::move(args_)),
        exit_code(exit_code_),
        out(std::move(out_)),
        err(std::move(err_)),
        input(std::move(input_)) {}

  std::string name;
  std::vector<std::string> args;
  int exit_code;
  std::string out;
  std::string err;
  std::string input;
};

// Runs one case in `sandbox` with `env` and checks it with gtest expectations.
void ExpectCase(const Sandbox& sandbox, const ToolCase& tool_case,
                const std::vector<std::string>& env = DefaultEnv(), bool unprivileged = false);

// A few command lines run one after the other in one fresh sandbox, with files written first.
// File paths are relative to the tool's current directory "work" ("../cfg/units.cfg" for the
// product configuration directory). Afterwards each file of `after` must hold the given bytes
// (kAbsent: must not exist), and every other file of `files` must be unchanged.
inline const std::string kAbsent = "<absent>";

struct FileCase {
  std::string name;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<ToolCase> runs;
  std::vector<std::pair<std::string, std::string>> after = {};
};

void ExpectFileCase(const FileCase& file_case, const std::vector<std::string>& env = DefaultEnv());

}  // namespace qiv::tool::testing

#endif  // QIV_TOOLS_TESTING_TOOL_RUNNER_H_
