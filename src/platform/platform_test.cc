#include "platform/platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/prctl.h>
#if defined(__linux__)
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#endif
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "testing/test_files.h"

namespace qiv::platform {
namespace {

TEST(PosixPlatform, ReadsEnvironmentAndCurrentDirectory) {
  ::setenv("QIV_PLATFORM_TEST_VAR", "", 1);
  auto empty = Default().GetEnv("QIV_PLATFORM_TEST_VAR");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, "");
  ::unsetenv("QIV_PLATFORM_TEST_VAR");
  EXPECT_FALSE(Default().GetEnv("QIV_PLATFORM_TEST_VAR").has_value());

  std::string cwd;
  ASSERT_TRUE(Default().CurrentDirectory(cwd));
  FileStatus status;
  ASSERT_EQ(Default().Status(cwd.c_str(), status), 0);
  EXPECT_EQ(status.type, FileType::Directory);
}

TEST(PosixPlatform, CreateExclusiveRefusesExistingEntriesAndLinks) {
  testing_support::ScratchDir scratch("qiv_platform_excl");
  ASSERT_TRUE(scratch.ok());
  const std::string& dir = scratch.path();
  std::string file = dir + "/f";
  std::string link = dir + "/dangling";
  ASSERT_EQ(::symlink((dir + "/target").c_str(), link.c_str()), 0);

  std::FILE* created = Default().CreateExclusive(file.c_str(), false);
  ASSERT_NE(created, nullptr);
  EXPECT_TRUE(Default().Close(created));
  EXPECT_EQ(Default().CreateExclusive(file.c_str(), false), nullptr);
  EXPECT_EQ(Default().CreateExclusive(link.c_str(), false), nullptr);
  FileStatus status;
  EXPECT_NE(Default().Status((dir + "/target").c_str(), status), 0);
}

// A fresh temporary directory per test, removed afterwards.
class PosixPlatformFiles : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(scratch_.ok()); }
  std::string At(const char* leaf) const { return scratch_.File(leaf); }
  void Write(const char* leaf, const char* data) const {
    testing_support::WriteFile(At(leaf), data);
  }

  testing_support::ScratchDir scratch_{"qiv_platform"};
};

