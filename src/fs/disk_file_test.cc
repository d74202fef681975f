/*
 * Checks DiskFile from two sides: against real entries in a scratch directory, and through
 * substitute platforms that count, fake or fail the system calls it makes. A typical test sets the
 * switches of a fake, builds a DiskFile on it, drives it and then reads the counters and recorded
 * paths. Larger tests loop over a table of cases, with a trace naming the failing row. File
 * contents are checked by path and not through the object under test, so data held back in a
 * stream shows up as missing. A fake must outlive the DiskFile built on it, because closing goes
 * through it too.
 */
#include "fs/disk_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <direct.h>
#include <io.h>

#else
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/fake_platform.h"
#include "testing/test_files.h"

namespace qiv {
namespace {

using platform::FileStatus;
using platform::FileType;

// How a text-mode stream stores a line feed.
#ifdef _WIN32
constexpr char kStoredLineEnd[] = "\r\n";
#else
constexpr char kStoredLineEnd[] = "\n";
#endif

// The few directory and permission calls of these tests, in each system's form.
#ifdef _WIN32
int MakeDir(const std::string& path) { return ::_mkdir(path.c_str()); }
int MakeReadOnly(const std::string& path) { return ::_chmod(path.c_str(), _S_IREAD); }
#else
// The process umask still cuts 0777, so tests that care about exact permission bits must set the
// umask themselves.
int MakeDir(const std::string& path) { return ::mkdir(path.c_str(), 0777); }
int MakeReadOnly(const std::string& path) { return ::chmod(path.c_str(), 0444); }
#endif
using testing_support::ReadFile;
using testing_support::ScratchDir;
using testing_support::WriteFile;

// A seam that forwards to the real system but can fake the current directory, fail single
// calls and hand out a stream whose writes and close always fail. Counts what reaches it.
class FakePlatform : public platform::PlatformWrapper {
 public:
  // The order of the checks matters: cwd_unreadable wins even when cwd holds a string, and an
  // unset cwd falls through to the real current directory. The call is counted in all three cases.
  bool CurrentDirectory(std::string& out) const override {
    ++cwd_calls;
    if (cwd_unreadable) return false;
    if (cwd) {
      out = *cwd;
      return true;
    }
    return PlatformWrapper::CurrentDirectory(out);
  }
  // The path is recorded before the failure is decided, so a test can both fail the query and see
  // what was asked. A nonzero return means failure and leaves out untouched.
  int Status(const char* path, FileStatus& out) const override {
    ++status_calls;
    status_paths.push_back(path);
    if (fail_status) return 2;
    return PlatformWrapper::Status(path, out);
  }
  // The stream made by fopencookie has no file descriptor to query, so failing_streams answers
  // "regular file" itself; without that, the open would fail before a test could reach the failing
  // writes. fail_stream_status is tested first and wins over it.
  int StreamStatus(std::FILE* stream, FileStatus& out) const override {
    ++stream_status_calls;
    if (fail_stream_status) return 5;
    if (failing_streams) {
      out.type = FileType::Regular;
      return 0;
    }
    return PlatformWrapper::StreamStatus(stream, out);
  }
  bool MakeDirectory(const char* path, std::uint32_t permissions) const override {
    ++make_directory_calls;
    return PlatformWrapper::MakeDirectory(path, permissions);
  }
  // Each entry is the path, a space and the mode string, such as "C:/data/x.cfg rb". With
  // failing_streams set, path and mode are recorded but not used, so no file is touched.
  std::FILE* Open(const char* path, const char* mode) const override {
    opened.push_back(std::string(path) + " " + mode);
    if (failing_streams) return FailingStream();
    return PlatformWrapper::Open(path, mode);
  }
  // Shares the opened list with Open but ignores failing_streams: an exclusive creation through
  // this fake really happens on disk.
  std::FILE* CreateExclusive(const char* path, bool text) const override {
    opened.push_back(std::string(path) + (text ? " exclusive text" : " exclusive binary"));
    return PlatformWrapper::CreateExclusive(path, text);
  }
  bool Sync(std::FILE* stream) const override {
    ++sync_calls;
    return PlatformWrapper::Sync(stream);
  }
  bool Close(std::FILE* stream) const override {
    ++close_calls;
    return PlatformWrapper::Close(stream);
  }

  // Sum of all that reached the platform, used to prove that a refused DiskFile makes no call. An
  // override added to this class must add its counter here, or such a test would miss it.
  int Calls() const {
    return cwd_calls + status_calls + stream_status_calls + make_directory_calls +
           static_cast<int>(opened.size()) + sync_calls + close_calls;
  }

  // Unset means the real current directory; a set value, even an empty string, replaces it.
  std::optional<std::string> cwd;
  bool cwd_unreadable = false;
  bool fail_status = false;
  bool fail_stream_status = false;
  bool failing_streams = false;
  // Mutable because the overrides that update the counters are const.
  mutable int cwd_calls = 0, status_calls = 0, stream_status_calls = 0;
  mutable int make_directory_calls = 0, sync_calls = 0, close_calls = 0;
  mutable std::vector<std::string> status_paths, opened;

 private:
#ifndef _WIN32
  // A stream on which every write and the close fail, as on a full or vanished device.
  static std::FILE* FailingStream() {
    // The read and seek hooks stay null, so reads give end of file and seeks fail. The write hook
    // runs when the stream is flushed, not when a byte enters a stdio buffer, so a write call on
    // this stream can report the failure only if it pushes its data out before returning.
    cookie_io_functions_t io = {};
    io.write = [](void*, const char*, std::size_t) -> ssize_t { return -1; };
    io.close = [](void*) { return -1; };
    return fopencookie(nullptr, "w", io);
  }
#else
  // No failing stream can be had here; a scratch stream serves the tests that only open one.
  static std::FILE* FailingStream() { return std::tmpfile(); }
#endif
};

// Asks about the entry itself and does not follow a link, so a dangling symbolic link counts as
// present. That lets a test tell "the link is there" from "its target was created".
bool PathExists(const std::string& path) {
#ifdef _WIN32
  // A failed query other than "not found" yields a different type, so here such an entry counts as
  // present.
  std::error_code ignored;
  return std::filesystem::symlink_status(path, ignored).type() !=
         std::filesystem::file_type::not_found;
#else
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
#endif
}

// A fresh temporary directory per test, removed afterwards.
class DiskFileTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test works with an empty
  // dir_.
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    dir_ = scratch_.path();
  }
  std::string At(const std::string& leaf) const { return scratch_.File(leaf); }

