// The promises of a replacing save that only the order and the arguments of its system calls
// show: the editor's lock is held until the new file has its name, the folder is synced once
// after the rename, root's save keeps the old file's group, the new file is never wider than
// the old one, a temporary name taken by chance is passed over, and a target in a folder that
// cannot be opened is still refused for what it is.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "co/io/file.h"
#include "co/item.h"
#include "platform/platform.h"
#include "testing/recording_sink.h"
#include "testing/test_files.h"

namespace qiv {
namespace {

using testing_support::ReadFile;
using testing_support::RecordingSink;
using testing_support::ScratchDir;
using testing_support::WriteFile;

// The tree "r" with the one attribute "a" = "1".
COItemOwner Tree() {
  COItemOwner tree = COCreateItem(COItemKind::Composite);
  tree->SetName("r");
  COItemOwner attribute = COCreateItem(COItemKind::Attribute);
  attribute->SetName("a");
  static_cast<COAttribute&>(*attribute).SetValue("1");
  tree->AddChild(attribute.release());
  return tree;
}

// Records the steps of a save that decide what an editor or a crash can see: at each rename
// over the target, whether another editor could have taken the target's lock then; and the
// folder syncs, before and after the rename. One save at a time.
class RecordingSavePlatform : public platform::PlatformWrapper {
 public:
  explicit RecordingSavePlatform(std::string target) : target_path_(std::move(target)) {}

  bool RenameIn(platform::DirectoryToken directory, const char* from, const char* to,
                bool replace) const override {
    platform::LockToken token = -1;
    const platform::LockAttempt attempt = target().TryLock(target_path_.c_str(), token);
    if (attempt == platform::LockAttempt::Taken) target().Unlock(token);
    lock_at_rename.push_back(attempt);
    const bool renamed = PlatformWrapper::RenameIn(directory, from, to, replace);
    if (renamed) ++renames;
    return renamed;
  }

  bool SyncDirectoryIn(platform::DirectoryToken directory) const override {
    ++(renames > 0 ? syncs_after_rename : syncs_before_rename);
    return PlatformWrapper::SyncDirectoryIn(directory);
  }

  mutable std::vector<platform::LockAttempt> lock_at_rename;
  mutable int renames = 0;
  mutable int syncs_before_rename = 0;
  mutable int syncs_after_rename = 0;

