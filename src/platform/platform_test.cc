#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>

namespace qiv::platform {
namespace {

TEST(PosixPlatform, ReadsEnvironmentAndCurrentDirectory) {
  ::setenv("QIV_PLATFORM_TEST_VAR", "", 1);
  auto empty = Default().GetEnv("QIV_PLATFORM_TEST_VAR");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, "");
  ::unsetenv("QIV_PLATFORM_TEST_VAR");
  EXPECT_FALSE(Default().GetEnv("QIV_PLATFORM_TEST_VAR").has_value());

  std::string cwd;
  ASSERT_TRUE(Default().CurrentDirectory(cwd));
  FileStatus status;
  ASSERT_EQ(Default().Status(cwd.c_str(), status), 0);
  EXPECT_EQ(status.type, FileType::Directory);
}

TEST(PosixPlatform, CreateExclusiveRefusesExistingEntriesAndLinks) {
  std::string dir = ::testing::TempDir() + "qiv_platform_excl";
  std::string file = dir + "/f";
  std::string link = dir + "/dangling";
  std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
  ASSERT_EQ(::symlink((dir + "/target").c_str(), link.c_str()), 0);

  std::FILE* created = Default().CreateExclusive(file.c_str(), false);
  ASSERT_NE(created, nullptr);
  EXPECT_TRUE(Default().Close(created));
  EXPECT_EQ(Default().CreateExclusive(file.c_str(), false), nullptr);
  EXPECT_EQ(Default().CreateExclusive(link.c_str(), false), nullptr);
  FileStatus status;
  EXPECT_NE(Default().Status((dir + "/target").c_str(), status), 0);
}

}  // namespace
}  // namespace qiv::platform
