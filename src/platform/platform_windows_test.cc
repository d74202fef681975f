/*
 * Runs the platform layer that Default() returns against the real Windows system and checks its
 * answers independently, through Win32 and C runtime calls or the testing_support file helpers.
 * Tests that create files do so in a ScratchDir of their own, and most open, write and close a
 * stream through the platform before they look at what is on disk. The environment and the current
 * directory belong to the whole process, so the tests that change them put them back before they
 * end. Where a failure's reason matters, LastFailure is asked straight after the call that failed.
 */
#include <gtest/gtest.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "testing/test_files.h"

namespace qiv::platform {
namespace {

using testing_support::ReadFile;
using testing_support::ScratchDir;

// Reads from the stream's current position to its end and leaves it open, so the caller still has
// to close it. A read error ends the loop as the end of the file does.
std::string ReadStream(std::FILE* stream) {
  std::string bytes;
  // `c` has to be an int: as a char, a 0xFF byte could compare equal to EOF and cut the result
  // short.
  for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream)) {
    bytes.push_back(static_cast<char>(c));
  }
  return bytes;
}

TEST(WindowsPlatform, ReadsEnvironmentLoginNameAndCurrentDirectory) {
  ASSERT_EQ(::_putenv("QIV_PLATFORM_TEST_VAR=value"), 0);
  auto value = Default().GetEnv("QIV_PLATFORM_TEST_VAR");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(*value, "value");
  ASSERT_EQ(::_putenv("QIV_PLATFORM_TEST_VAR="), 0);  // removes the variable
  EXPECT_FALSE(Default().GetEnv("QIV_PLATFORM_TEST_VAR").has_value());

  std::string login;
  ASSERT_TRUE(Default().LoginName(login));
  EXPECT_FALSE(login.empty());
  // Win32 name queries such as GetUserName count the terminating NUL in the length they return; a
  // string built with that length would carry a trailing '\0'.
  EXPECT_EQ(login.find('\0'), std::string::npos);

  std::string cwd;
  ASSERT_TRUE(Default().CurrentDirectory(cwd));
  FileStatus status;
  ASSERT_EQ(Default().Status(cwd.c_str(), status), 0);
  EXPECT_EQ(status.type, FileType::Directory);
}

