/*
 * Checks the path rules with tables of inputs and expected outputs, one table per function, with
 * the row's input added to a failure message. The text rules run on plain strings and touch no
 * disk. The status query is tested twice: against a recording fake, which shows the path that
 * reaches the platform, and against the real platform with the test's temporary folder.
 */
#include "fs/path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qiv {
namespace {

TEST(NormaliseSeparators, TurnsBackslashesIntoSlashesWithinLength) {
  struct Case {
    std::string text;
    std::size_t length;
    std::string expected;
  };
  // The first two texts are 17 bytes long, so they are converted whole. With length 2 only the
  // backslash at index 1 of "a\b\c" is reached, and the one at index 3 stays.
  const Case cases[] = {
      {"C:\\data\\units.cfg", 17, "C:/data/units.cfg"},
      {"C:\\data/sub\\x.cfg", 17, "C:/data/sub/x.cfg"},
      {"a\\\\b", 4, "a//b"},     // doubled separators stay doubled
      {"a\\b\\c", 2, "a/b\\c"},  // only the first `length` characters
      {"plain", 5, "plain"},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The function writes in place and the table is const, so it works on a copy.
    std::string text = c.text;
    NormaliseSeparators(text.data(), c.length);
    EXPECT_EQ(text, c.expected);
  }
  NormaliseSeparators(nullptr, 3);  // no effect, no crash
}

TEST(TrimComponentEnds, DropsTrailingSpacesAndDotsOfEveryComponent) {
  struct Case {
    std::string path, expected;
  };
  // In "x.cfg ." the final dot goes, then the space before it, and trimming stops at the 'g', so
  // the inner dot survives.
  const Case cases[] = {
      {"C:/cfg ", "C:/cfg"},                      // the batch-file typo
      {"C:/cfg /units.cfg", "C:/cfg/units.cfg"},  // and a file in that folder
      {"C:/cfg. . /x.cfg .", "C:/cfg/x.cfg"},
      {"./../a./b", "./../a/b"},  // "." and ".." keep their meaning
      {"C:/a/.../b", "C:/a//b"},
      {"C:/ lead/x", "C:/ lead/x"},  // leading spaces are part of the name
      {"C:/data/", "C:/data/"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(TrimComponentEnds(c.path), c.expected);
  }
}

TEST(IsWindowsFolderName, RefusesDeviceNamesReservedCharactersAndTrailingSpaceOrDot) {
  // The two bytes above 0x7F in the second name must not be taken for control bytes. "CONSOLE",
  // "COM0" and "LPT10" come close to device names without being one, while "NUL.txt" and "AUX
  // .cfg" are refused for the part before the dot.
  const struct {
    const char* name;
    bool usable;
  } cases[] = {
      {"Brisquel", true}, {"Caf\xC3\xA9", true}, {"CONSOLE", true},  {"COM0", true},
      {"LPT10", true},    {"a.b", true},         {"NUL", false},     {"con", false},
      {"Com1", false},    {"LPT9", false},       {"NUL.txt", false}, {"AUX .cfg", false},
      {"cfg ", false},    {"cfg.", false},       {"a*b", false},     {"a:b", false},
      {"a|b", false},     {"a\"b", false},       {"a\tb", false},    {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsWindowsFolderName(c.name), c.usable);
  }
}

TEST(IsDriveRelative, IsADriveLetterAndAColonWithoutASeparator) {
  // "1:cfg" has no drive letter, and "/Z:cfg" has its colon at index 2 instead of 1.
  const struct {
    const char* path;
    bool relative;
  } cases[] = {{"Z:cfg", true}, {"z:", true},     {"Z:\\cfg", false}, {"Z:/cfg", false},
               {"cfg", false},  {"1:cfg", false}, {"/Z:cfg", false},  {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(IsDriveRelative(c.path), c.relative);
  }
}

TEST(SplitPath, SplitsAtTheLastSeparator) {
  struct Case {
    std::string path, directory, leaf;
  };
  // A leading slash is not kept in either part: "/units.cfg" and "units.cfg" split alike, so
  // joining the parts gives "units.cfg" for both.
  const Case cases[] = {
      {"C:/data/units.cfg", "C:/data", "units.cfg"},
      {"units.cfg", "", "units.cfg"},
      {"/units.cfg", "", "units.cfg"},
      {"C:/", "C:", ""},
      {"C:/data/", "C:/data", ""},
      {"C:/data//x", "C:/data/", "x"},
      {"/", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    PathParts parts = SplitPath(c.path);
    EXPECT_EQ(parts.directory, c.directory);
    EXPECT_EQ(parts.leaf, c.leaf);
  }
}

TEST(JoinPath, PutsExactlyOneSeparatorUnlessOneIsAlreadyThere) {
  struct Case {
    std::string directory, leaf, expected;
  };
  // "C:" with an empty leaf gives "C:/", which puts back together what SplitPath makes of "C:/".
  const Case cases[] = {
      {"C:/data", "units.cfg", "C:/data/units.cfg"},
      {"", "units.cfg", "units.cfg"},
      {"", "", ""},
      {"C:", "", "C:/"},
      {"C:/data", "", "C:/data/"},
      {"C:/data/", "x", "C:/data/x"},
      {"D:/jobs", "/x", "D:/jobs/x"},
      {"/", "x", "/x"},
      {"a/", "/b", "a//b"},  // both present: put side by side, nothing removed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory + " + " + c.leaf);
    EXPECT_EQ(JoinPath(c.directory, c.leaf), c.expected);
  }
}

TEST(TrimTrailingSeparator, DropsOneSeparatorExceptAfterAColonOrInShortPaths) {
  struct Case {
    std::string path, expected;
  };
  // "a/" and "//" have 2 characters and stay; "x//" has 3 and loses a single slash. "C:/" has to
  // keep its slash, because "C:" alone would be drive-relative.
  const Case cases[] = {
      {"ab/", "ab"},          {"a/", "a/"},   {"//", "//"},      {"C:/", "C:/"},
      {"x//", "x/"},          {"/", "/"},     {"", ""},          {"C:/data/", "C:/data"},
      {"C:/data", "C:/data"}, {"abc", "abc"}, {"/tmp/", "/tmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(TrimTrailingSeparator(c.path), c.expected);
  }
}

// Records the paths handed to Status and answers with a fixed result.
class RecordingStatus : public platform::PlatformWrapper {
 public:
  // The method is const, so the list it records into is mutable. Storing std::string copies
  // matters: the pointer leads into a local string of QueryStatus that is gone once the query
  // returns.
  int Status(const char* path, platform::FileStatus& out) const override {
    paths.push_back(path);
    out.type = platform::FileType::Directory;
    return result;
  }
  mutable std::vector<std::string> paths;
  int result = 0;
};

TEST(QueryStatus, AsksThePlatformAboutTheTrimmedPathAndReturnsItsResult) {
  struct Case {
    std::string path, asked;
    int result;
  };
  // The result 2 shows that the platform's own code is passed on and not turned into -1.
  const Case cases[] = {
      {"C:/", "C:/", 0},
      {"C:/data/", "C:/data", 0},
      {"x//", "x/", 0},
      {"/missing/", "/missing", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    RecordingStatus fake;
    fake.result = c.result;
    platform::FileStatus record;
    const std::string original = c.path;
    EXPECT_EQ(QueryStatus(c.path.c_str(), record, fake), c.result);
    ASSERT_EQ(fake.paths.size(), 1u);
    EXPECT_EQ(fake.paths[0], c.asked);
    EXPECT_EQ(c.path, original);  // the caller's text is not changed
  }
  // A new fake, so its empty list proves that a null path is refused before the platform is asked.
  RecordingStatus fake;
  platform::FileStatus record;
  EXPECT_NE(QueryStatus(nullptr, record, fake), 0);
  EXPECT_TRUE(fake.paths.empty());
}

TEST(QueryStatus, ReportsRealEntries) {
  platform::FileStatus record;
  std::string dir = ::testing::TempDir();
  NormaliseSeparators(dir.data(), dir.size());  // QueryStatus takes normalised paths
  EXPECT_EQ(QueryStatus(dir.c_str(), record, platform::Default()), 0);
  EXPECT_EQ(record.type, platform::FileType::Directory);
  std::string missing = dir + "/qiv_path_test_missing/";
  EXPECT_NE(QueryStatus(missing.c_str(), record, platform::Default()), 0);
}

}  // namespace
}  // namespace qiv
