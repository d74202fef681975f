#include "config/user_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "co/io/file.h"
#include "co/io/report.h"
#include "env/product_config.h"
#include "env/product_environment.h"
#include "fs/own_file.h"
#include "testing/fake_platform.h"
#include "testing/recording_sink.h"
#include "testing/test_files.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::RecordingSink;
using testing_support::Report;
using testing_support::ScratchDir;
using testing_support::WriteFile;
using namespace std::string_literals;

constexpr const char* kUser = "abc";
constexpr int kUserHash = 622741395;
constexpr const char* kUserFile = "abc622741395.cfg";

// Counts the streams opened and the status queries made on each path, so a test can tell what
// was read and what was looked for.
class CountingPlatform : public testing_support::FakePlatform {
 public:
  std::FILE* Open(const char* path, const char* mode) const override {
    ++opens[path];
    return target().Open(path, mode);
  }
  std::FILE* OpenNoFollow(const char* path, const char* mode,
                          platform::LeafLink& link) const override {
    ++opens[path];
    ++open_calls;
    return target().OpenNoFollow(path, mode, link);
  }
  int Status(const char* path, platform::FileStatus& out) const override {
    ++statuses[path];
    ++status_queries;
    return target().Status(path, out);
  }
  int LinkStatus(const char* path, platform::FileStatus& out) const override {
    ++status_queries;
    return target().LinkStatus(path, out);
  }
  int StreamStatus(std::FILE* stream, platform::FileStatus& out) const override {
    ++status_queries;
    const int rc = target().StreamStatus(stream, out);
    if (told_size) out.size = *told_size;
    return rc;
  }
  // The system's answer for the folder `refused_folder` is "no", as for a user without the
  // right to write it (the tests may run as root, who may write every folder).
  bool MayCreateIn(const char* directory) const override {
    if (!refused_folder.empty() && fs::path(directory).generic_string() == refused_folder) {
      return false;
    }
    return target().MayCreateIn(directory);
  }
  // Creating a file in `failing_folder` fails, whatever the access check said before. With
  // `made_by_another` set, the first creation of the user's file finds it made already, as when
  // another process made it after this one found it missing: the content is written beside
  // and linked into place first, as the tool places a complete file.
  std::FILE* CreateExclusive(const char* path, bool text) const override {
    if (!failing_folder.empty() &&
        fs::path(path).parent_path().generic_string() == failing_folder) {
      return nullptr;
    }
    if (made_by_another && fs::path(path).filename() == kUserFile) {
      const fs::path beside = fs::path(path).string() + ".other";
      WriteFile(beside, *made_by_another);
      fs::create_hard_link(beside, path);
      fs::remove(beside);
      made_by_another.reset();
    }
    return target().CreateExclusive(path, text);
  }
  std::string refused_folder;                          // generic form (forward slashes)
  std::string failing_folder;                          // generic form (forward slashes)
  mutable std::optional<std::string> made_by_another;  // the other process's file content
  int OpensOf(const std::string& path) const { return CountOf(opens, path); }
  int StatusesOf(const std::string& path) const { return CountOf(statuses, path); }
  mutable std::map<std::string, int> opens;
  mutable std::map<std::string, int> statuses;
  mutable int status_queries = 0;          // Status, LinkStatus and StreamStatus calls on any path
  std::optional<std::uint64_t> told_size;  // the size every open file's status tells, if set

 private:
  static int CountOf(const std::map<std::string, int>& counts, const std::string& path) {
    auto found = counts.find(path);
    return found == counts.end() ? 0 : found->second;
  }
};

// Every entry below `dir`, as paths relative to it, sorted.
std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  if (!fs::exists(dir)) return names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    names.push_back(fs::relative(entry.path(), dir).generic_string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A fresh temporary directory with "cfg" (the product configuration directory) and "home".
class UserConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.emplace("qiv_config");
    ASSERT_TRUE(scratch_->ok());
    root_ = scratch_->path();
    fs::create_directory(cfg());
    fs::create_directory(home());
    sink_.reports.clear();
  }

  void TearDown() override {
    store_.reset();
    product_.reset();
    environment_.reset();
    scratch_.reset();
  }

  fs::path cfg() const { return root_ / "cfg"; }
  fs::path home() const { return root_ / "home"; }
  fs::path home_file() const { return home() / "qivconfig" / "Undefined" / kUserFile; }

  // Builds the collaborators from the platform's variables and a store over them; not loaded.
  QIVUserConfig& Store() {
    environment_ = std::make_unique<ProductEnvironment>(platform_);
    product_ = std::make_unique<ProductConfig>(*environment_, platform_);
    store_ = std::make_unique<QIVUserConfig>(*environment_, *product_, kUser, kUserHash, platform_);
    return *store_;
  }

  QIVUserConfig& Loaded() {
    QIVUserConfig& store = Store();
    store.Load();
    return store;
  }

  // Starts a row of a table afresh, as a test of its own would start: a new sandbox (the old
  // one removed, with the store and its collaborators), a platform with no variables, no
  // refused or failing folder and nothing counted, and no reports.
  void FreshRow() {
    TearDown();
    SetUp();
    platform_.variables.clear();
    platform_.refused_folder.clear();
    platform_.failing_folder.clear();
    platform_.made_by_another.reset();
    platform_.opens.clear();
    platform_.statuses.clear();
    platform_.status_queries = 0;
    platform_.told_size.reset();
  }

  // The reports the store itself makes while loading (level 3).
  std::vector<Report> StoreReports() const {
    std::vector<Report> own;
    for (const Report& r : sink_.reports) {
      if (r.level == 3) own.push_back(r);
    }
    return own;
  }

  // Removed with everything below it, read-only or not.
  std::optional<ScratchDir> scratch_;
  fs::path root_;
  CountingPlatform platform_;
  RecordingSink sink_;
  std::unique_ptr<ProductEnvironment> environment_;
  std::unique_ptr<ProductConfig> product_;
  std::unique_ptr<QIVUserConfig> store_;
};

// Writes a binary product configuration file naming the product `name`.
[[maybe_unused]] void WriteProductFile(const fs::path& dir, const char* name) {
  const COItemOwner top = COCreateItem(COItemKind::Composite);
  top->SetName("Product");
  ASSERT_TRUE(top->AddPath("name"));
  ASSERT_TRUE(top->SetString(name, "name"));
  ASSERT_TRUE(COWriteFile(top.get(), (dir / "product.cfg").string().c_str(), COEncoding::Binary));
}

TEST(QIVUserFileNameTest, NameHashAndSuffix) {
  struct Case {
    const char* name;
    int hash;
    const char* expected;
  };
  const Case cases[] = {{"abc", 622741395, "abc622741395.cfg"},
                        {"user", -2118842949, "user-2118842949.cfg"},
                        {"x", 0, "x0.cfg"},
                        {"y", -2147483647 - 1, "y-2147483648.cfg"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QIVUserFileName(c.name, c.hash), c.expected);
  }
}