// Values and names outside any ANSI code page: a Polish, a Cyrillic and a CJK name, handed to
// the library as UTF-8 and found on disk under their real (UTF-16) names.
TEST(WindowsPlatform, EnvironmentAndPathsAreUtf8Inside) {
  const std::wstring wide = L"\u0141ukasz-\u0416\u0435\u043d\u044f-\u5c71\u7530";
  // The same name as `wide`, spelled as bytes so that the source encoding plays no part: U+0141
  // becomes C5 81, for example. The hex escape \x81 ends there because 'u' is not a hex digit.
  const std::string utf8 =
      "\xC5\x81ukasz-\xD0\x96\xD0\xB5\xD0\xBD\xD1\x8F-\xE5\xB1\xB1\xE7\x94\xB0";
  // Set through Win32 and not _putenv: this call leaves the C runtime's own copy of the
  // environment unchanged, so GetEnv must read the process environment to see the value.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"QIV_PLATFORM_WIDE_VAR", wide.c_str()));
  EXPECT_EQ(Default().GetEnv("QIV_PLATFORM_WIDE_VAR"), utf8);
  // An empty value and a missing variable must stay apart: the first gives an empty string, the
  // second nullopt. GetEnvironmentVariableW can return 0 for both, so the length alone does not
  // tell them apart.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"QIV_PLATFORM_WIDE_VAR", L""));
  EXPECT_EQ(Default().GetEnv("QIV_PLATFORM_WIDE_VAR"), std::string());
  // A null value deletes the variable, which also cleans up for later tests.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"QIV_PLATFORM_WIDE_VAR", nullptr));
  EXPECT_EQ(Default().GetEnv("QIV_PLATFORM_WIDE_VAR"), std::nullopt);

  ScratchDir scratch("qiv_platform_wide");
  ASSERT_TRUE(scratch.ok());
  const std::string folder = scratch.File(utf8);
  ASSERT_TRUE(Default().MakeDirectory(folder.c_str(), kDefaultDirectoryPermissions));
  // Widening byte by byte is right only for ASCII, where each byte is one UTF-16 unit with the
  // same value.
  std::wstring wide_scratch(scratch.path().begin(), scratch.path().end());  // ASCII
  // Asks Windows for the UTF-16 name directly. Had MakeDirectory read the bytes in the ANSI code
  // page, a garbled folder would exist and Status below would still find it, but this lookup would
  // fail.
  EXPECT_NE(::GetFileAttributesW((wide_scratch + L"\\" + wide).c_str()), INVALID_FILE_ATTRIBUTES);
  FileStatus status;
  ASSERT_EQ(Default().Status(folder.c_str(), status), 0);
  EXPECT_EQ(status.type, FileType::Directory);
  EXPECT_TRUE(Default().MayCreateIn(folder.c_str()));

  const std::string file = folder + "/" + utf8 + ".cfg";
  std::FILE* stream = Default().CreateExclusive(file.c_str(), false);
  ASSERT_NE(stream, nullptr);
  std::fputs("x", stream);
  ASSERT_TRUE(Default().Close(stream));
  std::vector<std::string> names;
  ASSERT_TRUE(Default().ListDirectory(folder.c_str(), names));
  // Comparing the whole list also shows that "." and ".." are left out and that the probe made by
  // MayCreateIn above is gone.
  EXPECT_EQ(names, std::vector<std::string>{utf8 + ".cfg"});
  stream = Default().Open(file.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(ReadStream(stream), "x");
  ASSERT_TRUE(Default().Close(stream));
  // A name in its ANSI form (as the login name is) below a UTF-8 folder names both as they are.
  const char ansi[] = "J\xFCrgen.cfg";
  wchar_t ansi_wide[32] = {};
  // The length -1 makes the conversion include the terminating NUL, so ansi_wide can be appended
  // as a string below. A result of 0 means failure.
  ASSERT_GT(::MultiByteToWideChar(CP_ACP, 0, ansi, -1, ansi_wide, 32), 0);
  // The byte FC never occurs in valid UTF-8, so this path as a whole is not UTF-8 although its
  // folder part is. One conversion for the entire path would get one of the two parts wrong.
  const std::string mixed = folder + "/" + ansi;
  stream = Default().CreateExclusive(mixed.c_str(), false);
  ASSERT_NE(stream, nullptr);
  ASSERT_TRUE(Default().Close(stream));
  EXPECT_NE(::GetFileAttributesW((wide_scratch + L"\\" + wide + L"\\" + ansi_wide).c_str()),
            INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(Default().Remove(mixed.c_str()));

  const std::string renamed = folder + "/r.cfg";
  EXPECT_TRUE(Default().Rename(file.c_str(), renamed.c_str()));
  EXPECT_TRUE(Default().Remove(renamed.c_str()));

  // Kept so that the process can return to it at the end of the test.
  std::string cwd;
  ASSERT_TRUE(Default().CurrentDirectory(cwd));
  ASSERT_TRUE(::SetCurrentDirectoryW((wide_scratch + L"\\" + wide).c_str()));
  std::string inside;
  EXPECT_TRUE(Default().CurrentDirectory(inside));
  // Only the folder's own name is searched for, so the spelling of the path above it does not
  // matter.
  EXPECT_NE(inside.find(utf8), std::string::npos) << inside;
  std::wstring wide_cwd(cwd.begin(), cwd.end());
  // Windows does not let a directory be removed while it is a process's current one, and relative
  // paths in later tests would resolve against it.
  ASSERT_TRUE(::SetCurrentDirectoryW(wide_cwd.c_str()));
}

TEST(WindowsPlatform, StatusReportsTypeOwnerWriteAndSize) {
  ScratchDir scratch("qiv_platform_status");
  ASSERT_TRUE(scratch.ok());
  const std::string& dir = scratch.path();
  std::string file = dir + "/f.cfg";
  std::string readonly = dir + "/ro.cfg";
  for (const std::string& path : {file, readonly}) {
    std::FILE* stream = Default().Open(path.c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    std::fputs("12345", stream);
    ASSERT_TRUE(Default().Close(stream));
  }
  // Sets the read-only attribute, after the content is written since the file could not be opened
  // for writing afterwards. The last line of the test clears it again because Windows refuses to
  // delete a read-only file.
  ASSERT_EQ(::_chmod(readonly.c_str(), _S_IREAD), 0);

  struct Case {
    std::string path;
    int result;  // 0 or nonzero
    FileType type;
    bool writable;
    std::uint64_t size;
  };
  const Case cases[] = {
      {dir, 0, FileType::Directory, true, 0},
      {file, 0, FileType::Regular, true, 5},
      {readonly, 0, FileType::Regular, false, 5},
      {dir + "/missing", 1, FileType::Other, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FileStatus status;
    int rc = Default().Status(c.path.c_str(), status);
    EXPECT_EQ(rc != 0, c.result != 0);
    // For the missing path only the nonzero result counts; the other values in its row are never
    // compared.
    if (rc != 0) continue;
    EXPECT_EQ(status.type, c.type);
    EXPECT_EQ(status.owner_writable, c.writable);
    // A directory's size is left unchecked, so the 0 in its row is no promise about Status.
    if (c.type == FileType::Regular) {
      EXPECT_EQ(status.size, c.size);
    }
  }

  std::FILE* stream = Default().Open(file.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  FileStatus status;
  // Asks about the open stream instead of a path and must agree with Status: a regular file of 5
  // bytes.
  EXPECT_EQ(Default().StreamStatus(stream, status), 0);
  EXPECT_EQ(status.type, FileType::Regular);
  EXPECT_EQ(status.size, 5u);
  EXPECT_TRUE(Default().Close(stream));
  ::_chmod(readonly.c_str(), _S_IREAD | _S_IWRITE);
}

// The folder is asked by creating a probe file, which is gone again at once; a folder whose
// read-only attribute is set still takes files, as Windows ignores that attribute on folders.
TEST(WindowsPlatform, MayCreateInProbesAndLeavesNothingBehind) {
  ScratchDir scratch("qiv_platform_create");
  ASSERT_TRUE(scratch.ok());
  const std::string& dir = scratch.path();
  const std::string file = dir + "/f.cfg";
  std::FILE* stream = Default().Open(file.c_str(), "wb");
  ASSERT_NE(stream, nullptr);
  ASSERT_TRUE(Default().Close(stream));
  EXPECT_TRUE(Default().MayCreateIn(dir.c_str()));
  EXPECT_TRUE(Default().MayCreateIn((dir + "/").c_str()));
  EXPECT_FALSE(Default().MayCreateIn(file.c_str()));
  EXPECT_FALSE(Default().MayCreateIn((dir + "/missing").c_str()));
  // A probe file left by any of the four calls would show up here as a second entry.
  EXPECT_EQ(scratch.Entries(), std::vector<std::string>{"f.cfg"});
}

TEST(WindowsPlatform, MakeDirectoryCreatesOneLevelOnly) {
  ScratchDir scratch("qiv_platform_mkdir");
  ASSERT_TRUE(scratch.ok());
  const std::string& dir = scratch.path();
  EXPECT_TRUE(Default().MakeDirectory((dir + "/a").c_str(), kDefaultDirectoryPermissions));
  // A directory that already exists counts as a failure, so a caller that accepts one has to check
  // for it separately.
  EXPECT_FALSE(Default().MakeDirectory((dir + "/a").c_str(), kDefaultDirectoryPermissions));
  // "x" does not exist and is not created on the way to "y".
  EXPECT_FALSE(Default().MakeDirectory((dir + "/x/y").c_str(), kDefaultDirectoryPermissions));
}

// Text streams store a line feed as CR LF and give it back as LF; binary streams pass bytes.
TEST(WindowsPlatform, TextStreamsTranslateLineEnds) {
  ScratchDir scratch("qiv_platform_text");
  ASSERT_TRUE(scratch.ok());
  const std::string& dir = scratch.path();
  struct Case {
    const char* leaf;
    bool exclusive;
    bool text;
    const char* stored;
  };
  // Both ways of opening are crossed with both modes. The four bytes "a\nb\n" become six on disk
  // in text mode and stay four in binary. Each row has its own leaf name because CreateExclusive
  // needs one that is unused.
  const Case cases[] = {
      {"open_text.cfg", false, true, "a\r\nb\r\n"},
      {"open_binary.cfg", false, false, "a\nb\n"},
      {"new_text.cfg", true, true, "a\r\nb\r\n"},
      {"new_binary.cfg", true, false, "a\nb\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leaf);
    std::string path = dir + "/" + c.leaf;
    // CreateExclusive takes the text mode as a flag, while Open takes it from the mode string,
    // where a missing "b" means text.
    std::FILE* stream = c.exclusive ? Default().CreateExclusive(path.c_str(), c.text)
                                    : Default().Open(path.c_str(), c.text ? "w" : "wb");
    ASSERT_NE(stream, nullptr);
    ASSERT_GE(std::fputs("a\nb\n", stream), 0);
    // Sync needs the stream still open, so it comes before Close.
    EXPECT_TRUE(Default().Sync(stream));
    EXPECT_TRUE(Default().Close(stream));
    EXPECT_EQ(ReadFile(path), c.stored);

    std::FILE* back = Default().Open(path.c_str(), c.text ? "r" : "rb");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(ReadStream(back), "a\nb\n");
    EXPECT_TRUE(Default().Close(back));
  }
}

TEST(WindowsPlatform, CreateExclusiveRefusesAnyExistingEntry) {
  ScratchDir scratch("qiv_platform_excl");
  ASSERT_TRUE(scratch.ok());
  const std::string& dir = scratch.path();
  std::string file = dir + "/f";
  std::FILE* created = Default().CreateExclusive(file.c_str(), false);
  ASSERT_NE(created, nullptr);
  // Closed first, so that the refusals below come from the name being taken and not from a handle
  // still open on it.
  EXPECT_TRUE(Default().Close(created));

  const std::string taken[] = {file, dir};
  for (const std::string& path : taken) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Default().CreateExclusive(path.c_str(), false), nullptr);
    EXPECT_EQ(Default().CreateExclusive(path.c_str(), true), nullptr);
  }
  // A missing parent folder gives nullptr too, so a null result alone does not prove that the name
  // is taken.
  EXPECT_EQ(Default().CreateExclusive((dir + "/missing/f").c_str(), false), nullptr);
}

TEST(WindowsPlatform, RenameReplacesAnExistingTargetAndRemoveDeletes) {
  ScratchDir scratch("qiv_platform_rename");
  ASSERT_TRUE(scratch.ok());
  const std::string& dir = scratch.path();
  std::string from = dir + "/new.tmp";
  std::string to = dir + "/target.cfg";
  for (const auto& [path, text] : {std::pair{from, "new"}, std::pair{to, "old"}}) {
    std::FILE* stream = Default().Open(path.c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    std::fputs(text, stream);
    ASSERT_TRUE(Default().Close(stream));
  }
  EXPECT_TRUE(Default().Rename(from.c_str(), to.c_str()));
  EXPECT_EQ(ReadFile(to), "new");
  // "<missing>" is what ReadFile gives for a file that is not there: the source name is gone after
  // the rename.
  EXPECT_EQ(ReadFile(from), "<missing>");
  // The source no longer exists, so this fails, and the Remove that follows succeeds only if the
  // failed rename left the target in place.
  EXPECT_FALSE(Default().Rename(from.c_str(), to.c_str()));

  EXPECT_TRUE(Default().Remove(to.c_str()));
  EXPECT_FALSE(Default().Remove(to.c_str()));
  FileStatus status;
  EXPECT_NE(Default().Status(to.c_str(), status), 0);
}

// Only regular files are opened or locked: a device name or a directory is refused untouched,
// and "w" empties a file only once it is known to be one.
TEST(WindowsPlatform, OnlyRegularFilesAreOpenedOrLocked) {
  ScratchDir scratch("qiv_platform_win");
  ASSERT_TRUE(scratch.ok());
  const std::string file = scratch.File("f.cfg");
  testing_support::WriteFile(file, "x");
  // The modes cover reading, emptying and appending, since a refusal must not depend on what the
  // caller means to do.
  for (const char* mode : {"rb", "r", "wb", "a+b"}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(Default().Open("NUL", mode), nullptr);
    EXPECT_EQ(Default().Open(scratch.path().c_str(), mode), nullptr);
  }
  std::FILE* stream = Default().Open(file.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(ReadStream(stream), "x");
  EXPECT_TRUE(Default().Close(stream));

  LockToken token = -1;
  // Locking does not bring a file into being: the caller needs an existing regular file first.
  EXPECT_EQ(Default().TryLock(scratch.File("missing.cfg").c_str(), token), LockAttempt::Refused);
  EXPECT_EQ(Default().TryLock(scratch.path().c_str(), token), LockAttempt::Refused);
  // Fatal on failure, because the checks below are about a lock that is held.
  ASSERT_EQ(Default().TryLock(file.c_str(), token), LockAttempt::Taken);
  // A second lock, even in this process, is busy at once; Windows names no holder.
  LockToken second = -1;
  EXPECT_EQ(Default().TryLock(file.c_str(), second), LockAttempt::Busy);
  LockHolderInfo holder;
  EXPECT_FALSE(Default().LockHolder(file.c_str(), holder));
  // The lock does not stop reading the file, nor a save from replacing it.
  stream = Default().Open(file.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(ReadStream(stream), "x");
  EXPECT_TRUE(Default().Close(stream));
  testing_support::WriteFile(scratch.File("new.cfg"), "y");
  EXPECT_TRUE(Default().Rename(scratch.File("new.cfg").c_str(), file.c_str()));
  // Released only after the rename, so that the replacement is tried under the lock. The token
  // still works although the name now leads to a different file.
  Default().Unlock(token);
  EXPECT_EQ(ReadFile(file), "y");
}

// A file another program holds open sharing nothing and device names fail with their reason,
// so that messages can say which it is.
TEST(WindowsPlatform, FailuresTellWhyAFileCannotBeUsed) {
  ScratchDir dir("qiv_platform");
  ASSERT_TRUE(dir.ok());
  const std::string held = dir.File("held.cfg");
  const std::string fresh = dir.File("fresh.cfg");
  testing_support::WriteFile(held, "held");
  testing_support::WriteFile(fresh, "fresh");

  // The share mode 0 makes every other open of the file fail with a sharing violation until this
  // handle is closed.
  HANDLE holder = ::CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Default().Open(held.c_str(), "rb"), nullptr);
  EXPECT_EQ(Default().LastFailure(), FailureReason::InUse);
  EXPECT_FALSE(Default().MayWrite(held.c_str()));
  EXPECT_EQ(Default().LastFailure(), FailureReason::InUse);
  // Here the target is the file in use; the source is free, so the reason has to come from the
  // target.
  EXPECT_FALSE(Default().Rename(fresh.c_str(), held.c_str()));
  EXPECT_EQ(Default().LastFailure(), FailureReason::InUse);
  ::CloseHandle(holder);
  // Read only once the handle is closed, as the share mode would have refused this open too. The
  // old content shows that the failed rename changed nothing.
  EXPECT_EQ(ReadFile(held), "held");

  // Device names ignore case and are recognised below a folder as well, so checking for the bare
  // "NUL" would not be enough.
  for (const std::string& device : {std::string("NUL"), std::string("nul"), dir.File("NUL")}) {
    SCOPED_TRACE(device);
    EXPECT_EQ(Default().Open(device.c_str(), "wb"), nullptr);
    EXPECT_EQ(Default().LastFailure(), FailureReason::Device);
    EXPECT_EQ(Default().CreateExclusive(device.c_str(), false), nullptr);
    EXPECT_EQ(Default().LastFailure(), FailureReason::Device);
    FileStatus status;
    // A device counts as existing: the query succeeds and the type tells it from a file.
    ASSERT_EQ(Default().LinkStatus(device.c_str(), status), 0);
    EXPECT_EQ(status.type, FileType::CharacterDevice);
    EXPECT_FALSE(Default().Rename(fresh.c_str(), device.c_str()));
    EXPECT_EQ(Default().LastFailure(), FailureReason::Device);
  }
  // The source survives all four refused renames, one onto the held file and three onto devices.
  EXPECT_EQ(ReadFile(fresh), "fresh");
}

// A file this process made is its own user's (or, on a file system that keeps no owner, no
// one's in particular); the owner is asked of the open file.
TEST(WindowsPlatform, TellsTheOwnerOfAnOpenFile) {
  testing_support::ScratchDir scratch("qiv_owner");
  ASSERT_TRUE(scratch.ok());
  const std::string file = scratch.File("mine.cfg");
  testing_support::WriteFile(file, "x");
  std::FILE* stream = Default().Open(file.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  // Starts at a value the check below rejects, so a call that returns true without setting `owner`
  // is caught.
  FileOwner owner = FileOwner::OtherUser;
  ASSERT_TRUE(Default().StreamOwner(stream, owner));
  // Windows may make the Administrators group the owner of files created by an elevated process,
  // so that answer is accepted as well.
  EXPECT_TRUE(owner == FileOwner::ThisUser || owner == FileOwner::Administrator ||
              owner == FileOwner::NotKept);
  EXPECT_TRUE(Default().Close(stream));
  EXPECT_FALSE(Default().StreamOwner(nullptr, owner));
}

// OpenNoFollow opens a regular file as Open does and tells no link where there is none (a
// reparse point at the name needs a privilege to make, or a directory); SameOwner compares the
// open file's owner with its folder's.
TEST(WindowsPlatform, OpenNoFollowOpensAPlainFile) {
  testing_support::ScratchDir scratch("qiv_nofollow");
  ASSERT_TRUE(scratch.ok());
  const std::string file = scratch.File("units.cfg");
  testing_support::WriteFile(file, "x");
  LeafLink link;
  link.is_link = true;  // reset by the call
  std::FILE* stream = Default().OpenNoFollow(file.c_str(), "rb", link);
  ASSERT_NE(stream, nullptr);
  EXPECT_FALSE(link.is_link);
  EXPECT_EQ(ReadStream(stream), "x");
  bool same = false;
  // The comparison may be unavailable, for instance where no owner is kept, and then nothing is
  // checked. If it succeeds it must say true, as this process made both the folder and the file.
  if (Default().SameOwner(stream, scratch.path().c_str(), same)) {
    EXPECT_TRUE(same);
  }
  EXPECT_TRUE(Default().Close(stream));
  EXPECT_EQ(Default().OpenNoFollow(scratch.File("missing.cfg").c_str(), "rb", link), nullptr);
  // A null stream with is_link false tells the caller that the open failed for another reason than
  // a link at the name.
  EXPECT_FALSE(link.is_link);
}

}  // namespace
}  // namespace qiv::platform