  // Lives in the fixture and so outlasts the locals of a test body: each DiskFile there has closed
  // its stream before the directory is removed.
  ScratchDir scratch_{"qiv_disk_file"};
  std::string dir_;
};

TEST(DiskFileNames, FollowTheConstructionRule) {
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
    const char* full;
    const char* status_path;  // what a status query asks the platform about
  };
  // The split is at the last separator of either kind, so C:\data/sub\x.cfg gives C:/data/sub and
  // x.cfg. A path ending in a separator has an empty name; its full path keeps the slash while the
  // status query drops it, as C:/data/ asks about C:/data. A root keeps its slash in both, as C:/
  // does.
  const Case cases[] = {
      {"C:\\data\\units.cfg", "C:/data", "units.cfg", "C:/data/units.cfg", "C:/data/units.cfg"},
      {"units.cfg", "D:/jobs", "units.cfg", "D:/jobs/units.cfg", "D:/jobs/units.cfg"},
#ifdef _WIN32
      // Trailing spaces and dots of a component are dropped, as Windows drops them; "." and
      // ".." are resolved and doubled separators are one, as the system resolves them.
      {"C:\\cfg \\units.cfg", "C:/cfg", "units.cfg", "C:/cfg/units.cfg", "C:/cfg/units.cfg"},
      {"C:\\cfg. ", "C:", "cfg", "C:/cfg", "C:/cfg"},
      {"C:/data/./old/../x", "C:/data", "x", "C:/data/x", "C:/data/x"},
      {"C:/data//x", "C:/data", "x", "C:/data/x", "C:/data/x"},
#else
      {"C:/data//x", "C:/data/", "x", "C:/data/x", "C:/data/x"},
      {"C:/cfg /units.cfg", "C:/cfg ", "units.cfg", "C:/cfg /units.cfg", "C:/cfg /units.cfg"},
      // The root directory, wherever the process runs.
      {"/units.cfg", "/", "units.cfg", "/units.cfg", "/units.cfg"},
      {"\\cfg", "/", "cfg", "/cfg", "/cfg"},
      {"/", "/", "", "/", "/"},
#endif
      {"C:/", "C:", "", "C:/", "C:/"},
      {"C:/data/", "C:/data", "", "C:/data/", "C:/data"},
      {"C:\\data/sub\\x.cfg", "C:/data/sub", "x.cfg", "C:/data/sub/x.cfg", "C:/data/sub/x.cfg"},
      {"", "D:/jobs", "", "D:/jobs/", "D:/jobs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FakePlatform fake;
    fake.cwd = "D:\\jobs";
    // A failing status makes Exists return false for each row, whatever the machine running the
    // test has at these paths.
    fake.fail_status = true;
    DiskFile file(c.path, fake);
    EXPECT_TRUE(file.Valid());
    EXPECT_STREQ(file.Directory(), c.directory);
    EXPECT_STREQ(file.Name(), c.name);
    EXPECT_STREQ(file.FullPath(), c.full);
    // The current directory is read only when the path has no directory part.
    EXPECT_EQ(fake.cwd_calls, std::strcmp(c.directory, "D:/jobs") == 0 ? 1 : 0);
    EXPECT_EQ(fake.status_calls, 0);  // construction asks nothing else
    EXPECT_FALSE(file.Exists());
    // Fatal, because the next line indexes the element.
    ASSERT_EQ(fake.status_paths.size(), 1u);
    EXPECT_EQ(fake.status_paths[0], c.status_path);
  }
}

