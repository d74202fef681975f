/*
 * Runs the text reader over small files written to a scratch directory and checks the result at
 * three levels: the tokens with their offsets and faults, the tree COReadItem builds from them,
 * and COReadFile, which takes a path and an encoding. Trees are compared as one-line dumps, and
 * messages as the RecordingSink or an overriding reader collects them. A grammar mistake still
 * yields a tree and a successful load; a zero byte or a text over 255 characters makes the load
 * fail, with the tree read so far kept.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "co/io/file.h"
#include "co/io/io_test_util.h"
#include "co/io/reader.h"
#include "co/item.h"
#include "testing/co_fixtures.h"
#include "testing/recording_sink.h"
#include "testing/test_files.h"

namespace qiv {
namespace {

using testing_io::Dump;
using testing_io::kExpectedClose;
using testing_io::kUnexpected;
using testing_io::LoadCase;
using testing_io::RunLoadCases;
using testing_support::kDisplayText;
using testing_support::ReadFile;
using testing_support::RecordingSink;
using testing_support::ScratchDir;
using testing_support::WriteFile;

// Dump notation: C(name)[children] for a composite, A(name=value) for an attribute, and "null" for
// the null item.
const char kExampleTree[] =
    "C(Display)[A(Width=640),A(Title=Main view),C(Colours)[A(Background=white)]]";

// The rows give the file's bytes, the load's answer, the dump of the tree and the messages in
// order. Grammar rows answer true, whatever messages they cause; the rows with a zero byte answer
// false.
TEST(AsciiReader, LoadsTheFormatsEdgeCases) {
  // Line breaks mean no more than other white space, so this must give the same tree as the
  // example.
  std::string one_line =
      "Composite Display { Attribute Width 640 Attribute Title \"Main view\" Composite Colours { "
      "Attribute Background white } }\n";
  std::string lower =
      "composite Display\n{\n  attribute Width 640\n  ATTRIBUTE Title \"Main view\"\n"
      "  COMPOSITE Colours\n  {\n    aTTribute Background white\n  }\n}\n";
  // sizeof counts the terminating zero, so minus 2 drops that and the line feed. The last '}' then
  // has no white space after it and is given up as an unended word, which leaves the composite
  // open.
  std::string no_final_line_feed(kDisplayText, sizeof kDisplayText - 2);
  // A token's kind comes from its text after the quotes are gone, so "}" in quotes closes a
  // composite and "composite" in quotes opens one. A token that does not fit stays current: after
  // "Attribute a" without a value the next keyword still starts the following item. A stray word
  // is met again by each enclosing composite, so three open levels give three pairs of messages.
  // Strings with a zero byte pass their length, since the constructor would otherwise stop at that
  // byte.
  const std::vector<LoadCase> cases = {
      {"empty file", "", true, "null", {}},
      {"white space only", " \t\r\n\v\f  \n", true, "null", {}},
      {"the example", kDisplayText, true, kExampleTree, {}},
      {"the example on one line", one_line, true, kExampleTree, {}},
      {"keywords in any case", lower, true, kExampleTree, {}},
      {"carriage returns are white space",
       "Composite r\r\n{\r\n Attribute a 1\r\n}\r\n",
       true,
       "C(r)[A(a=1)]",
       {}},
      {"without the final line feed the last bracket is lost",
       no_final_line_feed,
       true,
       kExampleTree,
       {kExpectedClose}},
      {"a quoted right bracket as a value ends the composite",
       "Composite c\n{\n  Attribute a \"}\"\n  Attribute b 2\n}\n",
       true,
       "C(c)[A(a=Undefined)]",
       {"expected string"}},
      {"empty brackets",
       "Composite r { Composite e { } Attribute x 1 }\n",
       true,
       "C(r)[C(e)[],A(x=1)]",
       {}},
      {"a stray word ends the composite",
       "Composite r { Attribute a 1 stray Attribute b 2 }\n",
       true,
       "C(r)[A(a=1)]",
       {kUnexpected, kExpectedClose}},
      {"a stray word closes every enclosing composite in turn",
       "Composite r { Composite s { Composite t { \"a b\" } } Attribute z 1 }\n",
       true,
       "C(r)[C(s)[C(t)[]]]",
       {kUnexpected, kExpectedClose, kUnexpected, kExpectedClose, kUnexpected, kExpectedClose}},
      {"a byte 0 inside a word",
       std::string("Composite r { Attri\0bute a 1 }\n", 31),
       false,
       "C(r)[]",
       {kUnexpected, kExpectedClose}},
      {"a byte 0 starting a word",
       std::string("Composite r { \0x }\n", 19),
       false,
       "C(r)[]",
       {kUnexpected, kExpectedClose}},
      {"a byte 0 inside a quoted text",
       std::string("Attribute a \"x\0y\" \n", 19),
       false,
       "A(a=Undefined)",
       {"expected string"}},
      {"only the first of two items", "Composite a { } Composite b { }\n", true, "C(a)[]", {}},
      {"an attribute without a value",
       "Composite r {\n Attribute a\n Attribute b 2\n}\n",
       true,
       "C(r)[A(a=Undefined),A(b=2)]",
       {"expected string"}},
      {"quoting does not protect from classification",
       "\"composite\" r \"{\" \"ATTRIBUTE\" x \"v w\" \"}\" ",
       true,
       "C(r)[A(x=v w)]",
       {}},
      {"a bracket glued to a word is a word",
       "Composite r {x }\n",
       true,
       "C(r)[]",
       {"expected left bracket"}},
      {"a quote inside a word is ordinary", "Attribute a b\"c \n", true, "A(a=b\"c)", {}},
      {"a closing quote ends the token",
       "Composite r { Attribute a \"x y\"} ",
       true,
       "C(r)[A(a=x y)]",
       {}},
      {"an empty quoted text", "Attribute \"\" \"\" ", true, "A(=)", {}},
      {"the end of the file inside a quoted text",
       "Composite r { Attribute a \"unfinished",
       true,
       "C(r)[A(a=Undefined)]",
       {"expected string", kExpectedClose}},
      {"a tree left open at the end of the file is kept",
       "Composite a { Composite b { Attribute x 1 ",
       true,
       "C(a)[C(b)[A(x=1)]]",
       {kExpectedClose, kExpectedClose}},
      {"an attribute at the top", "Attribute x 1\n", true, "A(x=1)", {}},
      {"a word at the top", "hello\n", true, "null", {kUnexpected}},
      {"a left bracket at the top", "{ }\n", true, "null", {kUnexpected}},
      {"a right bracket at the top", "}\n", true, "null", {}},
      {"a composite without a name", "Composite { }\n", true, "C()[]", {"expected name"}},
      {"a keyword as a name", "Composite Attribute { }\n", true, "C()[]", {"expected name"}},
      {"an attribute without a name",
       "Composite r { Attribute { } Attribute b 2 }\n",
       true,
       "C(r)[A(=Undefined)]",
       {"expected name", kUnexpected, kExpectedClose}},
      {"non-ASCII bytes are not white space",
       "Attribute a\xA0"
       "b c\x85"
       "d\n",
       true,
       "A(a\xA0"
       "b=c\x85"
       "d)",
       {}},
      // A UTF-8 byte-order mark is skipped only as the file's first three bytes; anywhere else,
      // or cut short, its bytes are ordinary word bytes.
      {"a UTF-8 byte-order mark first is skipped",
       "\xEF\xBB\xBF"
       "Composite r {\r\n Attribute a 1000\r\n}\r\n",
       true,
       "C(r)[A(a=1000)]",
       {}},
      {"a byte-order mark alone is an empty file", "\xEF\xBB\xBF", true, "null", {}},
      {"a byte-order mark after white space is a word",
       " \xEF\xBB\xBF"
       "Attribute a 1\n",
       true,
       "null",
       {kUnexpected}},
      {"the first two bytes of a mark begin a word",
       "\xEF\xBB"
       "Attribute a 1\n",
       true,
       "null",
       {kUnexpected}},
      {"a mark's first byte alone at the end is a dropped word", "\xEF", true, "null", {}},
      {"a second mark is a value",
       "\xEF\xBB\xBF"
       "Attribute a \xEF\xBB\xBF\n",
       true,
       "A(a=\xEF\xBB\xBF)",
       {}},
      // Read as bytes on every system: Ctrl-Z does not end the file where text streams stop at
      // it, and a lone CR is white space.
      {"Ctrl-Z is an ordinary byte",
       "Composite r {\r\n Attribute a \"x\x1Ay\"\r\n Attribute b 2\r\n}\r\n",
       true,
       "C(r)[A(a=x\x1Ay),A(b=2)]",
       {}},
      {"a lone carriage return separates", "Attribute a\r1\r", true, "A(a=1)", {}},
  };
  RunLoadCases(cases, 0, "case.cfg");
}

// The limit counts the characters of the text, without its quotes: 255 pass, 256 are refused. In a
// composite the refused token is still current after "expected string", so it also counts as a
// stray token and ends the composite.
TEST(AsciiReader, RefusesTextsLongerThan255Characters) {
  const std::string fits(255, 'n');
  const std::string too_long(256, 'n');
  // The messages are the same two however long the word is, because the first refused token
  // already ends the composite.
  const std::string huge(1 << 20, 'w');
  const std::string huge_quoted = "\"" + std::string(100000, 'q') + "\"";
  const std::vector<LoadCase> cases = {
      {"255-character word",
       "Attribute " + fits + " " + fits + "\n",
       true,
       "A(" + fits + "=" + fits + ")",
       {}},
      {"255-character quoted text",
       "Attribute a \"" + fits + "\"\n",
       true,
       "A(a=" + fits + ")",
       {}},
      {"256-character word as a name",
       "Composite " + too_long + " { }\n",
       false,
       "C()[]",
       {"expected name"}},
      {"256-character quoted value",
       "Attribute a \"" + too_long + "\"\n",
       false,
       "A(a=Undefined)",
       {"expected string"}},
      {"1 MB word in a composite",
       "Composite r { " + huge + " }\n",
       false,
       "C(r)[]",
       {kUnexpected, kExpectedClose}},
      {"100,000-character quoted text",
       "Composite r { Attribute v " + huge_quoted + " }\n",
       false,
       "C(r)[A(v=Undefined)]",
       {"expected string", kUnexpected, kExpectedClose}},
  };
  RunLoadCases(cases, 0, "case.cfg");
}

TEST(AsciiReader, LeavesTheOffendingTokenCurrent) {
  ScratchDir dir("qiv_io");
  const std::string path = dir.File("stray.cfg");
  WriteFile(path, "Composite r { Attribute a 1 stray } Composite next { }\n");
  RecordingSink sink;
  COAsciiReader reader(path.c_str());
  const COItemOwner item = COReadItem(reader);
  EXPECT_EQ(Dump(item.get()), "C(r)[A(a=1)]");
  // Grammar messages do not clear good(); the file itself was read without trouble.
  EXPECT_TRUE(reader.good());
  // The composite ended at "stray" without using it up, so a caller can still see what stopped the
  // load, and the second composite in the file has not been reached.
  EXPECT_TRUE(reader.Check(COTokenKind::Word));
  EXPECT_EQ(reader.Peek().text(), "stray");
}

TEST(AsciiReader, GivesFreshEofTokensAtTheEnd) {
  ScratchDir dir("qiv_io");
  const std::string path = dir.File("short.cfg");
  // The space matters: a bracket that ends the file directly is dropped as an unended word.
  WriteFile(path, "} ");
  COAsciiReader reader(path.c_str());
  EXPECT_EQ(reader.Peek().kind(), COTokenKind::RightBracket);
  // Reading on past the end is allowed and gives the same answer again, so a loop over tokens may
  // stop late.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(reader.Advance().kind(), COTokenKind::Eof);
    EXPECT_TRUE(reader.good());
  }
}

// Each token a reader gives from a file: its kind, TokenOffset and TokenFault.
struct PlacedToken {
  COTokenKind kind;
  // In bytes from the start of the file. A plain Eof has the file's length; an Eof for a text cut
  // off by the end has the place where that text began.
  std::uint64_t offset;
  // kNone goes with readable tokens and with a plain end of file; in the table a zero byte and too
  // long a text come as Error, a cut-off word or quoted text as Eof.
  COTokenFault fault;
};

TEST(AsciiReader, TellsWhereEachTokenBeginsAndWhyItIsUnreadable) {
  using K = COTokenKind;
  using F = COTokenFault;
  // "x yz" gives Eof twice: first at 2, where the unended word begins, with its fault, then at 4,
  // the length, with none. A word with a zero byte at offset 1 gives an Error at 0, where the word
  // begins, and the scan goes on at 2. Of 256 letters from offset 2 the last, at 257, is the
  // refused one; a space follows, so "z" comes at 259.
  const struct {
    std::string name;
    std::string bytes;
    std::vector<PlacedToken> tokens;  // from the first token on, with one Eof after the end
  } cases[] = {
      {"after white space and line ends; a quoted text at its quote; Eof at the length",
       "Composite A\n{\n  Attribute t \"x y\"\n}\n",
       {{K::Composite, 0, F::kNone},
        {K::Word, 10, F::kNone},
        {K::LeftBracket, 12, F::kNone},
        {K::Attribute, 16, F::kNone},
        {K::Word, 26, F::kNone},
        {K::Word, 28, F::kNone},
        {K::RightBracket, 34, F::kNone},
        {K::Eof, 36, F::kNone}}},
      {"byte 0, then the scan goes on after it",
       std::string("a\0b c ", 6),
       {{K::Error, 0, F::kZeroByte},
        {K::Word, 2, F::kNone},
        {K::Word, 4, F::kNone},
        {K::Eof, 6, F::kNone}}},
      {"too long, then the scan goes on after the refused byte",
       "  " + std::string(256, 'w') + " z\n",
       {{K::Error, 2, F::kTooLong}, {K::Word, 259, F::kNone}, {K::Eof, 261, F::kNone}}},
      {"a last word without white space after it",
       "x yz",
       {{K::Word, 0, F::kNone}, {K::Eof, 2, F::kUnendedWord}, {K::Eof, 4, F::kNone}}},
      {"an unclosed quoted text",
       "a \"bc",
       {{K::Word, 0, F::kNone}, {K::Eof, 2, F::kUnclosedQuote}, {K::Eof, 5, F::kNone}}},
      // Offsets are the file's own bytes: a skipped mark and every CR of a CR LF line count.
      {"after a byte-order mark and CR LF line ends",
       "\xEF\xBB\xBF"
       "Composite A\r\n{\r\n Attribute t \"x\x1A\"\r\n}\r\n",
       {{K::Composite, 3, F::kNone},
        {K::Word, 13, F::kNone},
        {K::LeftBracket, 16, F::kNone},
        {K::Attribute, 20, F::kNone},
        {K::Word, 30, F::kNone},
        {K::Word, 32, F::kNone},
        {K::RightBracket, 38, F::kNone},
        {K::Eof, 41, F::kNone}}},
      {"a word cut at the end after a mark's first bytes",
       "\xEF\xBB",
       {{K::Eof, 0, F::kUnendedWord}, {K::Eof, 2, F::kNone}}},
  };
  ScratchDir dir("qiv_io");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("offsets.cfg");
    WriteFile(path, c.bytes);
    RecordingSink sink;
    COAsciiReader reader(path.c_str());
    for (std::size_t i = 0; i < c.tokens.size(); ++i) {
      SCOPED_TRACE(i);
      // The first token is current without any Advance, which would skip it here. The offset and
      // the fault belong to the current token, so they are read before the next Advance.
      const COToken& token = i == 0 ? reader.Peek() : reader.Advance();
      EXPECT_EQ(token.kind(), c.tokens[i].kind);
      EXPECT_EQ(reader.TokenOffset(), c.tokens[i].offset);
      EXPECT_EQ(reader.TokenFault(), c.tokens[i].fault);
    }
  }
}

// The reader takes its file in blocks of DiskFile::kBlockBytes: a text cut by a block's end
// reads as one that is not, with the same limits and the same offsets after it.
TEST(AsciiReader, ReadsTextsThatRunAcrossBlocks) {
  // Built on the reader's own constant, so the cut stays at the block's end whatever size a block
  // has.
  const std::size_t block = DiskFile::kBlockBytes;
  // `text` placed so that `before` of its bytes end the first block, inside "Composite r { }".
  auto across = [&](const std::string& text, std::size_t before) {
    const std::string head = "Composite r {\n";
    // The padding brings `text` to offset block - before, so block must be at least head.size() +
    // before or the unsigned subtraction wraps. With before = 110, "Attribute " takes 10 bytes and
    // 100 of the 200 letters of the name end the first block; the other 100 begin the next.
    return head + std::string(block - head.size() - before, ' ') + text + "\n}\n";
  };
  const std::string long_name(200, 'n'), fits(255, 'f'), too_long(256, 't');
  // The expected trees and messages are those of the same texts within one block: the limit of 255
  // is counted over the whole word, not from the block's start.
  const std::vector<LoadCase> cases = {
      {"a keyword cut after its first byte", across("Attribute a 1", 1), true, "C(r)[A(a=1)]", {}},
      {"a name cut in the middle",
       across("Attribute " + long_name + " v", 110),
       true,
       "C(r)[A(" + long_name + "=v)]",
       {}},
      {"a quoted value cut at its opening quote",
       across("Attribute a \"x y\"", 6),
       true,
       "C(r)[A(a=x y)]",
       {}},
      {"a quoted value cut before its closing quote",
       across("Attribute a \"x y\"", 2),
       true,
       "C(r)[A(a=x y)]",
       {}},
      {"a 255-byte word across the end",
       across("Attribute a " + fits, 100),
       true,
       "C(r)[A(a=" + fits + ")]",
       {}},
      {"a 256-byte word across the end is refused",
       across("Attribute a " + too_long, 100),
       false,
       "C(r)[A(a=Undefined)]",
       {"expected string", kUnexpected, kExpectedClose}},
      {"a byte 0 just after the end",
       across(std::string("Attribute a x\0y", 15), 3),
       false,
       "C(r)[A(a=Undefined)]",
       {"expected string", kUnexpected, kExpectedClose}},
      {"a right bracket as the block's last byte",
       across("Attribute a 1 }", 1),
       true,
       "C(r)[A(a=1)]",
       {}},
  };
  RunLoadCases(cases, 0, "blocks.cfg");

  // Offsets go on counting across blocks: a word cut by the block's end, and the token after it.
  ScratchDir dir("qiv_io");
  const std::string path = dir.File("offsets.cfg");
  // "ab" are the last two bytes of the first block and "cd" open the second.
  WriteFile(path, std::string(block - 2, ' ') + "abcd efg\n");
  COAsciiReader reader(path.c_str());
  EXPECT_EQ(reader.Peek().View(), "abcd");
  EXPECT_EQ(reader.TokenOffset(), block - 2);
  EXPECT_EQ(reader.Advance().View(), "efg");
  EXPECT_EQ(reader.TokenOffset(), block + 3);
  EXPECT_EQ(reader.Advance().kind(), COTokenKind::Eof);
  // "efg" ends at block + 5 and the line feed is at block + 6, so the file's length is block + 7.
  EXPECT_EQ(reader.TokenOffset(), block + 7);
}

// A reader that keeps what the grammar tells beside each message: the open composite, the hint,
// and the warnings.
class NotingReader : public COAsciiReader {
 public:
  explicit NotingReader(const char* path) : COAsciiReader(path) {}
  // The composite and the hint must be taken here, during the call: once the load is over both are
  // empty.
  void Error(const char* message) override {
    notes.push_back(std::string(message) + " | " + std::string(MessageComposite()) + " | " +
                    std::string(MessageHint()));
    // Passed on so that the base class still reports to the sink, which the test inspects.
    COAsciiReader::Error(message);
  }
  void Warning(int code, const char* message) override {
    notes.push_back(std::to_string(code) + ": " + message);
    // Passed on too: if the base class reported warnings, code 15 or 16 would turn up in the sink.
    COAsciiReader::Warning(code, message);
  }
  // Messages and warnings share one list, so their order relative to one another is checked as
  // well.
  std::vector<std::string> notes;
};

TEST(AsciiReader, MessagesNameTheOpenCompositeAndHintAtTheLikelyMistake) {
  const std::string expected_close = std::string(kExpectedClose) + " | ";
  const std::string unexpected = std::string(kUnexpected) + " | ";
  // A note for a message reads "message | composite | hint", one for a warning "code: text". After
  // a stray word the hint comes with the first message, and the missing-bracket message that
  // follows has an empty one. In "Attribute PRESSURE in Hg" the value is "in" and "Hg" is the
  // stray word; the hint joins the two. NAME = VALUE, NAME=VALUE and NAME =VALUE lead to one hint.
  // A right bracket left after the top item has a warning of its own, and after a grammar message
  // the rest of the file gives none.
  const struct {
    std::string name;
    std::string bytes;
    std::vector<std::string> notes;
  } cases[] = {
      {"a clean file", "Composite Units\n{\n  Attribute LENGTH 2\n}\n", {}},
      {"the final bracket missing",
       "Composite UserConfig\n{\n  Composite Units\n  {\n    Attribute LENGTH 2\n  }\n",
       {expected_close + "UserConfig | the file ends before the '}' that closes \"UserConfig\""}},
      {"two brackets missing",
       "Composite UserConfig\n{\n  Composite Units\n  {\n",
       {expected_close + "Units | the file ends before the '}' that closes \"Units\"",
        expected_close + "UserConfig | the file ends before the '}' that closes \"UserConfig\""}},
      {"an unquoted value with a space",
       "Composite Units\n{\n  Attribute PRESSURE in Hg\n}\n",
       {unexpected + "Units | a value that holds a space is quoted: \"in Hg\"",
        expected_close + "Units | "}},
      {"a comment line",
       "Composite Units\n{\n  # my units\n  Attribute LENGTH 2\n}\n",
       {unexpected +
            "Units | the format has no comments: remove the line, or quote the text as a value",
        expected_close + "Units | "}},
      {"a comment after a value",
       "Composite Units\n{\n  Attribute LENGTH 2 #mm\n}\n",
       {unexpected +
            "Units | the format has no comments: remove the line, or quote the text as a value",
        expected_close + "Units | "}},
      {"NAME = VALUE",
       "Composite Units\n{\n  LENGTH = 2\n}\n",
       {unexpected + "Units | a setting is written Attribute NAME VALUE: Attribute LENGTH 2",
        expected_close + "Units | "}},
      {"NAME=VALUE",
       "Composite Units\n{\n  LENGTH=2\n}\n",
       {unexpected + "Units | a setting is written Attribute NAME VALUE: Attribute LENGTH 2",
        expected_close + "Units | "}},
      {"NAME =VALUE",
       "Composite Units\n{\n  LENGTH =2\n}\n",
       {unexpected + "Units | a setting is written Attribute NAME VALUE: Attribute LENGTH 2",
        expected_close + "Units | "}},
      {"Attribute NAME = VALUE",
       "Composite Units\n{\n  Attribute LENGTH = 2\n}\n",
       {unexpected + "Units | a setting is written Attribute NAME VALUE, without '=': Attribute "
                     "LENGTH 2",
        expected_close + "Units | "}},
      {"a stray word after a composite gets no quoting hint",
       "Composite Units\n{\n  Composite c { Attribute a 1 }\n  stray\n}\n",
       {unexpected + "Units | ", expected_close + "Units | "}},
      {"text after the top item",
       "Composite a { }\nComposite b { }\n",
       {"15: ignored: text after the top item"}},
      {"text after a top attribute",
       "Attribute x 1\nAttribute y 2\n",
       {"15: ignored: text after the top item"}},
      {"a dropped word after the top item",
       "Composite a { }\nx",
       {"15: ignored: text after the top item"}},
      {"an extra right bracket",
       "Composite a { Composite b { } }\n}\n",
       {"16: ignored: a '}' after the top item closed"}},
      {"no warning after a grammar message",
       "Composite a { Attribute b }\nComposite c { }\n",
       {"expected string | a | "}},
  };
  ScratchDir dir("qiv_io");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("hints.cfg");
    WriteFile(path, c.bytes);
    RecordingSink sink;
    NotingReader reader(path.c_str());
    // The tree is dropped at once; the notes are what counts.
    COReadItem(reader);
    EXPECT_EQ(reader.notes, c.notes);
    // The hints and warnings reach no sink: what a load reports is unchanged.
    for (const auto& r : sink.reports) EXPECT_EQ(r.code, 6) << r;
    // Empty again after the load, so a later message cannot carry a stale composite or hint.
    EXPECT_TRUE(reader.MessageComposite().empty());
    EXPECT_TRUE(reader.MessageHint().empty());
  }
}

TEST(COReadFile, FailsOnMissingFilesAndUnknownEncodings) {
  ScratchDir dir("qiv_io");
  const std::string missing = dir.File("missing.cfg");
  for (int encoding : {0, 1}) {
    SCOPED_TRACE(encoding);
    RecordingSink sink;
    // Starts as nullptr to show that a failed load still sets it: a missing file gives the null
    // item, not a null pointer, and no report.
    COItem* item = nullptr;
    EXPECT_FALSE(COReadFile(item, missing.c_str(), encoding));
    EXPECT_TRUE(item != nullptr && item->IsNull());
    EXPECT_TRUE(sink.reports.empty());
  }
  const std::string present = dir.File("present.cfg");
  WriteFile(present, kDisplayText);
  for (int encoding : {2, -1, 3}) {
    SCOPED_TRACE(encoding);
    RecordingSink sink;
    // An address that is no item at all. It is compared and not dereferenced here, and shows that
    // an unknown encoding leaves the output alone, unlike a missing file.
    COItem* sentinel = reinterpret_cast<COItem*>(&sink);
    COItem* item = sentinel;
    EXPECT_FALSE(COReadFile(item, present.c_str(), encoding));
    EXPECT_EQ(item, sentinel);
    EXPECT_EQ(sink.reports, (std::vector<testing_support::Report>{{4000, 1, 4, "<none>"}}));
  }
}

// The owning form replaces what its owner held with the tree read (the null item for a missing
// file) and leaves the owner alone for a value outside COEncoding.
TEST(COReadFile, TheOwningFormReplacesItsTreeOrLeavesItForAnUnknownEncoding) {
  ScratchDir dir("qiv_io");
  const std::string present = dir.File("present.cfg");
  WriteFile(present, kDisplayText);
  RecordingSink sink;
  // The owner starts with another item, so the replacement can be seen.
  COItemOwner item = COCreateItem(COItemKind::Attribute);
  EXPECT_TRUE(COReadFile(item, present.c_str(), COEncoding::Ascii));
  EXPECT_EQ(item->Name(), "Display");
  // Kept to compare addresses: the refused call must leave this very tree, not an equal copy.
  const COItem* read = item.get();
  EXPECT_FALSE(COReadFile(item, present.c_str(), static_cast<COEncoding>(2)));
  EXPECT_EQ(item.get(), read);
  // The single report stems from the refused encoding; the good load before it made none.
  EXPECT_EQ(sink.reports, (std::vector<testing_support::Report>{{4000, 1, 4, "<none>"}}));
  // This failure does replace the tree, so `read` may point to a destroyed item from here on and
  // is not used again.
  EXPECT_FALSE(COReadFile(item, dir.File("missing.cfg").c_str(), COEncoding::Binary));
  EXPECT_EQ(item.get(), CONullItem::Instance());
}

#ifndef _WIN32
// A FIFO, a device or a file beyond the size limit reads as an unopenable file, at once: the
// load answers false with the null item, as for a missing file, and never waits on a FIFO.
TEST(COReadFile, RefusesFifosDevicesAndHugeFiles) {
  ScratchDir dir("qiv_io");
  const std::string fifo = dir.File("fifo.cfg");
  // Nothing opens this FIFO for writing, so a load that opened it in blocking mode would hang the
  // test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string huge = dir.File("huge.cfg");
  // Created empty first, since resize_file needs an existing file, then stretched to 2^31 bytes.
  WriteFile(huge, "");
  std::filesystem::resize_file(huge, 2147483648ull);  // sparse
  // /dev/zero never ends, so a reader that simply read to the end of the file would not come back.
  for (const std::string& path : {fifo, huge, std::string("/dev/zero")}) {
    for (int encoding : {0, 1}) {
      SCOPED_TRACE(path + (encoding == 0 ? " text" : " binary"));
      COItem* item = nullptr;
      EXPECT_FALSE(COReadFile(item, path.c_str(), encoding));
      EXPECT_TRUE(item != nullptr && item->IsNull());
    }
  }
}
#endif  // _WIN32

// The smallest reader: it hands the base class no path and its Scan yields nothing but Eof, so
// whatever reaches the sink comes from COReader itself.
class NoFileReader : public COReader {
 public:
  NoFileReader() : COReader(nullptr, false) {}

 protected:
  void Scan(COToken& token) override { token.Set(COTokenKind::Eof, {}); }
};

TEST(COReader, WithoutAFileReportsCode9) {
  // Must stand before the reader, whose constructor already reports.
  RecordingSink sink;
  NoFileReader reader;
  EXPECT_FALSE(reader.good());
  EXPECT_EQ(sink.reports, (std::vector<testing_support::Report>{{4000, 1, 9, "<none>"}}));
  // Reporting works without a file: a grammar message gives code 6 with its text, after the code 9
  // of the constructor.
  reader.Error("expected name");
  EXPECT_EQ(sink.reports.back(), (testing_support::Report{4000, 1, 6, "expected name"}));
}

}  // namespace
}  // namespace qiv
