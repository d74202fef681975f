#include "fs/own_file.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_files.h"

namespace qiv {
namespace {

using platform::FileOwner;

// Answers the owner and the permission bits of every open file as told.
class TellingPlatform final : public platform::PlatformWrapper {
 public:
  bool StreamOwner(std::FILE* /*stream*/, FileOwner& out) const override {
    if (!known) return false;
    out = owner;
    return true;
  }
  int StreamStatus(std::FILE* stream, platform::FileStatus& out) const override {
    const int rc = target().StreamStatus(stream, out);
    out.permissions = permissions;
    return rc;
  }
  bool known = true;
  FileOwner owner = FileOwner::ThisUser;
  std::uint32_t permissions = 0644;
};

// The judgement of every owner and write bit, and the open that refuses what it judges foreign.
TEST(OwnFile, OnlyFilesNoOneElseMayWriteAreTheUsersOwn) {
  struct Case {
    const char* name;
    bool known;
    FileOwner owner;
    std::uint32_t permissions;
    OwnFileFault fault;
  };
  const Case cases[] = {
      {"own, 0644", true, FileOwner::ThisUser, 0644, OwnFileFault::kNone},
      {"own, 0600", true, FileOwner::ThisUser, 0600, OwnFileFault::kNone},
      {"administrator's, 0644", true, FileOwner::Administrator, 0644, OwnFileFault::kNone},
      {"no owner kept, no bits kept", true, FileOwner::NotKept, 0, OwnFileFault::kNone},
      {"own, group may write", true, FileOwner::ThisUser, 0664, OwnFileFault::kGroupWritable},
      {"own, every user may write", true, FileOwner::ThisUser, 0666, OwnFileFault::kOthersWritable},
      {"administrator's, every user may write", true, FileOwner::Administrator, 0646,
       OwnFileFault::kOthersWritable},
      {"another user's, 0600", true, FileOwner::OtherUser, 0600, OwnFileFault::kOtherOwner},
      {"owner cannot be told", false, FileOwner::ThisUser, 0644, OwnFileFault::kUnknown},
  };
  testing_support::ScratchDir scratch("qiv_own_file");
  const std::string path = scratch.File("user.cfg");
  testing_support::WriteFile(path, "Composite UserConfig\n{\n}\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TellingPlatform telling;
    telling.known = c.known;
    telling.owner = c.owner;
    telling.permissions = c.permissions;
    EXPECT_EQ(CheckOwnFileAt(path.c_str(), telling), c.fault);
    const OwnFilesOnlyPlatform own_files_only(telling);
    std::FILE* stream = own_files_only.Open(path.c_str(), "r");
    EXPECT_EQ(stream != nullptr, c.fault == OwnFileFault::kNone);
    if (stream != nullptr) std::fclose(stream);
    EXPECT_EQ(std::string(OwnFileFaultText(c.fault)).empty(), c.fault == OwnFileFault::kNone);
  }
}

}  // namespace
}  // namespace qiv