#ifdef _WIN32
// Every form Windows resolves against the process's own current folders names the entry the
// system finds, and the folder test, the write and the read of one folder agree: a rooted path
// is on the current drive, a drive-relative one below that drive's current folder.
TEST(DiskFileNames, WindowsPathsTakeTheFormTheSystemResolves) {
  ScratchDir scratch("qiv_disk_file");
  ASSERT_TRUE(scratch.ok());
  std::string previous(std::filesystem::current_path().string());
  ASSERT_EQ(::_chdir(scratch.path().c_str()), 0);
  // The folder is read back from the system rather than taken from scratch, so the expected
  // strings use the spelling the system reports. The backslashes are then turned round, since
  // DiskFile gives paths with forward slashes.
  std::string here = std::filesystem::current_path().string();
  for (char& c : here) c = c == '\\' ? '/' : c;
  const std::string drive = here.substr(0, 2);  // "Z:"
  ASSERT_EQ(MakeDir(here + "/cfg"), 0);
  struct Case {
    std::string path;
    std::string full;
  };
  // In "sub/../cfg. /units.cfg" the folder sub is never created: ".." cancels it in the text of
  // the path, and "cfg. " loses its dot and space, which leaves cfg/units.cfg below the current
  // folder.
  const Case cases[] = {
      {"/units.cfg", drive + "/units.cfg"},
      {drive + "cfg", here + "/cfg"},
      {drive + "cfg /units.cfg", here + "/cfg/units.cfg"},
      {"sub/../cfg. /units.cfg", here + "/cfg/units.cfg"},
      {"cfg/./units.cfg", here + "/cfg/units.cfg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_STREQ(DiskFile(c.path.c_str()).FullPath(), c.full.c_str());
  }
  DiskFile folder((drive + "cfg ").c_str());
  EXPECT_TRUE(folder.IsDirectory());
  EXPECT_TRUE(folder.AcceptsNewFiles());
  // The folder was tested as "cfg " and the file is written below "cfg"; reading it back by the
  // absolute path shows that both spellings reach one folder.
  DiskFile written((drive + "cfg\\units.cfg").c_str());
  ASSERT_TRUE(written.Open(static_cast<unsigned>(DiskFileMode::Write), false));
  ASSERT_TRUE(written.PutText("x", 1));
  ASSERT_TRUE(written.Close());
  EXPECT_EQ(ReadFile(here + "/cfg/units.cfg"), "x");
  // The old folder is restored before scratch is destroyed, because Windows does not remove a
  // folder that is a process's current one.
  ASSERT_EQ(::_chdir(previous.c_str()), 0);
}
#endif

TEST(DiskFileNames, UnusableCurrentDirectoryLeavesTheDirectoryEmpty) {
  struct Case {
    const char* label;
    bool unreadable;
    std::string cwd;
    const char* path;
    bool valid;
    std::string directory, full;
  };
  // 255 characters is the longest current directory taken. With an empty leaf the joined path is
  // 255 + 1 = 256 and fits; with the leaf x it is 257, so the whole file is refused. From 256
  // characters on, the directory is dropped instead and the bare name stays valid.
  const std::string at_limit = "/" + std::string(254, 'c');  // 255 characters: taken
  const Case cases[] = {
      {"unreadable", true, "", "units.cfg", true, "", "units.cfg"},
      {"300 characters", false, "/" + std::string(299, 'c'), "units.cfg", true, "", "units.cfg"},
      {"256 characters", false, "/" + std::string(255, 'c'), "units.cfg", true, "", "units.cfg"},
      {"255 characters, empty leaf", false, at_limit, "", true, at_limit, at_limit + "/"},
      {"255 characters, joined path too long", false, at_limit, "x", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakePlatform fake;
    fake.cwd_unreadable = c.unreadable;
    // Set in the unreadable row as well, where the fake checks its flag first and ignores it.
    fake.cwd = c.cwd;
    DiskFile file(c.path, fake);
    EXPECT_EQ(file.Valid(), c.valid);
    EXPECT_EQ(std::string(file.Directory()), c.directory);
    EXPECT_EQ(std::string(file.FullPath()), c.full);
  }
}

TEST(DiskFileNames, PathsThatDoNotFitAreRefusedWhole) {
  struct Case {
    const char* label;
    std::string path;
    bool valid;
  };
#ifdef _WIN32
  const std::string root = "C:/";  // the full form Windows gives a rooted path
#else
  const std::string root = "/";
#endif
  // The root plus d characters is 200 on either system: 3 + 197 on Windows, 1 + 199 elsewhere. A
  // slash and 55 more characters make 256, the longest path taken; 56 make 257.
  const std::size_t d = 200 - root.size();  // directory characters after the root
  // In the 400-character row the directory has 201 characters and the leaf 198, so each part would
  // fit alone and the joined length is what refuses it. The two rows after it break the limit with
  // a single part.
  const Case cases[] = {
      {"400-character path", root + std::string(d + 1, 'd') + "/" + std::string(198, 'f'), false},
      {"257-character leaf", root + "d/" + std::string(257, 'f'), false},
      {"257-character directory", root + std::string(d + 57, 'd') + "/f", false},
      {"joined path of 257", root + std::string(d, 'd') + "/" + std::string(56, 'f'), false},
      {"joined path of 256", root + std::string(d, 'd') + "/" + std::string(55, 'f'), true},
      {"257-character leaf in the current directory", std::string(257, 'f'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakePlatform fake;
    fake.cwd = "/w";
    DiskFile file(c.path.c_str(), fake);
    EXPECT_EQ(file.Valid(), c.valid);
    if (c.valid) {
      // Holds for the single valid row; another valid row would need the same length or its own
      // expected value.
      EXPECT_EQ(std::strlen(file.FullPath()), 256u);
      continue;
    }
    EXPECT_STREQ(file.Name(), "");
    EXPECT_STREQ(file.Directory(), "");
    EXPECT_STREQ(file.FullPath(), "");
    // Taken after construction, since a leaf without a directory may already have led to a read of
    // the current directory. What must not change is the count from here on.
    const int calls = fake.Calls();
    EXPECT_FALSE(file.Exists());
    EXPECT_EQ(file.Kind(), DiskFileKind::None);
    EXPECT_FALSE(file.IsDirectory());
    EXPECT_FALSE(file.IsWritable());
    EXPECT_FALSE(file.MakeDirectory(0x400));
    // These are the six modes that Open accepts for a valid path, so each refusal here comes from
    // the path.
    for (unsigned mode = 0; mode < 6; ++mode) {
      EXPECT_FALSE(file.Open(mode, false));
      EXPECT_FALSE(file.Open(mode, true));
    }
    EXPECT_FALSE(file.OpenExclusive(false));
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(fake.Calls(), calls);  // nothing reached the system
  }
}

TEST(DiskFileNames, NullPathIsRefused) {
  FakePlatform fake;
  DiskFile file(nullptr, fake);
  EXPECT_FALSE(file.Valid());
  EXPECT_FALSE(file.Exists());
  EXPECT_FALSE(file.Open(1, false));
  // Zero in total: a null path is turned away before even the current directory is read.
  EXPECT_EQ(fake.Calls(), 0);
}

TEST_F(DiskFileTest, RefusedLongPathCreatesNothingOnDisk) {
  // The slash takes one of the 400 characters. The subtraction is unsigned and would wrap if dir_
  // were longer than 399.
  std::string path = dir_ + "/" + std::string(400 - dir_.size() - 1, 'x');
  ASSERT_EQ(path.size(), 400u);
  // Uses the real platform: had the name been cut to a length that fits, one of the calls below
  // would leave an entry under the shortened name.
  DiskFile file(path.c_str());
  EXPECT_FALSE(file.Valid());
  EXPECT_FALSE(file.MakeDirectory(0));
  EXPECT_FALSE(file.Open(static_cast<unsigned>(DiskFileMode::Write), false));
  EXPECT_FALSE(file.OpenExclusive(true));
  EXPECT_FALSE(file.PutByte('a'));
#ifdef _WIN32
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
#else
  // ls -A lists hidden names but not "." and "..", so the command returns 0 only when the
  // directory has no entry at all.
  EXPECT_EQ(std::system(("test -z \"$(ls -A '" + dir_ + "')\"").c_str()), 0);
#endif
}

TEST(DiskFileModes, OpenUsesTheModeStringOfEachModeAndRefusesOthers) {
  struct Case {
    unsigned mode;
    bool text;
    const char* expected;  // null: refused before the open call
  };
  // 6 is the first value past the accepted range. 0xFFFFFFFF becomes -1 when taken as a signed
  // int, so a check of the upper bound done in signed arithmetic would let it through.
  const Case cases[] = {
      {0, false, "rb"},    {1, false, "wb"},   {2, false, "ab"},
      {3, false, "r+b"},   {4, false, "w+b"},  {5, false, "a+b"},
      {0, true, "r"},      {1, true, "w"},     {2, true, "a"},
      {3, true, "r+"},     {4, true, "w+"},    {5, true, "a+"},
      {6, false, nullptr}, {6, true, nullptr}, {0xFFFFFFFFu, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << (c.text ? " text" : " binary"));
    FakePlatform fake;
    fake.failing_streams = true;  // nothing real is opened
    DiskFile file("C:\\data\\x.cfg", fake);
    EXPECT_EQ(file.Open(c.mode, c.text), c.expected != nullptr);
    EXPECT_EQ(fake.status_calls, 1);  // the status query comes first in every case
    if (c.expected == nullptr) {
      EXPECT_TRUE(fake.opened.empty());
      EXPECT_FALSE(file.Close());
    } else {
      ASSERT_EQ(fake.opened.size(), 1u);
      EXPECT_EQ(fake.opened[0], std::string("C:/data/x.cfg ") + c.expected);
    }
  }
}

TEST_F(DiskFileTest, EachModeReadsAndWritesAsTheCLibraryDoes) {
  struct Case {
    DiskFileMode mode;
    bool exists;  // the file holds "abc" beforehand
    bool opens;
    std::string read;  // bytes read before writing "xy"
    std::string after;
  };
  // ReadUpdate keeps the content and starts at offset 0, so writing xy over abc leaves xyc. The
  // append modes write at the end whatever was read, which gives abcxy. The write modes empty the
  // file first.
  const Case cases[] = {
      {DiskFileMode::Read, true, true, "abc", "abc"},
      {DiskFileMode::Read, false, false, "", ""},
      {DiskFileMode::Write, true, true, "", "xy"},
      {DiskFileMode::Write, false, true, "", "xy"},
      {DiskFileMode::Append, true, true, "", "abcxy"},
      {DiskFileMode::ReadUpdate, true, true, "", "xyc"},
      {DiskFileMode::ReadUpdate, false, false, "", ""},
      {DiskFileMode::WriteUpdate, true, true, "", "xy"},
      {DiskFileMode::AppendUpdate, true, true, "abc", "abcxy"},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "row " << row);
    // Each row gets its own file name, so a row with exists false really starts without a file.
    const std::string path = At("mode" + std::to_string(row++));
    if (c.exists) WriteFile(path, "abc");
    DiskFile file(path.c_str());
    ASSERT_EQ(file.Open(static_cast<unsigned>(c.mode), false), c.opens);
    if (!c.opens) {
      // A failed open for reading must not leave an empty file behind.
      EXPECT_FALSE(PathExists(path));
      continue;
    }
    std::string read;
    // Reading on to the end of file is needed for AppendUpdate: C allows a write straight after a
    // read on the same stream only if the read met end of file; otherwise a seek or similar call
    // must come between.
    if (c.mode == DiskFileMode::Read || c.mode == DiskFileMode::AppendUpdate) {
      for (int byte = file.GetByte(); byte != -1; byte = file.GetByte()) {
        read.push_back(static_cast<char>(byte));
      }
    }
    EXPECT_EQ(read, c.read);
    if (c.mode != DiskFileMode::Read) {
      EXPECT_TRUE(file.WriteBlock("xy", 2));
    } else {
      EXPECT_FALSE(file.PutByte('x'));  // a read-only stream refuses the write
    }
    const bool closed = file.Close();
#ifdef _WIN32
    // Some Windows C runtimes report the close of a stream that refused a write as failed.
    if (c.mode != DiskFileMode::Read) {
      EXPECT_TRUE(closed);
    }
#else
    EXPECT_TRUE(closed);
#endif
    EXPECT_EQ(ReadFile(path), c.after);
  }
}

TEST_F(DiskFileTest, NeverOpenedFileRefusesEveryTransfer) {
  DiskFile file(At("never").c_str());
  char buffer[4];
  EXPECT_FALSE(file.Close());
  // The refusal value follows the return type: -1 for a byte, 0 for a count of bytes read, false
  // for the rest.
  EXPECT_EQ(file.GetByte(), -1);
  EXPECT_FALSE(file.PutByte('a'));
  EXPECT_FALSE(file.WriteBlock("abcd", 4));
  EXPECT_FALSE(file.PutText("abcd", 4));
  EXPECT_EQ(file.ReadBlock(buffer, 4), 0);
  EXPECT_FALSE(file.Sync());
  EXPECT_FALSE(PathExists(At("never")));
}

TEST_F(DiskFileTest, InvalidModeLeavesTheFileClosedAndALaterOpenWorks) {
  DiskFile file(At("m6").c_str());
  EXPECT_FALSE(file.Open(6, false));
  EXPECT_FALSE(file.PutByte('a'));
  EXPECT_FALSE(file.Close());
  EXPECT_FALSE(PathExists(At("m6")));
  // This would fail if the refused mode had left the object marked as open, since a second open on
  // one object is refused.
  EXPECT_TRUE(file.Open(static_cast<unsigned>(DiskFileMode::Write), false));
  EXPECT_TRUE(file.Close());
  EXPECT_TRUE(PathExists(At("m6")));
}

TEST_F(DiskFileTest, SecondOpenIsRefusedAndTheFirstStreamStaysUsable) {
  WriteFile(At("f"), "abc");
  DiskFile file(At("f").c_str());
  ASSERT_TRUE(file.Open(static_cast<unsigned>(DiskFileMode::Read), false));
  EXPECT_EQ(file.GetByte(), 'a');
  // Had this reached the C library, mode Write would have emptied the file at once, before any
  // byte was written.
  EXPECT_FALSE(file.Open(static_cast<unsigned>(DiskFileMode::Write), false));
  EXPECT_FALSE(file.OpenExclusive(false));
  EXPECT_EQ(ReadFile(At("f")), "abc");  // the refused Write did not truncate
  // Reading goes on at the second byte, so the refused opens neither replaced the stream nor moved
  // its position.
  EXPECT_EQ(file.GetByte(), 'b');
  EXPECT_TRUE(file.Close());
  EXPECT_FALSE(file.Close());
  EXPECT_EQ(file.GetByte(), -1);
}

TEST_F(DiskFileTest, BinaryWritesReachOtherReadersBeforeClose) {
  DiskFile file(At("new.bin").c_str());
  ASSERT_FALSE(file.Exists());
  ASSERT_TRUE(file.Open(static_cast<unsigned>(DiskFileMode::Write), false));
  EXPECT_TRUE(file.WriteBlock("\x01\x02\xFE\xFF", 4));
  // Fails if the bytes are still in a stdio buffer: the writer has to push its data out within
  // each call.
  EXPECT_EQ(ReadFile(At("new.bin")), "\x01\x02\xFE\xFF");
  // Where char is signed this argument is -23, and it still has to be stored as the byte 0xE9.
  EXPECT_TRUE(file.PutByte('\xE9'));
  EXPECT_TRUE(file.PutText("ok", 2));
  EXPECT_EQ(ReadFile(At("new.bin")), "\x01\x02\xFE\xFF\xE9ok");
  // Length zero is a successful write of nothing, while a negative length is refused.
  EXPECT_TRUE(file.WriteBlock("", 0));
  EXPECT_FALSE(file.WriteBlock("x", -1));
  EXPECT_TRUE(file.Sync());
  EXPECT_TRUE(file.Close());
}

TEST_F(DiskFileTest, TextStreamRefusesBlocksButTakesBytesAndText) {
  DiskFile file(At("t.cfg").c_str());
  ASSERT_TRUE(file.Open(static_cast<unsigned>(DiskFileMode::Write), true));
  EXPECT_FALSE(file.WriteBlock("abcd", 4));
  // The refused block must not leave part of its data in the file.
  EXPECT_EQ(ReadFile(At("t.cfg")), "");
  EXPECT_TRUE(file.PutByte('\xE9'));
  EXPECT_TRUE(file.PutText("x = 1;\n", 7));
  // The hex escape ends before the x, which is not a hex digit. The seven characters written
  // become eight bytes on disk on Windows, where the line feed is stored as two, and stay seven
  // elsewhere.
  EXPECT_EQ(ReadFile(At("t.cfg")), std::string("\xE9x = 1;") + kStoredLineEnd);
  EXPECT_TRUE(file.Close());

  ASSERT_TRUE(file.Open(static_cast<unsigned>(DiskFileMode::Read), true));
  char buffer[8];
  EXPECT_EQ(file.ReadBlock(buffer, 8), 0);
  // The refused block read consumed nothing, so the first byte is still next. It comes back as 233
  // and not as a negative number, which keeps it apart from the -1 of end of file.
  EXPECT_EQ(file.GetByte(), 0xE9);
  EXPECT_TRUE(file.Close());
}

TEST_F(DiskFileTest, ReadsEveryByteValueAndThenEndOfFile) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  WriteFile(At("bytes"), all);
  DiskFile file(At("bytes").c_str());
  ASSERT_TRUE(file.Open(static_cast<unsigned>(DiskFileMode::Read), false));
  // Half the file is taken byte by byte and the rest as a block, which shows that both share one
  // position. The block asks for 200 bytes and gets the 128 that are left.
  for (int i = 0; i < 128; ++i) EXPECT_EQ(file.GetByte(), i);
  unsigned char rest[200];
  EXPECT_EQ(file.ReadBlock(rest, 200), 128);
  for (int i = 0; i < 128; ++i) EXPECT_EQ(rest[i], 128 + i);
  EXPECT_EQ(file.GetByte(), -1);
  EXPECT_EQ(file.ReadBlock(rest, 200), 0);
  // A negative count reads nothing and returns 0, the same as at end of file.
  EXPECT_EQ(file.ReadBlock(rest, -3), 0);
  EXPECT_TRUE(file.Close());
}

TEST_F(DiskFileTest, KindAndWritabilityComeFromTheEntry) {
  WriteFile(At("rw"), "x");
  WriteFile(At("ro"), "x");
  ASSERT_EQ(MakeReadOnly(At("ro")), 0);
  ASSERT_EQ(MakeDir(At("sub")), 0);
#ifndef _WIN32
  // Status queries follow links, so a link to a missing target is reported as no entry, although
  // PathExists would find the link.
  ASSERT_EQ(::symlink("nowhere", At("dangling").c_str()), 0);
#endif
  struct Case {
    std::string path;
    DiskFileKind kind;
    bool writable;
  };
  const Case cases[] = {
      {At("rw"), DiskFileKind::RegularFile, true},
      {At("ro"), DiskFileKind::RegularFile, false},  // owner-write bit only, even for root
      {At("sub"), DiskFileKind::Directory, true},
      {At("sub") + "/", DiskFileKind::Directory, true},
      {At("sub") + "\\", DiskFileKind::Directory, true},
      {At("missing"), DiskFileKind::None, false},
#ifndef _WIN32  // links and device files are POSIX fixtures
      {At("dangling"), DiskFileKind::None, false},
      {"/dev/null", DiskFileKind::CharacterDevice, true},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    DiskFile file(c.path.c_str());
    EXPECT_EQ(file.Exists(), c.kind != DiskFileKind::None);
    EXPECT_EQ(file.Kind(), c.kind);
    EXPECT_EQ(file.IsDirectory(), c.kind == DiskFileKind::Directory);
    EXPECT_EQ(file.IsWritable(), c.writable);
  }
}

TEST_F(DiskFileTest, StatusIsQueriedAfreshOnEveryCall) {
  FakePlatform fake;
  DiskFile file(At("later").c_str(), fake);
  EXPECT_FALSE(file.Exists());
  WriteFile(At("later"), "x");
  EXPECT_TRUE(file.Exists());
  EXPECT_EQ(file.Kind(), DiskFileKind::RegularFile);
  EXPECT_TRUE(file.IsWritable());
  EXPECT_FALSE(file.IsDirectory());
  // Two calls of Exists and one each of Kind, IsWritable and IsDirectory: five queries, with no
  // answer reused.
  EXPECT_EQ(fake.status_calls, 5);
  ASSERT_EQ(std::remove(At("later").c_str()), 0);
  ASSERT_EQ(MakeDir(At("later")), 0);
  // The same object sees a directory where it saw a file before, so no kind may be remembered
  // between calls.
  EXPECT_TRUE(file.IsDirectory());
}

TEST_F(DiskFileTest, MakeDirectoryCreatesOnlyAFreshLeaf) {
  WriteFile(At("file"), "keep");
  ASSERT_EQ(MakeDir(At("dir")), 0);
  struct Case {
    std::string path;
    bool created;
  };
  const Case cases[] = {
      {At("dir"), false},         {At("file"), false},          {At("fresh"), true},
      {At("fresh2") + "/", true}, {At("missing/child"), false},  // the parent must exist
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    DiskFile file(c.path.c_str());
    EXPECT_EQ(file.MakeDirectory(0x400), c.created);
    // Also true for the row "dir", where nothing was created because the directory was there
    // already.
    EXPECT_EQ(file.IsDirectory(), c.path != At("file") && c.path != At("missing/child"));
  }
  EXPECT_EQ(ReadFile(At("file")), "keep");
  EXPECT_FALSE(PathExists(At("missing")));
}

TEST_F(DiskFileTest, MakeDirectoryAsksNothingMoreWhenTheEntryExists) {
  FakePlatform fake;
  DiskFile file(dir_.c_str(), fake);
  EXPECT_FALSE(file.MakeDirectory(0));
  // The status query comes first and ends the matter. When that query fails, the creation is
  // attempted, as FailingStatusDoesNotStopAWrite shows.
  EXPECT_EQ(fake.make_directory_calls, 0);
}

// The bits a caller asks for reach the platform within 0755; a request with none of them (0,
// or bits no folder mode carries) gets 0755. No one but the owner may write a folder made here.
TEST_F(DiskFileTest, MakeDirectoryAsksForAtMostOwnerWritablePermissions) {
  // Reports success without creating anything, so the path stays absent and each row gets past the
  // existence check to the platform call.
  class Recording : public platform::PlatformWrapper {
   public:
    bool MakeDirectory(const char* /*path*/, std::uint32_t permissions) const override {
      asked.push_back(permissions);
      return true;
    }
    using PlatformWrapper::MakeDirectory;
    mutable std::vector<std::uint32_t> asked;
  };
  struct Case {
    int permissions;
    std::uint32_t expected;
  };
  // Worked in octal: 0777, 0775 and 01777 each leave 0755 after masking with 0755, and 0750 passes
  // unchanged. 0x400 is 02000, which shares no bit with 0755; the mask leaves 0, and that is
  // replaced by 0755.
  const Case cases[] = {
      {0755, 0755}, {0700, 0700}, {0750, 0750},  {0777, 0755},
      {0775, 0755}, {0, 0755},    {0x400, 0755}, {01777, 0755},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.permissions);
    Recording recording;
    DiskFile file(At("fresh").c_str(), recording);
    EXPECT_TRUE(file.MakeDirectory(c.permissions));
    EXPECT_EQ(recording.asked, std::vector<std::uint32_t>{c.expected});
  }
#ifndef _WIN32
  // On the real system, under umask 000.
  const mode_t saved = ::umask(0);
  // The result is stored and asserted only after the umask is put back: a failing ASSERT_TRUE
  // returns at once, and the umask belongs to the whole process.
  const bool made = DiskFile(At("open").c_str()).MakeDirectory(0777);
  ::umask(saved);
  ASSERT_TRUE(made);
  struct stat st;
  ASSERT_EQ(::stat(At("open").c_str(), &st), 0);
  // The mask drops the file type bits and keeps the three special bits, so a stray one of those
  // would show too.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
#endif
}

TEST_F(DiskFileTest, DestructionClosesTheStream) {
  FakePlatform fake;
  {
    DiskFile file(At("d").c_str(), fake);
    ASSERT_TRUE(file.Open(static_cast<unsigned>(DiskFileMode::Write), false));
    EXPECT_TRUE(file.WriteBlock("data", 4));
  }
  // The scope above ended without a call to Close, so this one close comes from the destructor.
  // The fake is declared outside that scope because the destructor still uses it.
  EXPECT_EQ(fake.close_calls, 1);
  DiskFile again(At("d").c_str());
  ASSERT_TRUE(again.Open(static_cast<unsigned>(DiskFileMode::Read), false));
  char buffer[8];
  EXPECT_EQ(again.ReadBlock(buffer, 8), 4);
}

TEST_F(DiskFileTest, OpenExclusiveCreatesOnlyWhereNothingIs) {
  WriteFile(At("existing"), "keep");
  ASSERT_EQ(MakeDir(At("dir")), 0);
#ifndef _WIN32
  // An ordinary open for writing would follow this link and create target; the check after the
  // loop shows that exclusive creation does not.
  ASSERT_EQ(::symlink(At("target").c_str(), At("dangling").c_str()), 0);
  ASSERT_EQ(::symlink(At("existing").c_str(), At("link").c_str()), 0);
#endif
  struct Case {
    std::string leaf;
    bool created;
  };
  const Case cases[] = {
      {"new", true},       {"existing", false}, {"dir", false},
#ifndef _WIN32
      {"dangling", false}, {"link", false},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leaf);
    DiskFile file(At(c.leaf).c_str());
    EXPECT_EQ(file.OpenExclusive(false), c.created);
    // A refused creation leaves no stream attached, so the write and the close fail in the same
    // rows as the open.
    EXPECT_EQ(file.WriteBlock("ab", 2), c.created);
    EXPECT_EQ(file.Close(), c.created);
  }
  EXPECT_EQ(ReadFile(At("new")), "ab");
  EXPECT_EQ(ReadFile(At("existing")), "keep");
  EXPECT_FALSE(PathExists(At("target")));

  DiskFile text(At("text").c_str());
  ASSERT_TRUE(text.OpenExclusive(true));
  EXPECT_FALSE(text.WriteBlock("ab", 2));
  EXPECT_TRUE(text.PutText("ab\n", 3));
  EXPECT_TRUE(text.Close());
  EXPECT_EQ(ReadFile(At("text")), std::string("ab") + kStoredLineEnd);
}

