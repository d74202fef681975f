#include "testing/test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <system_error>

#if !defined(_WIN32)
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qiv::testing_support {

namespace fs = std::filesystem;

ScratchDir::ScratchDir(const std::string& prefix) {
#if defined(_WIN32)
  // No mkdtemp: a random name, created only when it does not exist yet.
  std::random_device random;
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    std::string candidate = ::testing::TempDir() + prefix + "_" + std::to_string(random());
    std::error_code error;
    if (fs::create_directory(candidate, error)) path_ = candidate;
  }
#else
  std::string pattern = ::testing::TempDir() + prefix + "_XXXXXX";
  if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
#endif
  EXPECT_TRUE(ok()) << "cannot create a directory below " << ::testing::TempDir();
}

ScratchDir::~ScratchDir() {
  if (!ok()) return;
  std::error_code ignored;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (fs::recursive_directory_iterator it(path_, ignored), end; !ignored && it != end;
       it.increment(ignored)) {
    // Only real directories (and, on Windows, which refuses to remove a read-only file, real
    // files too): a link is never followed out of the tree.
    const fs::file_type type = it->symlink_status(ignored).type();
#if defined(_WIN32)
    if (type == fs::file_type::directory || type == fs::file_type::regular) {
#else
    if (type == fs::file_type::directory) {
#endif
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  std::error_code error;
  fs::remove_all(path_, error);
  EXPECT_FALSE(error) << "cannot remove " << path_ << ": " << error.message();
}

std::vector<std::string> ScratchDir::Entries() const {
  std::vector<std::string> names;
  std::error_code ignored;
  for (fs::directory_iterator it(path_, ignored), end; !ignored && it != end;
       it.increment(ignored)) {
    names.push_back(it->path().filename().string());
  }
  return names;
}

#if !defined(_WIN32)
namespace {
// Fixtures are made as a user with the usual umask makes them: the library refuses a user file
// that group or others may write, so a developer's umask of 002 would otherwise turn every
// user-file fixture into a refused one. Set before any test of a program that links this.
const bool kUsualUmask = [] {
  ::umask(022);
  return true;
}();
}  // namespace
#endif

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::FILE* f = nullptr;
#if defined(_WIN32)
  f = ::_wfopen(path.c_str(), L"wb");
#else
  f = std::fopen(path.c_str(), "wb");
#endif
  ASSERT_NE(f, nullptr) << path.string();
  if (!bytes.empty()) {
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size()) << path.string();
  }
  ASSERT_EQ(std::fclose(f), 0) << path.string();
}

std::string ReadFile(const fs::path& path) {
  std::FILE* f = nullptr;
#if defined(_WIN32)
  f = ::_wfopen(path.c_str(), L"rb");
#else
  f = std::fopen(path.c_str(), "rb");
#endif
  if (f == nullptr) return "<missing>";
  std::string bytes;
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
  std::fclose(f);
  return bytes;
}

#if !defined(_WIN32)
long OtherAccountId() {
  long found = -1;
  setpwent();
  while (const struct passwd* entry = getpwent()) {
    if (entry->pw_uid != 0 && entry->pw_uid != geteuid() && entry->pw_uid != 65534) {
      found = static_cast<long>(entry->pw_uid);
      break;
    }
  }
  endpwent();
  return found;
}

int RunAsAnotherUser(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(255);
    ::_exit(body());
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunWithIds(long real, long effective, const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const auto real_id = static_cast<uid_t>(real);
    const auto effective_id = static_cast<uid_t>(effective);
    if (::setgroups(0, nullptr) != 0 ||
        ::setresgid(static_cast<gid_t>(real_id), static_cast<gid_t>(effective_id), 0) != 0 ||
        ::setresuid(real_id, effective_id, 0) != 0) {
      ::_exit(255);
    }
    ::_exit(body());
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
  return WEXITSTATUS(status);
}
#endif

}  // namespace qiv::testing_support
