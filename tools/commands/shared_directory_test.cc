// Two users of one product configuration directory: what one may plant or change there never
// becomes the other's preferences. The tool runs as user A (see UserA); user B is another
// existing account, whose files the test makes as root (cases with B skip without root).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "testing/test_files.h"
#include "testing/tool_runner.h"

namespace qiv::tool::testing {
namespace {

// User A: the runner's unprivileged user (65534) when the tests run as root, who may switch to
// it; otherwise the user running the tests, which the runner then keeps.
uid_t UserA() { return geteuid() == 0 ? 65534 : geteuid(); }

const std::string kUnits = "Composite Units\n{\n  Attribute LENGTH 2\n}\n";  // LENGTH in mm
const std::string kPlanted =
    "Composite UserConfig\n{\n  Composite Units\n  {\n    Attribute LENGTH 4\n  }\n}\n";

// A shared product configuration directory (mode 1777) holding units.cfg, and A's user file
// name in it, relative to the sandbox. Empty when the tool cannot run as A here.
std::string SharedSetup(const Sandbox& sandbox) {
  sandbox.OpenToOthers();
  sandbox.Write("cfg/units.cfg", kUnits);
  const std::string user = UnprivilegedUserFile(sandbox, DefaultEnv());
  return user.rfind("cfg/", 0) == 0 ? user : std::string();
}

// Gives the sandbox file `relative` the owner `owner` and the mode `mode`.
void Own(const Sandbox& sandbox, const std::string& relative, uid_t owner, mode_t mode) {
  ASSERT_EQ(chown(sandbox.Path(relative).c_str(), owner, static_cast<gid_t>(-1)), 0);
  ASSERT_EQ(chmod(sandbox.Path(relative).c_str(), mode), 0);
}

// Why two accounts cannot be used here; empty when they can.
std::string WhyNoTwoAccounts() {
  if (geteuid() != 0) return "switching users and giving files to them needs root";
  if (testing_support::OtherAccountId() < 0) return "no second unprivileged account exists";
  return {};
}

// B plants A's user file before A's first use: A's preferences, A's library and A's tool ignore
// it, units.cfg applies, and the file stays B's, unchanged.
TEST(SharedDirectory, APlantedUserFileIsNeverTakenForTheUsersOwn) {
  if (const std::string why = WhyNoTwoAccounts(); !why.empty()) GTEST_SKIP() << why;
  const uid_t b = static_cast<uid_t>(testing_support::OtherAccountId());
  Sandbox sandbox;
  const std::string user = SharedSetup(sandbox);
  ASSERT_FALSE(user.empty());
  sandbox.Write(user, kPlanted);
  Own(sandbox, user, b, 0644);

  ExpectCase(sandbox,
             {"preferred",
              {"preferred", "LENGTH"},
              0,
              "~LENGTH                       2  mm                  units.cfg\n",
              "+user file @DIR@/" + user + " cannot be read"},
             DefaultEnv(), true);
  ExpectCase(sandbox,
             {"config",
              {"config"},
              2,
              "~units.cfg   @DIR@/cfg/units.cfg\n"
              "              exists, readable, text encoding; read for this user's preferences\n"
              "~  @DIR@/" +
                  user + ": belongs to user ~ (uid " + std::to_string(b) +
                  "), not to this user: the library does not read a user file someone else "
                  "owns; fix: have its owner or root remove it (rm @DIR@/" +
                  user + ")",
              "1 configuration mistake(s) found"},
             DefaultEnv(), true);
  ExpectCase(sandbox,
             {"prefer", {"prefer", "LENGTH", "mm"}, 2, "", "@DIR@/" + user + ": belongs to user "},
             DefaultEnv(), true);
  ExpectCase(sandbox,
             {"prefer, forced", {"prefer", "--force", "LENGTH", "mm"}, 2, "", "; nothing written"},
             DefaultEnv(), true);

  struct stat after;
  ASSERT_EQ(stat(sandbox.Path(user).c_str(), &after), 0);
  EXPECT_EQ(after.st_uid, b);
  EXPECT_EQ(after.st_mode & 07777, 0644u);
  EXPECT_EQ(sandbox.Read(user), kPlanted);
}

// A's own user file, made by A's tool and library under a umask of 000 (in the shared
// directory and below the home directory), may be written by A alone, and A's preference in
// it is A's.
TEST(SharedDirectory, TheUsersNewFileIsWritableByTheUserAlone) {
  for (const bool below_home : {false, true}) {
    SCOPED_TRACE(below_home ? "below the home directory" : "in the shared directory");
    Sandbox sandbox;
    const std::string user = SharedSetup(sandbox);
    ASSERT_FALSE(user.empty());
    const std::vector<std::string> env =
        below_home ? std::vector<std::string>{"HOME=@DIR@/home"} : DefaultEnv();
    const mode_t saved = umask(0);  // the tool inherits it
    const RunResult prefer = RunTool(sandbox, {"prefer", "LENGTH", "cm"}, env, "", true);
    umask(saved);
    ASSERT_EQ(prefer.exit_code, 0) << prefer.err;
    const std::string created = below_home ? "home/qivconfig/Undefined/" + user.substr(4) : user;
    struct stat st;
    ASSERT_EQ(stat(sandbox.Path(created).c_str(), &st), 0) << created;
    EXPECT_EQ(st.st_uid, UserA());
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ExpectCase(sandbox, {"preferred", {"preferred", "LENGTH"}, 0, "~  cm  ~user file\n"}, env,
               true);
  }
}

// Each state that lets someone else choose A's preferences is a mistake for `config` (exit 2),
// named with what to run to repair it.
TEST(SharedDirectory, ConfigNamesEveryStateOthersCouldUse) {
  const std::string no_b = WhyNoTwoAccounts();
  const uid_t b = static_cast<uid_t>(testing_support::OtherAccountId());
  const uid_t a = UserA();
  struct Case {
    const char* name;
    bool plant;     // A's user file exists
    uid_t owner;    // its owner
    mode_t mode;    // its mode
    mode_t units;   // the mode of units.cfg
    mode_t folder;  // the mode of the shared directory
    std::string problem;
  };
  const Case cases[] = {
      {"B's user file", true, b, 0644, 0644, 01777, "not to this user"},
      {"A's user file, group-writable", true, a, 0664, 0644, 01777,
       "may be written by the members of its group: the library does not read a user file "
       "someone else may change; fix: chmod go-w @DIR@/"},
      {"A's user file, writable by every user", true, a, 0646, 0644, 01777,
       "may be written by every user: the library does not read a user file someone else may "
       "change; fix: chmod go-w @DIR@/"},
      {"units.cfg writable by every user", false, 0, 0, 0666, 01777,
       "@DIR@/cfg/units.cfg: may be written by every user; the library treats it as missing, so "
       "the library finds no product-wide preference (base units); fix: chmod o-w "
       "@DIR@/cfg/units.cfg"},
      {"shared directory without the sticky bit", false, 0, 0, 0644, 0777,
       "@DIR@/cfg: the product configuration directory may be written by every user and has no "
       "sticky bit: anyone can replace units.cfg, product.cfg and other users' files in it; "
       "fix: chmod +t @DIR@/cfg (or chmod o-w @DIR@/cfg)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.plant && c.owner == b && !no_b.empty()) {
      std::cout << "[  SKIPPED ] " << c.name << ": " << no_b << "\n";
      continue;
    }
    Sandbox sandbox;
    const std::string user = SharedSetup(sandbox);
    ASSERT_FALSE(user.empty());
    if (c.plant) {
      sandbox.Write(user, kPlanted);
      Own(sandbox, user, c.owner, c.mode);
    }
    ASSERT_EQ(chmod(sandbox.Path("cfg/units.cfg").c_str(), c.units), 0);
    ASSERT_EQ(chmod(sandbox.Path("cfg").c_str(), c.folder), 0);
    ExpectCase(
        sandbox,
        {c.name, {"config"}, 2, "~problems:\n~" + c.problem, "1 configuration mistake(s) found"},
        DefaultEnv(), true);
    if (c.plant) {
      EXPECT_EQ(sandbox.Read(user), kPlanted);
      ExpectCase(
          sandbox,
          {"preferred", {"preferred", "LENGTH"}, 0, "~  mm  ~units.cfg\n", "+cannot be read"},
          DefaultEnv(), true);
    }
  }
}

}  // namespace
}  // namespace qiv::tool::testing