#ifndef _WIN32
// A full device and a stream whose writes fail by design are POSIX fixtures.
TEST(DiskFileFailures, WritesToAFullDeviceAreReportedAsFailures) {
  // Opening /dev/full succeeds and writing to it fails for lack of space, so a failure is seen
  // only if each call carries its data to the device. In the text pass WriteBlock is refused for
  // the mode alone.
  for (bool text : {false, true}) {
    SCOPED_TRACE(text ? "text" : "binary");
    // The real platform refuses the device; plain fopen lets the writes meet a full disk.
    EXPECT_FALSE(DiskFile("/dev/full").Open(static_cast<unsigned>(DiskFileMode::Write), text));
    testing_support::PlainOpenPlatform plain;
    DiskFile file("/dev/full", plain);
    EXPECT_EQ(file.Kind(), DiskFileKind::CharacterDevice);
    ASSERT_TRUE(file.Open(static_cast<unsigned>(DiskFileMode::Write), text));
    EXPECT_FALSE(file.PutByte('a'));
    EXPECT_FALSE(file.PutText("abc", 3));
    EXPECT_FALSE(file.WriteBlock("abc", 3));
    file.Close();
  }
}

TEST(DiskFileFailures, FailingWritesAndCloseAreReportedAsFailures) {
  FakePlatform fake;
  fake.failing_streams = true;
  DiskFile file("/nowhere/x", fake);
  ASSERT_TRUE(file.Open(static_cast<unsigned>(DiskFileMode::Write), false));
  EXPECT_FALSE(file.PutByte('\xE9'));
  EXPECT_FALSE(file.WriteBlock("abcd", 4));
  EXPECT_FALSE(file.PutText("abcd", 4));
  EXPECT_FALSE(file.Close());
  // The first close fails but still gives up the stream, since a FILE pointer may not be used
  // again after fclose, even a failed one. The second is refused without reaching the platform, so
  // the count stays at 1.
  EXPECT_FALSE(file.Close());
  EXPECT_EQ(fake.close_calls, 1);
}
#endif  // _WIN32

