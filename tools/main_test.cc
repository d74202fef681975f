#include <gtest/gtest.h>

#include "testing/tool_runner.h"

namespace qiv::tool::testing {
namespace {

TEST(Main, HelpAndVersionSucceedOnEveryCommand) {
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
  };
  Sandbox sandbox;
  for (const ToolCase& c : cases) ExpectCase(sandbox, c);
}

TEST(Main, UsageErrorsExitWithOne) {
  const ToolCase cases[] = {
      {"no command", {}, 1, "", "A subcommand is required"},
      {"unknown command",
       {"frobnicate"},
       1,
       "",
       "unknown command 'frobnicate' (see qivunits --help)"},
      {"unknown top option", {"--frobnicate"}, 1, "", "unknown option '--frobnicate'"},
      {"extra argument", {"classes", "extra"}, 1, "", "extra"},
  };
  Sandbox sandbox;
  for (const ToolCase& c : cases) ExpectCase(sandbox, c);
}

}  // namespace
}  // namespace qiv::tool::testing
