/*
 * Gives each test a scratch folder and runs the tool in it as a separate process with a controlled
 * environment. A run passes from MakeCommand, which expands @DIR@ and builds the argument and
 * environment arrays, to Start, which forks and executes, and to Wait, which turns the child's end
 * into one number. RunTool then reads the captured texts back from files, and ExpectCase and
 * ExpectFileCase compare them with a table row. Captured texts lie beside the work folder, not in
 * it, so a listing of work does not show them.
 */
#include "testing/tool_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace qiv::tool::testing {
namespace fs = std::filesystem;

Sandbox::Sandbox() : scratch_("qivunits-tool"), root_(scratch_.path()) {
  // With an empty root, Path("work") would be "/work", and the folders would be created at the top
  // of the file system.
  if (root_.empty()) return;
  for (const char* dir : {"work", "home", "cfg"}) fs::create_directory(Path(dir));
}

Sandbox::~Sandbox() = default;

std::string Sandbox::Path(const std::string& relative) const {
  return relative.empty() ? root_ : root_ + "/" + relative;
}

std::string Sandbox::Expand(const std::string& text) const {
  std::string out = text;
  const std::string marker = "@DIR@";
  // The search resumes behind the inserted root, so a root that itself held the marker could not
  // be expanded without end.
  for (std::size_t at = out.find(marker); at != std::string::npos;
       at = out.find(marker, at + root_.size())) {
    out.replace(at, marker.size(), root_);
  }
  return out;
}

