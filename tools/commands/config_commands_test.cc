/*
 * Runs the tool's config command in throwaway sandboxes and checks its output, its exit code and
 * that files stay as they were. Most checks are rows of ConfigCase tables: ExpectConfigCases
 * writes a row's files, runs the command in the row's environment and looks for the '~'-separated
 * fragments in order, with @DIR@ standing for the sandbox. Expected user file names are computed
 * for whoever runs the tests. Cases about access run the tool as another user, and some of them
 * skip themselves when the tests do not run as root.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "env/user_identity.h"
#include "platform/platform.h"
#include "testing/tool_runner.h"

namespace qiv::tool::testing {
namespace {

// The user file's name for whoever runs the tests: login name, its hash and ".cfg".
std::string UserFile() {
  // Takes name and hash from the same UserIdentity class the library uses, so the expectation
  // holds on any machine. The parts are joined without a separator: the name "tester" with the
  // hash 123 would give "tester123.cfg".
  UserIdentity identity(platform::Default());
  return std::string(identity.Name()) + std::to_string(identity.Hash()) + ".cfg";
}

// The owner-and-mode line `config` shows for a file this test process wrote.
std::string MyAccess() {
  // The mask can only be read by setting it, so it is set to 022 for a moment and put back by the
  // next call. It belongs to the whole process, and files written between the two calls would get
  // the wrong mode.
  const mode_t mask = umask(022);
  umask(mask);
  const std::string name = UserIdentity(platform::Default()).Name();
  char mode[8];
  // A new file asks for 0666 and loses the bits of the mask: with a mask of 022 this prints
  // "0644". Four digits and the closing null fit the eight bytes.
  std::snprintf(mode, sizeof mode, "%04o", 0666 & ~mask);
  // The 14 spaces are the two of indentation plus the empty 12-column role field that PrintText
  // writes before the access text. The line ends in a line break, so a case can splice it between
  // two others.
  return "              owner " + name + " (uid " + std::to_string(geteuid()) + "), mode " + mode +
         "\n";
}

// product.cfg in the binary encoding naming the product.
std::string ProductFile(const std::string& name) {
  // The sizes explain the byte positions expected below. A tag takes 4 bytes and the text
  // "Product" 15, so the name attribute begins at byte 4 + 15 + 4 = 23. With "Brisquel" as the
  // name the last tag begins at byte 55, which is where the file cut short by 4 bytes ends.
  return BinaryTag(0) + BinaryText(2, "Product") + BinaryTag(5) + BinaryTag(1) +
         BinaryText(2, "name") + BinaryText(2, name) + BinaryTag(4);
}

// One row of a table. Paths in files are relative to the sandbox's work folder, so a product file
// is written as "../cfg/product.cfg". A row that leaves out the last two members expects exit code
// 0 and gives no error text.
struct ConfigCase {
  std::string name;
  std::vector<std::string> env;
  std::vector<std::pair<std::string, std::string>> files;
  std::string out;  // fragments, in order
  int exit_code = 0;
  std::string err = "";
};

// A user file with its own Units composite holding `attributes`.
std::string UserUnits(const std::string& attributes) {
  return "Composite UserConfig\n{\n  Composite Units\n  {\n" + attributes + "  }\n}\n";
}

// Runs `config` (with `extra` arguments) for each case in a fresh sandbox and checks that it
// created and changed nothing.
void ExpectConfigCases(const std::vector<ConfigCase>& cases,
                       const std::vector<std::string>& extra = {}) {
  // Each case gets a new sandbox, so files left by one cannot change what the next one resolves.
  // The trace puts the case's name into a failure, which otherwise would show just this shared
  // line.
  for (const ConfigCase& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox;
    for (const auto& [path, bytes] : c.files) sandbox.Write("work/" + path, bytes);
    // Listed after the case's files are written, since those would otherwise count as changes made
    // by the command.
    const std::vector<std::string> before_home = sandbox.List("home");
    const std::vector<std::string> before_cfg = sandbox.List("cfg");
    std::vector<std::string> args = {"config"};
    // The extra arguments follow the command name, so the same kind of table serves the plain
    // output and the --json one.
    args.insert(args.end(), extra.begin(), extra.end());
    ExpectCase(sandbox, {c.name, args, c.exit_code, c.out, c.err}, c.env);
    // Only reading: nothing appears or changes in the home or product directories.
    EXPECT_EQ(sandbox.List("home"), before_home);
    EXPECT_EQ(sandbox.List("cfg"), before_cfg);
    // The work folder must be empty at the end, so a case can place files only through "../"; one
    // written directly into work would fail here.
    EXPECT_EQ(sandbox.List("work"), std::vector<std::string>());
    // The listings cover what appeared or vanished; reading each given file back also catches one
    // that was rewritten in place.
    for (const auto& [path, bytes] : c.files) EXPECT_EQ(sandbox.Read("work/" + path), bytes);
  }
}

// Follows the resolution from an environment with only HOME set to one with a product directory,
// an existing user file and a default derived from QIV_ROOT. The last row sets neither HOME nor a
// product directory, and the command must then say that there is no user file and still exit with
// 0.
TEST(ConfigCommand, ShowsTheResolvedEnvironmentAndChangesNothing) {
  // Computed once, because the same name is expected below the home directory in one row and in
  // the product directory in others.
  const std::string user_file = UserFile();
  // In the first row the two reports run straight into the "not done" section within one fragment.
  // A further report, such as the one ShownReports drops because it only follows from a refused
  // creation, would break the match. In the QIV_ROOT row the derived folder does not exist, so the
  // default is shown and the state says "missing". The row with product.cfg in the text encoding
  // is the one that expects exit code 2: the name stays Undefined and the library's own report
  // names the file.
  const std::vector<ConfigCase> cases = {
      {"home branch: nothing set",
       {"HOME=@DIR@/home"},
       {},
       "~QIV_ROOT                  (unset)\n~   5 QIVPRODUCTCONFIG       (unset)\n"
       "~product name              Undefined\n"
       "~user file                 @DIR@/home/qivconfig/Undefined/" +
           user_file +
           "\nuser file exists          no (the library creates it at first use)\n"
           "reports:\n"
           "  area 4000 (configuration), level 1 (error), code 3 (environment variable not "
           "set): QIVPRODUCTCONFIG\n"
           "  area 4000 (configuration), level 3 (notice), code 1 (user file missing or "
           "unreadable)\n"
           "not done by this command (the library does it at first use):\n"
           "  create the folder @DIR@/home/qivconfig\n"
           "  create the folder @DIR@/home/qivconfig/Undefined\n"
           "  create the file @DIR@/home/qivconfig/Undefined/" +
           user_file + "\n"},
      {"product configuration directory with a product file",
       {"HOME=@DIR@/home", "QIVPRODUCTCONFIG=@DIR@/cfg"},
       {{"../cfg/product.cfg", ProductFile("Brisquel")}},
       "~   5 QIVPRODUCTCONFIG       @DIR@/cfg\n~product configuration     @DIR@/cfg\n"
       "                          (directory, writable)\n"
       "~product name              Brisquel\n"
       "~user file                 @DIR@/cfg/" +
           user_file +
           "\n"
           "~reports:\n  none\n"},
      {"existing user file",
       {"HOME=@DIR@/home", "QIVPRODUCTCONFIG=@DIR@/cfg"},
       {{"../cfg/" + user_file, "Composite UserConfig\n{\n}\n"}},
       "~user file exists          yes\n"},
      {"default from QIV_ROOT and a set registry variable",
       {"HOME=@DIR@/home", "QIV_ROOT=@DIR@/root", "QIV_NUMBER_OF_THREADS=4"},
       {},
       "~QIV_ROOT                  @DIR@/root\n"
       "~   5 QIVPRODUCTCONFIG       @DIR@/root\\brisquel\\config (default)\n"
       "~   6 QIV_NUMBER_OF_THREADS  4\n"
       "~(missing: the user file is kept below the home directory)"},
      {"product file in the text encoding is refused",
       {"HOME=@DIR@/home", "QIVPRODUCTCONFIG=@DIR@/cfg"},
       {{"../cfg/product.cfg", "Composite Product\n{\n  Attribute name Brisquel\n}\n"}},
       "~product name              Undefined\n"
       "~  area 0 (configuration file), level 1 (error), code 7 (file missing or unreadable): "
       "Product config file\n",
       2,
       "1 configuration mistake(s) found"},
      {"neither HOME nor a product directory",
       {},
       {},
       "~user file                 (none: no usable directory, or the name or path is refused)"},
  };
  ExpectConfigCases(cases);
}

// HOME is set next to the product directory so that the library has somewhere to keep the user
// file when it cannot use that directory. Several tests below depend on this fallback.
const std::vector<std::string> kCfgEnv = {"HOME=@DIR@/home", "QIVPRODUCTCONFIG=@DIR@/cfg"};

// Each row plants one kind of mistake, or none, and expects the message with its place, the exit
// code and the count on the error output. Warnings are counted like errors. Two rows expect no
// problem, so states such as a missing units.cfg or a user file not yet created must not turn into
// findings.
TEST(ConfigCommand, FindsEveryAdministratorMistake) {
  // The leading "../" leaves the work folder that ExpectConfigCases puts in front of each path.
  const std::string user = "../cfg/" + UserFile();
  // Binary, the one encoding in which the library reads product.cfg. The row for the file cut
  // short drops the last 4 bytes, which are the closing bracket's tag, so the error is placed at
  // the end of the file.
  const std::string product = ProductFile("Brisquel");
  const std::string units = "Composite Units\n{\n  Attribute LENGTH 2\n}\n";
  const std::vector<ConfigCase> cases = {
      {"clean: every file shown, no problem",
       kCfgEnv,
       {{"../cfg/product.cfg", product}, {"../cfg/units.cfg", units}, {user, UserUnits("")}},
       "~files:\n"
       "  product.cfg @DIR@/cfg/product.cfg\n"
       "              exists, readable, binary encoding; names the product Brisquel\n" +
           MyAccess() +
           "  units.cfg   @DIR@/cfg/units.cfg\n"
           "              exists, readable, text encoding; not read for this user: the user file "
           "has its own Units\n" +
           MyAccess() + "  user file   @DIR@/cfg/" + UserFile() +
           "\n"
           "              exists, readable, text encoding; has its own Units: units.cfg is not "
           "read for this user\n" +
           MyAccess() + "problems:\n  none\n"},
      {"states the library handles by design are no mistakes",
       kCfgEnv,
       {{"../cfg/product.cfg", product}},
       "~  units.cfg   @DIR@/cfg/units.cfg\n"
       "              missing: no product-wide preferences, base units apply (not a mistake)\n"
       "~              not created yet: the library creates it empty at first use (not a "
       "mistake)\n"
       "problems:\n  none\n"},
      {"product.cfg in the text encoding, with the command that fixes it",
       kCfgEnv,
       {{"../cfg/product.cfg", "Composite Product\n{\n  Attribute name Brisquel\n}\n"}},
       "~problems:\n  @DIR@/cfg/product.cfg: in the text encoding, but the library reads "
       "product.cfg only in the binary encoding; the product name is Undefined; fix: qivunits "
       "co convert @DIR@/cfg/product.cfg @DIR@/cfg/product.cfg --to binary\n",
       2,
       "qivunits: 1 configuration mistake(s) found"},
      {"product.cfg cut short: the grammar error with its byte",
       kCfgEnv,
       {{"../cfg/product.cfg", product.substr(0, product.size() - 4)}},
       "~problems:\n  @DIR@/cfg/product.cfg:byte 55: grammar error: expected attribute or right "
       "bracket (at the end of the file)\n",
       2,
       "mistake(s) found"},
      {"product.cfg without a name",
       kCfgEnv,
       {{"../cfg/product.cfg",
         BinaryTag(0) + BinaryText(2, "Product") + BinaryTag(5) + BinaryTag(4)}},
       "~  @DIR@/cfg/product.cfg:byte 0: holds no attribute 'name' directly below its top "
       "composite; the product name is Undefined\n",
       2,
       "1 configuration mistake(s) found"},
      {"units.cfg: every mistake with its line and column",
       kCfgEnv,
       {{"../cfg/units.cfg",
         "Composite Units\n{\n  Attribute LENGTH mm\n  Attribute LENGHT 2\n"
         "  Attribute MASS 3\n  Attribute LENGTH 1\n  Attribute TIME 2.5\n"
         "  Attribute length 1\n  Composite ANGLE\n  {\n  }\n  Attribute ANGLE x\n}\n"}},
       "~problems:\n"
       "  @DIR@/cfg/units.cfg:3:3: LENGTH in units.cfg: the unit name 'mm' where a position "
       "belongs: the library reads it as position 0 (m); mm is position 2\n"
       "  @DIR@/cfg/units.cfg:4:3: unknown class 'LENGHT' (did you mean LENGTH?) in units.cfg: "
       "the library never reads it\n"
       "  @DIR@/cfg/units.cfg:5:3: MASS in units.cfg: position 3 is out of range for MASS (0 to "
       "2): the library refuses conversions to the preferred unit of this class\n"
       "  @DIR@/cfg/units.cfg:6:3: LENGTH is set again in units.cfg: the library reads only the "
       "first (3:3)\n"
       "  @DIR@/cfg/units.cfg:7:3: TIME in units.cfg: '2.5' is not a whole number: the library "
       "reads it as position 2 (min)\n"
       "  @DIR@/cfg/units.cfg:8:3: unknown class 'length' (did you mean LENGTH?) in units.cfg: "
       "the library never reads it\n"
       "  @DIR@/cfg/units.cfg:9:3: composite 'ANGLE' in units.cfg: only attributes are "
       "preferences\n"
       "  @DIR@/cfg/units.cfg:12:3: ANGLE in units.cfg: 'x' is not a whole number: the library "
       "reads it as position 0 (deg)\n",
       2,
       "qivunits: 8 configuration mistake(s) found"},
      {"units.cfg: grammar error",
       kCfgEnv,
       {{"../cfg/units.cfg", "Composite Units\n{\n  Attribute LENGTH\n}\n"}},
       "~  @DIR@/cfg/units.cfg:4:1: grammar error: expected string\n",
       2,
       "mistake(s) found"},
      {"units.cfg: wrong top composite",
       kCfgEnv,
       {{"../cfg/units.cfg", "Composite Unit\n{\n  Attribute LENGTH 2\n}\n"}},
       "~  @DIR@/cfg/units.cfg:1:1: the top item is the composite 'Unit', not the composite "
       "'Units': the library finds no preference through it\n",
       2,
       "1 configuration mistake(s) found"},
      {"units.cfg in the binary encoding",
       kCfgEnv,
       {{"../cfg/units.cfg", BinaryTag(0) + BinaryText(2, "Units") + BinaryTag(5) + BinaryTag(4)}},
       "~  @DIR@/cfg/units.cfg: in the binary encoding, but the library reads units.cfg only "
       "in the text encoding; the library finds no product-wide preference (base units); fix: "
       "qivunits co convert @DIR@/cfg/units.cfg @DIR@/cfg/units.cfg --to text\n",
       2,
       "1 configuration mistake(s) found"},
      {"user file: preferences checked, units.cfg not read",
       kCfgEnv,
       {{user, UserUnits("    Attribute LENGTH 8\n    Attribute PRESSURE psi\n")}},
       "~  @DIR@/cfg/" + UserFile() +
           ":5:5: LENGTH in Units: position 8 is out of range for LENGTH (0 to 7): the library "
           "refuses conversions to the preferred unit of this class\n"
           "  @DIR@/cfg/" +
           UserFile() +
           ":6:5: PRESSURE in Units: the unit name 'psi' where a position belongs: the library "
           "reads it as position 0 (Pa); psi is position 5\n",
       2,
       "2 configuration mistake(s) found"},
      {"user file: Units is an attribute",
       kCfgEnv,
       {{user, "Composite UserConfig\n{\n  Attribute Units 2\n}\n"}},
       "~:3:3: Units is an attribute, not a composite: the library finds no preference and does "
       "not read units.cfg\n",
       2,
       "1 configuration mistake(s) found"},
      {"user file in the binary encoding",
       kCfgEnv,
       {{user, BinaryTag(0) + BinaryText(2, "UserConfig") + BinaryTag(5) + BinaryTag(4)}},
       "~: in the binary encoding, but the library reads user file only in the text encoding; ",
       2,
       "1 configuration mistake(s) found"},
      {"user file with a grammar error",
       kCfgEnv,
       {{user, "Composite UserConfig\n{\n  Attribute\n}\n"}},
       "~:4:1: grammar error: expected name\n",
       2,
       "mistake(s) found"},
      // Notepad's and PowerShell's files: a UTF-8 byte-order mark is skipped and positions
      // count the file's own bytes, CR included; UTF-16 is named with the command that converts
      // it.
      {"units.cfg with a UTF-8 byte-order mark and CR LF line ends",
       kCfgEnv,
       {{"../cfg/units.cfg",
         "\xEF\xBB\xBF"
         "Composite Units\r\n{\r\n  Attribute LENGTH 2\r\n  Attribute MASS 9\r\n}\r\n"}},
       "~              exists, readable, text encoding; read for this user's preferences\n"
       "~problems:\n  @DIR@/cfg/units.cfg:4:3: MASS in units.cfg: position 9 is out of range",
       2,
       "1 configuration mistake(s) found"},
      {"units.cfg in UTF-16",
       kCfgEnv,
       {{"../cfg/units.cfg", std::string("\xFF\xFE"
                                         "C\0o\0m\0p\0\n\0",
                                         12)}},
       "~  units.cfg   @DIR@/cfg/units.cfg\n"
       "              exists, readable, UTF-16 encoding; not read: the library reads UTF-8 or "
       "ASCII "
       "text only\n"
       "~  @DIR@/cfg/units.cfg: is UTF-16 text (little-endian, byte-order mark FF FE), which is "
       "not read; configuration files are UTF-8 (or ASCII); convert it: iconv -f UTF-16 -t "
       "UTF-8 @DIR@/cfg/units.cfg > @DIR@/cfg/units.cfg.utf8 && mv @DIR@/cfg/units.cfg.utf8 "
       "@DIR@/cfg/units.cfg; the library finds no product-wide preference (base units)\n",
       2,
       "1 configuration mistake(s) found"},
      // What Windows resolves otherwise than was meant is named on every system, since one
      // product configuration serves both.
      {"QIVPRODUCTCONFIG with a trailing space",
       {"HOME=@DIR@/home", "QIVPRODUCTCONFIG=@DIR@/cfg "},
       {},
       "~  @DIR@/cfg : QIVPRODUCTCONFIG '@DIR@/cfg ' has a name ending in a space or a dot (often "
       "a typo such as 'set QIVPRODUCTCONFIG=C:\\cfg && app'): Windows drops it and uses "
       "'@DIR@/cfg', other systems keep it; remove it\n",
       2,
       "mistake(s) found"},
      {"QIVPRODUCTCONFIG drive-relative",
       {"HOME=@DIR@/home", "QIVPRODUCTCONFIG=Z:cfg"},
       {},
       "~QIVPRODUCTCONFIG 'Z:cfg' is drive-relative: on Windows it names a folder below the "
       "current folder of drive Z:, which differs from process to process; give the full path "
       "(Z:\\...)\n",
       2,
       "mistake(s) found"},
      {"a product name only Windows refuses: a warning in this system's terms",
       kCfgEnv,
       {{"../cfg/product.cfg", ProductFile("NUL")}},
       "~names the product NUL\n"
       "~  @DIR@/cfg/product.cfg:byte 23: warning: the product name 'NUL' is used here, but "
       "Windows cannot name a folder so (a device name such as NUL or COM1, a trailing space or "
       "dot, or one of < > : \" / \\ | ? *): where this product configuration is shared with "
       "Windows, the library there uses the name Undefined\n",
       2,
       "1 configuration mistake(s) found"},
      {"a product name with a slash: refused in this system's terms",
       kCfgEnv,
       {{"../cfg/product.cfg", ProductFile("a/b")}},
       "~gives no product name it can use: the product name is Undefined\n"
       "~  @DIR@/cfg/product.cfg:byte 23: the product name 'a/b' cannot be used: it holds '/', "
       "and the name becomes one folder name below the home directory (none of / \\ : or a "
       "control character may appear); the library uses the name Undefined\n",
       2,
       "1 configuration mistake(s) found"},
      // Each mistake below once gave "problems: none" or a misleading line.
      {"user file laid out like units.cfg: its preferences are never read",
       kCfgEnv,
       {{user, units}, {"../cfg/units.cfg", "Composite Units\n{\n  Attribute LENGTH 4\n}\n"}},
       "~units.cfg   @DIR@/cfg/units.cfg\n"
       "              exists, readable, text encoding; read for this user's preferences\n"
       "~              exists, readable, text encoding; its top item is Units (laid out like "
       "units.cfg): none of its preferences is read; preferences come from units.cfg\n"
       "~  @DIR@/cfg/" +
           UserFile() +
           ":1:1: the top item is the composite 'Units', as units.cfg lays it out: the library "
           "looks for Units.CLASS below the top item, so none of its 1 preference(s) is read; "
           "fix: put it inside a top composite: Composite UserConfig { Composite Units { ... } "
           "}\n",
       2,
       "1 configuration mistake(s) found"},
      {"units.cfg: text after the top item",
       kCfgEnv,
       {{"../cfg/units.cfg", units + "Attribute MASS 1\n"}},
       "~  @DIR@/cfg/units.cfg:5:1: warning: ignored: text after the top item: the library reads "
       "the top item and drops the rest\n",
       2,
       "1 configuration mistake(s) found"},
      {"units.cfg: an extra closing brace",
       kCfgEnv,
       {{"../cfg/units.cfg", units + "}\n"}},
       "~  @DIR@/cfg/units.cfg:5:1: warning: ignored: a '}' after the top item closed: the "
       "library reads the top item and drops the rest\n",
       2,
       "1 configuration mistake(s) found"},
      {"empty units.cfg",
       kCfgEnv,
       {{"../cfg/units.cfg", ""}},
       "~              exists, readable; empty: read, and no product-wide preference is in it\n"
       "~  @DIR@/cfg/units.cfg: is empty: the library finds no product-wide preference (base "
       "units); fix: write its preferences (qivunits co set --create FILE CLASS UNIT) or remove "
       "the file\n",
       2,
       "1 configuration mistake(s) found"},
      {"empty product.cfg: named as empty, no encoding and no conversion advice",
       kCfgEnv,
       {{"../cfg/product.cfg", ""}},
       "~              exists, readable; empty: the product name is Undefined\n"
       "~problems:\n  @DIR@/cfg/product.cfg: is empty: the product name is Undefined; fix: write "
       "its name (binary: Composite Product with Attribute name NAME) or remove the file\n",
       2,
       "1 configuration mistake(s) found"},
      {"user file with an attribute Units: the files section agrees that units.cfg is not read",
       kCfgEnv,
       {{user, "Composite UserConfig\n{\n  Attribute Units 5\n}\n"}, {"../cfg/units.cfg", units}},
       "~exists, readable, text encoding; not read for this user: the user file's Units (an "
       "attribute) stops the look for it\n"
       "~exists, readable, text encoding; its Units is an attribute: no preference is found, and "
       "units.cfg is not read\n",
       2,
       "1 configuration mistake(s) found"},
      {"binary units.cfg: the files section agrees that it is not read",
       kCfgEnv,
       {{"../cfg/units.cfg", BinaryTag(0) + BinaryText(2, "Units") + BinaryTag(5) + BinaryTag(4)}},
       "~exists, readable, binary encoding; not read: the library cannot read it as text\n",
       2,
       "1 configuration mistake(s) found"},
      {"product configuration directory set but missing",
       {"HOME=@DIR@/home", "QIVPRODUCTCONFIG=@DIR@/nowhere"},
       {},
       "~problems:\n  @DIR@/nowhere: QIVPRODUCTCONFIG names a directory that does not exist: "
       "the library reads no product.cfg or units.cfg and keeps the user file below the home "
       "directory\n",
       2,
       "1 configuration mistake(s) found"},
  };
  // Run without extra arguments, so the rows match the plain text output. The same helper also
  // checks that config, while it names a mistake and prints the command that fixes it, leaves the
  // faulty file as it was.
  ExpectConfigCases(cases);
}

// Files the library cannot read (mode 000) are mistakes, with what the library falls back to.
// The tool runs unprivileged, since root reads every file.
// Each grammar error of a file the library reads comes with the composite still open and the
// reader's hint on the line below it, and in JSON as "composite" and "hint".
TEST(ConfigCommand, ShowsTheReadersHintWithEachGrammarError) {
  // One kind of mistake: what follows the shared head of units.cfg, the place the reader must name
  // and the hint it must give. The message between them is left open.
  struct Row {
    const char* name;
    std::string units;  // units.cfg after its head
    std::string where;  // line:column of the message
    std::string note;   // the line below it
  };
  const std::string head = "Composite Units\n{\n";
  // The columns show which token the reader stumbles over. In "  Attribute PRESSURE in Hg" the
  // word "in" is taken as the value, and "Hg" at column 25 is the surplus token. In "  Attribute
  // LENGTH = 2" the '=' becomes the value and the 2 at column 22 is left over. A line starting
  // with '#' or with a bare name fails at its first token, column 3.
  const Row rows[] = {
      {"missing final brace", "  Attribute LENGTH 2\n", "4:1",
       "in composite \"Units\"; hint: the file ends before the '}' that closes \"Units\""},
      {"a value with a space, unquoted", "  Attribute PRESSURE in Hg\n}\n", "3:25",
       "in composite \"Units\"; hint: a value that holds a space is quoted: \"in Hg\""},
      {"a comment line", "  # lengths in mm\n}\n", "3:3",
       "in composite \"Units\"; hint: the format has no comments: remove the line, or quote the "
       "text as a value"},
      {"NAME = VALUE", "  LENGTH = 2\n}\n", "3:3",
       "in composite \"Units\"; hint: a setting is written Attribute NAME VALUE: Attribute LENGTH "
       "2"},
      {"Attribute NAME = VALUE", "  Attribute LENGTH = 2\n}\n", "3:22",
       "in composite \"Units\"; hint: a setting is written Attribute NAME VALUE, without '=': "
       "Attribute LENGTH 2"},
  };
  std::vector<ConfigCase> cases;
  for (const Row& row : rows) {
    // The '~' after "grammar error: " skips the wording of the message, so these rows hold just
    // the place and the note. The note is expected at the start of a line after four spaces, the
    // indentation FindingLine asks for.
    cases.push_back(
        {row.name,
         kCfgEnv,
         {{"../cfg/units.cfg", head + row.units}},
         "~  @DIR@/cfg/units.cfg:" + row.where + ": grammar error: ~\n    " + row.note + "\n",
         2,
         "mistake(s) found"});
  }
  ExpectConfigCases(cases);
  ExpectConfigCases({{"json",
                      kCfgEnv,
                      {{"../cfg/units.cfg", head + "  Attribute PRESSURE in Hg\n}\n"}},
                      "~\"line\":3,\"column\":25,\"message\":\"grammar error: unexpected "
                      "token\",\"composite\":\"Units\",\"hint\":\"a value that holds a space is "
                      "quoted: \\\"in Hg\\\"\"}",
                      2,
                      "mistake(s) found"},
                     {"json: what the reader ignored after the top item has its own code",
                      kCfgEnv,
                      {{"../cfg/units.cfg", head + "  Attribute LENGTH 2\n}\n}\n"}},
                      "~\"problems\":[{\"code\":\"extra-bracket\",\"severity\":\"warning\","
                      "\"file\":\"@DIR@/cfg/units.cfg\",\"line\":5,\"column\":1,",
                      2,
                      "mistake(s) found"}},
                    {"--json"});
}

// Both files exist but refuse to be read, and each must be reported with its own fallback: base
// units for units.cfg, and an empty configuration that is not written back for the user file.
TEST(ConfigCommand, NamesUnreadableFiles) {
  Sandbox sandbox;
  sandbox.OpenToOthers();
  // Gives the user file's path, relative to the sandbox, for the user the tool will run as. That
  // can be someone other than the user running the tests, so UserFile would give the wrong name
  // here.
  const std::string user = UnprivilegedUserFile(sandbox, kCfgEnv);
  // The expected text depends on the user file being in the product directory. If it went below
  // the home directory, the rest would test something else, so the test stops here.
  ASSERT_EQ(user.rfind("cfg/", 0), 0u) << user;
  sandbox.Write("cfg/units.cfg", "Composite Units\n{\n}\n");
  sandbox.Write(user, "Composite UserConfig\n{\n}\n");
  // The modes are taken away after both files are written, because without root's rights a file
  // with mode 000 could no longer be opened for writing.
  ASSERT_EQ(chmod(sandbox.Path("cfg/units.cfg").c_str(), 0), 0);
  ASSERT_EQ(chmod(sandbox.Path(user).c_str(), 0), 0);
  // The expected text has units.cfg before the user file, both in one fragment, so another finding
  // between them would fail. The final true runs the tool as the unprivileged user.
  ExpectCase(
      sandbox,
      {"unreadable",
       {"config"},
       2,
       "~  @DIR@/cfg/units.cfg: exists but cannot be read (access denied); the library finds no "
       "product-wide preference (base units)\n"
       "  @DIR@/" +
           user +
           ": exists but cannot be read (access denied); the library keeps an empty configuration "
           "for "
           "this user, takes preferences from units.cfg, and does not write the file\n",
       "2 configuration mistake(s) found"},
      kCfgEnv, true);
}

// Whether the product configuration directory takes the user file is the system's answer for
// the user who runs the tool: root's 0755 directory does not take another user's, though its
// owner-write bit is set.
TEST(ConfigCommand, NamesAProductDirectoryThisUserMayNotWrite) {
  // Another user is needed here, and a process without root's rights cannot switch to one. A skip
  // also ends the test, so nothing below runs.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as another user";
  Sandbox sandbox;
  sandbox.OpenToOthers();
  // Set after OpenToOthers, so that 0755 is the mode in force when the tool runs: others may enter
  // and read the directory but not write to it.
  ASSERT_EQ(chmod(sandbox.Path("cfg").c_str(), 0755), 0);
  const std::string user = UnprivilegedUserFile(sandbox, kCfgEnv);
  // Since the product directory is refused, the user file moves below the home directory. No
  // product.cfg was written, so the folder for the product is "Undefined".
  EXPECT_EQ(user.rfind("home/qivconfig/Undefined/", 0), 0u) << user;
  // Exit code 0: falling back to the home directory is shown as the directory's state and is not
  // counted as a mistake.
  ExpectCase(sandbox,
             {"root's directory",
              {"config"},
              0,
              "~(not writable for this user: the user file is kept below the home directory)\n"},
             kCfgEnv, true);
}

// A product configuration directory the user cannot enter: the library reports code 7 for
// product.cfg, and config names the directory with the chmod that fixes it rather than calling
// the files missing.
TEST(ConfigCommand, NamesAProductDirectoryThisUserCannotEnter) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as another user";
  Sandbox sandbox;
  sandbox.OpenToOthers();
  // The file is really there, so a report that calls product.cfg missing would be wrong; the tool
  // just cannot get to it.
  sandbox.Write("cfg/product.cfg", ProductFile("Brisquel"));
  // With 0700 other users lack search permission, and nothing inside can be looked up, whatever
  // the modes of the files.
  ASSERT_EQ(chmod(sandbox.Path("cfg").c_str(), 0700), 0);
  // One finding about the directory stands for both files behind it, so the count is 1 and not 2.
  // The library's own code 7 still appears among the reports, and the line for product.cfg refers
  // to the problems.
  ExpectCase(sandbox,
             {"0700 directory",
              {"config"},
              2,
              "~code 7 (file missing or unreadable): Product config file\n"
              "~  product.cfg @DIR@/cfg/product.cfg\n"
              "              not read: its directory cannot be entered (see the problems)\n"
              "~  @DIR@/cfg: the product configuration directory cannot be entered by you (no "
              "search permission): the library reads neither product.cfg nor units.cfg from it "
              "(it reports code 7) and keeps the user file below the home directory; fix: sudo "
              "chmod a+x @DIR@/cfg (with a+r for listing)\n",
              "1 configuration mistake(s) found"},
             kCfgEnv, true);
}

// A user file root owns is read by the library, but the user cannot change it: config says so
// with the chown that gives it back.
TEST(ConfigCommand, NamesAUserFileRootOwns) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as another user";
  Sandbox sandbox;
  sandbox.OpenToOthers();
  const std::string user = UnprivilegedUserFile(sandbox, kCfgEnv);
  // An empty path would make the writes below go to the sandbox folder itself, so the test stops
  // here.
  ASSERT_FALSE(user.empty());
  // Written by this process, which runs as root, so root owns the file although its name is the
  // other user's. The preference in it is valid, which leaves the ownership as the one thing to
  // report.
  sandbox.Write(user, UserUnits("    Attribute LENGTH 2\n"));
  // Others may read the file, so the finding has to be about changing it and not about reading it.
  ASSERT_EQ(chmod(sandbox.Path(user).c_str(), 0644), 0);
  // The '~' after chown stands for the name of the user the tool runs as, which differs between
  // systems.
  ExpectCase(
      sandbox,
      {"root's user file",
       {"config"},
       2,
       "~  @DIR@/" + user +
           ": belongs to user root (uid 0), not to you: the library reads "
           "it, but prefer and co set cannot change it for you, even with --force; fix: sudo "
           "chown ~ @DIR@/" +
           user + "\n",
       "1 configuration mistake(s) found"},
      kCfgEnv, true);
}

// A FIFO where units.cfg belongs is named at once (a plain open would block on it forever),
// with what the library falls back to.
TEST(ConfigCommand, NamesAFifoAtOnce) {
  Sandbox sandbox;
  // Nobody opens the other end for writing. Opening a FIFO for reading in the usual way waits for
  // a writer, so a tool that did so would hang here and not fail.
  ASSERT_EQ(mkfifo(sandbox.Path("cfg/units.cfg").c_str(), 0600), 0);
  const RunResult plain = RunTool(sandbox, {"config"}, kCfgEnv);
  ASSERT_EQ(plain.exit_code, 2) << plain.out << plain.err;
  // Searched for directly and not through a case table; Expand puts the sandbox's path in place of
  // @DIR@ before the search.
  EXPECT_NE(plain.out.find(sandbox.Expand(
                "@DIR@/cfg/units.cfg: is not a regular file (a FIFO, a device or a socket); it "
                "is not read; the library finds no product-wide preference (base units)")),
            std::string::npos)
      << plain.out;
}

// A symbolic link where a file belongs that leads to no regular file is named as such, with the
// fix, where reading through it would say "missing (not a mistake)" or "no such file". A link to
// a regular file is no mistake.
// The entries directly in `directory`, each link with what it holds ("a.cfg -> b"), sorted;
// a link loop is listed, not followed.
std::vector<std::string> EntriesOf(const std::string& directory) {
  namespace fs = std::filesystem;
  std::vector<std::string> entries;
  // The overloads that take an error code do not throw. A directory that cannot be opened gives
  // the end iterator at once and so an empty list.
  std::error_code ignored;
  for (auto it = fs::directory_iterator(directory, ignored); it != fs::directory_iterator();
       it.increment(ignored)) {
    std::string entry = it->path().filename().string();
    // Both calls look at the link itself and not at what it points to, so loops and links to
    // nothing are harmless. Because the stored target is part of the entry, a link that was
    // redirected shows up as a change.
    if (it->is_symlink(ignored)) entry += " -> " + fs::read_symlink(it->path(), ignored).string();
    entries.push_back(entry);
  }
  // A directory is listed in no particular order, so two listings can be compared only once they
  // are sorted.
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Puts a symbolic link in place of the user file, units.cfg or product.cfg and expects the kind of
// link, the fallback and the fix. The last row links to a regular file and must give no problem at
// all.
TEST(ConfigCommand, NamesALinkThatLeadsToNoFile) {
  // Relative to the sandbox itself, without the "../" of the case tables, because this test makes
  // its links directly and does not use ExpectConfigCases.
  const std::string user = "cfg/" + UserFile();
  const std::string home_user = "home/qivconfig/Undefined/" + UserFile();
  // The tail shared by the messages about the user file. It ends in "@DIR@/", so each row adds its
  // own path and the closing words.
  const std::string fix_user =
      "; the library reads nothing from it and cannot create the file; fix: remove the link (rm "
      "@DIR@/";
  // Separate from ConfigCase, because a row here describes a link and not the contents of files.
  struct LinkCase {
    std::string name;
    std::vector<std::string> env;
    std::string link;    // relative to the sandbox
    std::string target;  // as the link holds it; "@SELF@" for the link's own path
    std::string out;     // fragments of standard output, in order, each after a '~'
    int exit_code;
  };
  // A relative target is resolved from the folder that holds the link. For a link in cfg,
  // "missing.cfg" is therefore cfg/missing.cfg, "." is cfg itself, and "../u.cfg" is the file
  // beside the sandbox's folders. In the first row the user file is shown as existing but not
  // readable: the entry is there, though no file is behind it.
  const std::vector<LinkCase> cases = {
      {"user file: a link to nothing", kCfgEnv, user, "missing.cfg",
       "~user file exists          no: it is a symbolic link to a file that does not exist\n"
       "~  user file   @DIR@/" +
           user +
           "\n              exists, not readable; a symbolic link that leads to no file\n"
           "problems:\n  @DIR@/" +
           user + ": is a symbolic link to a file that does not exist" + fix_user + user +
           ") or point it at your own file\n",
       2},
      {"user file: a loop", kCfgEnv, user, "@SELF@",
       "~problems:\n  @DIR@/" + user +
           ": is a symbolic link loop: following it never reaches a file" + fix_user + user +
           ") or point it at your own file\n",
       2},
      {"user file: a link to a directory", kCfgEnv, user, ".",
       "~user file exists          no: it is a symbolic link to a directory\n~problems:\n  @DIR@/" +
           user + ": is a symbolic link to a directory" + fix_user + user +
           ") or point it at your own file\n",
       2},
      {"user file below the home directory: a link to nothing",
       {"HOME=@DIR@/home"},
       home_user,
       "missing.cfg",
       "~problems:\n  @DIR@/" + home_user + ": is a symbolic link to a file that does not exist" +
           fix_user + home_user + ") or point it at your own file\n",
       2},
      {"units.cfg: a link to nothing", kCfgEnv, "cfg/units.cfg", "missing.cfg",
       "~problems:\n  @DIR@/cfg/units.cfg: is a symbolic link to a file that does not exist; the "
       "library finds no product-wide preference (base units); fix: remove the link (rm "
       "@DIR@/cfg/units.cfg) or point it at an existing file\n",
       2},
      {"units.cfg: a link to a directory every user may write", kCfgEnv, "cfg/units.cfg", "../open",
       "~problems:\n  @DIR@/cfg/units.cfg: is a symbolic link to a directory; the library finds "
       "no product-wide preference (base units); fix: remove the link (rm @DIR@/cfg/units.cfg) "
       "or point it at an existing file\n",
       2},
      {"product.cfg: a link to a directory", kCfgEnv, "cfg/product.cfg", ".",
       "~problems:\n  @DIR@/cfg/product.cfg: is a symbolic link to a directory; the product name "
       "is Undefined; fix: remove the link (rm @DIR@/cfg/product.cfg) or point it at an "
       "existing file\n",
       2},
      {"units.cfg: a link to a file is no mistake", kCfgEnv, "cfg/units.cfg", "../u.cfg",
       "~  units.cfg   @DIR@/cfg/units.cfg\n              exists, readable, text encoding; "
       "read for this user's preferences\n~problems:\n  none\n",
       0},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox;
    // The links' targets, beside the sandbox's folders.
    sandbox.Write("u.cfg", "Composite Units\n{\n}\n");
    ASSERT_EQ(mkdir(sandbox.Path("open").c_str(), 0777), 0);
    // The mode given to mkdir is reduced by the process's mask, for example to 0755 with a mask of
    // 022, so the full 0777 has to be set again.
    ASSERT_EQ(chmod(sandbox.Path("open").c_str(), 0777), 0);
    // The folders for the user file are normally created by the library, and symlink does not
    // create them. They are made just for the row that needs them, one level at a time.
    if (c.link.rfind("home/qivconfig/", 0) == 0) {
      ASSERT_EQ(mkdir(sandbox.Path("home/qivconfig").c_str(), 0755), 0);
      ASSERT_EQ(mkdir(sandbox.Path("home/qivconfig/Undefined").c_str(), 0755), 0);
    }
    const std::string link = sandbox.Path(c.link);
    // The target is stored as given and need not exist. For "@SELF@" the link holds its own full
    // path, so following it leads back to the same link.
    ASSERT_EQ(symlink(c.target == "@SELF@" ? link.c_str() : c.target.c_str(), link.c_str()), 0);
    const std::vector<std::string> before_home = sandbox.List("home");
    // Taken once the link is in place, so it belongs to the state that must not change.
    const std::vector<std::string> before_cfg = EntriesOf(sandbox.Path("cfg"));
    const RunResult run = RunTool(sandbox, {"config"}, c.env);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    std::size_t at = 0;
    // Starts at 1 to pass the leading '~'. For "~ab~cd", of size 6, the first round takes
    // positions 1 to 2 and moves to 4, the second takes "cd" up to the end, and begin becomes 7,
    // which ends the loop.
    for (std::size_t begin = 1; begin <= c.out.size();) {
      // When no further '~' is found, find returns the largest possible value, and the minimum
      // turns that into the end of the text.
      const std::size_t end = std::min(c.out.find('~', begin), c.out.size());
      const std::string fragment = sandbox.Expand(c.out.substr(begin, end - begin));
      const std::size_t found = run.out.find(fragment, at);
      EXPECT_NE(found, std::string::npos) << "missing, in order: " << fragment << "\n" << run.out;
      // The search position moves only past a fragment that was found. After a miss the next
      // fragment is looked for from the same place, so one failure does not cause others.
      if (found != std::string::npos) at = found + fragment.size();
      begin = end + 1;
    }
    // The last fragment must reach the end of the output, so a further problem printed after the
    // expected one is noticed. A missing last fragment fails here too.
    EXPECT_EQ(at, run.out.size()) << "the problems end the output:\n" << run.out;
    // The library cannot create the file at such a link: it is not listed as to be created.
    EXPECT_EQ(run.out.find("create the file " + link), std::string::npos) << run.out;
    // Only reading: nothing appears below the home directory or in the product directory.
    EXPECT_EQ(sandbox.List("home"), before_home);
    EXPECT_EQ(EntriesOf(sandbox.Path("cfg")), before_cfg);
  }
}

// Checks that --json gives the same facts as the plain output, once with nothing to report and
// once with a mistake. The place of a finding is split into a line and a column here.
TEST(ConfigCommand, JsonGivesTheSameFindings) {
  // The '~' inside an object skips what depends on the machine, namely the owner, the uid and most
  // of the mode. The missing units.cfg has null for all three. The two bytes of the accented
  // letter in the product name must come out unchanged, not as an escape. In the second row MASS
  // takes positions 0 to 2, so 3 is out of range and gives the code "bad-position".
  const std::vector<ConfigCase> cases = {
      {"clean",
       kCfgEnv,
       {{"../cfg/product.cfg", ProductFile("Caf\xc3\xa9")}},
       "~{\"QIV_ROOT\":null,\"QIVPRODUCTDIR\":null,\"registry\":[{\"index\":0,\"name\":"
       "\"QIVCONVERT\",\"value\":null,\"default\":null},"
       "~\"product_configuration\":\"@DIR@/cfg\",\"product_configuration_state\":"
       "\"directory, writable\",\"product_name\":\"Caf\xc3\xa9\","
       "~\"files\":[{\"role\":\"product.cfg\",\"path\":\"@DIR@/cfg/product.cfg\","
       "\"exists\":true,\"readable\":true,\"encoding\":\"binary\",\"state\":\"names the "
       "product Caf\xc3\xa9\",\"owner\":~,\"mode\":\"0~\"},{\"role\":\"units.cfg\",~\"owner\":null,"
       "\"uid\":null,\"mode\":null}~\"problems\":[]}\n"},
      {"a mistake",
       kCfgEnv,
       {{"../cfg/units.cfg", "Composite Units\n{\n  Attribute MASS 3\n}\n"}},
       "~\"problems\":[{\"code\":\"bad-position\",\"severity\":\"error\",\"file\":"
       "\"@DIR@/cfg/units.cfg\",\"line\":3,\"column\":3,\"message\":"
       "\"MASS in units.cfg: position 3 is out of range for MASS (0 to 2): the library refuses "
       "conversions to the preferred unit of this class\"}]}\n",
       2,
       "1 configuration mistake(s) found"},
  };
  // The exit code and the count on the error output are the same as without --json, so a script
  // can rely on either.
  ExpectConfigCases(cases, {"--json"});
}

}  // namespace
}  // namespace qiv::tool::testing
