// Test support: a scratch directory per test and whole-file access, for the tests of every
// module. Failures are GoogleTest failures of the calling test.
#ifndef QIV_TESTING_TEST_FILES_H_
#define QIV_TESTING_TEST_FILES_H_

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qiv::testing_support {

// A fresh, empty directory below the test temporary directory, created exclusively (a
// failure to create it is a test failure and leaves path() empty). The destructor gives the
// owner back full access to every directory below it, so a test may leave read-only
// directories behind, and removes the whole tree; a failed removal is a test failure.
class ScratchDir {
 public:
  // `prefix` starts the directory's name, to tell whose scratch directory it is.
  explicit ScratchDir(const std::string& prefix = "qiv_test");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  // path() + "/" + leaf.
  std::string File(const std::string& leaf) const { return path_ + "/" + leaf; }
  // Names directly in the directory, "." and ".." left out, in directory order.
  std::vector<std::string> Entries() const;

 private:
  std::string path_;
};

// Writes `bytes` as the whole content of `path`, created or truncated; a failed open, write or
// close is a test failure.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

// The whole content of `path`, or "<missing>" when it cannot be opened for reading.
std::string ReadFile(const std::filesystem::path& path);

#if !defined(_WIN32)
// The id of an existing account that is neither root, nor the current user, nor 65534 (the
// account the tool's tests run the tool as): "another user" for the tests of what one user's
// files may do to another's. -1 when the system has none.
long OtherAccountId();

// Runs `body` in a child process as the unprivileged user and group 65534 and gives its exit
// code (a bit per failed check, 0 when all held); -1 when the child could not run. Only root
// may switch users, so callers skip when not root.
int RunAsAnotherUser(const std::function<int()>& body);

// Runs `body` in a child process whose real user and group are `real` and whose effective (and
// file-access) user and group are `effective`, with no supplementary groups: the ids a
// set-user-ID program runs with. The saved ids are root's. Gives the exit code as
// RunAsAnotherUser does; -1 when the child could not run or not take the ids. Only root may
// choose them, so callers skip when not root.
int RunWithIds(long real, long effective, const std::function<int()>& body);
#endif

}  // namespace qiv::testing_support

#endif  // QIV_TESTING_TEST_FILES_H_