// A platform that says every open file is empty, as a file that grows after its size was taken
// would look; reads must still stop at the limit.
class SizeHidingPlatform : public platform::PlatformWrapper {
 public:
  // The real query still runs and its result code is passed on; only the size is overwritten.
  int StreamStatus(std::FILE* stream, FileStatus& out) const override {
    const int rc = PlatformWrapper::StreamStatus(stream, out);
    out.size = 0;
    return rc;
  }
};

// Reads of one file are bounded: a file larger than the limit is refused from its size, and a
// file whose size did not tell is cut at the limit with OverLimit and ReadFailed set. A file of
// exactly the limit reads whole.
TEST(DiskFileLimits, ReadsStopAtTheSizeLimit) {
  ScratchDir scratch("qiv_disk_file");
  const std::string exact = scratch.File("exact");
  const std::string over = scratch.File("over");
  for (const std::string& path : {exact, over}) {
    // resize_file needs an existing file, so an empty one is created first. The file over ends up
    // one byte beyond the limit.
    std::ofstream(path, std::ios::binary).close();
    const std::uint64_t size = DiskFile::kMaxReadBytes + (path == over ? 1 : 0);
    std::filesystem::resize_file(path, size);  // sparse: no disk space taken
  }
  for (unsigned mode : {0u, 3u, 5u}) {  // every mode that reads
    SCOPED_TRACE(mode);
    DiskFile file(over.c_str());
    EXPECT_FALSE(file.Open(mode, false));
    // The flag survives the failed open, so a caller can tell a file that is too large from one
    // that could not be opened.
    EXPECT_TRUE(file.OverLimit());
    EXPECT_EQ(file.ReadBlock(nullptr, 0), 0);
  }
  SizeHidingPlatform hiding;
  std::vector<char> block(1 << 20);
  struct Row {
    std::string path;
    bool over;
  };
  for (const Row& row : {Row{exact, false}, Row{over, true}}) {
    SCOPED_TRACE(row.path);
    DiskFile file(row.path.c_str(), hiding);
    ASSERT_TRUE(file.Open(static_cast<unsigned>(DiskFileMode::Read), false));
    std::uint64_t total = 0;
    int got;
    while ((got = file.ReadBlock(block.data(), static_cast<int>(block.size()))) > 0) total += got;
    // Both rows total the limit: exact has been read whole, while over has lost its last byte. The
    // flags checked next are what tells them apart.
    EXPECT_EQ(total, DiskFile::kMaxReadBytes);
    EXPECT_EQ(file.OverLimit(), row.over);
    EXPECT_EQ(file.ReadFailed(), row.over);
  }
  // Byte reads, as the text reader makes them, stop at the same limit.
  DiskFile bytes(over.c_str(), hiding);
  ASSERT_TRUE(bytes.Open(static_cast<unsigned>(DiskFileMode::Read), true));
  std::uint64_t count = 0;
  while (bytes.GetByte() >= 0) ++count;
  // The extended file reads as zero bytes, which text mode does not translate, so the count is the
  // same on each system.
  EXPECT_EQ(count, DiskFile::kMaxReadBytes);
  EXPECT_TRUE(bytes.ReadFailed());
}

