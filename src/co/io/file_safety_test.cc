// The promises of a replacing save that only the order of its system calls shows: the editor's
// lock is held until the new file has its name, the folder is synced once after the rename, and
// root's save keeps the old file's group.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace
}  // namespace qiv