TEST_F(UserConfigTest, ChoosesTheUserFileAndCreatesItWhenMissing) {
  enum class Dir { Writable, ReadOnly, FailingCreate, RegularFile, Missing, Unset };
  struct Case {
    const char* name;
    Dir dir;
    std::optional<std::string> home;          // relative to the root; nullopt: unset
    std::optional<std::string> user_profile;  // likewise
    std::string expected_path;                // "" when no file is formed; <root> is replaced
    std::vector<std::string> expected_files;  // everything below the root afterwards
    bool reports_created_folder;
  };
  const std::string home_tree_file = "home/qivconfig/Undefined/abc622741395.cfg";
  const std::vector<std::string> home_tree = {"cfg", "home", "home/qivconfig",
                                              "home/qivconfig/Undefined", home_tree_file};
  const std::string home_path = "<root>/home\\qivconfig\\Undefined\\abc622741395.cfg";
  const Case cases[] = {
      {"writable product directory",
       Dir::Writable,
       "home",
       std::nullopt,
       "<root>/cfg\\abc622741395.cfg",
       {"cfg", "cfg/abc622741395.cfg", "home"},
       false},
      {"product directory this user may not write", Dir::ReadOnly, "home", std::nullopt, home_path,
       home_tree, true},
      // The directory was found usable before anything was made: the store stays with its path
      // (as for a full disk), with nothing made below home.
      {"user file cannot be created in the usable product directory",
       Dir::FailingCreate,
       "home",
       std::nullopt,
       "<root>/cfg\\abc622741395.cfg",
       {"cfg", "home"},
       false},
      {"product directory is a file",
       Dir::RegularFile,
       "home",
       std::nullopt,
       home_path,
       {"cfg", "home", "home/qivconfig", "home/qivconfig/Undefined", home_tree_file},
       true},
      {"product directory missing",
       Dir::Missing,
       "home",
       std::nullopt,
       home_path,
       {"home", "home/qivconfig", "home/qivconfig/Undefined", home_tree_file},
       true},
      {"product directory unset", Dir::Unset, "home", std::nullopt, home_path, home_tree, true},
      {"USERPROFILE when HOME is unset", Dir::Unset, std::nullopt, "home", home_path, home_tree,
       true},
      {"USERPROFILE when HOME is empty", Dir::Unset, "", "home", home_path, home_tree, true},
      {"neither HOME nor USERPROFILE",
       Dir::Unset,
       std::nullopt,
       std::nullopt,
       "",
       {"cfg", "home"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRow();
    switch (c.dir) {
      case Dir::ReadOnly:
        fs::permissions(cfg(),
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        platform_.refused_folder = cfg().generic_string();
        break;
      case Dir::FailingCreate:
        platform_.failing_folder = cfg().generic_string();
        break;
      case Dir::RegularFile:
        fs::remove(cfg());
        WriteFile(cfg(), "");
        break;
      case Dir::Missing:
        fs::remove(cfg());
        break;
      default:
        break;
    }
    if (c.dir != Dir::Unset) platform_.variables["QIVPRODUCTCONFIG"] = cfg().string();
    if (c.home) platform_.variables["HOME"] = c.home->empty() ? "" : (root_ / *c.home).string();
    if (c.user_profile) platform_.variables["USERPROFILE"] = (root_ / *c.user_profile).string();

    QIVUserConfig& store = Loaded();

    std::string expected = c.expected_path;
    if (!expected.empty()) expected.replace(0, 7, (root_ / "").string());  // "<root>/"
    EXPECT_EQ(store.ConfigPath(), expected);
    EXPECT_EQ(Listing(root_), c.expected_files);
    for (const std::string& file : c.expected_files) {
      if (fs::is_regular_file(root_ / file) && file != "cfg") {
        EXPECT_EQ(ReadFile(root_ / file), "") << file;
      }
    }
    ASSERT_TRUE(store.Tree()->IsComposite());
    EXPECT_EQ(store.Tree()->Name(), "UserConfig");
    EXPECT_EQ(store.Tree()->Count(), 0);
    std::vector<Report> expected_reports;
    if (c.reports_created_folder) {
      expected_reports.push_back(
          {4000, 3, 3, (root_ / "home").string() + "\\qivconfig\\Undefined"});
      expected_reports.push_back({4000, 3, 1, "<none>"});
    }
    EXPECT_EQ(StoreReports(), expected_reports);
  }
}

TEST_F(UserConfigTest, ExistingFoldersAreNotReportedAsCreated) {
  fs::create_directories(home() / "qivconfig" / "Undefined");
  platform_.variables["HOME"] = home().string();
  QIVUserConfig& store = Loaded();
  EXPECT_TRUE(fs::is_regular_file(home_file()));
  EXPECT_EQ(StoreReports(), (std::vector<Report>{{4000, 3, 1, "<none>"}}));
  EXPECT_TRUE(store.Tree()->IsComposite());
}

// Another process of the user (a second program starting at the same time, or the tool) makes
// the user's file between this store's failed read and its exclusive creation. The store reads
// that file and keeps its path: nothing is made below home when the product directory was
// usable, and the other process's file is never written.
TEST_F(UserConfigTest, FirstUseLostToAnotherProcessReadsItsFile) {
  struct Case {
    const char* name;
    bool home_branch;
    std::string made;  // what the other process placed
    const char* top;   // the tree's top item name afterwards
    int length;        // the preferred unit of LENGTH afterwards
  };
  const std::string complete =
      "Composite Mine\n{\n  Composite Units\n  {\n    Attribute LENGTH 4\n"
      "  }\n}\n";
  const Case cases[] = {
      {"product directory, an empty file (another library)", false, "", "UserConfig", 0},
      {"product directory, a complete file (the tool)", false, complete, "Mine", 4},
      {"below home, an empty file (another library)", true, "", "UserConfig", 0},
      {"below home, a complete file (the tool)", true, complete, "Mine", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRow();
    platform_.variables["HOME"] = home().string();
    if (!c.home_branch) platform_.variables["QIVPRODUCTCONFIG"] = cfg().string();
    platform_.made_by_another = c.made;

    QIVUserConfig& store = Loaded();

    EXPECT_FALSE(platform_.made_by_another.has_value());  // the race happened
    const fs::path file = c.home_branch ? home_file() : cfg() / kUserFile;
    EXPECT_EQ(store.ConfigPath(), c.home_branch
                                      ? home().string() + "\\qivconfig\\Undefined\\" + kUserFile
                                      : cfg().string() + "\\" + kUserFile);
    EXPECT_EQ(ReadFile(file), c.made);
    EXPECT_EQ(store.Tree()->Name(), c.top);
    EXPECT_EQ(store.GetPreferredUnit("LENGTH"), c.length);
    if (!c.home_branch) {
      EXPECT_EQ(Listing(home()), std::vector<std::string>{});
      EXPECT_EQ(StoreReports(), std::vector<Report>{});
    }
  }
}

#ifndef _WIN32  // processes are forked
// Processes of one user that start together on a fresh product directory, each with its own
// store, all use the one file there, round after round: none loses the race for the file's
// creation to the home directory, and nothing is made below home.
TEST_F(UserConfigTest, ProcessesStartingTogetherUseOneFile) {
  constexpr int kRounds = 10;
  constexpr int kProcesses = 8;
  platform_.variables["HOME"] = home().string();
  int lost = 0;
  for (int round = 0; round < kRounds; ++round) {
    const fs::path cfg_round = root_ / ("cfg" + std::to_string(round));
    fs::create_directory(cfg_round);
    platform_.variables["QIVPRODUCTCONFIG"] = cfg_round.string();
    const std::string expected = cfg_round.string() + "\\" + kUserFile;
    int release[2];
    ASSERT_EQ(::pipe(release), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        // Waits for the end of the pipe, which releases every process at once.
        ::close(release[1]);
        char byte;
        while (::read(release[0], &byte, 1) < 0) {
        }
        ::_exit(Loaded().ConfigPath() == expected ? 0 : 1);
      }
      if (pid > 0) children.push_back(pid);
    }
    ::close(release[0]);
    ::close(release[1]);
    EXPECT_EQ(children.size(), static_cast<std::size_t>(kProcesses));
    for (const pid_t pid : children) {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0) {
      }
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++lost;
    }
    EXPECT_TRUE(fs::is_regular_file(cfg_round / kUserFile));
  }
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(Listing(home()), std::vector<std::string>{});
}
#endif  // _WIN32

#ifndef _WIN32
// The product directory is made read-only for its owner, which a Windows folder cannot be (its
// read-only flag is not honoured there); the system refuses it to this user.
TEST_F(UserConfigTest, ProductNameNamesTheFolderBelowHome) {
  WriteProductFile(cfg(), "Dunmarc");
  fs::permissions(cfg(), fs::perms::owner_write, fs::perm_options::remove);
  platform_.refused_folder = cfg().generic_string();
  platform_.variables["QIVPRODUCTCONFIG"] = cfg().string();
  platform_.variables["HOME"] = home().string();
  QIVUserConfig& store = Loaded();
  EXPECT_EQ(store.ConfigPath(),
            home().string() + "\\qivconfig\\Dunmarc\\" + std::string(kUserFile));
  EXPECT_TRUE(fs::is_regular_file(home() / "qivconfig" / "Dunmarc" / kUserFile));
}
#endif  // _WIN32

#ifndef _WIN32
// Whether the product directory takes the user file is the system's answer for the user who
// runs the library: a root-owned 0755 directory takes no file of another user (its owner-write
// bit is set), and a 0555 one takes root's (its owner-write bit is clear).
TEST_F(UserConfigTest, TheSystemDecidesWhetherTheProductDirectoryTakesTheUserFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the library as another user";
  fs::permissions(root_, fs::perms(0755));
  fs::permissions(cfg(), fs::perms(0755));
  ASSERT_EQ(::chown(home().c_str(), 65534, 65534), 0);
  platform_.variables["QIVPRODUCTCONFIG"] = cfg().string();
  platform_.variables["HOME"] = home().string();
  const std::string home_path = home().string() + "\\qivconfig\\Undefined\\" + kUserFile;
  const int failed = testing_support::RunAsAnotherUser([&] {
    const QIVUserConfig& store = Loaded();
    return (store.ConfigPath() == home_path ? 0 : 1) | (fs::is_regular_file(home_file()) ? 0 : 2);
  });
  EXPECT_EQ(failed, 0);
  EXPECT_FALSE(fs::exists(cfg() / kUserFile));

  fs::remove_all(home() / "qivconfig");
  fs::permissions(cfg(), fs::perms(0555));
  const QIVUserConfig& store = Loaded();
  EXPECT_EQ(store.ConfigPath(), cfg().string() + "\\" + kUserFile);
  EXPECT_TRUE(fs::is_regular_file(cfg() / kUserFile));
  EXPECT_FALSE(fs::exists(home() / "qivconfig"));
}
#endif  // _WIN32

// `base` extended by folders of at most 200 characters to exactly `length` characters.
fs::path PathOfLength(const fs::path& base, std::size_t length) {
  fs::path path = base;
  while (path.string().size() + 1 < length) {
    const std::size_t room = length - path.string().size() - 1;
    path /= std::string(room > 200 && room - 200 < 2 ? room - 2 : std::min<std::size_t>(room, 200),
                        'x');
  }
  return path;
}

// Texts longer than 255 characters are refused whole: nothing is read or created at a cut path.
TEST_F(UserConfigTest, RefusesTooLongPathsWithoutCreatingAnything) {
  struct Case {
    const char* name;
    std::size_t home_length;     // total length of HOME
    std::size_t product_length;  // total length of the product directory; 0: unset
    bool expect_home_file;       // the file lands in the home branch
  };
  const Case cases[] = {
#ifndef _WIN32  // longer than the Windows path limit: the fixture itself cannot be made there
      {"HOME of 400 characters", 400, 0, false},
#endif
      {"product folder text of 256 characters", 256 - 20, 0, false},
      {"user file path of 256 characters", 256 - 37, 0, false},
      {"user file path of 255 characters", 255 - 37, 0, true},
      {"product directory too long for the file: home is used", 0, 240, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRow();
    fs::path home_dir = home();
    if (c.home_length > 0) {
      home_dir = PathOfLength(home(), c.home_length);
      fs::create_directories(home_dir);
    }
    platform_.variables["HOME"] = home_dir.string();
    if (c.product_length > 0) {
      const fs::path long_cfg = PathOfLength(cfg(), c.product_length);
      fs::create_directories(long_cfg);
      platform_.variables["QIVPRODUCTCONFIG"] = long_cfg.string();
    }
    const std::vector<std::string> before = Listing(root_);

    QIVUserConfig& store = Loaded();

    if (c.expect_home_file) {
      EXPECT_LE(store.ConfigPath().size(), QIVUserConfig::kMaxPathLength);
      EXPECT_TRUE(fs::is_regular_file(home_dir / "qivconfig" / "Undefined" / kUserFile));
    } else {
      EXPECT_EQ(store.ConfigPath(), "");
      EXPECT_EQ(Listing(root_), before);
    }
    EXPECT_EQ(store.Tree()->Name(), "UserConfig");
  }
}

TEST_F(UserConfigTest, ReadsAnExistingUserFile) {
  struct Case {
    const char* name;
    std::string content;
    bool composite;
    int children;
    std::vector<Report> reports;
  };
  const std::string complete = "Composite Prefs\n{\n  Attribute A 1\n  Attribute B 2\n}\n";
  const Case cases[] = {
      {"complete file", complete, true, 2, {}},
      {"empty file: nothing written, empty UserConfig", "", true, 0, {}},
      {"byte 0 after the first complete attribute line: the partial tree is kept",
       "Composite Prefs\n{\n  Attribute A 1\n\0  Attribute B 2\n}\n"s,
       true,
       1,
       {{4000, 3, 1, "<none>"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRow();
    platform_.variables["HOME"] = home().string();
    fs::create_directories(home_file().parent_path());
    WriteFile(home_file(), c.content);

    QIVUserConfig& store = Loaded();

    EXPECT_EQ(ReadFile(home_file()), c.content);  // never rewritten
    EXPECT_EQ(store.Tree()->IsComposite(), c.composite);
    EXPECT_EQ(store.Tree()->Count(), c.children);
    EXPECT_EQ(StoreReports(), c.reports);
  }
  int a = 0;
  EXPECT_TRUE(store_->Tree()->GetInt(a, "A"));
  EXPECT_EQ(a, 1);
  EXPECT_EQ(store_->Tree()->Name(), "Prefs");
}

#ifndef _WIN32  // symbolic links are POSIX fixtures
// A link planted at the user file's name is never followed when the file is created; a link the
// user made to a real file is read through.
TEST_F(UserConfigTest, NeverCreatesTheFileThroughALink) {
  platform_.variables["QIVPRODUCTCONFIG"] = cfg().string();
  const fs::path target = root_ / "elsewhere";
  fs::create_directory(target);
  fs::create_symlink(target / "planted.cfg", cfg() / kUserFile);

  QIVUserConfig& store = Loaded();

  EXPECT_FALSE(fs::exists(target / "planted.cfg"));
  EXPECT_TRUE(fs::is_symlink(cfg() / kUserFile));
  ASSERT_TRUE(store.Tree()->IsComposite());
  EXPECT_EQ(store.Tree()->Name(), "UserConfig");
  EXPECT_EQ(store.Tree()->Count(), 0);
}

TEST_F(UserConfigTest, ReadsThroughALinkToARealFile) {
  platform_.variables["QIVPRODUCTCONFIG"] = cfg().string();
  const fs::path target = root_ / "mine.cfg";
  WriteFile(target, "Composite Mine\n{\n  Attribute LENGTH 3\n}\n");
  fs::create_symlink(target, cfg() / kUserFile);

  QIVUserConfig& store = Loaded();

  EXPECT_EQ(store.Tree()->Name(), "Mine");
  EXPECT_EQ(store.GetPreferredUnit("LENGTH"), 0);  // not below "Units"
  EXPECT_EQ(ReadFile(target), "Composite Mine\n{\n  Attribute LENGTH 3\n}\n");
}
#endif  // _WIN32

TEST_F(UserConfigTest, RefusesUnsafeUserNames) {
  const char* names[] = {"../x", "a/b", "a\\b", "bell\a", ""};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    FreshRow();
    platform_.variables["QIVPRODUCTCONFIG"] = cfg().string();
    platform_.variables["HOME"] = home().string();
    environment_ = std::make_unique<ProductEnvironment>(platform_);
    product_ = std::make_unique<ProductConfig>(*environment_, platform_);
    store_ = std::make_unique<QIVUserConfig>(*environment_, *product_, name, 1, platform_);
    store_->Load();
    EXPECT_EQ(store_->ConfigPath(), "");
    EXPECT_EQ(Listing(root_), (std::vector<std::string>{"cfg", "home"}));
    EXPECT_EQ(store_->Tree()->Name(), "UserConfig");
  }
}

TEST_F(UserConfigTest, PreferredUnitFromTheUserFileOrTheUnitsFile) {
  struct Case {
    const char* name;
    std::optional<std::string> user_file;   // nullopt: no file (created empty)
    std::optional<std::string> units_file;  // nullopt: no units.cfg
    std::map<std::string, int> expected;    // class name -> answer
    int units_opens;                        // opens of units.cfg over all the lookups
  };
  const Case cases[] = {
      {"units file grafted once",
       std::nullopt,
       "Composite Units { Attribute LENGTH 2 }\n",
       {{"LENGTH", 2}, {"MASS", 0}, {"TEMPERATURE", 0}},
       1},
      {"user file with its own Units",
       "Composite U { Composite Units { Attribute LENGTH 4 } }\n",
       "Composite Units { Attribute LENGTH 2 }\n",
       {{"LENGTH", 4}, {"MASS", 0}},
       0},
      {"preference out of the class's range",
       std::nullopt,
       "Composite Units { Attribute LENGTH 12 Attribute MASS 99 }\n",
       {{"LENGTH", 12}, {"MASS", 99}},
       1},
      {"values read as integers",
       std::nullopt,
       "Composite Units { Attribute LENGTH 2.5 Attribute MASS abc Composite POWER { } }\n",
       {{"LENGTH", 2}, {"MASS", 0}, {"POWER", 0}},
       1},
      {"no units file: looked for at every call, never opened",
       std::nullopt,
       std::nullopt,
       {{"LENGTH", 0}, {"MASS", 0}, {"POWER", 0}},
       0},
      {"empty units file: nothing grafted, read again",
       std::nullopt,
       "",
       {{"LENGTH", 0}, {"MASS", 0}},
       2},
      {"units file not named Units: grafted once",
       std::nullopt,
       "Composite Other { Attribute LENGTH 2 }\n",
       {{"LENGTH", 0}, {"MASS", 0}, {"POWER", 0}},
       1},
      {"user file whose top item is an attribute",
       "Attribute Only 1\n",
       "Composite Units { Attribute LENGTH 2 }\n",
       {{"LENGTH", 0}, {"MASS", 0}},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRow();
    platform_.variables["QIVPRODUCTCONFIG"] = cfg().string();
    if (c.user_file) WriteFile(cfg() / kUserFile, *c.user_file);
    if (c.units_file) WriteFile(cfg() / "units.cfg", *c.units_file);
    QIVUserConfig& store = Loaded();
    const int children_before = store.Tree()->Count();
    const std::string units_path = cfg().string() + "\\units.cfg";
    // DiskFile turns the backslash into a slash before opening.
    const std::string opened_path = cfg().generic_string() + "/units.cfg";

    for (const auto& [class_name, answer] : c.expected) {
      SCOPED_TRACE(class_name);
      EXPECT_EQ(store.GetPreferredUnit(class_name.c_str()), answer);
    }
    EXPECT_EQ(platform_.OpensOf(opened_path), c.units_opens);
    // A missing units file is looked for at every call, with a status query alone.
    if (!c.units_file) {
      EXPECT_EQ(platform_.StatusesOf(opened_path), static_cast<int>(c.expected.size()));
    }
    // Asking again reads and looks for nothing more once a units tree was taken.
    if (c.units_opens == 1) {
      const int looks = platform_.StatusesOf(opened_path);
      EXPECT_EQ(store.GetPreferredUnit("LENGTH"), c.expected.at("LENGTH"));
      EXPECT_EQ(platform_.OpensOf(opened_path), 1);
      EXPECT_EQ(platform_.StatusesOf(opened_path), looks);
    }
    if (c.units_file && !c.units_file->empty() && c.units_opens == 1 &&
        store.Tree()->IsComposite()) {
      EXPECT_EQ(store.Tree()->Count(), children_before + 1);  // grafted exactly once
    }
  }
}

// What Explain() tells is what the store acted on: the place of the user file, the source of
// the preferences (checked against the answer it gives), and what the look for units.cfg gave.
TEST_F(UserConfigTest, ExplainsWhatItDecided) {
  using Look = QIVUnitsFileLook;
  using Source = QIVPreferenceSource;
  struct Case {
    const char* name;
    bool product_directory;                 // QIVPRODUCTCONFIG names cfg
    bool refused;                           // the system refuses new files in cfg
    std::optional<std::string> user_file;   // in cfg; nullopt: none
    std::optional<std::string> units_file;  // nullopt: no units.cfg
    QIVUserFilePlace place;
    QIVProductDirectoryUse use;
    Source source;
    bool units_copy;
    Look look;
    int length;  // the answer for LENGTH
  };
  const Case cases[] = {
      {"no product directory: below home, nothing to look at", false, false, std::nullopt,
       std::nullopt, QIVUserFilePlace::kHome, QIVProductDirectoryUse::kNotSet, Source::kUnitsFile,
       false, Look::kNoDirectory, 0},
      {"the system refuses the directory: below home", true, true, std::nullopt,
       "Composite Units { Attribute LENGTH 2 }\n", QIVUserFilePlace::kHome,
       QIVProductDirectoryUse::kNotWritable, Source::kUnitsFile, false, Look::kTakenWhole, 2},
      {"a copy of units.cfg as the user file: its preference is never found", true, false,
       "Composite Units { Attribute LENGTH 4 }\n", "Composite Units { Attribute LENGTH 2 }\n",
       QIVUserFilePlace::kProductDirectory, QIVProductDirectoryUse::kUsed, Source::kUnitsFile, true,
       Look::kTakenWhole, 2},
      {"Units as an attribute: units.cfg is not read", true, false,
       "Composite UserConfig { Attribute Units 5 }\n", "Composite Units { Attribute LENGTH 2 }\n",
       QIVUserFilePlace::kProductDirectory, QIVProductDirectoryUse::kUsed,
       Source::kUserUnitsAttribute, false, Look::kNotLooked, 0},
      {"the user's own Units", true, false,
       "Composite UserConfig { Composite Units { Attribute LENGTH 4 } }\n",
       "Composite Units { Attribute LENGTH 2 }\n", QIVUserFilePlace::kProductDirectory,
       QIVProductDirectoryUse::kUsed, Source::kUserUnits, false, Look::kNotLooked, 4},
      {"empty units.cfg", true, false, std::nullopt, "", QIVUserFilePlace::kProductDirectory,
       QIVProductDirectoryUse::kUsed, Source::kUnitsFile, false, Look::kEmpty, 0},
      {"units.cfg with a grammar error", true, false, std::nullopt,
       "Composite Units { Attribute LENGTH 2 Attribute MASS }\n",
       QIVUserFilePlace::kProductDirectory, QIVProductDirectoryUse::kUsed, Source::kUnitsFile,
       false, Look::kTakenDamaged, 2},
      {"no units.cfg", true, false, std::nullopt, std::nullopt, QIVUserFilePlace::kProductDirectory,
       QIVProductDirectoryUse::kUsed, Source::kUnitsFile, false, Look::kMissing, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRow();
    platform_.variables["HOME"] = home().string();
    if (c.product_directory) platform_.variables["QIVPRODUCTCONFIG"] = cfg().string();
    if (c.refused) platform_.refused_folder = cfg().generic_string();
    if (c.user_file) WriteFile(cfg() / kUserFile, *c.user_file);
    if (c.units_file) WriteFile(cfg() / "units.cfg", *c.units_file);
    QIVUserConfig& store = Loaded();
    EXPECT_EQ(store.Explain().units_file, Look::kNotLooked);
    EXPECT_EQ(store.GetPreferredUnit("LENGTH"), c.length);
    const QIVUserConfigExplanation explained = store.Explain();
    EXPECT_EQ(explained.place, c.place);
    EXPECT_EQ(explained.product_directory, c.use);
    EXPECT_EQ(explained.path, store.ConfigPath());
    EXPECT_EQ(explained.source, c.source);
    EXPECT_EQ(explained.top_is_units_copy, c.units_copy);
    EXPECT_EQ(explained.units_file, c.look);
  }
}

TEST_F(UserConfigTest, UnitsReportsNameTheirCause) {
  struct Case {
    const char* name;
    bool product_directory;
    std::optional<std::string> units_file;
    std::vector<Report> expected;  // reports of two lookups, level 1 only
  };
  const Case cases[] = {
      {"no product configuration directory",
       false,
       std::nullopt,
       {{4000, 1, 3, "QIVPRODUCTCONFIG"}, {4000, 1, 3, "QIVPRODUCTCONFIG"}}},
      {"units file missing",
       true,
       std::nullopt,
       {{0, 1, 7, "Unit config file"}, {0, 1, 7, "Unit config file"}}},
      {"units file empty", true, "", {}},
      {"units file present", true, "Composite Units { Attribute LENGTH 1 }\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRow();
    platform_.variables["HOME"] = home().string();
    if (c.product_directory) platform_.variables["QIVPRODUCTCONFIG"] = cfg().string();
    if (c.units_file) WriteFile(cfg() / "units.cfg", *c.units_file);
    QIVUserConfig& store = Loaded();
    sink_.reports.clear();
    store.GetPreferredUnit("LENGTH");
    store.GetPreferredUnit("MASS");
    std::vector<Report> level_one;
    for (const Report& r : sink_.reports) {
      if (r.level == 1 && (r.area == 0 || r.code == 3)) level_one.push_back(r);
    }
    EXPECT_EQ(level_one, c.expected);
  }
}

// Answers kept per class equal the answers of the rules, also when "Units" arrives only later.
TEST_F(UserConfigTest, KeptAnswersFollowTheRules) {
  platform_.variables["QIVPRODUCTCONFIG"] = cfg().string();
  QIVUserConfig& store = Loaded();
  EXPECT_EQ(store.GetPreferredUnit(0, "LENGTH"), 0);  // no units file yet: nothing kept
  WriteFile(cfg() / "units.cfg", "Composite Units { Attribute LENGTH 2 Attribute MASS 1 }\n");
  EXPECT_EQ(store.GetPreferredUnit(0, "LENGTH"), 2);
  EXPECT_EQ(store.GetPreferredUnit(0, "LENGTH"), 2);
  EXPECT_EQ(store.GetPreferredUnit(1, "MASS"), 1);
  EXPECT_EQ(store.GetPreferredUnit(69, "ELECRESAREA"), 0);
  EXPECT_EQ(store.GetPreferredUnit(70, "LENGTH"), 2);  // outside the kept slots
  EXPECT_EQ(store.GetPreferredUnit(-1, "MASS"), 1);
  fs::remove(cfg() / "units.cfg");
  EXPECT_EQ(store.GetPreferredUnit(0, "LENGTH"), 2);  // the grafted tree stays
}

// The answer of the tree as loaded, kept while no units file is there, is the rules' answer
// also when the user's top composite holds a child whose own name is "Units.LENGTH".
TEST_F(UserConfigTest, KeptAnswersBeforeAGraftFollowTheRules) {
  platform_.variables["QIVPRODUCTCONFIG"] = cfg().string();
  WriteFile(cfg() / kUserFile, "Composite U { Attribute Units.LENGTH 3 }\n");
  QIVUserConfig& store = Loaded();
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    EXPECT_EQ(store.GetPreferredUnit(0, "LENGTH"), 3);
    EXPECT_EQ(store.GetPreferredUnit(1, "MASS"), 0);
  }
  WriteFile(cfg() / "units.cfg", "Composite Units { Attribute LENGTH 2 Attribute MASS 1 }\n");
  EXPECT_EQ(store.GetPreferredUnit(0, "LENGTH"), 3);  // the earlier child still comes first
  EXPECT_EQ(store.GetPreferredUnit(1, "MASS"), 1);
}

// Only a regular units file is read: anything else at the name is reported like a missing
// file, looked for again at the next call, and never opened.
TEST_F(UserConfigTest, UnitsFileThatIsNotARegularFileIsNeverOpened) {
  platform_.variables["QIVPRODUCTCONFIG"] = cfg().string();
  fs::create_directory(cfg() / "units.cfg");
  QIVUserConfig& store = Loaded();
  sink_.reports.clear();
  EXPECT_EQ(store.GetPreferredUnit(0, "LENGTH"), 0);
  EXPECT_EQ(store.GetPreferredUnit(0, "LENGTH"), 0);
  EXPECT_EQ(platform_.OpensOf(cfg().generic_string() + "/units.cfg"), 0);
  const std::vector<Report> expected = {{0, 1, 7, "Unit config file"},
                                        {0, 1, 7, "Unit config file"}};
  EXPECT_EQ(sink_.reports, expected);
}

#ifndef _WIN32  // owners and permission bits are POSIX fixtures
// Only the user's own file is read: owned by the user (or root) and writable by no one else. A
// file another user planted or may change gets what an unreadable file gets (the home branch's
// report, no preferences from it, never written) while units.cfg applies as without a user
// file; a file of the user's own that no one else may write reads as before.
TEST_F(UserConfigTest, ReadsOnlyTheUsersOwnFile) {
  const long other = testing_support::OtherAccountId();
  struct Case {
    const char* name;
    mode_t mode;
    bool other_owner;  // the file belongs to another account
    bool read;
  };
  const Case cases[] = {
      {"own file, 0644", 0644, false, true},
      {"own file, 0600", 0600, false, true},
      {"own file writable by its group", 0664, false, false},
      {"own file writable by every user", 0646, false, false},
      {"another user's file, 0644", 0644, true, false},
      {"another user's file, 0600", 0600, true, false},
  };
  const std::string planted =
      "Composite Planted\n{\n  Composite Units\n  {\n    Attribute LENGTH 4\n"
      "  }\n}\n";
  for (const Case& c : cases) {
    for (const bool home_branch : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (home_branch ? ", below home" : ", in cfg"));
      if (c.other_owner && (geteuid() != 0 || other < 0)) {
        std::cout << "[  SKIPPED ] " << c.name
                  << ": giving a file to another account needs root and a second account\n";
        continue;
      }
      FreshRow();
      const fs::path file = home_branch ? home_file() : cfg() / kUserFile;
      if (home_branch) {
        platform_.variables["HOME"] = home().string();
        fs::create_directories(file.parent_path());
      } else {
        platform_.variables["QIVPRODUCTCONFIG"] = cfg().string();
        WriteFile(cfg() / "units.cfg", "Composite Units\n{\n  Attribute LENGTH 2\n}\n");
      }
      WriteFile(file, planted);
      ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
      if (c.other_owner) {
        ASSERT_EQ(chown(file.c_str(), static_cast<uid_t>(other), static_cast<gid_t>(-1)), 0);
      }
      struct stat before;
      ASSERT_EQ(stat(file.c_str(), &before), 0);

      QIVUserConfig& store = Loaded();

      const int without_user_file = home_branch ? 0 : 2;
      EXPECT_EQ(store.GetPreferredUnit("LENGTH"), c.read ? 4 : without_user_file);
      EXPECT_EQ(store.Tree()->Name(), c.read ? "Planted" : "UserConfig");
      const std::vector<Report> refused = {{4000, 3, 1, "<none>"}};
      EXPECT_EQ(StoreReports(), c.read || !home_branch ? std::vector<Report>{} : refused);
      struct stat after;
      ASSERT_EQ(stat(file.c_str(), &after), 0);
      EXPECT_EQ(ReadFile(file), planted);  // never created over or replaced
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_uid, before.st_uid);
      EXPECT_EQ(after.st_mode, before.st_mode);
    }
  }
}

// Sets the owner of `path` itself (a link is not followed) and, unless 0, its permissions.
void Give(const fs::path& path, long owner, mode_t mode = 0) {
  ASSERT_EQ(::lchown(path.c_str(), static_cast<uid_t>(owner), static_cast<gid_t>(-1)), 0);
  if (mode != 0) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  }
}

// The shared files of a sticky product directory, "units.cfg" and "product.cfg", are obeyed
// only when root, the directory's owner or the running user owns them and not every user may
// write them; any other is treated as missing (base units, product "Undefined") and reported as
// untrusted with its path. Rows marked "as another user" run the store as that user.
TEST_F(UserConfigTest, SharedFilesAreObeyedOnlyFromTrustedOwners) {
  const long other = testing_support::OtherAccountId();
  if (::geteuid() != 0 || other < 0) {
    GTEST_SKIP() << "giving files to other accounts needs root and a second account";
  }
  constexpr long kRoot = 0;
  constexpr long kRunner = 65534;  // the account RunAsAnotherUser runs as
  const long kOther = other;
  struct Case {
    const char* name;
    long folder_owner;
    long file_owner;
    mode_t mode;
    bool as_another_user;
    bool obeyed;
  };
  const Case cases[] = {
      {"root's", kRoot, kRoot, 0644, false, true},
      {"root's, its group may write", kRoot, kRoot, 0664, false, true},
      {"root's, every user may write", kRoot, kRoot, 0646, false, false},
      {"the folder owner's", kOther, kOther, 0644, false, true},
      {"the folder owner's, every user may write", kOther, kOther, 0666, false, false},
      {"planted by another user in root's sticky folder", kRoot, kOther, 0644, false, false},
      {"as another user: its own", kOther, kRunner, 0644, true, true},
      {"as another user: root's", kOther, kRoot, 0644, true, true},
      {"as another user: planted by a third user", kRoot, kOther, 0644, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRow();
    fs::permissions(root_, fs::perms(0755));
    platform_.variables["QIVPRODUCTCONFIG"] = cfg().string();
    WriteFile(cfg() / "units.cfg", "Composite Units { Attribute LENGTH 2 }\n");
    WriteProductFile(cfg(), "Dunmarc");
    Give(cfg() / "units.cfg", c.file_owner, c.mode);
    Give(cfg() / "product.cfg", c.file_owner, c.mode);
    Give(cfg(), c.folder_owner, 01777);
    const std::vector<Report> untrusted = {{4000, 1, 20, cfg().string() + "\\product.cfg"},
                                           {4000, 1, 20, cfg().string() + "\\units.cfg"}};
    auto check = [&]() {
      QIVUserConfig& store = Loaded();
      int failed = 0;
      if (store.GetPreferredUnit("LENGTH") != (c.obeyed ? 2 : 0)) failed |= 1;
      if (product_->Name() != (c.obeyed ? "Dunmarc" : "Undefined")) failed |= 2;
      std::vector<Report> trust_reports;
      for (const Report& r : sink_.reports) {
        if (r.area == 0 || r.code == 20) trust_reports.push_back(r);
      }
      if (trust_reports != (c.obeyed ? std::vector<Report>{} : untrusted)) failed |= 4;
      return failed;
    };
    EXPECT_EQ(c.as_another_user ? testing_support::RunAsAnotherUser(check) : check(), 0)
        << "1: units, 2: product name, 4: reports";
  }
}

// A symbolic link at the user file's, "units.cfg"'s or "product.cfg"'s name is followed only
// when the running user or root owns the link itself, whoever owns its target: one planted by
// another user is refused, reported as untrusted, and nothing is written through it.
TEST_F(UserConfigTest, LinksAtConfigurationNamesAreFollowedOnlyFromTrustedOwners) {
  const long other = testing_support::OtherAccountId();
  if (::geteuid() != 0 || other < 0) {
    GTEST_SKIP() << "giving links to other accounts needs root and a second account";
  }
  enum class Name { UserFile, Units, Product };
  struct Case {
    const char* name;
    Name at;
    bool foreign_link;
  };
  const Case cases[] = {
      {"user file, the user's link", Name::UserFile, false},
      {"user file, another user's link", Name::UserFile, true},
      {"units.cfg, root's link", Name::Units, false},
      {"units.cfg, another user's link", Name::Units, true},
      {"product.cfg, root's link", Name::Product, false},
      {"product.cfg, another user's link", Name::Product, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRow();
    platform_.variables["QIVPRODUCTCONFIG"] = cfg().string();
    fs::permissions(cfg(), fs::perms(01777));
    const fs::path targets = root_ / "targets";
    fs::create_directory(targets);
    std::string leaf;
    std::string content;
    switch (c.at) {
      case Name::UserFile:
        leaf = kUserFile;
        content = "Composite Mine { Composite Units { Attribute LENGTH 4 } }\n";
        WriteFile(targets / leaf, content);
        break;
      case Name::Units:
        leaf = "units.cfg";
        content = "Composite Units { Attribute LENGTH 4 }\n";
        WriteFile(targets / leaf, content);
        break;
      case Name::Product:
        leaf = "product.cfg";
        WriteProductFile(targets, "Dunmarc");
        content = ReadFile(targets / leaf);
        break;
    }
    fs::create_symlink(targets / leaf, cfg() / leaf);
    Give(cfg() / leaf, c.foreign_link ? other : 0);

    QIVUserConfig& store = Loaded();

    const bool followed = !c.foreign_link;
    if (c.at == Name::Product) {
      EXPECT_EQ(product_->Name(), followed ? "Dunmarc" : "Undefined");
    } else {
      EXPECT_EQ(store.GetPreferredUnit("LENGTH"), followed ? 4 : 0);
    }
    std::vector<Report> untrusted;
    for (const Report& r : sink_.reports) {
      if (r.code == 20) untrusted.push_back(r);
    }
    const std::vector<Report> refused = {{4000, 1, 20, cfg().string() + "\\" + leaf}};
    EXPECT_EQ(untrusted, followed ? std::vector<Report>{} : refused);
    EXPECT_TRUE(fs::is_symlink(cfg() / leaf));
    EXPECT_EQ(ReadFile(targets / leaf), content);  // never written through
  }
}

// "units.cfg" is read up to 1 MiB: a larger one is refused from the open file's size, before
// a byte of it is read (reported as too large), and a file that grows past the bound while it
// is read (its status still telling a small size) is cut there and unreadable.
TEST_F(UserConfigTest, UnitsFileIsReadUpToItsBound) {
  const std::string units = "Composite Units\n{\n  Attribute LENGTH 2\n}\n";
  const std::string head = "Composite Units\n{\n";
  const std::string rest = "  Attribute LENGTH 2\n}\n";
  struct Case {
    const char* name;
    std::string content;
    std::optional<std::uint64_t> told_size;
    int length;
    std::vector<Report> reports;
  };
  const Case cases[] = {
      {"at the bound",
       units + std::string(kMaxSharedFileBytes - units.size(), ' '),
       std::nullopt,
       2,
       {}},
      {"one byte over the bound",
       units + std::string(kMaxSharedFileBytes + 1 - units.size(), ' '),
       std::nullopt,
       0,
       {{4000, 1, 23, "<path>"}}},
      {"grows past the bound while read",
       head + std::string(kMaxSharedFileBytes, ' ') + rest,
       100,
       0,
       {{0, 1, 7, "Unit config file"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRow();
    platform_.variables["QIVPRODUCTCONFIG"] = cfg().string();
    WriteFile(cfg() / "units.cfg", c.content);
    QIVUserConfig& store = Loaded();
    platform_.told_size = c.told_size;
    sink_.reports.clear();
    EXPECT_EQ(store.GetPreferredUnit("LENGTH"), c.length);
    std::vector<Report> expected = c.reports;
    for (Report& r : expected) {
      if (r.detail == "<path>") r.detail = cfg().string() + "\\units.cfg";
    }
    EXPECT_EQ(sink_.WithoutGrammar(), expected);
    EXPECT_EQ(platform_.OpensOf(cfg().generic_string() + "/units.cfg"), 1);
  }
}

// A refused "units.cfg" counts as missing at each call without being opened again, with one
// status query per call and its report, until its status shows a change: a change of its
// permissions or its content is read anew.
TEST_F(UserConfigTest, RefusedUnitsFileIsOpenedAgainOnlyWhenItChanges) {
  const std::string units = "Composite Units { Attribute LENGTH 2 }\n";
  enum class Change { Permissions, Content };
  struct Case {
    const char* name;
    std::string content;
    mode_t mode;
    int code;  // the refusal's report
    Change change;
    mode_t changed_mode;
    std::string changed_content;
    int length_after;
  };
  const Case cases[] = {
      {"every user may write it, then not", units, 0646, 20, Change::Permissions, 0644, "", 2},
      {"every user may write it, rewritten so", units, 0646, 20, Change::Content, 0, units + "\n",
       0},
      {"too large, then cut", units + std::string(kMaxSharedFileBytes, ' '), 0644, 23,
       Change::Content, 0, units, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRow();
    platform_.variables["QIVPRODUCTCONFIG"] = cfg().string();
    const fs::path file = cfg() / "units.cfg";
    const std::string opened = cfg().generic_string() + "/units.cfg";
    WriteFile(file, c.content);
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    QIVUserConfig& store = Loaded();
    const Report refused{4000, 1, c.code, cfg().string() + "\\units.cfg"};
    sink_.reports.clear();
    EXPECT_EQ(store.GetPreferredUnit(0, "LENGTH"), 0);
    const int queries = platform_.status_queries;
    constexpr int kCalls = 3;
    for (int call = 0; call < kCalls; ++call) EXPECT_EQ(store.GetPreferredUnit(0, "LENGTH"), 0);
    EXPECT_EQ(platform_.status_queries - queries, kCalls);
    EXPECT_EQ(platform_.OpensOf(opened), 1);
    EXPECT_EQ(sink_.WithoutGrammar(), std::vector<Report>(kCalls + 1, refused));

    if (c.change == Change::Permissions) {
      ASSERT_EQ(::chmod(file.c_str(), c.changed_mode), 0);
    } else {
      WriteFile(file, c.changed_content);
    }
    EXPECT_EQ(store.GetPreferredUnit(0, "LENGTH"), c.length_after);
    EXPECT_EQ(platform_.OpensOf(opened), 2);
  }
}

// The user file the library creates may be written by its owner only, whatever the umask.
TEST_F(UserConfigTest, CreatesTheUserFileWritableByItsOwnerOnly) {
  for (const bool home_branch : {false, true}) {
    for (const mode_t mask : {mode_t{0}, mode_t{002}, mode_t{077}}) {
      SCOPED_TRACE(std::string(home_branch ? "below home" : "in cfg") + ", umask " +
                   std::to_string(mask));
      FreshRow();
      platform_.variables[home_branch ? "HOME" : "QIVPRODUCTCONFIG"] =
          (home_branch ? home() : cfg()).string();
      const mode_t saved = umask(mask);
      Loaded();
      umask(saved);
      struct stat created;
      ASSERT_EQ(stat((home_branch ? home_file() : cfg() / kUserFile).c_str(), &created), 0);
      EXPECT_EQ(created.st_mode & 07777, 0644 & ~mask);
    }
  }
}

// The reports that tell of a home directory or a folder below it that is not used.
std::vector<Report> RefusalReports(const std::vector<Report>& reports) {
  std::vector<Report> refusals;
  for (const Report& r : reports) {
    if (r.area == 4000 && (r.code == 21 || r.code == 22)) refusals.push_back(r);
  }
  return refusals;
}

// Folders made below home are 0755 at most whatever the umask, and the file is made in them.
TEST_F(UserConfigTest, FoldersMadeBelowHomeAreWritableByTheirOwnerOnly) {
  for (const mode_t mask : {mode_t{0}, mode_t{002}, mode_t{077}}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    FreshRow();
    platform_.variables["HOME"] = home().string();
    const mode_t saved = umask(mask);
    const QIVUserConfig& store = Loaded();
    umask(saved);
    for (const fs::path& folder : {home() / "qivconfig", home() / "qivconfig" / "Undefined"}) {
      SCOPED_TRACE(folder.string());
      struct stat made;
      ASSERT_EQ(lstat(folder.c_str(), &made), 0);
      EXPECT_TRUE(S_ISDIR(made.st_mode));
      EXPECT_EQ(made.st_mode & 07777, 0755 & ~mask);
    }
    EXPECT_EQ(store.ConfigPath(), home().string() + "\\qivconfig\\Undefined\\" + kUserFile);
    EXPECT_TRUE(fs::is_regular_file(home_file()));
    EXPECT_EQ(RefusalReports(sink_.reports), std::vector<Report>{});
  }
}

// A "qivconfig" or product folder that another user controls is not used: no user file path,
// an empty "UserConfig", nothing read or made there, and a report naming the folder. One the
// user controls is used as before.
TEST_F(UserConfigTest, FoldersAnotherUserControlsAreNotUsed) {
  const long other = testing_support::OtherAccountId();
  enum class Plant {
    Own,             // qivconfig 0755, the user's
    OthersWritable,  // qivconfig 0777
    OwnSticky,       // qivconfig 01777, the user's
    OtherOwner,      // qivconfig of another user
    OtherProduct,    // the product folder of another user
    ForeignLink,     // qivconfig: a link another user made, to a folder of the user
    LinkToOther,     // qivconfig: the user's link to a folder of another user
    OwnLink,         // qivconfig: the user's link to a folder of the user
  };
  struct Case {
    const char* name;
    Plant plant;
    bool needs_other;  // another account owns something
    bool used;
    const char* refused;  // the folder reported, below home
  };
  const Case cases[] = {
      {"own qivconfig", Plant::Own, false, true, ""},
      {"qivconfig writable by every user", Plant::OthersWritable, false, false, "\\qivconfig"},
      {"own sticky qivconfig writable by every user", Plant::OwnSticky, false, true, ""},
      {"qivconfig of another user", Plant::OtherOwner, true, false, "\\qivconfig"},
      {"product folder of another user", Plant::OtherProduct, true, false,
       "\\qivconfig\\Undefined"},
      {"link another user made", Plant::ForeignLink, true, false, "\\qivconfig"},
      {"own link to another user's folder", Plant::LinkToOther, true, false, "\\qivconfig"},
      {"own link to an own folder", Plant::OwnLink, false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_other && (geteuid() != 0 || other < 0)) {
      std::cout << "[  SKIPPED ] " << c.name
                << ": giving a folder to another account needs root and a second account\n";
      continue;
    }
    FreshRow();
    platform_.variables["HOME"] = home().string();
    const fs::path top = home() / "qivconfig";
    const fs::path elsewhere = root_ / "elsewhere";  // where a link leads
    const auto give = [other](const fs::path& path) {
      ASSERT_EQ(lchown(path.c_str(), static_cast<uid_t>(other), static_cast<gid_t>(-1)), 0);
    };
    fs::path watched = top;  // the folder in which nothing may appear when it is refused
    switch (c.plant) {
      case Plant::Own:
        ASSERT_EQ(mkdir(top.c_str(), 0755), 0);
        break;
      case Plant::OthersWritable:
      case Plant::OwnSticky:
        ASSERT_EQ(mkdir(top.c_str(), 0755), 0);
        ASSERT_EQ(chmod(top.c_str(), c.plant == Plant::OwnSticky ? 01777 : 0777), 0);
        break;
      case Plant::OtherOwner:
        ASSERT_EQ(mkdir(top.c_str(), 0755), 0);
        give(top);
        break;
      case Plant::OtherProduct:
        ASSERT_EQ(mkdir(top.c_str(), 0755), 0);
        watched = top / "Undefined";
        ASSERT_EQ(mkdir(watched.c_str(), 0755), 0);
        give(watched);
        break;
      case Plant::ForeignLink:
      case Plant::LinkToOther:
      case Plant::OwnLink:
        ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
        ASSERT_EQ(symlink(elsewhere.c_str(), top.c_str()), 0);
        if (c.plant == Plant::ForeignLink) give(top);
        if (c.plant == Plant::LinkToOther) give(elsewhere);
        watched = elsewhere;
        break;
    }
    const std::vector<std::string> before = Listing(watched);

    const QIVUserConfig& store = Loaded();

    if (c.used) {
      EXPECT_EQ(store.ConfigPath(), home().string() + "\\qivconfig\\Undefined\\" + kUserFile);
      EXPECT_TRUE(fs::is_regular_file(home_file()));
      EXPECT_EQ(RefusalReports(sink_.reports), std::vector<Report>{});
      continue;
    }
    EXPECT_EQ(store.ConfigPath(), "");
    EXPECT_EQ(store.Tree()->Name(), "UserConfig");
    EXPECT_EQ(store.Tree()->Count(), 0);
    EXPECT_EQ(Listing(watched), before);  // nothing made there
    EXPECT_EQ(RefusalReports(sink_.reports),
              (std::vector<Report>{{4000, 1, 22, home().string() + c.refused}}));
    EXPECT_EQ(StoreReports(), std::vector<Report>{});  // nothing created, nothing read
  }
}

// A home directory another user controls takes nothing, not even from root: no folder, no
// file, no user file path. One of the user, or a shared sticky one, is used as before.
TEST_F(UserConfigTest, HomeAnotherUserControlsTakesNothing) {
  const long other = testing_support::OtherAccountId();
  struct Case {
    const char* name;
    mode_t mode;
    bool other_owner;
    bool used;
  };
  const Case cases[] = {
      {"own HOME", 0755, false, true},
      {"HOME writable by every user", 0777, false, false},
      {"sticky HOME writable by every user", 01777, false, true},
      {"HOME of another user", 0755, true, false},
      {"HOME of another user that the user may write", 0777, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.other_owner && (geteuid() != 0 || other < 0)) {
      std::cout << "[  SKIPPED ] " << c.name
                << ": giving a folder to another account needs root and a second account\n";
      continue;
    }
    FreshRow();
    platform_.variables["HOME"] = home().string();
    ASSERT_EQ(chmod(home().c_str(), c.mode), 0);
    if (c.other_owner) {
      ASSERT_EQ(chown(home().c_str(), static_cast<uid_t>(other), static_cast<gid_t>(-1)), 0);
    }

    const QIVUserConfig& store = Loaded();

    if (c.used) {
      EXPECT_TRUE(fs::is_regular_file(home_file()));
      EXPECT_EQ(RefusalReports(sink_.reports), std::vector<Report>{});
      continue;
    }
    EXPECT_EQ(store.ConfigPath(), "");
    EXPECT_EQ(store.Tree()->Name(), "UserConfig");
    EXPECT_EQ(Listing(home()), std::vector<std::string>{});
    EXPECT_EQ(RefusalReports(sink_.reports), (std::vector<Report>{{4000, 1, 21, home().string()}}));
    EXPECT_EQ(StoreReports(), std::vector<Report>{});
  }
}

// For another user, a home directory of the administrator is not refused: when that user may
// not write it, the folders simply cannot be made, as before (the path is kept, nothing made).
TEST_F(UserConfigTest, AdministratorsHomeIsNotRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the library as another user";
  fs::permissions(root_, fs::perms(0755));
  fs::permissions(home(), fs::perms(0755));
  platform_.variables["HOME"] = home().string();
  const std::string home_path = home().string() + "\\qivconfig\\Undefined\\" + kUserFile;
  const int failed = testing_support::RunAsAnotherUser([&] {
    const QIVUserConfig& store = Loaded();
    return (store.ConfigPath() == home_path ? 0 : 1) |
           (RefusalReports(sink_.reports).empty() ? 0 : 2);
  });
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(Listing(home()), std::vector<std::string>{});
}
#endif  // _WIN32

// Hostile user or units files load without harm and answer 0.
TEST_F(UserConfigTest, HostileFilesNeverHarm) {
  std::string random_bytes(64 * 1024, '\0');
  unsigned state = 12345;
  for (char& byte : random_bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 16);
  }
  std::string nested;
  for (int i = 0; i < 200000; ++i) nested += "Composite n {\n";
  for (int i = 0; i < 200000; ++i) nested += "}\n";
  const std::string long_word =
      "Composite Units { Attribute " + std::string(1 << 20, 'W') + " 1 }\n";
  std::string siblings = "Composite Units {\n";
  for (int i = 0; i < 200000; ++i) siblings += "Attribute A" + std::to_string(i) + " 1\n";
  siblings += "}\n";
  struct Case {
    const char* name;
    const std::string* content;
  };
  const Case cases[] = {{"random bytes", &random_bytes},
                        {"200,000 nested composites", &nested},
                        {"a 1 MB word", &long_word},
                        {"200,000 sibling attributes", &siblings}};
  for (const Case& c : cases) {
    for (const char* file : {kUserFile, "units.cfg"}) {
      SCOPED_TRACE(std::string(c.name) + " in " + file);
      FreshRow();
      platform_.variables["QIVPRODUCTCONFIG"] = cfg().string();
      WriteFile(cfg() / file, *c.content);
      QIVUserConfig& store = Loaded();
      EXPECT_FALSE(store.Tree()->IsNull());
      EXPECT_EQ(store.GetPreferredUnit(0, "LENGTH"), 0);
      EXPECT_EQ(store.GetPreferredUnit(0, "LENGTH"), 0);
      EXPECT_EQ(store.GetPreferredUnit(1, "MASS"), 0);
    }
  }
}

// A units file read with grammar messages or cut short (one still being written) applies as
// read, but is not taken for good: it is read again only when the status query shows another
// identity (rewritten, replaced, removed), and then the damaged graft is dropped and the file
// taken anew. Both the kept answers (slot 0) and the unkept ones (no slot) are asked.
TEST_F(UserConfigTest, DamagedUnitsFileIsReadAgainOnlyWhenItChanges) {
  enum class Change { None, Append, Replace, Remove };
  struct Case {
    const char* name;
    std::string damaged;  // units.cfg as first read
    int length_before;    // LENGTH while it is there unchanged
    Change change;
    std::string changed;  // what is appended, or the replacing file
    int length_after;     // LENGTH and MASS after the change
    int mass_after;
    int opens;     // reads of units.cfg over all the calls
    bool settles;  // the last file was whole: nothing is looked for afterwards
  };
  const std::string cut = "Composite Units\n{\n  Attribute LENGTH 2\n";
  const std::string whole = "Composite Units\n{\n  Attribute LENGTH 2\n  Attribute MASS 1\n}\n";
  const Case cases[] = {
      {"cut short and left so: read once", cut, 2, Change::None, "", 2, 0, 1, false},
      {"only the head, and left so: read once", "Composite Units\n{\n", 0, Change::None, "", 0, 0,
       1, false},
      {"a grammar message, left so: read once",
       "Composite Units\n{\n  Attribute LENGTH 3\n  Attribute MASS\n}\n", 3, Change::None, "", 3, 0,
       1, false},
      {"the rest appended: taken whole", cut, 2, Change::Append, "  Attribute MASS 1\n}\n", 2, 1, 2,
       true},
      {"only the head, the rest appended", "Composite Units\n{\n", 0, Change::Append,
       "  Attribute LENGTH 2\n  Attribute MASS 1\n}\n", 2, 1, 2, true},
      {"replaced by a whole file", cut, 2, Change::Replace, whole, 2, 1, 2, true},
      {"replaced by another cut file", cut, 2, Change::Replace,
       "Composite Units\n{\n  Attribute LENGTH 15\n", 15, 0, 2, false},
#ifndef _WIN32  // Windows' C runtime keeps no file numbers, and times only to the second
      {"replaced by a cut file of the same size: told by its file number", cut, 2, Change::Replace,
       "Composite Units\n{\n  Attribute LENGTH 5\n", 5, 0, 2, false},
#endif
      {"removed: the tree as loaded", cut, 2, Change::Remove, "", 0, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRow();
    const std::string units = cfg().generic_string() + "/units.cfg";
    platform_.variables["QIVPRODUCTCONFIG"] = cfg().string();
    WriteFile(cfg() / "units.cfg", c.damaged);
    QIVUserConfig& store = Loaded();
    const int children_before = store.Tree()->Count();

    for (int call = 0; call < 3; ++call) {
      EXPECT_EQ(store.GetPreferredUnit(0, "LENGTH"), c.length_before);
      EXPECT_EQ(store.GetPreferredUnit("LENGTH"), c.length_before);
    }
    EXPECT_EQ(platform_.OpensOf(units), 1);
    EXPECT_EQ(store.Tree()->Count(), children_before + 1);

    switch (c.change) {
      case Change::None:
        break;
      case Change::Append: {
        std::ofstream out(cfg() / "units.cfg", std::ios::binary | std::ios::app);
        out << c.changed;
        ASSERT_TRUE(out.good());
        break;
      }
      case Change::Replace:
        WriteFile(cfg() / "units.new", c.changed);
        fs::rename(cfg() / "units.new", cfg() / "units.cfg");
        break;
      case Change::Remove:
        fs::remove(cfg() / "units.cfg");
        break;
    }
    for (int call = 0; call < 3; ++call) {
      EXPECT_EQ(store.GetPreferredUnit(0, "LENGTH"), c.length_after);
      EXPECT_EQ(store.GetPreferredUnit("LENGTH"), c.length_after);
      EXPECT_EQ(store.GetPreferredUnit(1, "MASS"), c.mass_after);
    }
    EXPECT_EQ(platform_.OpensOf(units), c.opens);
    // One graft at most: a dropped one is gone from the tree.
    EXPECT_EQ(store.Tree()->Count(), children_before + (c.change == Change::Remove ? 0 : 1));
    const int looks = platform_.StatusesOf(units);
    store.GetPreferredUnit(0, "LENGTH");
    EXPECT_EQ(platform_.StatusesOf(units), looks + (c.settles ? 0 : 1));
  }
}

// While no Units are held, each call makes one status query and nothing else: with no units
// file, and with a damaged one that stays as it was read (after its one read).
TEST_F(UserConfigTest, UnsettledLookupMakesOneStatusQueryPerCall) {
  struct Case {
    const char* name;
    std::optional<std::string> units_file;  // nullopt: none
  };
  const Case cases[] = {{"no units file", std::nullopt},
                        {"damaged units file", "Composite Units\n{\n  Attribute LENGTH 2\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRow();
    platform_.variables["QIVPRODUCTCONFIG"] = cfg().string();
    if (c.units_file) WriteFile(cfg() / "units.cfg", *c.units_file);
    QIVUserConfig& store = Loaded();
    store.GetPreferredUnit(0, "LENGTH");  // the first call reads a file that is there
    store.GetPreferredUnit(1, "MASS");
    const int opens = platform_.open_calls;
    const int queries = platform_.status_queries;
    constexpr int kCalls = 10;
    for (int call = 0; call < kCalls; ++call) {
      store.GetPreferredUnit(0, "LENGTH");
      store.GetPreferredUnit(1, "MASS");
      store.GetPreferredUnit("POWER");
    }
    EXPECT_EQ(platform_.status_queries - queries, 3 * kCalls);
    EXPECT_EQ(platform_.open_calls - opens, 0);
  }
}

}  // namespace
}  // namespace qiv
