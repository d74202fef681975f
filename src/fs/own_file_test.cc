/*
 * Drives the ownership checks through platform wrappers whose answers about owners, permission
 * bits, links and sizes are set from a table row, so a case such as another user's file needs no
 * second account. Both tests write one real scratch file; each row then builds a fresh fake around
 * it, opens the file through a trusted-files platform and compares the outcome with the row. The
 * first test covers the user's-own rule and CheckOwnFileAt, the second sets the shared and own
 * rules side by side, with links and size bounds added. The streams are real, so the test closes
 * each one it gets.
 */
#include "fs/own_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fs/disk_file.h"
#include "testing/test_files.h"

namespace qiv {
namespace {

using platform::FileOwner;

// Answers the owner and the permission bits of every open file as told.
class TellingPlatform final : public platform::PlatformWrapper {
 public:
  // A false return is the answer of a system that cannot name the owner. `out` is then left
  // untouched, so the code under test has to go by the return value and not by the record.
  bool StreamOwner(std::FILE* /*stream*/, FileOwner& out) const override {
    if (!known) return false;
    out = owner;
    return true;
  }
  // The wrapped call goes first because it fills the record and could overwrite bits set before
  // it. The other fields keep what the real file gave.
  int StreamStatus(std::FILE* stream, platform::FileStatus& out) const override {
    const int rc = target().StreamStatus(stream, out);
    out.permissions = permissions;
    return rc;
  }
  // The defaults describe the same file as the first row of the table below, which is accepted.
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
  // The write bits decide between the faults: 0664 has 020 set for the group, while 0646 and 0666
  // have 002 set for others. 0666 has both, and its row expects kOthersWritable, so that fault is
  // reported ahead of the group's. The last row names ThisUser yet expects kUnknown, because the
  // fake returns false and its owner does not count.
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
    // The plain check and the opening platform below get the same fake, so the two have to agree
    // on each row.
    EXPECT_EQ(CheckOwnFileAt(path.c_str(), telling), c.fault);
    const OwnFilesOnlyPlatform own_files_only(telling);
    std::FILE* stream = own_files_only.Open(path.c_str(), "r");
    EXPECT_EQ(stream != nullptr, c.fault == OwnFileFault::kNone);
    if (stream != nullptr) std::fclose(stream);
    // The text is empty for kNone and for no other fault in the table, so an empty text can be
    // read as "no fault".
    EXPECT_EQ(std::string(OwnFileFaultText(c.fault)).empty(), c.fault == OwnFileFault::kNone);
  }
}

// Answers the no-follow open, the owners and the size of every file as told: the leaf is a
// link (with its owner) or not, and the file behind it has the owner, bits and size given.
class LinkTellingPlatform final : public platform::PlatformWrapper {
 public:
  // For a link the stream is null and `link` tells its owner, which leaves the caller to judge
  // that owner and open again through Open. A plain leaf goes straight to the wrapped platform and
  // not through this class's Open, so `follows` stays 0 for it.
  std::FILE* OpenNoFollow(const char* path, const char* mode,
                          platform::LeafLink& link) const override {
    link = platform::LeafLink{};
    if (leaf_is_link) {
      link.is_link = true;
      link.owner_known = link_owner_known;
      link.owner = link_owner;
      return nullptr;
    }
    return target().Open(path, mode);
  }
  std::FILE* Open(const char* path, const char* mode) const override {
    ++follows;
    return target().Open(path, mode);
  }
  bool StreamOwner(std::FILE* /*stream*/, FileOwner& out) const override {
    out = owner;
    return true;
  }
  // Keeps the folder it was asked about, so the test can check which one the code under test
  // compares with. The answer comes from the flag, whatever the path.
  bool SameOwner(std::FILE* /*stream*/, const char* reference, bool& same) const override {
    folder_asked = reference;
    same = folder_owner_is_file_owner;
    return true;
  }
  int StreamStatus(std::FILE* stream, platform::FileStatus& out) const override {
    const int rc = target().StreamStatus(stream, out);
    out.permissions = permissions;
    // The told size lets a row sit exactly at a bound or one byte past it without a file that
    // large on disk; the scratch file itself has 20 bytes.
    out.size = size;
    return rc;
  }
  bool leaf_is_link = false;
  bool link_owner_known = true;
  FileOwner link_owner = FileOwner::ThisUser;
  FileOwner owner = FileOwner::ThisUser;
  bool folder_owner_is_file_owner = false;
  std::uint32_t permissions = 0644;
  std::uint64_t size = 100;
  // These two are mutable because the overrides that record into them are const. A fresh fake per
  // row starts them at 0 and empty.
  mutable int follows = 0;
  mutable std::string folder_asked;
};

// The trusted open of both rules: which owners and bits each takes, which links it follows,
// and the size bound, each with the refusal it names.
TEST(OwnFile, TrustedOpensTakeOnlyWhatTheirRuleTrusts) {
  constexpr std::uint64_t kBound = kMaxSharedFileBytes;
  struct Case {
    const char* name;
    FileTrust trust;
    bool leaf_is_link;
    bool link_owner_known;
    FileOwner link_owner;
    FileOwner owner;
    // Decides the outcome where `owner` is another user: the shared rule then takes the file if
    // its folder has the same owner, the own rule refuses it either way.
    bool folder_owner_is_file_owner;
    std::uint32_t permissions;
    std::uint64_t size;
    // The refusal and the fault are separate answers. In this table a fault goes with kNotTrusted
    // alone; kTooLarge and kForeignLink leave it at kNone.
    FileRefusal refusal;
    OwnFileFault fault;
  };
  const FileTrust kShared = FileTrust::kShared;
  const FileTrust kOwn = FileTrust::kUsersOwn;
  const FileOwner kUser = FileOwner::ThisUser;
  const FileOwner kRoot = FileOwner::Administrator;
  const FileOwner kOther = FileOwner::OtherUser;
  const FileRefusal kRead = FileRefusal::kNone;
  const FileRefusal kUntrusted = FileRefusal::kNotTrusted;
  // The rules part in three places. With 0664 the shared rule reads root's file, while the own
  // rule refuses even the user's with kGroupWritable. A folder owner's file is read as shared and
  // refused as own. At kBound + 1 the shared rule answers kTooLarge, while the own rule still
  // reads and refuses only past DiskFile::kMaxReadBytes.
  const Case cases[] = {
      {"shared: the user's", kShared, false, true, kUser, kUser, false, 0644, 100, kRead,
       OwnFileFault::kNone},
      {"shared: root's", kShared, false, true, kUser, kRoot, false, 0644, 100, kRead,
       OwnFileFault::kNone},
      {"shared: the folder owner's", kShared, false, true, kUser, kOther, true, 0644, 100, kRead,
       OwnFileFault::kNone},
      {"shared: another user's", kShared, false, true, kUser, kOther, false, 0644, 100, kUntrusted,
       OwnFileFault::kOtherOwner},
      {"shared: root's, every user may write", kShared, false, true, kUser, kRoot, false, 0666, 100,
       kUntrusted, OwnFileFault::kOthersWritable},
      {"shared: root's, its group may write", kShared, false, true, kUser, kRoot, false, 0664, 100,
       kRead, OwnFileFault::kNone},
      {"shared: at the size bound", kShared, false, true, kUser, kRoot, false, 0644, kBound, kRead,
       OwnFileFault::kNone},
      {"shared: one byte over the bound", kShared, false, true, kUser, kRoot, false, 0644,
       kBound + 1, FileRefusal::kTooLarge, OwnFileFault::kNone},
      {"own: its group may write", kOwn, false, true, kUser, kUser, false, 0664, 100, kUntrusted,
       OwnFileFault::kGroupWritable},
      {"own: the folder owner's is not the user's", kOwn, false, true, kUser, kOther, true, 0644,
       100, kUntrusted, OwnFileFault::kOtherOwner},
      {"own: over the shared bound, within its own", kOwn, false, true, kUser, kUser, false, 0644,
       kBound + 1, kRead, OwnFileFault::kNone},
      {"own: over its own bound", kOwn, false, true, kUser, kUser, false, 0644,
       DiskFile::kMaxReadBytes + 1, FileRefusal::kTooLarge, OwnFileFault::kNone},
      {"shared: a link of the user's is followed", kShared, true, true, kUser, kRoot, false, 0644,
       100, kRead, OwnFileFault::kNone},
      {"own: a link of root's is followed", kOwn, true, true, kRoot, kUser, false, 0644, 100, kRead,
       OwnFileFault::kNone},
      {"own: a link of another user's is refused", kOwn, true, true, kOther, kUser, false, 0644,
       100, FileRefusal::kForeignLink, OwnFileFault::kNone},
      {"shared: a link of another user's is refused", kShared, true, true, kOther, kRoot, false,
       0644, 100, FileRefusal::kForeignLink, OwnFileFault::kNone},
      {"shared: a link whose owner cannot be told is followed", kShared, true, false, kOther, kRoot,
       false, 0644, 100, kRead, OwnFileFault::kNone},
  };
  testing_support::ScratchDir scratch("qiv_trusted_open");
  const std::string path = scratch.File("units.cfg");
  testing_support::WriteFile(path, "Composite Units\n{\n}\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkTellingPlatform telling;
    telling.leaf_is_link = c.leaf_is_link;
    telling.link_owner_known = c.link_owner_known;
    telling.link_owner = c.link_owner;
    telling.owner = c.owner;
    telling.folder_owner_is_file_owner = c.folder_owner_is_file_owner;
    telling.permissions = c.permissions;
    telling.size = c.size;
    // Held through the base class so that the same calls run for both rules; the type made below
    // picks the rule. `telling` is declared earlier and so outlives the platform that wraps it.
    std::unique_ptr<TrustedFilesPlatform> trusted;
    if (c.trust == kShared) {
      trusted = std::make_unique<SharedFilesOnlyPlatform>(telling);
    } else {
      trusted = std::make_unique<OwnFilesOnlyPlatform>(telling);
    }
    std::FILE* stream = trusted->Open(path.c_str(), "rb");
    EXPECT_EQ(stream != nullptr, c.refusal == kRead);
    if (stream != nullptr) std::fclose(stream);
    EXPECT_EQ(trusted->LastRefusal(), c.refusal);
    EXPECT_EQ(trusted->LastFault(), c.fault);
    // A link is followed (a second look-up of the name) only when its owner is trusted.
    EXPECT_EQ(telling.follows, c.leaf_is_link && c.refusal != FileRefusal::kForeignLink ? 1 : 0);
    // The folder owner is the one of the folder the file is in.
    if (c.trust == kShared && c.owner == kOther) {
      // Two shared rows have another user as the file's owner, one for each folder answer, and the
      // question has to name the scratch folder in both.
      EXPECT_EQ(telling.folder_asked, scratch.path());
    }
  }
}

}  // namespace
}  // namespace qiv