// A platform with a low read limit whose files all look empty, so only the reads can stop.
class LowLimitPlatform : public SizeHidingPlatform {
 public:
  std::uint64_t ReadLimit() const override { return 100000; }
};

// NextBlock hands over a small file whole (in storage of about its size) and a large one in
// blocks of kBlockBytes, in either mode, and stops at the read limit as the other reads do: each
// row's bytes come back whole and in order, in the blocks listed.
TEST(DiskFileBlocks, HandOverTheFileInBlocksUpToTheLimit) {
  ScratchDir scratch("qiv_disk_file");
  const std::string path = scratch.File("blocks");
  SizeHidingPlatform hiding;
  LowLimitPlatform low;
  const std::size_t kBlock = DiskFile::kBlockBytes;
  // A file that reports its size comes as one block when small, such as 300 bytes. One that looks
  // empty starts with blocks of 256, so 600 bytes come as 256, 256 and 88.
  const struct {
    const char* name;
    std::size_t size;
    const platform::Platform* platform;
    bool text;
    std::vector<std::size_t> blocks;
    bool over;
  } rows[] = {
      {"an empty file", 0, &platform::Default(), false, {}, false},
      {"a small file in one block", 300, &platform::Default(), false, {300}, false},
#ifndef _WIN32
      // (A Windows text-mode stream turns CR LF into LF and ends at Ctrl-Z, for blocks as for
      // single bytes.)
      {"a text-mode stream as well", 300, &platform::Default(), true, {300}, false},
#endif
      {"exactly one block", kBlock, &platform::Default(), false, {kBlock}, false},
      {"a large file in blocks",
       2 * kBlock + 7,
       &platform::Default(),
       false,
       {kBlock, kBlock, 7},
       false},
      {"a file that looks empty, read in small blocks", 600, &hiding, false, {256, 256, 88}, false},
      {"the limit reached", 150000, &low, false, {256, 256}, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string bytes(row.size, '\0');
    // i * 7 alone would repeat every 256 bytes and hide swapped or repeated blocks of that size.
    // The added i / 251 shifts the pattern: byte 0 is 0, while byte 256 is 1792 + 1, which is 1 in
    // eight bits.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    WriteFile(path, bytes);
    DiskFile file(path.c_str(), *row.platform);
    ASSERT_TRUE(file.Open(static_cast<unsigned>(DiskFileMode::Read), row.text));
    std::string got;
    std::vector<std::size_t> blocks;
    for (std::string_view block = file.NextBlock(); !block.empty(); block = file.NextBlock()) {
      blocks.push_back(block.size());
      // Each view is copied before the next call, so the test does not depend on how long the
      // block stays valid.
      got.append(block);
      // Stops a NextBlock that never runs dry. The limit row stays below this even in blocks of
      // 256, where 100000 bytes take 391.
      if (blocks.size() > 1000) break;
    }
    if (row.over) {
      EXPECT_EQ(got.size(), 100000u);
      EXPECT_EQ(got, bytes.substr(0, 100000));
      // For the limit row just the first two block sizes are fixed. If fewer had come, resize
      // would pad with zeros and the comparison below would fail.
      blocks.resize(2);
    } else {
      EXPECT_EQ(got, bytes);
    }
    EXPECT_EQ(blocks, row.blocks);
    EXPECT_EQ(file.OverLimit(), row.over);
    EXPECT_EQ(file.ReadFailed(), row.over);
    // After the end, or after the limit was hit, further calls keep returning an empty block.
    EXPECT_TRUE(file.NextBlock().empty());
  }
  DiskFile closed(path.c_str());
  EXPECT_TRUE(closed.NextBlock().empty());
}

TEST_F(DiskFileTest, FailedSecondStatusKeepsTheStreamForBytesOnly) {
  FakePlatform fake;
  fake.fail_stream_status = true;
  for (bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "OpenExclusive" : "Open");
    const std::string path = At(exclusive ? "e" : "o");
    DiskFile file(path.c_str(), fake);
    // The file is opened or created before the stream's status is asked, so false here does not
    // mean closed: the stream stays attached, takes single bytes, and has to be closed before the
    // object can open again.
    EXPECT_FALSE(exclusive ? file.OpenExclusive(false)
                           : file.Open(static_cast<unsigned>(DiskFileMode::Write), false));
    EXPECT_FALSE(file.WriteBlock("abcd", 4));
    EXPECT_TRUE(file.PutByte('z'));
    char buffer[4];
    EXPECT_EQ(file.ReadBlock(buffer, 4), 0);
    EXPECT_FALSE(file.Open(static_cast<unsigned>(DiskFileMode::Write), false));  // still attached
    EXPECT_TRUE(file.Close());
    // The refused block left nothing behind; the single byte is the whole content.
    EXPECT_EQ(ReadFile(path), "z");
  }
}