TEST_F(PosixPlatformFiles, StatusReportsTypeOwnerWriteBitAndSize) {
  Write("rw", "hello");
  Write("ro", "");
  ASSERT_EQ(::chmod(At("ro").c_str(), 0444), 0);
  ASSERT_EQ(::mkdir(At("dir").c_str(), 0777), 0);
  ASSERT_EQ(::mkfifo(At("fifo").c_str(), 0666), 0);
  ASSERT_EQ(::symlink(At("rw").c_str(), At("link").c_str()), 0);
  ASSERT_EQ(::symlink(At("nowhere").c_str(), At("dangling").c_str()), 0);
  struct Case {
    std::string path;
    bool found;
    FileType type;
    bool writable;
    std::uint64_t size;
  };
  const Case cases[] = {
      {At("rw"), true, FileType::Regular, true, 5},
      {At("ro"), true, FileType::Regular, false, 0},
      {At("dir"), true, FileType::Directory, true, 0},
      {At("fifo"), true, FileType::Other, true, 0},
      {At("link"), true, FileType::Regular, true, 5},  // links are followed
      {"/dev/null", true, FileType::CharacterDevice, true, 0},
      {At("dangling"), false, FileType::Other, false, 0},
      {At("missing"), false, FileType::Other, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FileStatus status;
    int rc = Default().Status(c.path.c_str(), status);
    EXPECT_EQ(rc == 0, c.found);
    if (!c.found) continue;
    EXPECT_EQ(status.type, c.type);
    EXPECT_EQ(status.owner_writable, c.writable);
    if (c.type != FileType::Directory) {
      EXPECT_EQ(status.size, c.size);
    }
  }
}

// What differs between the platform's status and the C library's struct stat of one entry;
// empty when every field agrees.
std::string StatusDisagreement(const FileStatus& got, const struct stat& want) {
  std::string differs;
  auto check = [&differs](bool same, const char* field) {
    if (!same) differs += std::string(" ") + field;
  };
  const FileType type = S_ISREG(want.st_mode)   ? FileType::Regular
                        : S_ISDIR(want.st_mode) ? FileType::Directory
                        : S_ISCHR(want.st_mode) ? FileType::CharacterDevice
                        : S_ISLNK(want.st_mode) ? FileType::Link
                                                : FileType::Other;
  check(got.type == type, "type");
  check(got.owner_writable == ((want.st_mode & S_IWUSR) != 0), "owner_writable");
  check(got.size == static_cast<std::uint64_t>(want.st_size), "size");
  check(got.owner == static_cast<std::int64_t>(want.st_uid), "owner");
  check(got.group == static_cast<std::int64_t>(want.st_gid), "group");
  check(got.modified == static_cast<std::int64_t>(want.st_mtim.tv_sec), "modified");
  check(got.modified_nanoseconds == want.st_mtim.tv_nsec, "modified_nanoseconds");
  check(got.device == static_cast<std::uint64_t>(want.st_dev), "device");
  check(got.inode == static_cast<std::uint64_t>(want.st_ino), "inode");
  check(got.permissions == (want.st_mode & 07777), "permissions");
  check(got.links == static_cast<std::uint64_t>(want.st_nlink), "links");
  return differs;
}

// Every status query (a path, a path not followed at its leaf, a stream, a leaf of a folder)
// tells of every kind of entry what the C library's stat, lstat, fstat and fstatat tell.
// Answers the disagreements, one line each; empty when all agree.
std::string StatusQueriesDisagreeWithCLibrary(const std::string& folder) {
  const char* leaves[] = {"file", "dir", "fifo", "link", "hard"};
  std::string report;
  auto note = [&report](const std::string& what, const std::string& differs) {
    if (!differs.empty()) report += what + ":" + differs + "\n";
  };
  DirectoryToken token;
  if (!Default().OpenDirectory(folder.c_str(), token)) return "OpenDirectory failed\n";
  for (const char* leaf : leaves) {
    const std::string path = folder + "/" + leaf;
    struct stat want;
    FileStatus got;
    if (::stat(path.c_str(), &want) != 0 || Default().Status(path.c_str(), got) != 0) {
      report += path + ": Status failed\n";
    } else {
      note(path + " Status", StatusDisagreement(got, want));
    }
    got = FileStatus();
    if (::lstat(path.c_str(), &want) != 0 || Default().LinkStatus(path.c_str(), got) != 0) {
      report += path + ": LinkStatus failed\n";
    } else {
      note(path + " LinkStatus", StatusDisagreement(got, want));
    }
    got = FileStatus();
    if (::fstatat(static_cast<int>(token), leaf, &want, AT_SYMLINK_NOFOLLOW) != 0 ||
        Default().LinkStatusIn(token, leaf, got) != 0) {
      report += path + ": LinkStatusIn failed\n";
    } else {
      note(path + " LinkStatusIn", StatusDisagreement(got, want));
    }
  }
  {
    // A device. (Not "/": a user-mode emulator redirects some status calls there to its own.)
    struct stat want;
    FileStatus got;
    if (::stat("/dev/null", &want) != 0 || Default().Status("/dev/null", got) != 0) {
      report += "/dev/null: Status failed\n";
    } else {
      note("/dev/null Status", StatusDisagreement(got, want));
    }
  }
  std::FILE* stream = Default().Open((folder + "/file").c_str(), "rb");
  struct stat want;
  FileStatus got;
  if (stream == nullptr || ::fstat(fileno(stream), &want) != 0 ||
      Default().StreamStatus(stream, got) != 0) {
    report += "StreamStatus failed\n";
  } else {
    note("StreamStatus", StatusDisagreement(got, want));
  }
  if (stream != nullptr) Default().Close(stream);
  FileStatus missing;
  if (Default().Status((folder + "/missing").c_str(), missing) == 0) {
    report += "a missing entry has a status\n";
  }
  Default().CloseDirectory(token);
  return report;
}

// Entries of every kind, and a modification time with nanoseconds.
void MakeEntriesOfEveryKind(const std::string& folder) {
  testing_support::WriteFile(folder + "/file", "contents");
  const struct timespec times[2] = {{1234567890, 123456789}, {1234567890, 987654321}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (folder + "/file").c_str(), times, 0), 0);
  ASSERT_EQ(::chmod((folder + "/file").c_str(), 0640), 0);
  ASSERT_EQ(::link((folder + "/file").c_str(), (folder + "/hard").c_str()), 0);
  ASSERT_EQ(::mkdir((folder + "/dir").c_str(), 0750), 0);
  ASSERT_EQ(::mkfifo((folder + "/fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("file", (folder + "/link").c_str()), 0);
}

TEST_F(PosixPlatformFiles, StatusQueriesTellWhatTheCLibraryTells) {
  MakeEntriesOfEveryKind(At(""));
  EXPECT_EQ(StatusQueriesDisagreeWithCLibrary(At("")), "");
}

#if defined(__linux__)
// Where statx is refused (an older kernel answers ENOSYS, an older sandbox's filter ENOSYS or
// EPERM), the status queries still answer, the same as before. A child process refuses statx
// to itself with a system call filter and compares there.
TEST_F(PosixPlatformFiles, StatusQueriesAnswerWhereStatxIsRefused) {
  if (std::getenv("QIV_TEST_EMULATED") != nullptr) {
    GTEST_SKIP() << "a system call filter under an emulator filters the emulator's calls";
  }
  MakeEntriesOfEveryKind(At(""));
  for (int refusal : {ENOSYS, EPERM}) {
    SCOPED_TRACE(refusal == ENOSYS ? "ENOSYS" : "EPERM");
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_ends[0]);
      struct sock_filter filter[] = {
          BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
          BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_statx, 0, 1),
          BPF_STMT(BPF_RET | BPF_K,
                   SECCOMP_RET_ERRNO | (static_cast<unsigned>(refusal) & SECCOMP_RET_DATA)),
          BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      };
      struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]),
                                   filter};
      std::string report;
      struct statx probe;
      if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
          ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        report = "the filter could not be set\n";
      } else if (::syscall(SYS_statx, AT_FDCWD, "/", 0, STATX_BASIC_STATS, &probe) == 0 ||
                 errno != refusal) {
        report = "the filter does not refuse statx\n";
      } else {
        report = StatusQueriesDisagreeWithCLibrary(At(""));
      }
      const bool sent = ::write(pipe_ends[1], report.data(), report.size()) ==
                        static_cast<ssize_t>(report.size());
      ::_exit(sent ? 0 : 1);
    }
    ::close(pipe_ends[1]);
    std::string report;
    char buffer[512];
    for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
      report.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe_ends[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(report, "");
  }
}
#endif

