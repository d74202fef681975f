// Two users of one product configuration directory: what one may plant or change there never
// becomes the other's preferences. The tool runs as user A (see UserA); user B is another
// existing account, whose files the test makes as root (cases with B skip without root).
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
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
                  "owns; fix: sudo chown ~ to make it yours, or have its owner or root remove "
                  "it (rm @DIR@/" +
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
       "@DIR@/cfg/units.cfg: may be written by every user; the library treats it as missing: "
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

// "name (uid N)" for the account `id`, as the tool names an owner; "uid N" without a name.
std::string OwnerOf(uid_t id) {
  const struct passwd* entry = getpwuid(id);
  return entry != nullptr ? std::string(entry->pw_name) + " (uid " + std::to_string(id) + ")"
                          : "uid " + std::to_string(id);
}

// One state of the shared directory (made by `setup`, given the sandbox and A's user file) and
// what `config`, run as A, must say of it.
struct TrustCase {
  const char* name;
  bool needs_b;  // the setup gives something to user B
  std::function<void(const Sandbox&, const std::string& user)> setup;
  std::string out;  // fragments of standard output, in order, each after a '~'
  int exit_code;
};

void ExpectTrustCases(const std::vector<TrustCase>& cases,
                      const std::vector<std::string>& env = DefaultEnv()) {
  const std::string no_b = WhyNoTwoAccounts();
  for (const TrustCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_b && !no_b.empty()) {
      std::cout << "[  SKIPPED ] " << c.name << ": " << no_b << "\n";
      continue;
    }
    Sandbox sandbox;
    const std::string user = SharedSetup(sandbox);
    ASSERT_FALSE(user.empty());
    c.setup(sandbox, user);
    ExpectCase(sandbox,
               {c.name,
                {"config"},
                c.exit_code,
                c.out,
                c.exit_code == 0 ? "" : "+configuration mistake(s) found"},
               env, true);
  }
}

