// The rights the POSIX platform asks about are the effective user's, as a plain open or creation
// decides them, also in a process whose real and effective ids differ (a set-user-ID program).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"
#include "testing/test_files.h"

namespace qiv::platform {
namespace {

using testing_support::RunWithIds;
using testing_support::ScratchDir;

constexpr long kRoot = 0;
constexpr long kNobody = 65534;

TEST(PosixPlatformPrivilege, WriteAndCreateRightsAreTheEffectiveUsers) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run with a real and an effective user";
  ScratchDir dir("qiv_ids");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string roots_file = dir.File("roots.cfg");
  const std::string users_file = dir.File("users.cfg");
  const std::string roots_folder = dir.File("roots");
  testing_support::WriteFile(roots_file, "x");
  testing_support::WriteFile(users_file, "x");
  ASSERT_EQ(::chmod(roots_file.c_str(), 0644), 0);
  ASSERT_EQ(::chown(users_file.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(users_file.c_str(), 0644), 0);
  ASSERT_EQ(::mkdir(roots_folder.c_str(), 0755), 0);
  struct Case {
    const char* name;
    long real;
    long effective;
    bool roots_file;    // MayWrite of root's 0644 file
    bool users_file;    // MayWrite of the 0644 file of user 65534
    bool roots_folder;  // MayCreateIn of root's 0755 folder
  };
  const Case cases[] = {
      {"real root, effective user 65534", kRoot, kNobody, false, true, false},
      {"real user 65534, effective root", kNobody, kRoot, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int answers = RunWithIds(c.real, c.effective, [&] {
      return (Default().MayWrite(roots_file.c_str()) ? 1 : 0) |
             (Default().MayWrite(users_file.c_str()) ? 2 : 0) |
             (Default().MayCreateIn(roots_folder.c_str()) ? 4 : 0);
    });
    ASSERT_GE(answers, 0) << "the child could not take the ids";
    EXPECT_EQ((answers & 1) != 0, c.roots_file);
    EXPECT_EQ((answers & 2) != 0, c.users_file);
    EXPECT_EQ((answers & 4) != 0, c.roots_folder);
  }
}

}  // namespace
}  // namespace qiv::platform