TEST_F(PosixPlatformFiles, StreamStatusDescribesTheOpenFile) {
  Write("f", "abc");
  std::FILE* stream = Default().Open(At("f").c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  FileStatus status;
  ASSERT_EQ(Default().StreamStatus(stream, status), 0);
  EXPECT_EQ(status.type, FileType::Regular);
  EXPECT_EQ(status.size, 3u);
  EXPECT_TRUE(Default().Close(stream));
  EXPECT_NE(Default().StreamStatus(nullptr, status), 0);
}

TEST_F(PosixPlatformFiles, MakeDirectoryCreatesOneLevelOnly) {
  EXPECT_TRUE(Default().MakeDirectory(At("a").c_str(), kDefaultDirectoryPermissions));
  EXPECT_FALSE(Default().MakeDirectory(At("a").c_str(), kDefaultDirectoryPermissions));
  EXPECT_FALSE(Default().MakeDirectory(At("b/c").c_str(), kDefaultDirectoryPermissions));
  FileStatus status;
  EXPECT_EQ(Default().Status(At("a").c_str(), status), 0);
  EXPECT_EQ(status.type, FileType::Directory);
  EXPECT_NE(Default().Status(At("b").c_str(), status), 0);
}

// A new directory has at most the bits asked for, even under umask 000; the one-argument form
// asks for the default, which no one but the owner may write.
TEST_F(PosixPlatformFiles, MakeDirectoryGivesAtMostThePermissionsAskedFor) {
  struct Case {
    const char* leaf;
    std::optional<std::uint32_t> asked;  // nullopt: the one-argument form
    mode_t mask;
    mode_t expected;
  };
  const Case cases[] = {
      {"default", std::nullopt, 0, 0755},
      {"0755", 0755, 0, 0755},
      {"0700", 0700, 0, 0700},
      {"0750 under umask 027", 0750, 027, 0750},
      {"0777 under umask 022", 0777, 022, 0755},
      {"special bits dropped", 07755, 0, 0755},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leaf);
    const mode_t saved = ::umask(c.mask);
    const bool made = Default().MakeDirectory(At(c.leaf).c_str(),
                                              c.asked ? *c.asked : kDefaultDirectoryPermissions);
    ::umask(saved);
    ASSERT_TRUE(made);
    struct stat st;
    ASSERT_EQ(::lstat(At(c.leaf).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, c.expected);
  }
}

// Status tells whose an entry is as seen from this process: its own, the administrator's, or
// another user's.
TEST_F(PosixPlatformFiles, StatusTellsWhoseTheEntryIs) {
  ASSERT_EQ(::mkdir(At("mine").c_str(), 0755), 0);
  FileStatus status;
  ASSERT_EQ(Default().Status(At("mine").c_str(), status), 0);
  EXPECT_EQ(status.owner_kind, FileOwner::ThisUser);
  if (::geteuid() != 0) GTEST_SKIP() << "giving an entry to another account needs root";
  const long other = testing_support::OtherAccountId();
  if (other < 0) GTEST_SKIP() << "the system has no second account";
  ASSERT_EQ(::mkdir(At("theirs").c_str(), 0755), 0);
  ASSERT_EQ(::chown(At("theirs").c_str(), static_cast<uid_t>(other), static_cast<gid_t>(-1)), 0);
  ASSERT_EQ(::symlink(At("mine").c_str(), At("link").c_str()), 0);
  ASSERT_EQ(::lchown(At("link").c_str(), static_cast<uid_t>(other), static_cast<gid_t>(-1)), 0);
  ASSERT_EQ(Default().Status(At("theirs").c_str(), status), 0);
  EXPECT_EQ(status.owner_kind, FileOwner::OtherUser);
  ASSERT_EQ(Default().LinkStatus(At("link").c_str(), status), 0);
  EXPECT_EQ(status.owner_kind, FileOwner::OtherUser);
  ASSERT_EQ(Default().Status(At("link").c_str(), status), 0);  // the folder it leads to
  EXPECT_EQ(status.owner_kind, FileOwner::ThisUser);
  // Root's own entries, seen by another user, are the administrator's.
  const std::string mine = At("mine");
  ASSERT_EQ(::chmod(scratch_.path().c_str(), 0755), 0);
  const int failed = testing_support::RunAsAnotherUser([&mine] {
    FileStatus seen;
    if (Default().Status(mine.c_str(), seen) != 0) return 1;
    return seen.owner_kind == FileOwner::Administrator ? 0 : 2;
  });
  EXPECT_EQ(failed, 0);
}

#if defined(__GLIBC__)
TEST_F(PosixPlatformFiles, StreamsAreCloseOnExec) {
  std::FILE* opened = Default().Open(At("o").c_str(), "w");
  std::FILE* created = Default().CreateExclusive(At("e").c_str(), true);
  ASSERT_NE(opened, nullptr);
  ASSERT_NE(created, nullptr);
  EXPECT_NE(::fcntl(fileno(opened), F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_NE(::fcntl(fileno(created), F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_TRUE(Default().Close(opened));
  EXPECT_TRUE(Default().Close(created));
}
#endif

// New files may be written by their owner only, whatever the umask; the owner of an open file is
// told from the file itself.
TEST_F(PosixPlatformFiles, NewFilesAreTheirOwnersAndOwnersAreTold) {
  const mode_t saved = ::umask(0);
  FileStatus status;
  std::FILE* created = Default().CreateExclusive(At("created").c_str(), false);
  DirectoryToken folder;
  ASSERT_TRUE(Default().OpenDirectory(At("").c_str(), folder));
  std::FILE* unnamed = Default().CreateUnnamedIn(folder, false, 0644);
  LockToken hold;
  std::FILE* temporary = Default().CreateTemporaryIn(folder, "t", false, 0666, hold);
  ::umask(saved);
  ASSERT_NE(temporary, nullptr);
  ASSERT_EQ(Default().StreamStatus(temporary, status), 0);
  EXPECT_EQ(status.permissions, 0666u);  // as asked: the caller narrows it to the old file's
  Default().Close(temporary);
  Default().ReleaseHold(hold);
  Default().CloseDirectory(folder);
  ASSERT_NE(created, nullptr);
  ASSERT_EQ(Default().StreamStatus(created, status), 0);
  EXPECT_EQ(status.permissions, 0644u);
  if (unnamed != nullptr) {  // where the system makes unnamed files
    ASSERT_EQ(Default().StreamStatus(unnamed, status), 0);
    EXPECT_EQ(status.permissions, 0644u);
    Default().Close(unnamed);
  }
  FileOwner owner = FileOwner::NotKept;
  ASSERT_TRUE(Default().StreamOwner(created, owner));
  EXPECT_EQ(owner, FileOwner::ThisUser);
  const long other = testing_support::OtherAccountId();
  if (::geteuid() == 0 && other >= 0) {
    ASSERT_EQ(::fchown(fileno(created), static_cast<uid_t>(other), static_cast<gid_t>(-1)), 0);
    ASSERT_TRUE(Default().StreamOwner(created, owner));
    EXPECT_EQ(owner, FileOwner::OtherUser);
  } else {
    std::cout << "[  SKIPPED ] another account's file: needs root and a second account\n";
  }
  EXPECT_TRUE(Default().Close(created));
  EXPECT_FALSE(Default().StreamOwner(nullptr, owner));
}

// OpenNoFollow opens a regular file as Open does and refuses a link at the leaf (to a file, to
// a directory, or dangling), telling that it is one and who owns the link itself; a missing
// file or a link further up the path is not a leaf link. SameOwner compares an open file's
// owner with another entry's.
TEST_F(PosixPlatformFiles, OpenNoFollowTellsALeafLinkAndItsOwner) {
  Write("file", "x");
  ASSERT_EQ(::mkdir(At("folder").c_str(), 0755), 0);
  Write("folder/inner", "y");
  ASSERT_EQ(::symlink(At("file").c_str(), At("to_file").c_str()), 0);
  ASSERT_EQ(::symlink(At("folder").c_str(), At("to_folder").c_str()), 0);
  ASSERT_EQ(::symlink(At("missing").c_str(), At("dangling").c_str()), 0);
  struct Case {
    const char* path;
    bool opens;
    bool is_link;
  };
  const Case cases[] = {
      {"file", true, false},     {"to_file", false, true},  {"to_folder", false, true},
      {"dangling", false, true}, {"missing", false, false}, {"to_folder/inner", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    LeafLink link;
    link.is_link = !c.is_link;  // reset by the call
    std::FILE* stream = Default().OpenNoFollow(At(c.path).c_str(), "rb", link);
    EXPECT_EQ(stream != nullptr, c.opens);
    if (stream != nullptr) Default().Close(stream);
    EXPECT_EQ(link.is_link, c.is_link);
    EXPECT_EQ(link.owner_known, c.is_link);
    if (c.is_link) {
      EXPECT_EQ(link.owner, FileOwner::ThisUser);
    }
  }
  std::FILE* file = Default().Open(At("file").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  bool same = false;
  EXPECT_TRUE(Default().SameOwner(file, At("folder").c_str(), same));
  EXPECT_TRUE(same);
  EXPECT_FALSE(Default().SameOwner(file, At("missing").c_str(), same));
  const long other = testing_support::OtherAccountId();
  if (::geteuid() == 0 && other >= 0) {
    ASSERT_EQ(::lchown(At("to_file").c_str(), static_cast<uid_t>(other), static_cast<gid_t>(-1)),
              0);
    LeafLink link;
    EXPECT_EQ(Default().OpenNoFollow(At("to_file").c_str(), "rb", link), nullptr);
    EXPECT_TRUE(link.owner_known);
    EXPECT_EQ(link.owner, FileOwner::OtherUser);
    ASSERT_EQ(::chown(At("folder").c_str(), static_cast<uid_t>(other), static_cast<gid_t>(-1)), 0);
    EXPECT_TRUE(Default().SameOwner(file, At("folder").c_str(), same));
    EXPECT_FALSE(same);
  } else {
    std::cout << "[  SKIPPED ] another account's link: needs root and a second account\n";
  }
  Default().Close(file);
}

// The calls of a save through its folder: a rename that must not replace fails on any entry
// (a dangling link too) and says why; a held temporary is not removed, a free one is; a status
// is that of the entry itself.
TEST_F(PosixPlatformFiles, FolderRelativeCallsOfASave) {
  Write("taken", "taken");
  ASSERT_EQ(::symlink("nowhere", At("dangling").c_str()), 0);
  DirectoryToken folder;
  ASSERT_TRUE(Default().OpenDirectory(At("").c_str(), folder));
  LockToken hold;
  std::FILE* stream = Default().CreateTemporaryIn(folder, "tmp", false, 0600, hold);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(Default().CreateTemporaryIn(folder, "tmp", false, 0600, hold), nullptr);
  EXPECT_EQ(Default().LastFailure(), FailureReason::Exists);
  ASSERT_TRUE(Default().Write(stream, "new", 3));
  EXPECT_TRUE(Default().Close(stream));
  EXPECT_FALSE(Default().RemoveUnheldIn(folder, "tmp"));  // still held after the close
  for (const char* taken : {"taken", "dangling"}) {
    SCOPED_TRACE(taken);
    EXPECT_FALSE(Default().RenameIn(folder, "tmp", taken, false));
    EXPECT_EQ(Default().LastFailure(), FailureReason::Exists);
  }
  FileStatus status;
  ASSERT_EQ(Default().LinkStatusIn(folder, "dangling", status), 0);
  EXPECT_EQ(status.type, FileType::Link);
  EXPECT_TRUE(Default().RenameIn(folder, "tmp", "fresh", false));
  EXPECT_NE(Default().LinkStatusIn(folder, "tmp", status), 0);
  EXPECT_TRUE(Default().RenameIn(folder, "fresh", "taken", true));
  ASSERT_EQ(Default().LinkStatusIn(folder, "taken", status), 0);
  EXPECT_EQ(status.size, 3u);
  Default().ReleaseHold(hold);
  Write("left", "left by a killed save");
  EXPECT_TRUE(Default().RemoveUnheldIn(folder, "left"));
  EXPECT_FALSE(Default().RemoveUnheldIn(folder, "dangling"));  // only a regular file
  EXPECT_TRUE(Default().SyncDirectoryIn(folder));
  Default().CloseDirectory(folder);
}

TEST_F(PosixPlatformFiles, SyncCloseRenameAndRemove) {
  Write("old", "old");
  Write("target", "kept");
  ASSERT_EQ(::symlink(At("target").c_str(), At("link").c_str()), 0);
  std::FILE* stream = Default().CreateExclusive(At("new").c_str(), false);
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(std::fputs("new", stream), 1);
  EXPECT_TRUE(Default().Sync(stream));
  EXPECT_TRUE(Default().Close(stream));
  EXPECT_FALSE(Default().Sync(nullptr));
  EXPECT_FALSE(Default().Close(nullptr));

  FileStatus status;
  EXPECT_TRUE(Default().Rename(At("new").c_str(), At("old").c_str()));
  ASSERT_EQ(Default().Status(At("old").c_str(), status), 0);
  EXPECT_EQ(status.size, 3u);
  EXPECT_NE(Default().Status(At("new").c_str(), status), 0);
  // Renaming over a link replaces the link, not the file it points to.
  EXPECT_TRUE(Default().Rename(At("old").c_str(), At("link").c_str()));
  struct stat st;
  ASSERT_EQ(::lstat(At("link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  ASSERT_EQ(Default().Status(At("target").c_str(), status), 0);
  EXPECT_EQ(status.size, 4u);
  EXPECT_FALSE(Default().Rename(At("missing").c_str(), At("x").c_str()));

  EXPECT_TRUE(Default().Remove(At("link").c_str()));
  EXPECT_FALSE(Default().Remove(At("link").c_str()));
}

// Opening never waits on a FIFO without a peer and never hands out anything but a regular
// file, in any mode; a mode that writes does not follow a link at the name; a lock is refused
// the same way.
TEST_F(PosixPlatformFiles, OnlyRegularFilesAreOpenedOrLockedAndNothingWaits) {
  ASSERT_EQ(::mkfifo(At("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(At("dir").c_str(), 0700), 0);
  Write("file", "x");
  ASSERT_EQ(::symlink(At("file").c_str(), At("link").c_str()), 0);
  struct Row {
    std::string path;
    bool regular;
  };
  const Row rows[] = {{At("fifo"), false},  {At("dir"), false}, {"/dev/null", false},
                      {"/dev/zero", false}, {At("file"), true}, {At("link"), true}};
  for (const Row& row : rows) {
    for (const char* mode : {"rb", "r", "r+b", "ab", "a+"}) {
      SCOPED_TRACE(row.path + " " + mode);
      std::FILE* stream = Default().Open(row.path.c_str(), mode);
      const bool through_link = row.path == At("link") && mode[0] != 'r';
      EXPECT_EQ(stream != nullptr, row.regular && !through_link);
      if (stream != nullptr) {
        // Back in blocking mode: a read at the end answers end of file, not "try again".
        EXPECT_EQ(::fcntl(fileno(stream), F_GETFL) & O_NONBLOCK, 0);
        EXPECT_TRUE(Default().Close(stream));
      }
    }
    LockToken token = -1;
    const LockAttempt attempt = Default().TryLock(row.path.c_str(), token);
    // A lock never follows a link.
    const bool lockable = row.regular && row.path != At("link");
    EXPECT_EQ(attempt, lockable ? LockAttempt::Taken : LockAttempt::Refused) << row.path;
    // Only a regular file has a holder to name (this process, while it holds the lock).
    LockHolderInfo holder;
    EXPECT_EQ(Default().LockHolder(row.path.c_str(), holder), lockable) << row.path;
    if (attempt == LockAttempt::Taken) Default().Unlock(token);
  }
  EXPECT_EQ(testing_support::ReadFile(At("file")), "x");
  FileStatus status;
  ASSERT_EQ(Default().LinkStatus(At("link").c_str(), status), 0);
  EXPECT_EQ(status.type, FileType::Link);
  ASSERT_EQ(Default().Status(At("link").c_str(), status), 0);
  EXPECT_EQ(status.type, FileType::Regular);
}

// The command name the system keeps for this process (what /proc/self/comm says).
std::string OwnCommandName() {
  std::string name = testing_support::ReadFile("/proc/self/comm");
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// A second lock is busy while the first is held, also within one process, and never waits; the
// holder is named (this process); once released the lock is free again.
TEST_F(PosixPlatformFiles, LocksExcludeEachOtherWithoutWaiting) {
  Write("f", "old");
  Write("other", "x");
  LockToken first = -1;
  ASSERT_EQ(Default().TryLock(At("f").c_str(), first), LockAttempt::Taken);
  LockToken second = -1;
  EXPECT_EQ(Default().TryLock(At("f").c_str(), second), LockAttempt::Busy);
  EXPECT_EQ(Default().TryLock(At("other").c_str(), second), LockAttempt::Taken);
  Default().Unlock(second);
  LockHolderInfo holder;
  ASSERT_TRUE(Default().LockHolder(At("f").c_str(), holder));
  EXPECT_EQ(holder.pid, ::getpid());
  EXPECT_EQ(holder.command, OwnCommandName());
  // Another file's lock names no holder of this one.
  EXPECT_FALSE(Default().LockHolder(At("other").c_str(), holder));
  Default().Unlock(first);
  EXPECT_FALSE(Default().LockHolder(At("f").c_str(), holder));
  ASSERT_EQ(Default().TryLock(At("f").c_str(), second), LockAttempt::Taken);
  Default().Unlock(second);
}

// The holder is found for both kinds of lock the system lists, taken by another process: a
// flock lock (what TryLock takes) and a POSIX record lock (what some network file systems turn
// flock into). Its command name is its own, not this process's.
TEST_F(PosixPlatformFiles, LockHolderNamesAnotherProcessAndItsCommand) {
  Write("f", "x");
  for (const bool record_lock : {false, true}) {
    SCOPED_TRACE(record_lock ? "POSIX record lock" : "flock");
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      ::prctl(PR_SET_NAME, "qiv-lock-holder", 0, 0, 0);
      const int fd = ::open(At("f").c_str(), O_RDWR);
      struct flock range {};
      range.l_type = F_WRLCK;
      range.l_whence = SEEK_SET;
      const bool locked =
          fd >= 0 && (record_lock ? ::fcntl(fd, F_SETLK, &range) : ::flock(fd, LOCK_EX)) == 0;
      char byte = locked ? 'y' : 'n';
      if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
      ssize_t got = ::read(release[0], &byte, 1);  // until the parent closes its end
      ::_exit(got < 0 ? 1 : 0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'y');
    LockHolderInfo holder;
    EXPECT_TRUE(Default().LockHolder(At("f").c_str(), holder));
    EXPECT_EQ(holder.pid, child);
    EXPECT_EQ(holder.command, "qiv-lock-holder");
    if (!record_lock) {
      LockToken token = -1;
      EXPECT_EQ(Default().TryLock(At("f").c_str(), token), LockAttempt::Busy);
    }
    ::close(release[1]);
    ::close(ready[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

// A file this process may read but not write is locked through a read-only open, so that an
// editor may take the lock of a file it will only save with --force; one it may not even read
// cannot be locked.
TEST_F(PosixPlatformFiles, ALockNeedsOnlyTheRightToRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to ask as another user";
  ASSERT_EQ(::chmod(scratch_.path().c_str(), 0755), 0);
  Write("readable", "x");
  Write("private", "x");
  ASSERT_EQ(::chmod(At("readable").c_str(), 0644), 0);
  ASSERT_EQ(::chmod(At("private").c_str(), 0600), 0);
  EXPECT_EQ(testing_support::RunAsAnotherUser([&] {
              LockToken token = -1;
              int failed = 0;
              if (Default().TryLock(At("readable").c_str(), token) != LockAttempt::Taken) {
                failed |= 1;
              }
              if (Default().TryLock(At("private").c_str(), token) != LockAttempt::Refused) {
                failed |= 2;
              }
              return failed;
            }),
            0);
}

// A lock taken while saves rename new files over the path is on the file the path names, never
// on one a save replaced: another thread saves over and over as an editor does (taking the lock
// of the file the path names, renaming a new file over it, releasing the old one), and each
// lock this thread takes must be on the file at the path, which cannot change while it is held.
TEST_F(PosixPlatformFiles, ALockIsOnTheFileThePathNamesAfterSaves) {
  Write("f", "0");
  const std::string path = At("f");
  constexpr int kSaves = 150;
  std::atomic<bool> saving{true};
  std::thread saver([&] {
    struct Done {
      std::atomic<bool>& saving;
      ~Done() { saving = false; }
    } done{saving};
    for (int i = 0; i < kSaves; ++i) {
      // The lock of the file the path names, by the system calls themselves.
      int fd = -1;
      for (;;) {
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) break;
        struct stat held;
        struct stat named;
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
            held.st_ino == named.st_ino) {
          break;
        }
        ::close(fd);
      }
      ASSERT_GE(fd, 0);
      const std::string next = At("next");
      testing_support::WriteFile(next, std::to_string(i));
      ASSERT_EQ(::rename(next.c_str(), path.c_str()), 0);
      ::close(fd);
    }
  });
  int taken = 0;
  int stale = 0;
  while (saving.load()) {
    LockToken token = -1;
    if (Default().TryLock(path.c_str(), token) != LockAttempt::Taken) continue;
    ++taken;
    struct stat held;
    struct stat named;
    ASSERT_EQ(::fstat(static_cast<int>(token), &held), 0);
    ASSERT_EQ(::stat(path.c_str(), &named), 0);
    if (held.st_ino != named.st_ino) ++stale;
    Default().Unlock(token);
  }
  saver.join();
  EXPECT_GT(taken, 0);
  EXPECT_EQ(stale, 0);
}

// MayCreateIn asks the system for the effective user's rights: root may create files in a 0555
// folder, another user not in root's 0755 one, and creating needs write and search permission.
TEST_F(PosixPlatformFiles, MayCreateInIsTheEffectiveUsersRight) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to ask as two users";
  ASSERT_EQ(::chmod(scratch_.path().c_str(), 0755), 0);
  struct Case {
    const char* leaf;
    mode_t mode;  // a directory of root's with these permissions; 0: a regular file
    bool root;
    bool other;
  };
  const Case cases[] = {
      {"owner-writable", 0755, true, false}, {"read-only", 0555, true, false},
      {"everyone's", 0777, true, true},      {"write and search only", 0733, true, true},
      {"no search", 0766, true, false},      {"a regular file", 0, false, false},
      {"missing", 01, false, false},
  };
  for (const Case& c : cases) {
    const std::string path = At(c.leaf);
    if (c.mode == 0) {
      testing_support::WriteFile(path, "x");
    } else if (c.mode != 01) {
      ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
      ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leaf);
    const std::string path = At(c.leaf);
    EXPECT_EQ(Default().MayCreateIn(path.c_str()), c.root);
    EXPECT_EQ(testing_support::RunAsAnotherUser(
                  [&] { return Default().MayCreateIn(path.c_str()) ? 1 : 0; }),
              c.other ? 1 : 0);
  }
}

// A failed open, write test or rename tells why where the system does: the running program
// is in use (ETXTBSY), a device node is a device, a file of another user's is denied; a plain
// missing file or a FIFO tell nothing more.
TEST_F(PosixPlatformFiles, FailuresTellWhyWhereTheSystemDoes) {
  ASSERT_EQ(::mkfifo(At("fifo").c_str(), 0600), 0);
  struct Row {
    const char* path;
    const char* mode;
    FailureReason reason;
  };
  const std::string fifo = At("fifo");
  const std::string missing = At("missing");
  const Row rows[] = {{"/proc/self/exe", "r+b", FailureReason::InUse},
                      {"/dev/null", "wb", FailureReason::Device},
                      {"/dev/zero", "rb", FailureReason::Device},
                      {fifo.c_str(), "rb", FailureReason::Unknown},
                      {missing.c_str(), "rb", FailureReason::Unknown}};
  // Under an emulator the kernel runs the emulator, not this program's file: no ETXTBSY.
  const bool emulated = std::getenv("QIV_TEST_EMULATED") != nullptr;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    if (emulated && row.reason == FailureReason::InUse) continue;
    EXPECT_EQ(Default().Open(row.path, row.mode), nullptr);
    EXPECT_EQ(Default().LastFailure(), row.reason);
  }
  EXPECT_STREQ(FailureWords(FailureReason::InUse), "in use by another program");
  EXPECT_EQ(FailureWords(FailureReason::Unknown), nullptr);

  if (::geteuid() != 0) return;
  ASSERT_EQ(::chmod(scratch_.path().c_str(), 0755), 0);
  Write("private", "x");
  ASSERT_EQ(::chmod(At("private").c_str(), 0600), 0);
  const std::string private_file = At("private");
  const std::string moved = At("moved");
  EXPECT_EQ(testing_support::RunAsAnotherUser([&] {
              const bool opened = Default().Open(private_file.c_str(), "rb") != nullptr;
              const FailureReason open_failure = Default().LastFailure();
              const bool renamed = Default().Rename(private_file.c_str(), moved.c_str());
              return !opened && open_failure == FailureReason::AccessDenied && !renamed &&
                             Default().LastFailure() == FailureReason::AccessDenied
                         ? 1
                         : 0;
            }),
            1);
}

TEST(PosixPlatform, LoginNameIsTheEffectiveUsersName) {
  std::string name;
  const struct passwd* entry = ::getpwuid(::geteuid());
  ASSERT_EQ(Default().LoginName(name), entry != nullptr);
  if (entry != nullptr) {
    EXPECT_EQ(name, entry->pw_name);
  }
}

}  // namespace
}  // namespace qiv::platform