// units.cfg and product.cfg are the library's only when root, the directory's owner or A owns
// them, no other user may write them and they are at most 1 MiB; a link at one of the names is
// followed only when A or root owns it. What the library refuses is a mistake, with its owner
// and the fix; what it reads but a group may change is a warning.
TEST(SharedDirectory, ConfigNamesProductFilesTheLibraryDoesNotTrust) {
  const uid_t b = static_cast<uid_t>(testing_support::OtherAccountId());
  const std::string units = "@DIR@/cfg/units.cfg";
  const std::string fallback =
      "the library treats it as missing: the library finds no product-wide preference (base "
      "units)";
  const std::string big = kUnits + std::string(1024 * 1024 - kUnits.size() + 1, ' ');
  const std::string whole = kUnits + std::string(1024 * 1024 - kUnits.size(), ' ');
  const std::vector<TrustCase> cases = {
      {"B's units.cfg in the sticky directory", true,
       [b](const Sandbox& sandbox, const std::string&) { Own(sandbox, "cfg/units.cfg", b, 0644); },
       "~  units.cfg   @DIR@/cfg/units.cfg\n"
       "              exists, not readable; not read: the library treats it as missing\n~"
       "problems:\n  " +
           units + ": units.cfg belongs to user " + OwnerOf(b) +
           ", not to root, the folder's owner or you; " + fallback +
           "; fix: remove it or have an administrator replace it: sudo chown root: " + units +
           " && sudo chmod go-w " + units + "\n",
       2},
      {"B's product.cfg in the sticky directory", true,
       [b](const Sandbox& sandbox, const std::string&) {
         sandbox.Write("cfg/product.cfg", "planted");
         Own(sandbox, "cfg/product.cfg", b, 0644);
       },
       "~problems:\n  @DIR@/cfg/product.cfg: product.cfg belongs to user " + OwnerOf(b) +
           ", not to root, the folder's owner or you; the library treats it as missing: the "
           "product name is Undefined; fix: remove it or have an administrator replace it: sudo "
           "chown root: @DIR@/cfg/product.cfg && sudo chmod go-w @DIR@/cfg/product.cfg\n",
       2},
      {"B's units.cfg in B's own directory", true,
       [b](const Sandbox& sandbox, const std::string&) {
         Own(sandbox, "cfg", b, 01777);
         Own(sandbox, "cfg/units.cfg", b, 0644);
       },
       "~read for this user's preferences\n~problems:\n  none\n", 0},
      {"B's link at units.cfg to root's file", true,
       [b](const Sandbox& sandbox, const std::string&) {
         sandbox.Write("u.cfg", kUnits);
         ASSERT_EQ(unlink(sandbox.Path("cfg/units.cfg").c_str()), 0);
         ASSERT_EQ(symlink("../u.cfg", sandbox.Path("cfg/units.cfg").c_str()), 0);
         ASSERT_EQ(lchown(sandbox.Path("cfg/units.cfg").c_str(), b, static_cast<gid_t>(-1)), 0);
       },
       "~problems:\n  " + units + ": is a symbolic link owned by " + OwnerOf(b) +
           ", not by you or root: the library does not follow it; it treats units.cfg as "
           "missing: the library finds no product-wide preference (base units); fix: have its "
           "owner or an administrator remove the link (rm " +
           units + ")\n",
       2},
      {"root's link at units.cfg to root's file", false,
       [](const Sandbox& sandbox, const std::string&) {
         sandbox.Write("u.cfg", kUnits);
         ASSERT_EQ(unlink(sandbox.Path("cfg/units.cfg").c_str()), 0);
         ASSERT_EQ(symlink("../u.cfg", sandbox.Path("cfg/units.cfg").c_str()), 0);
       },
       "~read for this user's preferences\n~problems:\n  none\n", 0},
      {"units.cfg its group may write", false,
       [](const Sandbox& sandbox, const std::string&) {
         ASSERT_EQ(chmod(sandbox.Path("cfg/units.cfg").c_str(), 0664), 0);
       },
       "~read for this user's preferences\n~problems:\n  " + units +
           ": warning: may be written by the members of group ~, who can thus choose every user's "
           "preferences; the library reads it all the same; fix: chmod g-w " +
           units + "\n",
       2},
      {"a directory its group may write, without the sticky bit", false,
       [](const Sandbox& sandbox, const std::string&) {
         ASSERT_EQ(chmod(sandbox.Path("cfg").c_str(), 0775), 0);
       },
       "~problems:\n  @DIR@/cfg: warning: the product configuration directory may be written by "
       "the members of group ~ and has no sticky bit: any of them can replace units.cfg, "
       "product.cfg and other users' files in it; fix: chmod +t @DIR@/cfg (or chmod g-w "
       "@DIR@/cfg)\n",
       2},
      {"a sticky directory its group may write", false,
       [](const Sandbox& sandbox, const std::string&) {
         ASSERT_EQ(chmod(sandbox.Path("cfg").c_str(), 01775), 0);
       },
       "~problems:\n  none\n", 0},
      {"units.cfg of more than 1 MiB", false,
       [big](const Sandbox& sandbox, const std::string&) { sandbox.Write("cfg/units.cfg", big); },
       "~problems:\n  " + units +
           ": is 1048577 bytes, more than the 1048576 bytes (1 MiB) the library reads of "
           "units.cfg; " +
           fallback + "; fix: make it smaller\n",
       2},
      {"units.cfg of 1 MiB", false,
       [whole](const Sandbox& sandbox, const std::string&) {
         sandbox.Write("cfg/units.cfg", whole);
       },
       "~read for this user's preferences\n~problems:\n  none\n", 0},
  };
  ExpectTrustCases(cases);
}

// The folders below the home directory that hold A's file are the library's only when they are
// A's and no other user may write them; one its group may write is a warning.
TEST(SharedDirectory, ConfigNamesHomeFoldersTheLibraryDoesNotUse) {
  const uid_t a = UserA();
  const uid_t b = static_cast<uid_t>(testing_support::OtherAccountId());
  const std::string top = "@DIR@/home/qivconfig";
  const std::string product = top + "/Undefined";
  // Makes the two folders, owned by `owner` and `owner_product`, with modes `mode` and
  // `mode_product`.
  const auto folders = [](uid_t owner, mode_t mode, uid_t owner_product, mode_t mode_product) {
    return [=](const Sandbox& sandbox, const std::string&) {
      ASSERT_EQ(mkdir(sandbox.Path("home/qivconfig").c_str(), 0700), 0);
      ASSERT_EQ(mkdir(sandbox.Path("home/qivconfig/Undefined").c_str(), 0700), 0);
      Own(sandbox, "home/qivconfig", owner, mode);
      Own(sandbox, "home/qivconfig/Undefined", owner_product, mode_product);
    };
  };
  const std::vector<TrustCase> cases = {
      {"A's folders", false, folders(a, 0755, a, 0755), "~problems:\n  none\n", 0},
      {"B's qivconfig", true, folders(b, 0755, a, 0755),
       "~problems:\n  " + top + ": the folder below the home directory belongs to user " +
           OwnerOf(b) +
           ", not to you: the library does not use it and keeps no user file below it; fix: "
           "have an administrator give it to you (sudo chown ~ " +
           top + ") or remove it\n",
       2},
      {"a product folder every user may write", false, folders(a, 0755, a, 0777),
       "~problems:\n  " + product +
           ": the folder below the home directory may be written by every user: the library "
           "does not use it and keeps no user file below it; fix: chmod go-w " +
           product + "\n",
       2},
      {"a product folder its group may write", false, folders(a, 0755, a, 0775),
       "~problems:\n  " + product +
           ": warning: the folder below the home directory may be written by the members of "
           "group ~, who can thus replace your user file; fix: chmod g-w " +
           product + "\n",
       2},
  };
  ExpectTrustCases(cases, {"HOME=@DIR@/home"});
}

