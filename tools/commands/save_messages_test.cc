// What the editing commands say when a save cannot be made safely or fails on the way: each
// failure in the system's own words, "the file is unchanged" only when it is, and nothing left
// beside the file.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testing/tool_runner.h"

namespace qiv::tool::testing {
namespace {

constexpr char kUnits[] = "Composite Units\n{\n  Attribute LENGTH 2\n}\n";

// A small file system of its own at `path` (root only), unmounted when the object goes.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& path) : path_(path) {
    mounted_ = ::mkdir(path.c_str(), 0755) == 0 &&
               ::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

// Fills the rest of a small file system with the file at `path` (its last write fails, as it
// should).
void Fill(const std::string& path) {
  if (std::FILE* filler = std::fopen(path.c_str(), "wb")) {
    const std::string block(64 * 1024, 'x');
    std::fwrite(block.data(), 1, block.size(), filler);
    std::fclose(filler);
  }
}

// A full disk: the save fails while writing the new file, says so in the system's words, and
// the old file is as it was, with no temporary beside it.
TEST(SaveMessages, AFullDiskIsNamedAndTheFileIsUnchanged) {
  Sandbox sandbox;
  SmallFileSystem disk(sandbox.Path("work/full"));
  if (!disk.mounted()) GTEST_SKIP() << "needs root to mount a small file system";
  sandbox.Write("work/full/units.cfg", kUnits);
  Fill(sandbox.Path("work/full/filler"));
  ExpectCase(sandbox, {"full disk",
                       {"co", "set", "full/units.cfg", "MASS", "1"},
                       2,
                       "",
                       "cannot save full/units.cfg: written data did not reach the file (no space "
                       "left on the device); the file is unchanged"});
  EXPECT_EQ(sandbox.Read("work/full/units.cfg"), kUnits);
  EXPECT_EQ(sandbox.List("work/full"), (std::vector<std::string>{"filler", "units.cfg"}));
}

// A first prefer on a full disk fails with the reason and leaves no user file behind, empty or
// not, so the next prefer starts afresh.
TEST(SaveMessages, AFailedFirstPreferLeavesNoFile) {
  Sandbox sandbox;
  SmallFileSystem disk(sandbox.Path("full"));
  if (!disk.mounted()) GTEST_SKIP() << "needs root to mount a small file system";
  Fill(sandbox.Path("full/filler"));
  const RunResult result = RunTool(sandbox, {"prefer", "LENGTH", "mm"},
                                   {"HOME=@DIR@/home", "QIVPRODUCTCONFIG=@DIR@/full"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_NE(result.err.find("(no space left on the device); nothing was created"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(sandbox.List("full"), std::vector<std::string>{"filler"});
  EXPECT_TRUE(sandbox.List("home").empty());
}

// A file with a second name is not saved, since the other name would keep the old text
// unseen; forced, this name is saved and the user is told what the other names keep.
TEST(SaveMessages, AFileWithHardLinksIsRefusedUnlessForced) {
  Sandbox sandbox;
  sandbox.Write("work/units.cfg", kUnits);
  ASSERT_EQ(::link(sandbox.Path("work/units.cfg").c_str(), sandbox.Path("work/same.cfg").c_str()),
            0);
  ExpectCase(sandbox, {"refused",
                       {"co", "set", "units.cfg", "MASS", "1"},
                       2,
                       "",
                       "cannot save units.cfg: has 2 names (hard links)"});
  EXPECT_EQ(sandbox.Read("work/units.cfg"), kUnits);
  ExpectCase(sandbox, {"forced",
                       {"co", "set", "units.cfg", "MASS", "1", "--force"},
                       0,
                       "~note: running applications read preferences when they start",
                       "warning: units.cfg: saved under this name only; its 1 other name(s) (hard "
                       "links) keep the old text"});
  EXPECT_EQ(sandbox.Read("work/same.cfg"), kUnits);
  EXPECT_NE(sandbox.Read("work/units.cfg"), kUnits);
}

// A file the user may write in a folder they may not: a safe save needs the folder, so the
// save is refused with the reason, and nothing is written into the file itself.
TEST(SaveMessages, AFolderTheUserMayNotWriteIsNamed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  Sandbox sandbox;
  sandbox.OpenToOthers();
  ASSERT_EQ(::mkdir(sandbox.Path("work/admin").c_str(), 0755), 0);
  sandbox.Write("work/admin/units.cfg", kUnits);
  ASSERT_EQ(::chown(sandbox.Path("work/admin/units.cfg").c_str(), 65534, 65534), 0);
  ExpectCase(sandbox,
             {"folder",
              {"co", "set", "admin/units.cfg", "MASS", "1"},
              2,
              "",
              "cannot save admin/units.cfg: its folder may not be written (access denied): a "
              "safe save writes the new file beside the old one and renames it into place, which "
              "needs write access to the folder; the file is unchanged"},
             DefaultEnv(), /*unprivileged=*/true);
  EXPECT_EQ(sandbox.Read("work/admin/units.cfg"), kUnits);
}

}  // namespace
}  // namespace qiv::tool::testing
