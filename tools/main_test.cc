/*
 * Runs the tool as a child process and checks its command-line behaviour: help and version succeed
 * with status 0, usage errors exit with 1, and output that cannot be written exits with 2. The
 * first two tests pass tables of cases to ExpectCase, which compares exit status, output and error
 * text. The last calls RunTool itself, because it must send standard output to a device instead of
 * a file.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/tool_runner.h"

namespace qiv::tool::testing {
namespace {

TEST(Main, HelpAndVersionSucceedOnEveryCommand) {
  // A leading ~ asks only that the text occur somewhere in the output. The last row expects no
  // output at all and the unknown name in the error line.
  const ToolCase cases[] = {
      {"version", {"--version"}, 0, "~qivunits 0."},
      {"top help", {"--help"}, 0, "~Exit status: 0 on success"},
      {"classes help", {"classes", "--help"}, 0, "~Usage: qivunits classes"},
      {"units help", {"units", "--help"}, 0, "~Usage: qivunits units"},
      {"convert help", {"convert", "--help"}, 0, "~--precision"},
      {"preferred help", {"preferred", "--help"}, 0, "~Usage: qivunits preferred"},
      {"prefer help", {"prefer", "--help"}, 0, "~Usage: qivunits prefer"},
      {"config help", {"config", "--help"}, 0, "~Usage: qivunits config"},
      {"co help", {"co", "--help"}, 0, "~Usage: qivunits co"},
      {"co show help", {"co", "show", "--help"}, 0, "~--json"},
      {"co check help", {"co", "check", "--help"}, 0, "~Usage: qivunits co check"},
      {"co get help", {"co", "get", "--help"}, 0, "~Usage: qivunits co get"},
      {"co convert help", {"co", "convert", "--help"}, 0, "~--to"},
      {"help alone", {"help"}, 0, "~Exit status: 0 on success"},
      {"help of a command", {"help", "convert"}, 0, "~Usage: qivunits convert"},
      {"help of a co command", {"help", "co", "set"}, 0, "~Usage: qivunits co set"},
      {"help of an unknown command", {"help", "frobnicate"}, 1, "", "frobnicate"},
  };
  Sandbox sandbox;
  for (const ToolCase& c : cases) ExpectCase(sandbox, c);
}

TEST(Main, UsageErrorsExitWithOne) {
  // The shortened quotes are computed: the parser's sentence before the argument has 41
  // characters, so 300 - 41 = 259 x's fit and the full length is 100000 + 41 = 100041 bytes.
  const ToolCase cases[] = {
      {"no command", {}, 1, "", "A subcommand is required"},
      {"unknown command",
       {"frobnicate"},
       1,
       "",
       "unknown command 'frobnicate' (see qivunits --help)"},
      {"unknown top option", {"--frobnicate"}, 1, "", "unknown option '--frobnicate'"},
      {"extra argument", {"classes", "extra"}, 1, "", "extra"},
      {"a huge extra argument is quoted shortened",
       {"classes", std::string(100000, 'x')},
       1,
       "",
       "The following argument was not expected: " + std::string(300 - 41, 'x') +
           "... (100041 bytes) (see --help)"},
      {"a huge unknown command is quoted shortened",
       {std::string(100000, 'x')},
       1,
       "",
       "unknown command '" + std::string(60, 'x') + "... (100000 bytes)' (see qivunits --help)"},
  };
  Sandbox sandbox;
  for (const ToolCase& c : cases) ExpectCase(sandbox, c);
}

// Output that cannot be written is a failure, whatever the command: standard output is a
// device that refuses every write.
TEST(Main, OutputThatCannotBeWrittenFails) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  const std::vector<std::vector<std::string>> lines = {
      {"classes"},
      {"units", "LENGTH", "--json"},
      {"convert", "1", "in", "cm"},
      {"help", "convert"},
      {"config"},
      {"preferred"},
      {"co", "show", "../cfg/units.cfg"},
  };
  Sandbox sandbox;
  // Lines run in the work folder, so ../cfg/units.cfg names this file. It has to exist for co show
  // to have something to print.
  sandbox.Write("cfg/units.cfg", "Composite Units\n{\n  Attribute LENGTH 2\n}\n");
  for (const std::vector<std::string>& line : lines) {
    SCOPED_TRACE(line.front());
    // With an output path given, RunTool does not read the output back, so only the status and the
    // error text are checked.
    const RunResult result = RunTool(sandbox, line, DefaultEnv(), "/dev/full");
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.err.find("qivunits: cannot write the output: No space left on device"),
              std::string::npos)
        << result.err;
  }
}

}  // namespace
}  // namespace qiv::tool::testing