// What B plants at A's user file name, a link or a FIFO, is named with its owner by `config`
// and by the `prefer` it makes fail, and is left as it was.
TEST(SharedDirectory, ConfigAndPreferNameWhatIsPlantedAtTheUserFile) {
  if (const std::string why = WhyNoTwoAccounts(); !why.empty()) GTEST_SKIP() << why;
  const uid_t b = static_cast<uid_t>(testing_support::OtherAccountId());
  const std::string fallback =
      "the library keeps an empty configuration for this user, takes preferences from "
      "units.cfg, and does not write the file";
  for (const bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "a FIFO" : "a link");
    Sandbox sandbox;
    const std::string user = SharedSetup(sandbox);
    ASSERT_FALSE(user.empty());
    const std::string path = "@DIR@/" + user;
    sandbox.Write("mine.cfg", kPlanted);  // root's: the library would read it
    if (fifo) {
      ASSERT_EQ(mkfifo(sandbox.Path(user).c_str(), 0644), 0);
      ASSERT_EQ(chown(sandbox.Path(user).c_str(), b, static_cast<gid_t>(-1)), 0);
    } else {
      ASSERT_EQ(symlink("../mine.cfg", sandbox.Path(user).c_str()), 0);
      ASSERT_EQ(lchown(sandbox.Path(user).c_str(), b, static_cast<gid_t>(-1)), 0);
    }
    const std::string fix = "; fix: have its owner or an administrator remove " +
                            std::string(fifo ? "it" : "the link") + " (rm " + path + ")";
    const std::string named =
        fifo ? "is not a regular file (a FIFO, a device or a socket); it is not read; "
             : "is a symbolic link owned by " + OwnerOf(b) +
                   ", not by you or root: the library does not follow it; the library reads "
                   "nothing from it and cannot create the file";
    const std::string owner = fifo ? "; it belongs to user " + OwnerOf(b) : "";
    ExpectCase(
        sandbox,
        {"config",
         {"config"},
         2,
         "~problems:\n  " + path + ": " + named + (fifo ? fallback : "") + owner + fix + "\n",
         "1 configuration mistake(s) found"},
        DefaultEnv(), true);
    ExpectCase(
        sandbox,
        {"prefer",
         {"prefer", "LENGTH", "mm"},
         2,
         "",
         path + ": " + named + (fifo ? "the library cannot create the file at its name" : "") +
             owner + fix + "; nothing written"},
        DefaultEnv(), true);
    struct stat after;
    ASSERT_EQ(lstat(sandbox.Path(user).c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, b);
    EXPECT_EQ(fifo ? S_ISFIFO(after.st_mode) : S_ISLNK(after.st_mode), true);
    EXPECT_EQ(sandbox.Read("mine.cfg"), kPlanted);
  }
}

