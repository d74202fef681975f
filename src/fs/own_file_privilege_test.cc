// Whose files an unprivileged user counts as their own: their own and the administrator's (root
// may have written any file anyway), never another user's. Only visible to a process that is
// not root itself, so the checks run in a child as user 65534.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fs/own_file.h"
#include "platform/platform.h"
#include "testing/test_files.h"

namespace qiv {
namespace {

using testing_support::ScratchDir;

TEST(OwnFilePrivilege, AnUnprivilegedUserTrustsRootsFilesAndTheirOwnOnly) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own files as several users";
  ScratchDir dir("qiv_owner");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  struct Case {
    const char* leaf;
    long owner;  // -1: an account that is neither root nor 65534
    mode_t mode;
    OwnFileFault fault;
  };
  const Case cases[] = {
      {"roots.cfg", 0, 0644, OwnFileFault::kNone},
      {"roots-group-writable.cfg", 0, 0664, OwnFileFault::kGroupWritable},
      {"own.cfg", 65534, 0644, OwnFileFault::kNone},
      {"another-users.cfg", -1, 0644, OwnFileFault::kOtherOwner},
  };
  const long other = testing_support::OtherAccountId();
  for (const Case& c : cases) {
    const std::string path = dir.File(c.leaf);
    testing_support::WriteFile(path, "Composite UserConfig\n{\n}\n");
    const long owner = c.owner >= 0 ? c.owner : other;
    if (owner >= 0) {
      ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(owner), static_cast<gid_t>(owner)), 0);
    }
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leaf);
    if (c.owner < 0 && other < 0) continue;  // no third account on this system
    const std::string path = dir.File(c.leaf);
    const int answer = testing_support::RunAsAnotherUser([&] {
      const OwnFilesOnlyPlatform own_files(platform::Default());
      std::FILE* stream = own_files.Open(path.c_str(), "rb");
      const bool opened = stream != nullptr;
      if (opened) std::fclose(stream);
      const OwnFileFault fault = CheckOwnFileAt(path.c_str(), platform::Default());
      return static_cast<int>(fault) * 2 + (opened ? 1 : 0);
    });
    ASSERT_GE(answer, 0);
    EXPECT_EQ(static_cast<OwnFileFault>(answer / 2), c.fault);
    EXPECT_EQ((answer & 1) != 0, c.fault == OwnFileFault::kNone);
  }
}

}  // namespace
}  // namespace qiv
