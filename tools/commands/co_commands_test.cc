/*
 * Runs the tool's `co` commands (show, check, get, set, unset, convert) on small configuration
 * files and compares exit code, standard output, standard error and the files left behind. Cases
 * are mostly table rows handed to ExpectFileCase: the files to write first, the runs in order,
 * then the expected files, so a later run in a row can use what an earlier one saved. Tests that
 * need a FIFO, a socket, a symbolic link or parallel processes build a Sandbox by hand, where the
 * path `work/x` is what a command line calls `x`. Exit code 2 stands for refused or faulty input
 * and 1 for wrong usage. The expected texts are exact, so rewording a message or changing the
 * shared sample texts touches many rows.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "env/user_identity.h"
#include "platform/platform.h"
#include "testing/co_fixtures.h"
#include "testing/tool_runner.h"

namespace qiv::tool::testing {
namespace {

// What a save of a preference tells about running applications.
const std::string kRestartNote =
    "note: running applications read preferences when they start; restart them to use this "
    "change\n";

// The cases depend on this text's content: top item Display, `Width` 640, `Title` "Main view" and
// a composite `Colours` holding `Background` white, which makes the 2 composites and 3 attributes
// check reports. It must also be laid out just as the writer lays it out, since show and a round
// trip through binary are expected to return it byte for byte.
const std::string kDisplay = qiv::testing_support::kDisplayText;

// A tag takes four bytes. The set test relies on this when it cuts the last 4 bytes off
// kDisplayBinary to remove the closing Tag(4) and append another attribute before it.
std::string Tag(std::uint32_t tag) { return BinaryTag(tag); }
// A text is its tag, a length and then the characters, so it costs 8 bytes plus its own size. That
// gives the 55 bytes of the example below: 4 for Tag(0), 15 for "Display", 4 and 4 for the two
// tags, 13 for "Width", 11 for "640" and 4 for the closing tag.
std::string Text(std::uint32_t tag, const std::string& text) { return BinaryText(tag, text); }

// Display { Width 640 } in the binary encoding: the format's 55-byte example.
const std::string kDisplayBinary =
    Tag(0) + Text(2, "Display") + Tag(5) + Tag(1) + Text(2, "Width") + Text(2, "640") + Tag(4);

// Yields exactly three grammar messages. `Attribute x` has no value, so the reader meets the next
// keyword at 4:3 where it expects a string; `stray` then gives two messages at 5:3. What was read
// by then is x, shown as Undefined, and y; z after the stray word is lost. Adding or moving a line
// here shifts positions and counts in several tests.
const std::string kGrammarErrors =
    "Composite A\n"
    "{\n"
    "  Attribute x\n"
    "  Attribute y 2\n"
    "  stray\n"
    "  Attribute z 3\n"
    "}\n";

// Show writes the tree in the text layout whatever the input's encoding or spacing, so a one-line
// file with lower-case keywords comes out indented with capitalised ones. A file with grammar
// errors still prints the part that was read, but exits with 2 and names the first message and how
// many more there are on standard error.
TEST(CoCommands, ShowPrintsTheTreeOfEitherEncoding) {
  const FileCase cases[] = {
      {"text", {{"d.cfg", kDisplay}}, {{"show", {"co", "show", "d.cfg"}, 0, kDisplay}}},
      {"binary",
       {{"d.bin", kDisplayBinary}},
       {{"show", {"co", "show", "d.bin"}, 0, "Composite Display\n{\n  Attribute Width 640\n}\n"}}},
      {"json",
       {{"d.bin", kDisplayBinary}},
       {{"show",
         {"co", "show", "--json", "d.bin"},
         0,
         "{\"type\":\"composite\",\"name\":\"Display\",\"children\":[{\"type\":\"attribute\","
         "\"name\":\"Width\",\"value\":\"640\"}]}\n"}}},
      // Valid UTF-8 (here a two-byte letter) passes unchanged; DEL, control bytes and every
      // byte outside a valid sequence (a lone Latin-1 byte, an encoded surrogate) are escaped.
      {"json passes UTF-8 and escapes the rest",
       {{"u.bin", Tag(0) + Text(2, "U") + Tag(5) + Tag(1) + Text(2, "a") +
                      Text(2, "Caf\xc3\xa9 \xe9\x7f\x01\xed\xa0\x80") + Tag(4)}},
       {{"show",
         {"co", "show", "--json", "u.bin"},
         0,
         "{\"type\":\"composite\",\"name\":\"U\",\"children\":[{\"type\":\"attribute\","
         "\"name\":\"a\",\"value\":\"Caf\xc3\xa9 "
         "\\u00e9\\u007f\\u0001\\u00ed\\u00a0\\u0080\"}]}\n"}}},
      {"one line, lower-case keywords",
       {{"l.cfg", "composite A { attribute b \"x y\" }\n"}},
       {{"show", {"co", "show", "l.cfg"}, 0, "Composite A\n{\n  Attribute b \"x y\"\n}\n"}}},
      {"empty file holds no item", {{"e.cfg", ""}}, {{"show", {"co", "show", "e.cfg"}, 0, ""}}},
      {"grammar errors: what was read, and exit 2",
       {{"bad.cfg", kGrammarErrors}},
       {{"show",
         {"co", "show", "bad.cfg"},
         2,
         "Composite A\n{\n  Attribute x Undefined\n  Attribute y 2\n}\n",
         "bad.cfg:4:3: expected string (and 2 more)"}}},
      {"missing file", {}, {{"show", {"co", "show", "none.cfg"}, 2, "", "none.cfg: no such file"}}},
  };
  for (const FileCase& c : cases) ExpectFileCase(c);
}

// Findings go to standard output and a one-line count to standard error. Warnings alone are enough
// for exit code 2, so a script can't mistake a file with ignored text for one that was read whole.
TEST(CoCommands, CheckPrintsEveryGrammarMessageWithItsPosition) {
  // Columns count from 1 and point at the start of the offending word: in `  Attribute x a` the
  // value begins at column 15, and in the 300-letter row at column 27. After a three-byte
  // byte-order mark the first character is at column 4. Binary files give a byte offset instead:
  // the overlong text is reported at byte 4, just past Tag(0), with 0x0FFFFFF0 read as length
  // 268435440. Inputs holding byte 0 are built with an explicit length, because a plain literal
  // would end at that byte.
  const FileCase cases[] = {
      // The grammar reads the top item only: what follows is dropped, so check names it.
      {"text after the top item: an extra closing brace",
       {{"d.cfg", kDisplay + "}\n"}},
       {{"check",
         {"co", "check", "d.cfg"},
         2,
         "d.cfg:" + std::to_string(std::count(kDisplay.begin(), kDisplay.end(), '\n') + 1) +
             ":1: warning: ignored: a '}' after the top item closed\n",
         "qivunits: d.cfg: 1 warning(s)"}}},
      {"text after the top item: a second item, in JSON",
       {{"d.cfg", "Composite A\n{\n}\nAttribute b 1\n"}},
       {{"check",
         {"co", "check", "--json", "d.cfg"},
         2,
         "~\"messages\":[{\"code\":\"trailing-text\",\"severity\":\"warning\",\"line\":4,"
         "\"column\":1,\"message\":\"ignored: text after the top item\"}]",
         "qivunits: d.cfg: 1 warning(s)"}}},
      {"json: clean",
       {{"d.cfg", kDisplay}},
       {{"check",
         {"co", "check", "--json", "d.cfg"},
         0,
         "{\"file\":\"d.cfg\",\"encoding\":\"text\",\"read_whole\":true,\"messages\":[],"
         "\"holds_item\":true,\"composites\":2,\"attributes\":3}\n"}}},
      {"json: grammar errors",
       {{"bad.cfg", kGrammarErrors}},
       {{"check",
         {"co", "check", "--json", "bad.cfg"},
         2,
         "~\"messages\":[{\"code\":\"grammar-error\",\"severity\":\"error\",\"line\":4,"
         "\"column\":3,\"message\":\"expected string\",\"composite\":\"A\"},",
         "bad.cfg: 3 grammar message(s)"}}},
      {"clean text",
       {{"d.cfg", kDisplay}},
       {{"check",
         {"co", "check", "d.cfg"},
         0,
         "d.cfg: ok, text encoding, 2 composite(s), 3 attribute(s)\n"}}},
      {"clean binary",
       {{"d.bin", kDisplayBinary}},
       {{"check",
         {"co", "check", "d.bin"},
         0,
         "d.bin: ok, binary encoding, 1 composite(s), 1 attribute(s)\n"}}},
      {"empty",
       {{"e.cfg", ""}},
       {{"check", {"co", "check", "e.cfg"}, 0, "e.cfg: ok, text encoding, holds no item\n"}}},
      {"grammar errors",
       {{"bad.cfg", kGrammarErrors}},
       {{"check",
         {"co", "check", "bad.cfg"},
         2,
         "bad.cfg:4:3: expected string\n"
         "  in composite \"A\"\n"
         "bad.cfg:5:3: unexpected token\n"
         "  in composite \"A\"; hint: a value that holds a space is quoted: \"2 stray\"\n"
         "bad.cfg:5:3: expected attribute or right bracket\n"
         "  in composite \"A\"\n",
         "bad.cfg: 3 grammar message(s)"}}},
      {"last bracket without a line end",
       {{"n.cfg", "Composite A\n{\n  Attribute x 1\n}"}},
       {{"check",
         {"co", "check", "n.cfg"},
         2,
         "n.cfg:4:1: expected attribute or right bracket (the last word is not followed by white "
         "space)\n"
         "  in composite \"A\"; hint: the file ends before the '}' that closes \"A\"\n",
         "n.cfg: 1 grammar message(s)"}}},
      {"byte 0 in a word",
       {{"z.cfg", std::string("Composite A\n{\n  Attribute x a\0b\n}\n", 32)}},
       {{"check",
         {"co", "check", "z.cfg"},
         2,
         "~z.cfg:3:15: expected string (byte 0 inside a text)\n",
         "z.cfg: 3 grammar message(s); input cannot be read to its end"}}},
      {"text too long",
       {{"long.cfg", "Composite A { Attribute x " + std::string(300, 'w') + " }\n"}},
       {{"check",
         {"co", "check", "long.cfg"},
         2,
         "~long.cfg:1:27: expected string (text longer than 255 characters)\n",
         "input cannot be read to its end"}}},
      // Positions count the file's own bytes: the three bytes of a skipped UTF-8 byte-order
      // mark on the first line, and each CR of a CR LF line end.
      {"byte-order mark and CR LF line ends",
       {{"m.cfg",
         "\xEF\xBB\xBF"
         "Composite A\r\n{\r\n  Attribute x\r\n}\r\n"},
        {"m2.cfg",
         "\xEF\xBB\xBF"
         "x\n"}},
       {{"check",
         {"co", "check", "m.cfg"},
         2,
         "m.cfg:4:1: expected string\n  in composite \"A\"\n",
         "m.cfg: 1 grammar message(s)"},
        {"error on the first line",
         {"co", "check", "m2.cfg"},
         2,
         "m2.cfg:1:4: unexpected token\n",
         "m2.cfg: 1 grammar message(s)"}}},
      {"UTF-16 is named with the command that converts it",
       {{"u.cfg", std::string("\xFE\xFF\0C\0o", 6)}},
       {{"check",
         {"co", "check", "u.cfg"},
         2,
         "",
         "u.cfg: is UTF-16 text (big-endian, byte-order mark FE FF), which is not read; "
         "configuration files are UTF-8 (or ASCII); convert it: iconv -f UTF-16 -t UTF-8 u.cfg > "
         "u.cfg.utf8 && mv u.cfg.utf8 u.cfg"}}},
      {"binary unknown tag",
       {{"t.bin", Tag(6)}},
       {{"check",
         {"co", "check", "t.bin"},
         2,
         "t.bin:byte 0: unexpected token (unknown record tag 6)\n",
         "t.bin: 1 grammar message(s); input cannot be read to its end"}}},
      {"binary length above 255",
       {{"l.bin", Tag(0) + Tag(2) + Tag(0x0FFFFFF0)}},
       {{"check",
         {"co", "check", "l.bin"},
         2,
         "l.bin:byte 4: expected name (text length 268435440 above 255)\n",
         "input cannot be read to its end"}}},
      {"missing", {}, {{"check", {"co", "check", "none.cfg"}, 2, "", "none.cfg: no such file"}}},
      {"directory",
       {{"dir/x", ""}},
       {{"check", {"co", "check", "dir"}, 2, "", "dir: is a directory"}}},
  };
  for (const FileCase& c : cases) ExpectFileCase(c);
}

// The reader's decisions as check shows them: each grammar message with the composite still open
// and the reader's hint on the line below it (in JSON, "composite" and "hint"), and what the
// reader ignored after the top item as a warning with its own code.
TEST(CoCommands, CheckShowsTheReadersHintsAndWhatItIgnored) {
  // One input checked twice, as plain text and with --json. Both runs must exit with 2 and give
  // the same summary on standard error, so a row can't describe a text that check accepts.
  struct Row {
    const char* name;
    std::string text;
    std::string lines;  // check's lines, in order
    std::string json;   // a fragment of check --json
    std::string summary;
  };
  const std::string head = "Composite Units\n{\n";
  // A complete file of four lines. Anything appended lands at 5:1, after the top item has closed,
  // and is therefore a warning and not a grammar error.
  const std::string whole = head + "  Attribute LENGTH 2\n}\n";
  // The position shows which word the reader stumbled on, which isn't always the one the user got
  // wrong. In `Attribute PRESSURE in Hg` the word `in` is accepted as the value and `Hg` at column
  // 25 is unexpected; in `Attribute LENGTH = 2` the `=` is the value and the 2 at column 22 is
  // unexpected. With two composites left open there is one message for each at the same position,
  // innermost first.
  const Row rows[] = {
      {"missing final brace: the innermost open composite is named",
       head + "  Composite Display\n  {\n    Attribute Width 640\n",
       "f.cfg:6:1: expected attribute or right bracket (at the end of the file)\n"
       "  in composite \"Display\"; hint: the file ends before the '}' that closes \"Display\"\n"
       "f.cfg:6:1: expected attribute or right bracket (at the end of the file)\n"
       "  in composite \"Units\"; hint: the file ends before the '}' that closes \"Units\"\n",
       "\"composite\":\"Display\",\"hint\":\"the file ends before the '}' that closes "
       "\\\"Display\\\"\"}",
       "f.cfg: 2 grammar message(s)"},
      {"a value with a space, unquoted", head + "  Attribute PRESSURE in Hg\n}\n",
       "f.cfg:3:25: unexpected token\n"
       "  in composite \"Units\"; hint: a value that holds a space is quoted: \"in Hg\"\n",
       "\"message\":\"unexpected token\",\"composite\":\"Units\",\"hint\":\"a value that holds a "
       "space is quoted: \\\"in Hg\\\"\"}",
       "f.cfg: 2 grammar message(s)"},
      {"a comment line", head + "  # lengths in mm\n  Attribute LENGTH 2\n}\n",
       "f.cfg:3:3: unexpected token\n"
       "  in composite \"Units\"; hint: the format has no comments: remove the line, or quote the "
       "text as a value\n",
       "\"hint\":\"the format has no comments: remove the line, or quote the text as a value\"}",
       "f.cfg: 2 grammar message(s)"},
      {"NAME = VALUE", head + "  LENGTH = 2\n}\n",
       "f.cfg:3:3: unexpected token\n"
       "  in composite \"Units\"; hint: a setting is written Attribute NAME VALUE: Attribute "
       "LENGTH 2\n",
       "\"hint\":\"a setting is written Attribute NAME VALUE: Attribute LENGTH 2\"}",
       "f.cfg: 2 grammar message(s)"},
      {"Attribute NAME = VALUE", head + "  Attribute LENGTH = 2\n}\n",
       "f.cfg:3:22: unexpected token\n"
       "  in composite \"Units\"; hint: a setting is written Attribute NAME VALUE, without '=': "
       "Attribute LENGTH 2\n",
       "\"hint\":\"a setting is written Attribute NAME VALUE, without '=': Attribute LENGTH 2\"}",
       "f.cfg: 2 grammar message(s)"},
      {"text after the top item", whole + "Attribute MASS 1\n",
       "f.cfg:5:1: warning: ignored: text after the top item\n",
       "[{\"code\":\"trailing-text\",\"severity\":\"warning\",\"line\":5,\"column\":1,"
       "\"message\":\"ignored: text after the top item\"}]",
       "f.cfg: 1 warning(s)"},
      {"an extra closing brace", whole + "}\n",
       "f.cfg:5:1: warning: ignored: a '}' after the top item closed\n",
       "[{\"code\":\"extra-bracket\",\"severity\":\"warning\",\"line\":5,\"column\":1,"
       "\"message\":\"ignored: a '}' after the top item closed\"}]",
       "f.cfg: 1 warning(s)"},
      {"a text the reader drops after the top item", whole + "\"open\n",
       "f.cfg:5:1: warning: ignored: text after the top item (a quoted text is not closed before "
       "the end of the file)\n",
       "[{\"code\":\"trailing-text\",\"severity\":\"warning\",\"line\":5,\"column\":1,",
       "f.cfg: 1 warning(s)"},
  };
  for (const Row& row : rows) {
    // The leading `~` asks for a fragment, not the whole output. It is needed because several rows
    // list just the first of their two messages, and because the JSON column holds only part of
    // the document.
    ExpectFileCase(
        {row.name,
         {{"f.cfg", row.text}},
         {{"text", {"co", "check", "f.cfg"}, 2, "~" + row.lines, row.summary},
          {"json", {"co", "check", "--json", "f.cfg"}, 2, "~" + row.json, row.summary}}});
  }
}

// A reader, writer or destructor that called itself once per level would need 200,000 stack frames
// here and would probably crash, so this guards the whole path: parsing text, saving binary,
// parsing binary and releasing the tree.
TEST(CoCommands, DeepNestingIsReadAndWrittenWithoutRecursion) {
  // Large enough to exhaust a usual stack, yet the input stays near 3.2 MB (14 bytes to open a
  // level, 2 to close it), far below the 256 MiB limit on file size. The expected messages spell
  // out 200000, so they change along with this number.
  constexpr int kDepth = 200000;
  std::string deep;
  for (int i = 0; i < kDepth; ++i) deep += "Composite a {\n";
  deep += "Attribute x 1\n";
  // Must match the number of opening lines. One brace too many would be a warning about ignored
  // text and one too few a grammar message, and either would turn exit code 0 into 2.
  for (int i = 0; i < kDepth; ++i) deep += "}\n";
  // The runs build on each other: the conversion creates deep.bin and the last check reads it. The
  // tree is converted to binary because the text layout indents each level by two more spaces,
  // which at this depth would come to roughly 120 GB of spaces.
  const FileCase c = {
      "200,000 nested composites",
      {{"deep.cfg", deep}},
      {{"check",
        {"co", "check", "deep.cfg"},
        0,
        "deep.cfg: ok, text encoding, 200000 composite(s), 1 attribute(s)\n"},
       {"to binary", {"co", "convert", "deep.cfg", "deep.bin", "--to", "binary"}, 0, ""},
       {"check binary",
        {"co", "check", "deep.bin"},
        0,
        "deep.bin: ok, binary encoding, 200000 composite(s), 1 attribute(s)\n"}}};
  ExpectFileCase(c);
}

// A FIFO (which a plain open would wait on forever), a device and a huge sparse file are
// refused at once, as input and as the file a save would replace, and are left as they were.
TEST(CoCommands, SpecialAndHugeFilesAreRefusedPromptlyAndLeftAlone) {
  // A single sandbox serves every case below, so a command that replaced or altered one of these
  // files would also disturb the cases after it and the final checks.
  Sandbox sandbox;
  sandbox.Write("work/d.cfg", kDisplay);
  sandbox.Write("work/real.cfg", kDisplay);
  ASSERT_EQ(mkfifo(sandbox.Path("work/fifo.cfg").c_str(), 0600), 0);
  // The target is resolved from the link's own directory, so the link points to work/real.cfg, a
  // valid file. The refusals below are therefore about the link itself and not about a broken
  // target.
  ASSERT_EQ(symlink("real.cfg", sandbox.Path("work/link.cfg").c_str()), 0);
  {
    const int fd = open(sandbox.Path("work/sparse.cfg").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // Extends the file to 2 GiB without writing data, so on file systems with sparse files it
    // takes almost no disk space. The size is eight times the limit of 268435456 bytes and one
    // more than a signed 32-bit integer can hold, so a size kept in such a type would go wrong
    // here.
    ASSERT_EQ(ftruncate(fd, 2147483648LL), 0);
    close(fd);
  }
  // The wording for a file being read. The refusal to save over one lists the same kinds in
  // another order ("a device, a FIFO or a socket"), so that row spells its message out and can't
  // reuse this string.
  const std::string fifo = "fifo.cfg: is not a regular file (a FIFO, a device or a socket)";
  // The rows pair each kind of file with each way of reaching it: read by check, show, set and
  // convert, or named as the output of convert. /dev/zero has no end, so a command that tried to
  // read it whole would never finish. For a link the advice depends on the command: convert says
  // to save to the file it names, set says to edit that file.
  const ToolCase cases[] = {
      {"check a FIFO", {"co", "check", "fifo.cfg"}, 2, "", fifo + "; it is not read"},
      {"show a FIFO", {"co", "show", "fifo.cfg"}, 2, "", fifo + "; it is not read"},
      {"set in a FIFO", {"co", "set", "fifo.cfg", "Width", "1"}, 2, "", fifo + "; it is not read"},
      {"convert a FIFO", {"co", "convert", "fifo.cfg", "o.cfg", "--to", "text"}, 2, "", fifo},
      {"check a device",
       {"co", "check", "/dev/zero"},
       2,
       "",
       "/dev/zero: is not a regular file (a FIFO, a device or a socket); it is not read"},
      {"check a 2 GiB sparse file",
       {"co", "check", "sparse.cfg"},
       2,
       "",
       "sparse.cfg: is 2147483648 bytes, more than the 268435456 bytes (256 MiB) a "
       "configuration file may be"},
      {"convert onto a FIFO",
       {"co", "convert", "d.cfg", "fifo.cfg", "--to", "binary"},
       2,
       "",
       "cannot save fifo.cfg: is not a regular file (a device, a FIFO or a socket); the file is "
       "unchanged"},
      {"convert onto a link",
       {"co", "convert", "d.cfg", "link.cfg", "--to", "binary"},
       2,
       "",
       "cannot save link.cfg: is a symbolic link; save to the file it names instead; the file is "
       "unchanged"},
      {"set through a link",
       {"co", "set", "link.cfg", "Width", "1"},
       2,
       "",
       "link.cfg: is a symbolic link; edit the file it names instead; nothing written"},
  };
  for (const ToolCase& c : cases) ExpectCase(sandbox, c);
  struct stat st;
  // lstat reports on the name itself. Plain stat would follow a link, so the S_ISLNK check further
  // down could never succeed with it.
  ASSERT_EQ(lstat(sandbox.Path("work/fifo.cfg").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(lstat(sandbox.Path("work/link.cfg").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // Shows that neither the conversion onto the link nor the set through it reached the target: the
  // first would have left binary data here, the second a Width of 1.
  EXPECT_EQ(sandbox.Read("work/real.cfg"), kDisplay);
  // The refused conversion from the FIFO must not leave an empty or partial output behind.
  EXPECT_FALSE(sandbox.Exists("work/o.cfg"));
}

// Editors of different keys of one file started together all keep their change.
TEST(CoCommands, ConcurrentSetsOfDifferentKeysAllSurvive) {
  // Eight processes edit one file at the same time. Without some exclusion between them, two
  // editors could both read the old content and the later save would drop the earlier one's key,
  // although both report success.
  constexpr int kEditors = 8;
  constexpr int kRounds = 4;
  // A race may not show up in one attempt, so it is tried four times. Each round gets a fresh
  // sandbox, because keys left over from the round before would hide a lost change.
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    Sandbox sandbox;
    sandbox.Write("work/d.cfg", kDisplay);
    std::vector<std::vector<std::string>> runs;
    for (int k = 0; k < kEditors; ++k) {
      // Each editor adds a key of its own, from `Key0` to `Key7`, that isn't in the sample text.
      // The final file is therefore the same set of lines in whatever order the editors get their
      // turn.
      runs.push_back({"co", "set", "d.cfg", "Key" + std::to_string(k), std::to_string(k)});
    }
    // Expects one exit code per run, all zero. An editor that gave up because another was busy
    // would fail here, before the content is looked at.
    EXPECT_EQ(RunToolsAtOnce(sandbox, runs, DefaultEnv()), std::vector<int>(kEditors, 0));
    const std::string saved = sandbox.Read("work/d.cfg");
    for (int k = 0; k < kEditors; ++k) {
      // For k = 3 this is `Attribute Key3 3`. The order of the keys depends on who saved first, so
      // the test searches for each line and doesn't compare the whole file.
      const std::string line = "Attribute Key" + std::to_string(k) + " " + std::to_string(k);
      EXPECT_NE(saved.find(line), std::string::npos) << line << " lost from\n" << saved;
    }
  }
}

// Covers two ways a file can exist and still be unreadable: it isn't a file that can be opened, or
// its permissions forbid it. Both exit with 2, as a missing file does, but each has its own
// message.
TEST(CoCommands, UnreadableFileIsInvalidInput) {
  Sandbox sandbox;
  // A socket exists but cannot be opened as a file, whoever asks.
  const std::string socket_path = sandbox.Path("work/socket.cfg");
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  // The braces zero the whole structure, so the path copied into it below is followed by a zero
  // byte without adding one by hand.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Has to come before the copy, since sun_path is a small fixed array and a longer path would be
  // written past its end. The comparison is strict to keep room for the closing zero byte. A
  // sandbox under a very long temporary directory stops the test here.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
  // Binding is what creates the socket's entry in the file system; until then the path doesn't
  // exist and check would report a missing file.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ExpectCase(sandbox,
             {"socket",
              {"co", "check", "socket.cfg"},
              2,
              "",
              "socket.cfg: is not a regular file (a FIFO, a device or a socket); it is not read"});
  close(fd);

  // Run unprivileged: permissions do not stop root from reading.
  sandbox.OpenToOthers();
  sandbox.Write("work/secret.cfg", kDisplay);
  // Mode 0 denies reading even to the owner, so the command fails whichever ordinary user it runs
  // as. It is set after the content is written, because writing needs the permission this takes
  // away.
  ASSERT_EQ(chmod(sandbox.Path("work/secret.cfg").c_str(), 0), 0);
  ExpectCase(sandbox,
             {"no read permission",
              {"co", "show", "secret.cfg"},
              2,
              "",
              "secret.cfg: cannot be opened for reading"},
             DefaultEnv(), true);
}

// Paths start below the top item and separate names with dots. An attribute prints its bare value,
// so `Title` gives Main view without the quotes the file needs, and a composite prints as a text
// tree that starts at the left margin.
TEST(CoCommands, GetPrintsOneValueOrSubtree) {
  // The last two rows show why a path can't simply be split at each dot. `a..b` finds attribute
  // `b` inside a composite named `a.`, while `Colours..Background` names nothing here, as there is
  // no item `Colours.`. The second is thus reported as a missing item and not as a malformed path.
  const FileCase cases[] = {
      {"value",
       {{"d.cfg", kDisplay}},
       {{"get", {"co", "get", "d.cfg", "Title"}, 0, "Main view\n"}}},
      {"nested value",
       {{"d.cfg", kDisplay}},
       {{"get", {"co", "get", "d.cfg", "Colours.Background"}, 0, "white\n"}}},
      {"composite",
       {{"d.cfg", kDisplay}},
       {{"get",
         {"co", "get", "d.cfg", "Colours"},
         0,
         "Composite Colours\n{\n  Attribute Background white\n}\n"}}},
      {"binary",
       {{"d.bin", kDisplayBinary}},
       {{"get", {"co", "get", "d.bin", "Width"}, 0, "640\n"}}},
      {"json",
       {{"d.bin", kDisplayBinary}},
       {{"get",
         {"co", "get", "--json", "d.bin", "Width"},
         0,
         "{\"type\":\"attribute\",\"name\":\"Width\",\"value\":\"640\"}\n"}}},
      {"missing path",
       {{"d.cfg", kDisplay}},
       {{"get", {"co", "get", "d.cfg", "Height"}, 2, "", "d.cfg: no item at 'Height'"}}},
      {"path with the top item's name",
       {{"d.cfg", kDisplay}},
       {{"get",
         {"co", "get", "d.cfg", "Display.Width"},
         2,
         "",
         "paths are relative to the top item 'Display': try 'Width'"}}},
      // The lookup takes any path, an empty segment included: a name may end in a dot.
      {"path with an empty segment that names nothing",
       {{"d.cfg", kDisplay}},
       {{"get",
         {"co", "get", "d.cfg", "Colours..Background"},
         2,
         "",
         "d.cfg: no item at 'Colours..Background'"}}},
      {"name ending in a dot",
       {{"t.cfg", "Composite T\n{\n  Composite a.\n  {\n    Attribute b 1\n  }\n}\n"}},
       {{"get", {"co", "get", "t.cfg", "a..b"}, 0, "1\n"}}},
  };
  for (const FileCase& c : cases) ExpectFileCase(c);
}

// Set refuses a value that the file's encoding couldn't return unchanged, so the same tab is
// stored in a binary file and rejected in a text one. --force turns that refusal into a warning,
// but it doesn't lift the limit of 255 characters, which holds for both encodings.
TEST(CoCommands, SetSavesSafelyAndRefusesWhatWouldNotReadBack) {
  // Works on a copy, as replace changes its string in place. It relies on the first "640" in the
  // sample being the value of `Width`; if the sample lost that number, find would return npos and
  // replace would throw.
  const std::string width_800 = std::string(kDisplay).replace(kDisplay.find("640"), 3, "800");
  // New items go after the existing ones. The binary row spells this out: the expected file is
  // kDisplayBinary without its closing tag, then the new `Note` attribute, then the closing tag
  // again. In the text row `a.b` creates composite `a` on the way to `b`, and the value is quoted
  // because of its space. A path never turns an attribute into a composite or the reverse; both
  // are refused.
  const FileCase cases[] = {
      {"existing attribute",
       {{"d.cfg", kDisplay}},
       {{"set", {"co", "set", "d.cfg", "Width", "800"}, 0, ""}},
       {{"d.cfg", width_800}}},
      {"new path makes composites",
       {{"s.cfg", "Composite S\n{\n}\n"}},
       {{"set", {"co", "set", "s.cfg", "a.b", "two words"}, 0, ""}},
       {{"s.cfg", "Composite S\n{\n  Composite a\n  {\n    Attribute b \"two words\"\n  }\n}\n"}}},
      {"binary keeps its encoding",
       {{"d.bin", kDisplayBinary}},
       {{"set", {"co", "set", "d.bin", "Note", "tab\there"}, 0, ""},
        {"get", {"co", "get", "d.bin", "Note"}, 0, "tab\there\n"},
        {"check", {"co", "check", "d.bin"}, 0, "~binary encoding"}},
       {{"d.bin", kDisplayBinary.substr(0, kDisplayBinary.size() - 4) + Tag(1) + Text(2, "Note") +
                      Text(2, "tab\there") + Tag(4)}}},
      {"tab in a text file is refused",
       {{"d.cfg", kDisplay}},
       {{"set",
         {"co", "set", "d.cfg", "Width", "6\t40"},
         2,
         "",
         "+attribute Display.Width: value holds white space other than spaces"}}},
      {"forced anyway",
       {{"s.cfg", "Composite S\n{\n}\n"}},
       {{"set",
         {"co", "set", "--force", "s.cfg", "v", "a\tb"},
         0,
         "",
         "warning: attribute S.v: value holds white space other than spaces"}},
       {{"s.cfg", "Composite S\n{\n  Attribute v a\tb\n}\n"}}},
      {"empty value is refused",
       {{"d.cfg", kDisplay}},
       {{"set",
         {"co", "set", "d.cfg", "Width", ""},
         2,
         "",
         "+attribute Display.Width: empty value"}}},
      {"keyword value is refused",
       {{"d.cfg", kDisplay}},
       {{"set",
         {"co", "set", "d.cfg", "Width", "attribute"},
         2,
         "",
         "+value is a keyword or a bracket"}}},
      {"bracket value is refused",
       {{"d.cfg", kDisplay}},
       {{"set", {"co", "set", "d.cfg", "Width", "}"}, 2, "", "+value is a keyword or a bracket"}}},
      {"leading double quote is refused",
       {{"d.cfg", kDisplay}},
       {{"set",
         {"co", "set", "d.cfg", "Width", "\"q"},
         2,
         "",
         "+value begins with a double quote"}}},
      {"too long for any encoding, even forced",
       {{"d.bin", kDisplayBinary}},
       {{"set",
         {"co", "set", "--force", "d.bin", "Width", std::string(256, 'x')},
         2,
         "",
         "+1 item(s) too long for either encoding; nothing written"}}},
      {"grammar errors are not saved over",
       {{"bad.cfg", kGrammarErrors}},
       {{"set",
         {"co", "set", "bad.cfg", "y", "5"},
         2,
         "",
         "bad.cfg:4:3: expected string (and 2 more); saving would drop what was not read"}}},
      {"path through an attribute",
       {{"d.cfg", kDisplay}},
       {{"set",
         {"co", "set", "d.cfg", "Width.x", "1"},
         2,
         "",
         "'Width.x' runs through an attribute"}}},
      {"path naming a composite",
       {{"d.cfg", kDisplay}},
       {{"set", {"co", "set", "d.cfg", "Colours", "1"}, 2, "", "'Colours' is a composite"}}},
      {"missing file is not created",
       {},
       {{"set", {"co", "set", "new.cfg", "a", "1"}, 2, "", "new.cfg: no such file"}},
       {{"new.cfg", kAbsent}}},
      {"file without an item",
       {{"e.cfg", ""}},
       {{"set", {"co", "set", "e.cfg", "a", "1"}, 2, "", "e.cfg: holds no item"}}},
  };
  for (const FileCase& c : cases) ExpectFileCase(c);
}

// In places the library reads as unit preferences, set accepts a unit's name or position and
// stores the position. Elsewhere a value is free text. The restart note is printed only when a
// preference was changed.
TEST(CoCommands, SetKeepsToThePathsAndPreferencesTheLibraryReads) {
  // Position 2 of LENGTH is mm. LENGTH has eight units, so 7 is the last valid position and 8 is
  // refused, while for MASS the last one is 2.
  const std::string units = "Composite Units\n{\n  Attribute LENGTH 2\n}\n";
  // The file it is written to, u.cfg, has no special name, so the top item `UserConfig` is what
  // makes `Units.PRESSURE` a preference here.
  const std::string user = "Composite UserConfig\n{\n  Attribute Theme dark\n}\n";
  // The path `Units.LENGTH` is refused only because no composite `Units` exists inside the top
  // item; when one does, as with `A.x` in the second row, the path is followed as usual. The value
  // 2.5 is refused instead of being cut to 2, which is what the library would make of it. `mm`
  // under `Theme` stays text, although it is also a unit's name.
  const FileCase cases[] = {
      {"first name is the top item's: refused with the path meant",
       {{"units.cfg", units}},
       {{"set",
         {"co", "set", "units.cfg", "Units.LENGTH", "4"},
         2,
         "",
         "units.cfg: paths are relative to the top item 'Units', so 'Units.LENGTH' would make a "
         "composite 'Units' inside it; the path meant is 'LENGTH' (qivunits co set units.cfg "
         "LENGTH VALUE)"}}},
      {"the top item's name inside it is a path like any other",
       {{"a.cfg", "Composite A\n{\n  Composite A\n  {\n  }\n}\n"}},
       {{"set", {"co", "set", "a.cfg", "A.x", "1"}, 0, ""}},
       {{"a.cfg", "Composite A\n{\n  Composite A\n  {\n    Attribute x 1\n  }\n}\n"}}},
      {"units.cfg: a unit name is stored as its position",
       {{"units.cfg", units}},
       {{"set",
         {"co", "set", "units.cfg", "LENGTH", "in"},
         0,
         kRestartNote,
         "qivunits: note: LENGTH stored as position 4 (in), as the library reads it"}},
       {{"units.cfg", "Composite Units\n{\n  Attribute LENGTH 4\n}\n"}}},
      {"units.cfg: a position equal to the unit count is refused",
       {{"units.cfg", units}},
       {{"set",
         {"co", "set", "units.cfg", "LENGTH", "8"},
         2,
         "",
         "LENGTH: position 8 is out of range for LENGTH (0 to 7): the library refuses "
         "conversions to the preferred unit of this class; nothing written"}}},
      {"units.cfg: the last position is taken",
       {{"units.cfg", units}},
       {{"set", {"co", "set", "units.cfg", "MASS", "2"}, 0, kRestartNote}},
       {{"units.cfg", "Composite Units\n{\n  Attribute LENGTH 2\n  Attribute MASS 2\n}\n"}}},
      {"units.cfg: not a whole number",
       {{"units.cfg", units}},
       {{"set",
         {"co", "set", "units.cfg", "LENGTH", "2.5"},
         2,
         "",
         "LENGTH: '2.5' is not a whole number: the library reads it as position 2 (mm)"}}},
      {"units.cfg: unknown class",
       {{"units.cfg", units}},
       {{"set",
         {"co", "set", "units.cfg", "LENGHT", "1"},
         2,
         "",
         "'LENGHT' is not a unit class (did you mean LENGTH?): the library never reads a "
         "preference there"}}},
      {"user file: Units.CLASS is a preference",
       {{"u.cfg", user}},
       {{"set",
         {"co", "set", "u.cfg", "Units.PRESSURE", "psi"},
         0,
         kRestartNote,
         "note: PRESSURE stored as position 5 (psi)"}},
       {{"u.cfg",
         "Composite UserConfig\n{\n  Attribute Theme dark\n  Composite Units\n  {\n"
         "    Attribute PRESSURE 5\n  }\n}\n"}}},
      {"user file: other settings are free text",
       {{"u.cfg", user}},
       {{"set", {"co", "set", "u.cfg", "Theme", "mm"}, 0, ""}},
       {{"u.cfg", "Composite UserConfig\n{\n  Attribute Theme mm\n}\n"}}},
  };
  for (const FileCase& c : cases) ExpectFileCase(c);
}

// The user file's name for whoever runs the tests: login name, its hash and ".cfg".
std::string UserFile() {
  UserIdentity identity(platform::Default());
  // Name and hash are joined with nothing between them: login `dev` with hash 123 would give
  // `dev123.cfg`. The rows using it work only while the tool, started by the test, sees the same
  // user as the test itself.
  return std::string(identity.Name()) + std::to_string(identity.Hash()) + ".cfg";
}

// A file that holds no item (the library creates the user's file empty) gets the top composite
// its role needs before the value is stored; --top names it elsewhere and must agree with what
// a file holds.
TEST(CoCommands, SetOnAFileWithoutAnItemMakesItsTopComposite) {
  // Commands run in the sandbox's work folder, so this climbs out of it to the neighbouring cfg
  // folder, where the tool looks for the user's own file.
  const std::string user = "../cfg/" + UserFile();
  const std::string units_mm = "Composite Units\n{\n  Attribute LENGTH 2\n}\n";
  // The same preference as units_mm but one level deeper: a user file keeps its units in a
  // composite `Units` inside `UserConfig`, so the path is `Units.LENGTH` and not `LENGTH`.
  const std::string user_mm =
      "Composite UserConfig\n{\n  Composite Units\n  {\n"
      "    Attribute LENGTH 2\n  }\n}\n";
  const std::string width_800 = std::string(kDisplay).replace(kDisplay.find("640"), 3, "800");
  // With no item to go by, the file's name decides: units.cfg gets `Units`, the user's file name
  // gets `UserConfig` in any folder, and another name needs --top. The option may replace
  // `UserConfig` by another name but not `Units`, and where an item already exists it serves only
  // as a check that must match. The runs of `preferred` prove that the library finds the stored
  // value, not merely that the file looks right.
  const FileCase cases[] = {
      {"units.cfg gets Units",
       {{"units.cfg", ""}},
       {{"set",
         {"co", "set", "units.cfg", "LENGTH", "mm"},
         0,
         kRestartNote,
         "qivunits: note: LENGTH stored as position 2 (mm), as the library reads it"}},
       {{"units.cfg", units_mm}}},
      {"units.cfg: paths keep to the top composite made",
       {{"units.cfg", ""}},
       {{"set",
         {"co", "set", "units.cfg", "Units.LENGTH", "2"},
         2,
         "",
         "the path meant is 'LENGTH'"}}},
      {"the user's own file gets UserConfig",
       {{user, ""}},
       {{"set", {"co", "set", user, "Units.LENGTH", "mm"}, 0, kRestartNote, "+note: LENGTH stored"},
        {"the library reads it", {"preferred", "LENGTH"}, 0, "~  mm                  user file\n"}},
       {{user, user_mm}}},
      {"a file of the user's name in another folder is a user file too",
       {{"copy/" + UserFile(), ""}},
       {{"set",
         {"co", "set", "copy/" + UserFile(), "Units.LENGTH", "mm"},
         0,
         kRestartNote,
         "+note:"}},
       {{"copy/" + UserFile(), user_mm}}},
      {"another file needs --top",
       {{"e.cfg", ""}},
       {{"set",
         {"co", "set", "e.cfg", "Width", "640"},
         2,
         "",
         "qivunits: e.cfg: holds no item (an empty file); give the name of the top composite "
         "to make with --top NAME; nothing written"}}},
      {"--top names it",
       {{"e.cfg", ""}},
       {{"set", {"co", "set", "--top", "Display", "e.cfg", "Width", "640"}, 0, ""}},
       {{"e.cfg", "Composite Display\n{\n  Attribute Width 640\n}\n"}}},
      {"white space alone holds no item either",
       {{"w.cfg", "\n  \n"}},
       {{"set", {"co", "set", "--top", "S", "w.cfg", "a", "1"}, 0, ""}},
       {{"w.cfg", "Composite S\n{\n  Attribute a 1\n}\n"}}},
      {"--top for a user file names its top composite",
       {{user, ""}},
       {{"set", {"co", "set", "--top", "Settings", user, "Theme", "dark"}, 0, ""}},
       {{user, "Composite Settings\n{\n  Attribute Theme dark\n}\n"}}},
      {"units.cfg: --top other than Units is refused",
       {{"units.cfg", ""}},
       {{"set",
         {"co", "set", "--top", "Prefs", "units.cfg", "LENGTH", "2"},
         2,
         "",
         "qivunits: units.cfg: the library reads units.cfg only through a top composite "
         "'Units', not 'Prefs' (--top); nothing written"}}},
      {"--top agreeing with the top item there",
       {{"d.cfg", kDisplay}},
       {{"set", {"co", "set", "--top", "Display", "d.cfg", "Width", "800"}, 0, ""}},
       {{"d.cfg", width_800}}},
      {"--top naming another top item is refused",
       {{"d.cfg", kDisplay}},
       {{"set",
         {"co", "set", "--top", "Other", "d.cfg", "Width", "800"},
         2,
         "",
         "qivunits: d.cfg: the top item is 'Display', not 'Other' (--top); nothing written"}}},
  };
  for (const FileCase& c : cases) ExpectFileCase(c);
}

// A script that passes --json reads exactly one JSON document on standard output, whether the
// command worked or not; a failure is {"error":{"code":...,"message":...}}.
TEST(JsonForScripts, EveryCommandPrintsOneDocumentEvenWhenItFails) {
  // The `~` is used differently here than in the file cases: it stands at the end of the document
  // and means that the line only has to begin with the text before it. The code for that is in the
  // loop below.
  struct Case {
    std::string name;
    std::vector<std::string> args;
    int exit_code;
    std::string document;  // the whole first line, or its beginning when ending in '~'
  };
  // Little-endian byte-order mark and the letter C, four bytes in all, with the length given
  // because of the zero byte. The literal is split because C is also a hexadecimal digit: written
  // together, the escape would run on as \xFEC.
  const std::string utf16(
      "\xFF\xFE"
      "C\0",
      4);
  // Failures come in two forms. A command that couldn't do its work prints an error document, with
  // exit code 1 for wrong usage and 2 otherwise. Check and config did their work and found
  // mistakes, so they print their normal document and must not add an error document after it.
  const Case cases[] = {
      {"co check of a UTF-16 file",
       {"co", "check", "--json", "u16.cfg"},
       2,
       "{\"error\":{\"code\":\"file-utf16\",\"message\":\"u16.cfg: is UTF-16 text~"},
      {"co show of a missing file",
       {"co", "show", "--json", "none.cfg"},
       2,
       "{\"error\":{\"code\":\"file-missing\",\"message\":\"none.cfg: no such file\"}}"},
      {"co get without PATH: a usage error",
       {"co", "get", "--json", "d.cfg"},
       1,
       "{\"error\":{\"code\":\"usage\",\"message\":\"PATH is required (see --help)\"}}"},
      {"co check with grammar errors: the findings, no second document",
       {"co", "check", "--json", "bad.cfg"},
       2,
       "{\"file\":\"bad.cfg\",~"},
      {"preferred of an unknown class",
       {"preferred", "--json", "LENGHT"},
       2,
       "{\"error\":{\"code\":\"invalid\",\"message\":\"unknown class 'LENGHT'~"},
      {"config with a mistake: the findings, no second document",
       {"config", "--json"},
       2,
       "{\"QIV_ROOT\":~"},
      {"convert of an unknown unit",
       {"convert", "--json", "1", "zz", "m"},
       2,
       "{\"error\":{\"code\":\"invalid\",\"message\":\"unknown unit 'zz'~"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox;
    sandbox.Write("work/u16.cfg", utf16);
    sandbox.Write("work/d.cfg", kDisplay);
    sandbox.Write("work/bad.cfg", kGrammarErrors);
    // MASS has positions 0 to 2, so 9 is the mistake that makes the config row exit with 2. The
    // file is there for every row.
    sandbox.Write("cfg/units.cfg", "Composite Units\n{\n  Attribute MASS 9\n}\n");
    const RunResult result = RunTool(sandbox, c.args, DefaultEnv());
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    // Has to stop the case: with empty output, size() - 1 below would wrap round to the largest
    // value and the checks after it would mean nothing.
    ASSERT_FALSE(result.out.empty());
    // The first line end has to be the last character, which checks two things at once: there is
    // no second line, and the one line is finished. Output without a line end fails as well, since
    // find then returns npos.
    EXPECT_EQ(result.out.find('\n'), result.out.size() - 1) << "one line only:\n" << result.out;
    const std::string line = result.out.substr(0, result.out.size() - 1);
    if (c.document.back() == '~') {
      const std::string start = c.document.substr(0, c.document.size() - 1);
      // If the line is shorter than the expected beginning, substr returns what there is, so the
      // comparison fails with a readable message and doesn't throw.
      EXPECT_EQ(line.substr(0, start.size()), start) << line;
    } else {
      EXPECT_EQ(line, c.document);
    }
    EXPECT_FALSE(result.err.empty());  // people still read the error line
  }
}

// A missing FILE is made only with --create, its top item from the path's role.
TEST(CoCommands, SetCreatesAMissingFileOnlyWhenAsked) {
  // The folder is part of the sandbox but the file isn't written beforehand, so the row that uses
  // it shows --create making the user's file where the library then reads it.
  const std::string user = "../cfg/" + UserFile();
  // The top item is chosen as for an empty file: by the file's name, else by --top. The line
  // saying what was created comes before the restart note on standard output. Refused rows expect
  // the file to be absent, so an empty file left by a failed attempt would be noticed. On an
  // existing file --create changes nothing, and no creation line is printed.
  const FileCase cases[] = {
      {"missing units.cfg: refused, naming --create",
       {},
       {{"set",
         {"co", "set", "units.cfg", "LENGTH", "mm"},
         2,
         "",
         "qivunits: units.cfg: no such file (--create makes it); nothing written"}},
       {{"units.cfg", kAbsent}}},
      {"units.cfg made with Units",
       {},
       {{"set",
         {"co", "set", "--create", "units.cfg", "LENGTH", "mm"},
         0,
         "units.cfg: created with top item 'Units'\n" + kRestartNote,
         "+note: LENGTH stored as position 2"}},
       {{"units.cfg", "Composite Units\n{\n  Attribute LENGTH 2\n}\n"}}},
      {"the user's file made with UserConfig",
       {},
       {{"set",
         {"co", "set", "--create", user, "Units.LENGTH", "2"},
         0,
         "~created with top item 'UserConfig'\n"},
        {"the library reads it", {"preferred", "LENGTH"}, 0, "~  mm                  user file\n"}},
       {{user,
         "Composite UserConfig\n{\n  Composite Units\n  {\n    Attribute LENGTH 2\n  }\n}\n"}}},
      {"another file needs --top",
       {},
       {{"set",
         {"co", "set", "--create", "e.cfg", "Width", "640"},
         2,
         "",
         "qivunits: e.cfg: does not exist yet; give the name of the top composite to make "
         "with --top NAME; nothing written"}},
       {{"e.cfg", kAbsent}}},
      {"--top names it",
       {},
       {{"set",
         {"co", "set", "--create", "--top", "Display", "e.cfg", "Width", "640"},
         0,
         "e.cfg: created with top item 'Display'\n"}},
       {{"e.cfg", "Composite Display\n{\n  Attribute Width 640\n}\n"}}},
      {"--create on an existing file edits it",
       {{"d.cfg", kDisplay}},
       {{"set", {"co", "set", "--create", "d.cfg", "Width", "800"}, 0, ""}},
       {{"d.cfg", std::string(kDisplay).replace(kDisplay.find("640"), 3, "800")}}},
  };
  for (const FileCase& c : cases) ExpectFileCase(c);
}

// Unset follows the same rules as set: paths start below the top item, a file with grammar errors
// is left alone, and the restart note appears when a unit preference goes away. Unlike set, it
// confirms on standard output what was removed.
TEST(CoCommands, UnsetRemovesAnItem) {
  const std::string units = "Composite Units\n{\n  Attribute LENGTH 2\n  Attribute MASS 1\n}\n";
  // Removing a path that isn't there is an error with exit code 2, so unsetting twice fails the
  // second time. In the last row `x` was read and could be removed, but saving would also lose
  // `stray` and `z`, which the reader never took in.
  const FileCase cases[] = {
      {"an attribute of units.cfg",
       {{"units.cfg", units}},
       {{"unset",
         {"co", "unset", "units.cfg", "LENGTH"},
         0,
         "units.cfg: removed 'LENGTH'\n" + kRestartNote}},
       {{"units.cfg", "Composite Units\n{\n  Attribute MASS 1\n}\n"}}},
      {"a composite with everything below it",
       {{"d.cfg",
         "Composite D\n{\n  Composite S\n  {\n    Attribute a 1\n  }\n  Attribute b 2\n}\n"}},
       {{"unset", {"co", "unset", "d.cfg", "S"}, 0, "d.cfg: removed 'S'\n"}},
       {{"d.cfg", "Composite D\n{\n  Attribute b 2\n}\n"}}},
      {"nothing at the path: refused, file unchanged",
       {{"units.cfg", units}},
       {{"unset",
         {"co", "unset", "units.cfg", "POWER"},
         2,
         "",
         "qivunits: units.cfg: no item at 'POWER'"}}},
      {"a path through the top item's own name gets the hint",
       {{"units.cfg", units}},
       {{"unset", {"co", "unset", "units.cfg", "Units.LENGTH"}, 2, "", "try 'LENGTH'"}}},
      {"a file with grammar errors is not saved over",
       {{"bad.cfg", kGrammarErrors}},
       {{"unset", {"co", "unset", "bad.cfg", "x"}, 2, "", "saving would drop what was not read"}}},
  };
  for (const FileCase& c : cases) ExpectFileCase(c);
}

// Convert writes its output only if the whole input was read and the target encoding can hold it.
// Binary allows an empty value and a name with a space; text has no way to write either, so these
// rows are refused and must leave no output file.
TEST(CoCommands, ConvertSavesTheOtherEncoding) {
  // Writing `out/keep` is what makes `out` a directory in the first row. The round trip compares
  // back.cfg with the sample byte for byte, so it covers the writer's layout as well as the data.
  // An argument of 100,000 characters is cut to its first 225 in the message, which keeps the
  // error readable. An unknown encoding or subcommand is wrong usage and exits with 1, unlike the
  // refusals about files, which exit with 2.
  const FileCase cases[] = {
      {"onto a directory: the directory is named",
       {{"d.cfg", kDisplay}, {"out/keep", ""}},
       {{"to a directory",
         {"co", "convert", "d.cfg", "out", "--to", "binary"},
         2,
         "",
         "qivunits: cannot save out: it is a directory; OUT names the file to write"}}},
      {"a huge path is quoted shortened",
       {},
       {{"show",
         {"co", "show", std::string(100000, 'p')},
         2,
         "",
         "qivunits: " + std::string(225, 'p') + "... (100000 bytes): path longer than"}}},
      {"text to binary and back",
       {{"d.cfg", kDisplay}},
       {{"to binary", {"co", "convert", "d.cfg", "d.bin", "--to", "binary"}, 0, ""},
        {"is binary",
         {"co", "check", "d.bin"},
         0,
         "~binary encoding, 2 composite(s), 3 attribute(s)"},
        {"back", {"co", "convert", "d.bin", "back.cfg", "--to", "text"}, 0, ""}},
       {{"back.cfg", kDisplay}}},
      {"binary example to text",
       {{"d.bin", kDisplayBinary}},
       {{"to text", {"co", "convert", "d.bin", "d.cfg", "--to", "text"}, 0, ""}},
       {{"d.cfg", "Composite Display\n{\n  Attribute Width 640\n}\n"}}},
      {"text to binary gives the format's example",
       {{"d.cfg", "Composite Display\n{\n  Attribute Width 640\n}\n"}},
       {{"to binary", {"co", "convert", "d.cfg", "d.bin", "--to", "binary"}, 0, ""}},
       {{"d.bin", kDisplayBinary}}},
      {"empty value cannot go to text",
       {{"e.bin", Tag(0) + Text(2, "E") + Tag(5) + Tag(1) + Text(2, "v") + Text(2, "") + Tag(4)}},
       {{"refused",
         {"co", "convert", "e.bin", "e.cfg", "--to", "text"},
         2,
         "",
         "+attribute E.v: empty value"}},
       {{"e.cfg", kAbsent}}},
      {"name with a space cannot go to text",
       {{"s.bin", Tag(0) + Text(2, "my name") + Tag(5) + Tag(4)}},
       {{"refused",
         {"co", "convert", "s.bin", "s.cfg", "--to", "text"},
         2,
         "",
         "+composite my name: name holds white space"}},
       {{"s.cfg", kAbsent}}},
      {"existing output is replaced whole",
       {{"d.cfg", kDisplay}, {"out.cfg", "old contents\n"}},
       {{"convert", {"co", "convert", "d.cfg", "out.cfg", "--to", "text"}, 0, ""}},
       {{"out.cfg", kDisplay}}},
      {"output directory missing",
       {{"d.cfg", kDisplay}},
       {{"convert",
         {"co", "convert", "d.cfg", "no/out.cfg", "--to", "text"},
         2,
         "",
         "cannot save no/out.cfg: file cannot be created for writing; nothing was created"}}},
      {"grammar errors are not converted",
       {{"bad.cfg", kGrammarErrors}},
       {{"convert",
         {"co", "convert", "bad.cfg", "out.bin", "--to", "binary"},
         2,
         "",
         "saving would drop what was not read"}},
       {{"out.bin", kAbsent}}},
      {"unknown encoding",
       {{"d.cfg", kDisplay}},
       {{"convert", {"co", "convert", "d.cfg", "d.x", "--to", "xml"}, 1, "", "--to"}}},
      {"missing input",
       {},
       {{"convert",
         {"co", "convert", "a.cfg", "b.cfg", "--to", "text"},
         2,
         "",
         "a.cfg: no such file"}}},
      {"no co command", {}, {{"co", {"co"}, 1, "", "A subcommand is required"}}},
      {"unknown co command", {}, {{"co", {"co", "cat", "x"}, 1, "", "unknown command 'cat'"}}},
      {"help", {}, {{"help", {"co", "set", "--help"}, 0, "~--force"}}},
  };
  for (const FileCase& c : cases) ExpectFileCase(c);
}

}  // namespace
}  // namespace qiv::tool::testing