// Root's editors keep another user's file that user's, and say whose file they changed; root's
// own file gets no such note.
TEST(SharedDirectory, RootsSaveOfAnotherUsersFileSaysWhose) {
  if (const std::string why = WhyNoTwoAccounts(); !why.empty()) GTEST_SKIP() << why;
  const uid_t b = static_cast<uid_t>(testing_support::OtherAccountId());
  const std::string note = " owned by " + OwnerOf(b) + ": the file keeps its owner, group and mode";
  struct Case {
    const char* name;
    uid_t owner;
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {"co set of B's file",
       b,
       {"co", "set", "b.cfg", "Width", "2"},
       "qivunits: note: saved b.cfg," + note + "\n"},
      {"co convert onto B's file",
       b,
       {"co", "convert", "in.cfg", "b.cfg", "--to", "text"},
       "qivunits: note: saved b.cfg," + note + "\n"},
      {"co set of root's file", 0, {"co", "set", "b.cfg", "Width", "2"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox;
    sandbox.Write("work/in.cfg", "Composite Box\n{\n  Attribute Width 2\n}\n");
    sandbox.Write("work/b.cfg", "Composite Box\n{\n  Attribute Width 1\n}\n");
    ASSERT_EQ(chown(sandbox.Path("work/b.cfg").c_str(), c.owner, 100), 0);
    ASSERT_EQ(chmod(sandbox.Path("work/b.cfg").c_str(), 0640), 0);
    const RunResult run = RunTool(sandbox, c.args, DefaultEnv());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(sandbox.Read("work/b.cfg"), "Composite Box\n{\n  Attribute Width 2\n}\n");
    struct stat after;
    ASSERT_EQ(stat(sandbox.Path("work/b.cfg").c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, c.owner);
    EXPECT_EQ(after.st_gid, 100u);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
  }
}

// A shares a product folder with B through a group (mode 2775, both members): B may replace
// any entry there, and swaps A's user file over and over between a second name of a file of
// B's and a symbolic link to a file of A's own elsewhere (A's ~/.bashrc, say). A's prefer never
// writes through the link and makes nothing outside the folder. QIV_RACE_ROUNDS sets the number
// of prefers (the long form takes hundreds).
TEST(SharedDirectory, ASwappedUserFileNeverRedirectsAGroupMembersPrefer) {
  if (const std::string why = WhyNoTwoAccounts(); !why.empty()) GTEST_SKIP() << why;
  const uid_t b = static_cast<uid_t>(testing_support::OtherAccountId());
  const char* rounds_text = std::getenv("QIV_RACE_ROUNDS");
  const int rounds = rounds_text != nullptr ? std::atoi(rounds_text) : 40;
  Sandbox sandbox;
  const std::string user = SharedSetup(sandbox);
  ASSERT_FALSE(user.empty());
  constexpr gid_t kShared = 65534;  // A's group; B joins it below
  ASSERT_EQ(chown(sandbox.Path("cfg").c_str(), 0, kShared), 0);
  ASSERT_EQ(chmod(sandbox.Path("cfg").c_str(), 02775), 0);
  const std::string bashrc = "home/.bashrc";
  sandbox.Write(bashrc, "echo A's own shell\n");
  Own(sandbox, bashrc, UserA(), 0644);
  const std::string target = sandbox.Path(user);
  const std::string victim = sandbox.Path(bashrc);
  const pid_t attacker = fork();
  ASSERT_GE(attacker, 0);
  if (attacker == 0) {
    if (setgroups(1, &kShared) != 0 || setgid(static_cast<gid_t>(b)) != 0 || setuid(b) != 0) {
      _exit(1);
    }
    const std::string own = sandbox.Path("cfg/b-own");
    const std::string hard = sandbox.Path("cfg/b-hard");
    const std::string soft = sandbox.Path("cfg/b-soft");
    if (std::FILE* f = std::fopen(own.c_str(), "w")) {
      std::fputs("Composite UserConfig\n{\n}\n", f);
      std::fclose(f);
    }
    for (;;) {
      // Each step may fail while A's save holds the name; the loop just goes on.
      unlink(hard.c_str());
      if (link(own.c_str(), hard.c_str()) == 0) rename(hard.c_str(), target.c_str());
      unlink(soft.c_str());
      if (symlink(victim.c_str(), soft.c_str()) == 0) rename(soft.c_str(), target.c_str());
    }
  }
  for (int round = 0; round < rounds; ++round) {
    RunTool(sandbox, {"prefer", "LENGTH", round % 2 == 0 ? "mm" : "cm", "--wait", "0"},
            DefaultEnv(), "", /*unprivileged=*/true);
  }
  int status = 0;
  EXPECT_EQ(waitpid(attacker, &status, WNOHANG), 0) << "the attacker stopped early";
  kill(attacker, SIGKILL);
  waitpid(attacker, nullptr, 0);
  EXPECT_EQ(sandbox.Read(bashrc), "echo A's own shell\n");
  EXPECT_EQ(sandbox.List("home"), std::vector<std::string>{".bashrc"});
}

}  // namespace
}  // namespace qiv::tool::testing