TEST_F(DiskFileTest, FailingStatusDoesNotStopAWrite) {
  FakePlatform fake;
  fake.fail_status = true;
  WriteFile(At("f"), "x");
  DiskFile file(At("f").c_str(), fake);
  EXPECT_FALSE(file.Exists());
  EXPECT_EQ(file.Kind(), DiskFileKind::None);
  EXPECT_FALSE(file.IsWritable());
  EXPECT_FALSE(file.MakeDirectory(0));  // the creation itself fails on the existing file
  // With no answer about the entry, the creation is left to the system, which refuses because a
  // file has that name.
  EXPECT_EQ(fake.make_directory_calls, 1);
  ASSERT_TRUE(file.Open(static_cast<unsigned>(DiskFileMode::Write), false));
  // Block writes work because the status of the open stream still succeeds; the failed query by
  // path has no part in this.
  EXPECT_TRUE(file.WriteBlock("new", 3));
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(ReadFile(At("f")), "new");
}

TEST_F(DiskFileTest, SyncGoesThroughThePlatform) {
  FakePlatform fake;
  DiskFile file(At("s").c_str(), fake);
  EXPECT_FALSE(file.Sync());
  // Without an open stream the request stops in DiskFile and never reaches the platform.
  EXPECT_EQ(fake.sync_calls, 0);
  ASSERT_TRUE(file.Open(static_cast<unsigned>(DiskFileMode::Write), true));
  EXPECT_TRUE(file.PutText("abc", 3));
  EXPECT_TRUE(file.Sync());
  EXPECT_EQ(fake.sync_calls, 1);
  EXPECT_TRUE(file.Close());
}

}  // namespace
}  // namespace qiv
