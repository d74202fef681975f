// `prefer --force` saves over the user's own file that is read-only to them: the flag reaches
// the save, which replaces the file and keeps its owner and its read-only permissions. The tool
// runs unprivileged, since root may write every file and the refusal never shows for it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/tool_runner.h"

namespace qiv::tool::testing {
namespace {

TEST(PreferForce, SavesOverTheUsersOwnReadOnlyFileOnlyWhenForced) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as another user";
  Sandbox sandbox;
  sandbox.OpenToOthers();
  const std::string user = UnprivilegedUserFile(sandbox, DefaultEnv());
  ASSERT_FALSE(user.empty());
  const std::string old_text = "Composite UserConfig\n{\n}\n";
  sandbox.Write(user, old_text);
  const std::string path = sandbox.Path(user);
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool saved;
  };
  const Case cases[] = {
      {"not forced", {"prefer", "LENGTH", "mm"}, false},
      {"forced", {"prefer", "--force", "LENGTH", "mm"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = RunTool(sandbox, c.args, DefaultEnv(), "", true);
    EXPECT_EQ(result.exit_code == 0, c.saved) << result.err;
    const std::string text = sandbox.Read(user);
    EXPECT_EQ(text.find("Attribute LENGTH 2") != std::string::npos, c.saved) << text;
    if (!c.saved) {
      EXPECT_EQ(text, old_text);
    }
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
  }
}

}  // namespace
}  // namespace qiv::tool::testing
