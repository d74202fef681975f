/*
 * Runs the tool's preferred and prefer commands in sandbox directories and checks their output,
 * exit codes and the configuration files they leave. In the two large tables a FileCase gives the
 * files to start from, the runs in order and the files expected afterwards, so a later run sees
 * what an earlier one stored. Two tests start eight editors at once to show that no edit is lost,
 * and two put an unreadable file or a symbolic link where the user file belongs. Except where the
 * tool runs unprivileged, UserFile() supplies the file name, which depends on who runs the tests.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "env/user_identity.h"
#include "platform/platform.h"
#include "testing/tool_runner.h"
#include "units/catalogue.h"

namespace qiv::tool::testing {
namespace {

// What a save of a preference tells about running applications.
const std::string kRestartNote =
    "note: running applications read preferences when they start; restart them to use this "
    "change\n";

// Forms the name from the identity of the test process, so it fits the tool only while both run as
// the same user. The test that runs the tool unprivileged asks UnprivilegedUserFile for the path
// instead.
std::string UserFile() {
  UserIdentity identity(platform::Default());
  return std::string(identity.Name()) + std::to_string(identity.Hash()) + ".cfg";
}

// Product defaults that differ from the base units: LENGTH 2 is mm and TEMPERATURE 1 is degF. A
// row showing m or degC therefore proves that this file was not consulted. MASS is left out on
// purpose of the "none" rows, which expect position 0 for it.
const std::string kUnitsFile =
    "Composite Units\n{\n  Attribute LENGTH 2\n  Attribute TEMPERATURE 1\n}\n";

// Rows in the cases are spelled out with the same column widths, so a change to the table layout
// has to be made here and in each expected row.
const std::string kHeader = "CLASS                 POSITION  UNIT                SOURCE\n";

// The source column tells which file decided: the user file, units.cfg, or none, where position 0
// applies. A user file with its own Units composite hides units.cfg as a whole, not class by
// class: with LENGTH 4 in the user file and TEMPERATURE 1 in units.cfg, TEMPERATURE is shown as 0,
// degC, none.
TEST(PreferredCommand, ShowsEachPreferenceAndItsSource) {
  // FileCase paths climb one level first, while Sandbox paths such as "cfg/" start at the sandbox
  // root; both lead to the directory that messages show as @DIR@/cfg.
  const std::string user = "../cfg/" + UserFile();
  // Valid positions run from 0 to one less than the unit count, so ANGLE 2 is out of range just as
  // LENGTH 12 is. The row is still printed, with a null unit in JSON, but the exit code is 2.
  // Asking for MASS with the same file gives 0, because only the classes asked for are judged. A
  // unit name in place of a position is no failure: mm is read as position 0, and the warning adds
  // that mm is position 2.
  const FileCase cases[] = {
      {"no configuration at all",
       {},
       {{"length",
         {"preferred", "LENGTH"},
         0,
         kHeader + "LENGTH                       0  m                   none\n"},
        {"every class",
         {"preferred"},
         0,
         "~" + kHeader + "LENGTH  ~ELECRESAREA                  0  Ohm m^2             none\n"}},
       {{user, kAbsent}}},
      {"product units file",
       {{"../cfg/units.cfg", kUnitsFile}},
       {{"length",
         {"preferred", "length"},
         0,
         kHeader + "LENGTH                       2  mm                  units.cfg\n"},
        {"temperature",
         {"preferred", "4"},
         0,
         kHeader + "TEMPERATURE                  1  degF                units.cfg\n"},
        {"mass",
         {"preferred", "MASS"},
         0,
         kHeader + "MASS                         0  kg                  none\n"}},
       {{user, kAbsent}}},
      {"user file with its own Units: units.cfg is not read",
       {{"../cfg/units.cfg", kUnitsFile},
        {user,
         "Composite UserConfig\n{\n  Composite Units\n  {\n    Attribute LENGTH 4\n  }\n}\n"}},
       {{"length",
         {"preferred", "LENGTH"},
         0,
         kHeader + "LENGTH                       4  in                  user file\n"},
        {"temperature",
         {"preferred", "TEMPERATURE"},
         0,
         kHeader + "TEMPERATURE                  0  degC                none\n"}}},
      {"preference out of range",
       {{user,
         "Composite UserConfig\n{\n  Composite Units\n  {\n    Attribute LENGTH 12\n"
         "    Attribute ANGLE 2\n  }\n}\n"}},
       {{"length",
         {"preferred", "LENGTH"},
         2,
         kHeader + "LENGTH                      12  (out of range)      user file\n",
         "qivunits: 1 preference(s) out of range: the library refuses conversions of such a "
         "class to its preferred unit"},
        {"position equal to the unit count",
         {"preferred", "ANGLE"},
         2,
         kHeader + "ANGLE                        2  (out of range)      user file\n",
         "1 preference(s) out of range"},
        {"other classes are fine", {"preferred", "MASS"}, 0, "~MASS "},
        {"json",
         {"preferred", "LENGTH", "--json"},
         2,
         "[{\"class\":\"LENGTH\",\"index\":0,\"position\":12,\"unit\":null,\"source\":\"user "
         "file\"}]\n",
         "1 preference(s) out of range"}}},
      {"json",
       {{"../cfg/units.cfg", kUnitsFile}},
       {{"json",
         {"preferred", "TEMPERATURE", "--json"},
         0,
         "[{\"class\":\"TEMPERATURE\",\"index\":4,\"position\":1,\"unit\":\"degF\",\"source\":"
         "\"units.cfg\"}]\n"}}},
      {"a unit name where a position belongs is named",
       {{"../cfg/units.cfg", "Composite Units\n{\n  Attribute LENGTH mm\n}\n"}},
       {{"length",
         {"preferred", "LENGTH"},
         0,
         kHeader + "LENGTH                       0  m                   units.cfg\n",
         "qivunits: warning: LENGTH: the unit name 'mm' where a position belongs: the library "
         "reads it as position 0 (m); mm is position 2"}}},
      {"unknown class",
       {},
       {{"unknown", {"preferred", "WEIGHT"}, 2, "", "unknown class 'WEIGHT'"},
        {"class typo",
         {"preferred", "LENGHT"},
         2,
         "",
         "unknown class 'LENGHT' (did you mean LENGTH?)"}}},
  };
  // Each case has to start without the files of the one before: the json case expects units.cfg as
  // its source, which a user file left by an earlier case would hide.
  for (const FileCase& c : cases) ExpectFileCase(c);
}

// Editors started together on one home, each for its own class, all keep their preference:
// every edit reads and saves the user's file under its lock.
TEST(PreferCommand, ConcurrentEditorsOfDifferentClassesAllSurvive) {
  // Editor c edits class index c, so the eight edits never touch the same attribute. Position 1 is
  // used since it exists in each of these classes and differs from the default 0.
  constexpr int kEditors = 8;
  constexpr int kRounds = 4;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    // A fresh sandbox per round keeps preferences saved in one round from being counted in the
    // next.
    Sandbox sandbox;
    // The file exists first, so every editor reads, changes and saves it.
    sandbox.Write("cfg/" + UserFile(), "Composite UserConfig\n{\n}\n");
    std::vector<std::vector<std::string>> runs;
    for (int c = 0; c < kEditors; ++c) runs.push_back({"prefer", std::to_string(c), "1"});
    // The parentheses matter: they build eight zeros, one exit code per editor, where braces would
    // build the two elements 8 and 0.
    EXPECT_EQ(RunToolsAtOnce(sandbox, runs, DefaultEnv()), std::vector<int>(kEditors, 0));
    const RunResult shown = RunTool(sandbox, {"preferred", "--json"}, DefaultEnv());
    int kept = 0;
    // Counts the rows whose source is the user file. The quotes are part of the search text, so
    // only the complete JSON value matches, and each search resumes one character after the last
    // hit.
    for (std::size_t at = shown.out.find("\"user file\""); at != std::string::npos;
         at = shown.out.find("\"user file\"", at + 1)) {
      ++kept;
    }
    // If two editors read the same old file and both saved, the second would wipe out the first
    // one's attribute and the count would be 7.
    EXPECT_EQ(kept, kEditors) << shown.out;
  }
}

// Editors started together where no user file exists yet: one of them makes the file, the
// others find it made and edit it, so every preference is kept in the one file the library
// reads and nothing is made below home. QIV_RACE_ROUNDS sets the rounds (the long form takes
// hundreds).
TEST(PreferCommand, EditorsStartedTogetherOnFirstUseShareOneFile) {
  constexpr int kEditors = 8;
  const char* rounds_text = std::getenv("QIV_RACE_ROUNDS");
  // With the variable unset the loop runs 6 rounds; a value of 300 makes it run 300, each with its
  // own sandbox.
  const int rounds = rounds_text != nullptr ? std::atoi(rounds_text) : 6;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    // No user file is written here, unlike in the test above, so the editors also compete to
    // create it.
    Sandbox sandbox;
    std::vector<std::vector<std::string>> runs;
    for (int c = 0; c < kEditors; ++c) runs.push_back({"prefer", std::to_string(c), "1"});
    EXPECT_EQ(RunToolsAtOnce(sandbox, runs, DefaultEnv()), std::vector<int>(kEditors, 0));
    // Reads the file itself rather than asking the preferred command, so the check is on what was
    // stored and where.
    const std::string text = sandbox.Read("cfg/" + UserFile());
    for (int c = 0; c < kEditors; ++c) {
      // Looks for the whole attribute, such as "Attribute LENGTH 1" for class 0, so a class kept
      // with another position than the one requested is caught as well.
      EXPECT_NE(text.find(std::string("Attribute ") + UnitClassName(c) + " 1"), std::string::npos)
          << UnitClassName(c) << " lost:\n"
          << text;
    }
    // An editor that lost the race must not fall back to the home location; a file or folder made
    // there would split the preferences over two places.
    EXPECT_TRUE(sandbox.List("home").empty());
    // The exact list also fails if a lock file, a temporary file or a second user file stays
    // behind in cfg.
    EXPECT_EQ(sandbox.List("cfg"), std::vector<std::string>{UserFile()});
  }
}

// The expected file text is compared as well as the message, since a save rewrites the whole file
// and could lose unrelated settings, such as Theme, while still reporting success. Exit code 1
// stands for wrong arguments, 2 for a request that was understood but refused, and 0 for success,
// which includes a --clear that finds nothing to remove.
TEST(PreferCommand, StoresAPreferenceInTheUsersFile) {
  const std::string user = "../cfg/" + UserFile();
  // Used only by the home case after the table, where no product directory is set.
  const std::string home_user = "../home/qivconfig/Undefined/" + UserFile();
  // Since a user file with Units hides units.cfg, the first save copies the product's preferences
  // into it; otherwise setting one class would reset the others. Traced: LENGTH 2, LENGTH 4, A.B 3
  // and MASS 1 yield two copies, LENGTH 2 and MASS 1, and TIME min then adds TIME 2. The range is
  // checked at both edges: LENGTH has positions 0 to 7, so 7 is stored and 8 refused. Refused runs
  // that start without a user file must not create one, which kAbsent checks.
  const FileCase cases[] = {
      {"new user file",
       {},
       {{"prefer",
         {"prefer", "LENGTH", "mm"},
         0,
         "LENGTH: mm (position 2) stored in @DIR@/cfg/" + UserFile() + "\n" + kRestartNote},
        {"read back",
         {"preferred", "LENGTH"},
         0,
         kHeader + "LENGTH                       2  mm                  user file\n"}},
       {{user,
         "Composite UserConfig\n{\n  Composite Units\n  {\n    Attribute LENGTH 2\n  }\n}\n"}}},
      {"by position, keeping the product's other preferences",
       {{"../cfg/units.cfg", kUnitsFile}},
       {{"prefer",
         {"prefer", "length", "4"},
         0,
         "~LENGTH: in (position 4) stored in~2 other preference(s) copied from the product's "
         "units.cfg"},
        {"temperature kept",
         {"preferred", "TEMPERATURE"},
         0,
         kHeader + "TEMPERATURE                  1  degF                user file\n"}},
       {{user,
         "Composite UserConfig\n{\n  Composite Units\n  {\n    Attribute LENGTH 4\n"
         "    Attribute TEMPERATURE 1\n  }\n}\n"}}},
      {"existing settings are kept",
       {{user,
         "Composite UserConfig\n{\n  Attribute Theme dark\n  Composite Units\n  {\n"
         "    Attribute MASS 1\n  }\n}\n"}},
       {{"prefer", {"prefer", "TEMPERATURE", "K"}, 0, "~TEMPERATURE: K (position 2)"}},
       {{user,
         "Composite UserConfig\n{\n  Attribute Theme dark\n  Composite Units\n  {\n"
         "    Attribute MASS 1\n    Attribute TEMPERATURE 2\n  }\n}\n"}}},
      {"out of range",
       {},
       {{"prefer",
         {"prefer", "LENGTH", "12"},
         2,
         "",
         "preference 12 is out of range: class LENGTH has units 0 to 7"}},
       {{user, kAbsent}}},
      {"unknown unit",
       {},
       {{"prefer",
         {"prefer", "LENGTH", "furlong"},
         2,
         "",
         "unknown unit 'furlong' in class LENGTH"}},
       {{user, kAbsent}}},
      {"unknown class",
       {},
       {{"prefer", {"prefer", "WEIGHT", "kg"}, 2, "", "unknown class 'WEIGHT'"}},
       {{user, kAbsent}}},
      {"user file with grammar errors is not saved over",
       {{user, "Composite UserConfig\n{\n  Attribute Theme\n}\n"}},
       {{"prefer",
         {"prefer", "LENGTH", "mm"},
         2,
         "",
         "expected string; saving would drop what was not read"}}},
      {"missing arguments", {}, {{"prefer", {"prefer", "LENGTH"}, 1, "", "UNIT is required"}}},
      {"a position equal to the unit count is refused",
       {},
       {{"prefer",
         {"prefer", "LENGTH", "8"},
         2,
         "",
         "preference 8 is out of range: class LENGTH has units 0 to 7"},
        {"the last position is taken", {"prefer", "LENGTH", "7"}, 0, "~LENGTH: mil (position 7)"}},
       {{user,
         "Composite UserConfig\n{\n  Composite Units\n  {\n    Attribute LENGTH 7\n  }\n}\n"}}},
      {"--force saves over grammar errors, keeping what was read",
       {{user, "Composite UserConfig\n{\n  Attribute Theme\n}\n"}},
       {{"prefer",
         {"prefer", "--force", "LENGTH", "mm"},
         0,
         "LENGTH: mm (position 2) stored in @DIR@/cfg/" + UserFile() + "\n" + kRestartNote,
         "qivunits: warning: @DIR@/cfg/" + UserFile() + ": expected string"}},
       {{user,
         "Composite UserConfig\n{\n  Attribute Theme Undefined\n  Composite Units\n  {\n"
         "    Attribute LENGTH 2\n  }\n}\n"}}},
      {"an item the text encoding cannot carry is not saved",
       {{user, "Composite UserConfig\n{\n  Attribute Note \"a\tb\"\n}\n"}},
       {{"prefer",
         {"prefer", "LENGTH", "mm"},
         2,
         "",
         "+the text encoding cannot carry 1 item(s) of @DIR@/cfg/" + UserFile() +
             "; nothing written (--force writes anyway)"}}},
      {"--force saves it anyway",
       {{user, "Composite UserConfig\n{\n  Attribute Note \"a\tb\"\n}\n"}},
       {{"prefer",
         {"prefer", "--force", "LENGTH", "mm"},
         0,
         "~LENGTH: mm (position 2)",
         "qivunits: warning: attribute UserConfig.Note: value holds white space other than "
         "spaces"}},
       {{user,
         "Composite UserConfig\n{\n  Attribute Note a\tb\n  Composite Units\n  {\n"
         "    Attribute LENGTH 2\n  }\n}\n"}}},
      {"units.cfg copied: the first of equal names wins, dotted names are left out",
       {{"../cfg/units.cfg",
         "Composite Units\n{\n  Attribute LENGTH 2\n  Attribute LENGTH 4\n  Attribute A.B 3\n"
         "  Attribute MASS 1\n}\n"}},
       {{"prefer", {"prefer", "TIME", "min"}, 0, "~2 other preference(s) copied"}},
       {{user,
         "Composite UserConfig\n{\n  Composite Units\n  {\n    Attribute LENGTH 2\n"
         "    Attribute MASS 1\n    Attribute TIME 2\n  }\n}\n"}}},
      // --clear removes the one class; the Units composite stays (even empty), so units.cfg
      // stays unread and no other class changes its answer.
      {"clear: one class goes, the others keep their answers",
       {{user,
         "Composite UserConfig\n{\n  Composite Units\n  {\n    Attribute LENGTH 2\n"
         "    Attribute MASS 1\n  }\n}\n"},
        {"../cfg/units.cfg", kUnitsFile}},
       {{"clear",
         {"prefer", "--clear", "length"},
         0,
         "LENGTH: preference removed from @DIR@/cfg/" + UserFile() +
             "; the base unit applies (units.cfg is not read while the file has its own "
             "Units)\n" +
             kRestartNote},
        {"base unit",
         {"preferred", "LENGTH"},
         0,
         kHeader + "LENGTH                       0  m   "
                   "                none\n"},
        {"again: nothing to clear",
         {"prefer", "--clear", "LENGTH"},
         0,
         "LENGTH: no preference of your own in @DIR@/cfg/" + UserFile() + "; nothing changed\n"}},
       {{user, "Composite UserConfig\n{\n  Composite Units\n  {\n    Attribute MASS 1\n  }\n}\n"}}},
      {"clear the last one: Units stays, units.cfg stays unread",
       {{user, "Composite UserConfig\n{\n  Composite Units\n  {\n    Attribute LENGTH 4\n  }\n}\n"},
        {"../cfg/units.cfg", kUnitsFile}},
       {{"clear", {"prefer", "--clear", "LENGTH"}, 0, "~preference removed"},
        {"temperature not from units.cfg",
         {"preferred", "TEMPERATURE"},
         0,
         kHeader + "TEMPERATURE                  0  degC                none\n"}},
       {{user, "Composite UserConfig\n{\n  Composite Units\n  {\n  }\n}\n"}}},
      {"clear without a user file creates nothing",
       {},
       {{"clear",
         {"prefer", "--clear", "LENGTH"},
         0,
         "LENGTH: no preference of your own (@DIR@/cfg/" + UserFile() +
             " is missing); nothing changed\n"}},
       {{user, kAbsent}}},
      {"clear takes no unit; prefer without a unit names --clear",
       {},
       {{"clear with a unit",
         {"prefer", "--clear", "LENGTH", "mm"},
         1,
         "",
         "--clear takes CLASS alone, not UNIT 'mm'"},
        {"no unit", {"prefer", "LENGTH"}, 1, "", "UNIT is required (or --clear"}},
       {{user, kAbsent}}},
  };
  for (const FileCase& c : cases) ExpectFileCase(c);

  // Without a product configuration directory the file and its folders go below the home.
  const FileCase home = {"home branch",
                         {},
                         {{"prefer",
                           {"prefer", "ANGLE", "rad"},
                           0,
                           "ANGLE: rad (position 1) stored in @DIR@/home/qivconfig/Undefined/" +
                               UserFile() + "\n" + kRestartNote}},
                         {{home_user,
                           "Composite UserConfig\n{\n  Composite Units\n  {\n"
                           "    Attribute ANGLE 1\n  }\n}\n"}}};
  // Passing HOME alone leaves the product directory unset, which is what sends the file below
  // home.
  ExpectFileCase(home, {"HOME=@DIR@/home"});

  const FileCase nowhere = {
      "no home and no product directory",
      {},
      {{"prefer", {"prefer", "ANGLE", "rad"}, 2, "", "no user file can be formed"}}};
  // With an empty environment neither location can be formed, so the command must fail instead of
  // choosing a place of its own.
  ExpectFileCase(nowhere, {});
}

// An unreadable user file is named as such, and nothing is written over it. The tool runs
// unprivileged, since root reads every file.
TEST(PreferCommand, SaysAnUnreadableUserFileCannotBeRead) {
  Sandbox sandbox;
  // Has to come before the unprivileged runs below, which work inside this sandbox under another
  // identity when the tests run as root.
  sandbox.OpenToOthers();
  const std::string user = UnprivilegedUserFile(sandbox, DefaultEnv());
  // A starts-with check: rfind from position 0 can match only at the start. It is fatal because
  // the write and chmod below act on this path.
  ASSERT_EQ(user.rfind("cfg/", 0), 0u) << user;
  sandbox.Write(user, "Composite UserConfig\n{\n}\n");
  // The content goes in first and the mode is dropped afterwards; mode 0 denies reading to the
  // owner too, unless that is root.
  ASSERT_EQ(chmod(sandbox.Path(user).c_str(), 0), 0);
  // The final true asks for the unprivileged run.
  ExpectCase(sandbox,
             {"prefer",
              {"prefer", "LENGTH", "mm"},
              2,
              "",
              "@DIR@/" + user + ": cannot be opened for reading (access denied); nothing written"},
             DefaultEnv(), true);
  // Same file, milder outcome: showing preferences can go on with a warning and exit code 0, while
  // prefer stops with 2 because saving would replace content it never saw.
  ExpectCase(sandbox,
             {"preferred",
              {"preferred", "LENGTH"},
              0,
              "~LENGTH ",
              "qivunits: warning: user file @DIR@/" + user +
                  " cannot be read; the preferences below are what the library falls back to"},
             DefaultEnv(), true);
  // Reading must be allowed again before the content can be compared.
  ASSERT_EQ(chmod(sandbox.Path(user).c_str(), 0600), 0);
  EXPECT_EQ(sandbox.Read(user), "Composite UserConfig\n{\n}\n");
}

// A symbolic link where the user file belongs that leads to no regular file is refused with the
// words config uses, and nothing is stored anywhere else: not below the home directory, not at
// the link's target. (A link to a regular file is refused by the save.)
TEST(PreferCommand, RefusesALinkWhereTheUserFileBelongs) {
  const std::string user = "cfg/" + UserFile();
  const std::string home_user = "home/qivconfig/Undefined/" + UserFile();
  // Ends in "@DIR@/" so that the link's path can be appended, completing the rm command in the
  // message.
  const std::string words =
      "; the library reads nothing from it and cannot create the file; fix: remove the link (rm "
      "@DIR@/";
  struct LinkCase {
    std::string name;
    std::vector<std::string> env;
    std::string link;    // relative to the sandbox
    std::string target;  // as the link holds it; "@SELF@" for the link's own path
    std::string kind;    // what config and prefer say the link is
  };
  // Relative targets resolve from the directory that holds the link: "missing.cfg" beside cfg's
  // user file means cfg/missing.cfg, and "." means cfg itself.
  const std::vector<LinkCase> cases = {
      {"a link to nothing", DefaultEnv(), user, "missing.cfg",
       "is a symbolic link to a file that does not exist"},
      {"a loop", DefaultEnv(), user, "@SELF@",
       "is a symbolic link loop: following it never reaches a file"},
      {"a link to a directory", DefaultEnv(), user, ".", "is a symbolic link to a directory"},
      {"below the home directory: a link to nothing",
       {"HOME=@DIR@/home"},
       home_user,
       "missing.cfg",
       "is a symbolic link to a file that does not exist"},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox;
    // symlink needs an existing parent directory and mkdir makes one level at a time, so both
    // folders are created in order.
    if (c.link.rfind("home/qivconfig/", 0) == 0) {
      ASSERT_EQ(mkdir(sandbox.Path("home/qivconfig").c_str(), 0755), 0);
      ASSERT_EQ(mkdir(sandbox.Path("home/qivconfig/Undefined").c_str(), 0755), 0);
    }
    const std::string link = sandbox.Path(c.link);
    // symlink stores its target as plain text without checking it, which is why dangling links and
    // a link to itself can be made.
    ASSERT_EQ(symlink(c.target == "@SELF@" ? link.c_str() : c.target.c_str(), link.c_str()), 0);
    // Taken after the folders and the link are in place, so only what the tool adds can make the
    // later comparison differ.
    const std::vector<std::string> before_home = sandbox.List("home");
    ExpectCase(sandbox,
               {c.name,
                {"prefer", "LENGTH", "mm"},
                2,
                "",
                "@DIR@/" + c.link + ": " + c.kind + words + c.link +
                    ") or point it at your own file; nothing written"},
               c.env);
    EXPECT_EQ(sandbox.List("home"), before_home);
    // Opening the link for writing would create its missing target; both directories that can hold
    // a link are checked.
    EXPECT_FALSE(sandbox.Exists("cfg/missing.cfg"));
    EXPECT_FALSE(sandbox.Exists("home/qivconfig/Undefined/missing.cfg"));
    std::error_code ignored;
    // is_symlink looks at the link itself without following it, so it turns false if a save
    // renamed a regular file over the path. The error_code overload reports a missing path as
    // false instead of throwing.
    EXPECT_TRUE(std::filesystem::is_symlink(link, ignored));
  }
}

}  // namespace
}  // namespace qiv::tool::testing