void Sandbox::Write(const std::string& relative, const std::string& bytes) const {
  fs::create_directories(fs::path(Path(relative)).parent_path());
  std::ofstream file(Path(relative), std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed ASSERT leaves only this function; the calling test goes on with the failure recorded.
  ASSERT_TRUE(file.good()) << "cannot write " << relative;
}

void Sandbox::OpenToOthers() const {
  for (const char* folder : {"", "work", "home", "cfg"}) {
    fs::create_directories(Path(folder));
    // Sticky, as a shared folder such as /tmp is: everyone may add files, no one may replace
    // another user's.
    fs::permissions(Path(folder), fs::perms::all | fs::perms::sticky_bit);
  }
}

// A file that is missing reads as an empty string, just like an empty one; Exists tells them
// apart.
std::string Sandbox::Read(const std::string& relative) const {
  std::ifstream file(Path(relative), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool Sandbox::Exists(const std::string& relative) const {
  std::error_code ignored;
  // The link itself is examined, not its target, so a dangling symbolic link still counts as
  // existing.
  return fs::exists(fs::symlink_status(Path(relative), ignored));
}

std::vector<std::string> Sandbox::List(const std::string& relative) const {
  std::vector<std::string> entries;
  std::error_code ignored;
  const fs::path base = Path(relative);
  for (auto it = fs::recursive_directory_iterator(base, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    std::string entry = fs::relative(it->path(), base).generic_string();
    if (it->is_directory(ignored)) entry += "/";
    entries.push_back(entry);
  }
  // Directory iteration has no fixed order, so sorting is what makes the list comparable with an
  // expected one.
  std::sort(entries.begin(), entries.end());
  return entries;
}

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

namespace {

// The argument and environment texts of one run, kept alive for execve.
struct Command {
  std::vector<std::string> argv_text;
  std::vector<std::string> env_text;
  // These point into the strings above. Moving a Command keeps them valid, but a copy's pointers
  // would still lead to the source's strings.
  std::vector<char*> argv;
  std::vector<char*> envp;
};

Command MakeCommand(const Sandbox& sandbox, const std::vector<std::string>& args,
                    const std::vector<std::string>& env) {
  Command c;
  c.argv_text = {QIV_TOOL_PATH};
  for (const std::string& arg : args) c.argv_text.push_back(sandbox.Expand(arg));
  for (const std::string& entry : env) c.env_text.push_back(sandbox.Expand(entry));
  // The child gets only the listed environment, so sanitizer settings of the test run must be
  // handed on explicitly.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) {
      c.env_text.push_back(std::string(name) + "=" + value);
    }
  }
  // Pointers are taken only once all texts are in place: a growing vector relocates its strings,
  // and short ones may keep their characters inside the object.
  for (std::string& arg : c.argv_text) c.argv.push_back(arg.data());
  c.argv.push_back(nullptr);
  for (std::string& entry : c.env_text) c.envp.push_back(entry.data());
  c.envp.push_back(nullptr);
  return c;
}

// Forks and runs `command` in `work` with its output going to `out_path` and `err_path`; with
// `unprivileged`, a child of root runs as the user and group 65534 ("nobody").
pid_t Start(Command& command, const std::string& work, const std::string& out_path,
            const std::string& err_path, bool unprivileged,
            const std::string& in_path = "/dev/null") {
  const pid_t pid = fork();
  // The parent leaves here, also with -1 when fork fails. What follows runs in the child, which
  // ends by _exit so that the parent's buffered output and exit handlers are not run twice.
  if (pid != 0) return pid;
  // Opened before the user changes and before chdir: the unprivileged tool writes through the
  // inherited descriptors, although the files are mode 0600.
  const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int in = open(in_path.c_str(), O_RDONLY);
  if (out < 0 || err < 0 || in < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || dup2(in, 0) < 0 ||
      chdir(work.c_str()) != 0) {
    _exit(126);
  }
  // The tool is opened while the child may still reach it: the build tree can lie below a folder
  // that user 65534 may not enter (a private temporary folder).
  const int tool = open(command.argv[0], O_RDONLY | O_CLOEXEC);
  constexpr gid_t kNobody = 65534;
  // Groups go first and the user last, because after setuid the process may no longer change its
  // groups. Without root, `unprivileged` changes nothing.
  if (tool < 0 || (unprivileged && geteuid() == 0 &&
                   (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))) {
    _exit(125);
  }
  fexecve(tool, command.argv.data(), command.envp.data());
  _exit(127);
}

// `pid` must be a child not yet waited for; an interrupted wait is repeated. A child killed by a
// signal yields 128 plus its number, so SIGABRT (6) gives 134.
int Wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

RunResult RunTool(const Sandbox& sandbox, const std::vector<std::string>& args,
                  const std::vector<std::string>& env, const std::string& output, bool unprivileged,
                  const std::string& input) {
  Command command = MakeCommand(sandbox, args, env);
  const std::string out_path = output.empty() ? sandbox.Path(".stdout") : output;
  const std::string err_path = sandbox.Path(".stderr");
  std::string in_path = "/dev/null";
  if (!input.empty()) {
    sandbox.Write(".stdin", input);
    in_path = sandbox.Path(".stdin");
  }
  RunResult result;
  const pid_t pid = Start(command, sandbox.Path("work"), out_path, err_path, unprivileged, in_path);
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return result;
  }
  // Waiting comes before reading, so the files are complete. Files, unlike pipes, cannot fill up
  // and block the child.
  result.exit_code = Wait(pid);
  if (output.empty()) result.out = ReadAll(out_path);
  result.err = ReadAll(err_path);
  return result;
}

std::vector<int> RunToolsAtOnce(const Sandbox& sandbox,
                                const std::vector<std::vector<std::string>>& runs,
                                const std::vector<std::string>& env) {
  std::vector<Command> commands;
  for (const auto& args : runs) commands.push_back(MakeCommand(sandbox, args, env));
  std::vector<pid_t> pids;
  // All children are started before the first is waited for, so that they overlap. Codes keep the
  // order of `runs`, with -1 where fork failed.
  for (Command& command : commands) {
    pids.push_back(Start(command, sandbox.Path("work"), "/dev/null", "/dev/null", false));
  }
  std::vector<int> codes;
  for (pid_t pid : pids) codes.push_back(pid < 0 ? -1 : Wait(pid));
  return codes;
}

std::vector<std::string> DefaultEnv() {
  return {"HOME=@DIR@/home", "QIVPRODUCTCONFIG=@DIR@/cfg", "USERNAME=tester"};
}

std::string UnprivilegedUserFile(const Sandbox& sandbox, const std::vector<std::string>& env) {
  const RunResult result = RunTool(sandbox, {"config", "--json"}, env, "", true);
  const std::string key = "\"user_file\":\"";
  const std::size_t at = result.out.find(key);
  if (at == std::string::npos) return std::string();
  const std::size_t begin = at + key.size();
  const std::string path = result.out.substr(begin, result.out.find('"', begin) - begin);
  // The trailing slash keeps a sibling folder from passing as the root: with root /tmp/x,
  // /tmp/x/home/a gives home/a, while /tmp/xy/a gives an empty string.
  const std::string root = sandbox.Path("") + "/";
  return path.rfind(root, 0) == 0 ? path.substr(root.size()) : std::string();
}

void ExpectCase(const Sandbox& sandbox, const ToolCase& tool_case,
                const std::vector<std::string>& env, bool unprivileged) {
  std::ostringstream line;
  line << tool_case.name << ": qivunits";
  for (const std::string& arg : tool_case.args) line << " " << arg;
  SCOPED_TRACE(line.str());
  const RunResult result = RunTool(sandbox, tool_case.args, env, "", unprivileged, tool_case.input);
  EXPECT_EQ(result.exit_code, tool_case.exit_code) << "stderr: " << result.err;
  const std::string out = sandbox.Expand(tool_case.out);
  if (!out.empty() && out[0] == '~') {
    std::size_t from = 0;
    std::size_t at = 1;
    // Fragments must appear in order, each searched for behind the last one found: "~a~b" accepts
    // "1a2b" but not "b a". A lone "~" accepts any output.
    while (at <= out.size()) {
      std::size_t end = out.find('~', at);
      if (end == std::string::npos) end = out.size();
      const std::string fragment = out.substr(at, end - at);
      const std::size_t found = result.out.find(fragment, from);
      EXPECT_NE(found, std::string::npos) << "missing: " << fragment << "\nstdout: " << result.out;
      if (found != std::string::npos) from = found + fragment.size();
      at = end + 1;
    }
  } else {
    EXPECT_EQ(result.out, out);
  }
  if (tool_case.err.empty()) {
    EXPECT_EQ(result.err, "");
  } else {
    // A leading + permits an error text of several lines; otherwise stderr must contain exactly
    // one newline.
    const bool several = tool_case.err[0] == '+';
    const std::string err = sandbox.Expand(several ? tool_case.err.substr(1) : tool_case.err);
    EXPECT_NE(result.err.find(err), std::string::npos) << "stderr: " << result.err;
    if (!several) {
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1)
          << "an error is one line: " << result.err;
    }
  }
}

void ExpectFileCase(const FileCase& file_case, const std::vector<std::string>& env) {
  SCOPED_TRACE(file_case.name);
  Sandbox sandbox;
  for (const auto& [path, bytes] : file_case.files) sandbox.Write("work/" + path, bytes);
  // The runs share one sandbox, so each sees the files the earlier ones left.
  for (const ToolCase& run : file_case.runs) ExpectCase(sandbox, run, env);
  for (const auto& [path, bytes] : file_case.after) {
    SCOPED_TRACE("after: " + path);
    if (bytes == kAbsent) {
      EXPECT_FALSE(sandbox.Exists("work/" + path));
    } else {
      EXPECT_EQ(sandbox.Read("work/" + path), bytes);
    }
  }
  // Input files that `after` does not mention must still hold their original bytes, so a row need
  // list only the files it expects to change.
  for (const auto& [path, bytes] : file_case.files) {
    bool listed = false;
    for (const auto& entry : file_case.after) listed = listed || entry.first == path;
    if (!listed) {
      EXPECT_EQ(sandbox.Read("work/" + path), bytes) << path << " changed";
    }
  }
}

}  // namespace qiv::tool::testing