 private:
  std::string target_path_;
};

// Whether the save took the lock itself or was handed it, no other editor can take the
// target's lock while the new file is renamed over it; and the rename is followed by exactly
// one folder sync (none before), so a save told complete survives a crash.
TEST(ReplacingSave, HoldsTheLockThroughTheRenameAndSyncsTheFolderOnceAfterIt) {
  ScratchDir dir("qiv_save");
  const std::string path = dir.File("user.cfg");
  const COItemOwner tree = Tree();
  struct Case {
    const char* name;
    bool caller_holds_lock;
  };
  const Case cases[] = {{"the save takes the lock", false}, {"the caller holds it", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(path, "Composite r\n{\n}\n");
    const RecordingSavePlatform recording(path);
    COSaveOptions options;
    options.lock_held = c.caller_holds_lock;
    COSaveOutcome outcome;
    options.outcome = &outcome;
    RecordingSink sink;
    {
      std::unique_ptr<FileLock> held;
      if (c.caller_holds_lock) held = std::make_unique<FileLock>(path.c_str());
      EXPECT_TRUE(COWriteFile(tree.get(), path.c_str(), COEncoding::Ascii, options, recording));
    }
    EXPECT_EQ(outcome.state, COSaveState::kSaved);
    EXPECT_EQ(recording.lock_at_rename,
              std::vector<platform::LockAttempt>{platform::LockAttempt::Busy});
    EXPECT_EQ(recording.renames, 1);
    EXPECT_EQ(recording.syncs_before_rename, 0);
    EXPECT_EQ(recording.syncs_after_rename, 1);
    EXPECT_EQ(ReadFile(path), "Composite r\n{\n  Attribute a 1\n}\n");
    EXPECT_TRUE(sink.reports.empty());
  }
}

// Root saving a file keeps its owner and its group, also when the owner is root itself and only
// the group differs from what root's new files get.
TEST(ReplacingSave, RootKeepsTheGroupOfItsOwnFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file a group it is not in";
  ScratchDir dir("qiv_save");
  const COItemOwner tree = Tree();
  const gid_t other_group = ::getegid() == 65534 ? 65533 : 65534;
  struct Case {
    const char* leaf;
    uid_t owner;
    gid_t group;
  };
  const Case cases[] = {
      {"roots-of-another-group.cfg", 0, other_group},
      {"roots-of-its-own-group.cfg", 0, ::getegid()},
      {"a-users.cfg", 65534, other_group},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leaf);
    const std::string path = dir.File(c.leaf);
    WriteFile(path, "old\n");
    ASSERT_EQ(::chown(path.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    EXPECT_TRUE(COWriteFile(tree.get(), path.c_str(), COEncoding::Ascii));
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_EQ(st.st_gid, c.group);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
}

// Lets the first `taken` namings of a save's temporary fail as a name already taken (or as
// `reason`), through the named or the unnamed way (`unnamed`); counts the attempts, and records
// the permission bits the new file has when the save gives it the old file's (so before then).
class NamingPlatform : public platform::PlatformWrapper {
 public:
  NamingPlatform(bool unnamed, int taken, platform::FailureReason reason)
      : unnamed_(unnamed), taken_(taken), reason_(reason) {}

  std::FILE* CreateUnnamedIn(platform::DirectoryToken directory, bool text,
                             std::uint32_t permissions) const override {
    if (!unnamed_) return nullptr;
    return PlatformWrapper::CreateUnnamedIn(directory, text, permissions);
  }
  std::FILE* CreateTemporaryIn(platform::DirectoryToken directory, const char* leaf, bool text,
                               std::uint32_t permissions,
                               platform::LockToken& hold) const override {
    if (Refuse()) return nullptr;
    return PlatformWrapper::CreateTemporaryIn(directory, leaf, text, permissions, hold);
  }
  bool NameUnnamedIn(std::FILE* stream, platform::DirectoryToken directory, const char* leaf,
                     platform::LockToken& hold) const override {
    if (Refuse()) return false;
    return PlatformWrapper::NameUnnamedIn(stream, directory, leaf, hold);
  }
  platform::FailureReason LastFailure() const override {
    return refused_ ? reason_ : PlatformWrapper::LastFailure();
  }
  bool MatchPermissions(std::FILE* stream, const platform::FileStatus& reference) const override {
    platform::FileStatus before;
    if (StreamStatus(stream, before) == 0) permissions_before_match = before.permissions;
    return PlatformWrapper::MatchPermissions(stream, reference);
  }

  mutable int attempts = 0;
  mutable std::uint32_t permissions_before_match = 07777;

 private:
  bool Refuse() const {
    refused_ = attempts++ < taken_;
    return refused_;
  }

  bool unnamed_;
  int taken_;
  platform::FailureReason reason_;
  mutable bool refused_ = false;
};

// A temporary name another file took by chance is passed over for a fresh one, a few times;
// any other failure ends the save at once, and the target is left as it was.
TEST(ReplacingSave, TriesAFreshTemporaryNameOnlyWhenOneIsTaken) {
  ScratchDir dir("qiv_save");
  const std::string path = dir.File("user.cfg");
  const COItemOwner tree = Tree();
  using platform::FailureReason;
  struct Case {
    const char* name;
    bool unnamed;
    int taken;
    FailureReason reason;
    bool saved;
    int attempts;
  };
  const Case cases[] = {
      {"named: two names taken", false, 2, FailureReason::Exists, true, 3},
      {"unnamed: two names taken", true, 2, FailureReason::Exists, true, 3},
      {"named: no space", false, 1, FailureReason::NoSpace, false, 1},
      {"unnamed: no space", true, 1, FailureReason::NoSpace, false, 1},
      {"named: every name taken", false, 1000, FailureReason::Exists, false, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(path, "old\n");
    const NamingPlatform naming(c.unnamed, c.taken, c.reason);
    RecordingSink sink;
    EXPECT_EQ(COWriteFile(tree.get(), path.c_str(), COEncoding::Ascii, {}, naming), c.saved);
    EXPECT_EQ(naming.attempts, c.attempts);
    EXPECT_EQ(ReadFile(path), c.saved ? "Composite r\n{\n  Attribute a 1\n}\n" : "old\n");
    EXPECT_EQ(dir.Entries().size(), 1u);  // no temporary left
  }
}

// The new file of a save is never readable by more users than the old one, not even before the
// save gives it the old file's permissions: it is made with them (the umask may only narrow).
TEST(ReplacingSave, TheNewFileIsNeverWiderThanTheOldOne) {
  ScratchDir dir("qiv_save");
  const std::string path = dir.File("private.cfg");
  const COItemOwner tree = Tree();
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    WriteFile(path, "old\n");
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    const NamingPlatform naming(unnamed, 0, platform::FailureReason::Unknown);
    EXPECT_TRUE(COWriteFile(tree.get(), path.c_str(), COEncoding::Ascii, {}, naming));
    EXPECT_EQ(naming.permissions_before_match & 0077, 0u)
        << std::oct << naming.permissions_before_match;
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
}

// A target whose folder the saver may not open (search and write rights without the right to
// read it) is still refused for what it is, not reported as a folder that cannot be opened.
TEST(ReplacingSave, ATargetInAFolderThatCannotBeOpenedIsRefusedForWhatItIs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to save as another user";
  ScratchDir dir("qiv_save");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string folder = dir.File("unlisted");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const std::string link = folder + "/link.cfg";
  const std::string roots = folder + "/roots.cfg";
  ASSERT_EQ(::symlink("elsewhere.cfg", link.c_str()), 0);
  WriteFile(roots, "root's\n");
  ASSERT_EQ(::chmod(folder.c_str(), 0333), 0);
  const COItemOwner tree = Tree();
  struct Case {
    const std::string* path;
    const char* detail;
  };
  const Case cases[] = {
      {&link, "link.cfg: is a symbolic link; save to the file it names instead"},
      {&roots, "roots.cfg: the file may not be written (read-only or not yours)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.path);
    const int failed = testing_support::RunAsAnotherUser([&] {
      RecordingSink sink;
      int bits = COWriteFile(tree.get(), c.path->c_str(), COEncoding::Ascii) ? 1 : 0;
      const std::vector<testing_support::Report> expected = {{4000, 1, 13, c.detail}};
      if (sink.reports != expected) bits |= 2;
      return bits;
    });
    EXPECT_EQ(failed, 0);
  }
  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  EXPECT_EQ(ReadFile(roots), "root's\n");
}

}  // namespace
}  // namespace qiv
