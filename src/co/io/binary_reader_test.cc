#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "co/io/file.h"
#include "co/io/io_test_util.h"
#include "co/io/reader.h"
#include "co/io/report.h"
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
using testing_support::BinaryTag;
using testing_support::BinaryText;
using testing_support::RecordingSink;
using testing_support::ScratchDir;
using testing_support::WriteFile;

std::string Tag(int tag) { return BinaryTag(static_cast<std::uint32_t>(tag)); }
// A Word (2) or String (3) record holding `text`, scrambled.
std::string Text(int tag, const std::string& text) {
  return BinaryText(static_cast<std::uint32_t>(tag), text);
}
std::string Word(const std::string& text) { return Text(2, text); }

const std::string kComposite = Tag(0), kAttribute = Tag(1), kRight = Tag(4), kLeft = Tag(5);
TEST(BinaryReader, TheExampleIs55BytesAsLaidOut) {
  const std::string bytes = std::string("\0\0\0\0", 4) + std::string("\2\0\0\0\7\0\0\0", 8) +
                            "\x44\x68\x71\x73\x68\x64\x7F" + std::string("\5\0\0\0\1\0\0\0", 8) +
                            std::string("\2\0\0\0\5\0\0\0", 8) + "\x57\x68\x66\x77\x6C" +
                            std::string("\2\0\0\0\3\0\0\0", 8) + "\x36\x35\x32" +
                            std::string("\4\0\0\0", 4);
  ASSERT_EQ(bytes.size(), 55u);
  EXPECT_EQ(bytes, kComposite + Word("Display") + kLeft + kAttribute + Word("Width") + Word("640") +
                       kRight);
  EXPECT_EQ(Word("abc").substr(8), "\x61\x63\x61");
}

TEST(BinaryReader, LoadsTheFormatsEdgeCases) {
  const std::string example =
      kComposite + Word("Display") + kLeft + kAttribute + Word("Width") + Word("640") + kRight;
  const std::string fits(255, 'n');
  const std::vector<LoadCase> cases = {
      {"the example", example, true, "C(Display)[A(Width=640)]", {}},
      {"empty file", "", true, "null", {}},
      {"only the tag 6", Tag(6), false, "null", {kUnexpected}},
      {"the Error tag inside a composite",
       kComposite + Word("r") + kLeft + Tag(9) + kRight,
       false,
       "C(r)[]",
       {kUnexpected, kExpectedClose}},
      {"an unknown tag stops the reading",
       kComposite + Word("r") + kLeft + Tag(0x7FFFFFFF),
       false,
       "C(r)[]",
       {kUnexpected, kExpectedClose}},
      {"an empty Word as a value",
       kComposite + Word("r") + kLeft + kAttribute + Word("e") + Word("") + kRight,
       true,
       "C(r)[A(e=)]",
       {}},
      {"a String as a composite's name",
       kComposite + Text(3, "n") + kLeft + kRight,
       true,
       "C()[]",
       {"expected name"}},
      {"a String as a value", kAttribute + Word("a") + Text(3, "x y"), true, "A(a=x y)", {}},
      {"keywords and spaces are plain text in records",
       kComposite + Word("a b") + kLeft + kAttribute + Word("Composite") + Word("{") + kRight,
       true,
       "C(a b)[A(Composite={)]",
       {}},
      {"the end of the file right after the name's length",
       kComposite + Tag(2) + BinaryTag(7),
       true,
       "C()[]",
       {"expected name"}},
      {"the end of the file right after a Word tag",
       kComposite + Tag(2),
       true,
       "C()[]",
       {"expected name"}},
      {"the end of the file inside a length",
       kComposite + Tag(2) + std::string("\7\0", 2),
       true,
       "C()[]",
       {"expected name"}},
      {"the end of the file inside a payload",
       kComposite + Tag(2) + BinaryTag(7) + "Dis",
       true,
       "C()[]",
       {"expected name"}},
      {"the end of the file inside a tag", std::string("\0\0", 2), true, "null", {kUnexpected}},
      {"the end of the file between records",
       kComposite + Word("r") + kLeft + kAttribute + Word("a") + Word("1"),
       true,
       "C(r)[A(a=1)]",
       {kExpectedClose}},
      {"a text ends at its first byte 0",
       kAttribute + Word(std::string("ab\0c", 4)) + Word(std::string("\0z", 2)),
       true,
       "A(ab=)",
       {}},
      {"a 255-byte text",
       kAttribute + Word(fits) + Word(fits),
       true,
       "A(" + fits + "=" + fits + ")",
       {}},
      {"a length of 256 is refused",
       kAttribute + Tag(2) + BinaryTag(256) + std::string(256, 'x'),
       false,
       "A(=Undefined)",
       {"expected name"}},
      {"a length of 0xFFFFFFF0 is refused",
       kComposite + Word("r") + kLeft + kAttribute + Word("a") + Tag(3) + BinaryTag(0xFFFFFFF0u) +
           "abc",
       false,
       "C(r)[A(a=Undefined)]",
       {"expected string", kUnexpected, kExpectedClose}},
      {"a length with only its high bit set is refused",
       kAttribute + Word("a") + Tag(2) + BinaryTag(0x80000000u),
       false,
       "A(a=Undefined)",
       {"expected string"}},
  };
  RunLoadCases(cases, 1, "case.bin");
}

TEST(BinaryReader, GivesFixedTextsAndFreshEofTokens) {
  ScratchDir dir("qiv_io");
  const std::string path = dir.File("tokens.bin");
  WriteFile(path, kComposite + kAttribute + kRight + kLeft + Text(3, "s"));
  COBinaryReader reader(path.c_str());
  const std::vector<std::pair<COTokenKind, std::string>> expected = {
      {COTokenKind::Composite, "Composite"},
      {COTokenKind::Attribute, "Attribute"},
      {COTokenKind::RightBracket, "}"},
      {COTokenKind::LeftBracket, "{"},
      {COTokenKind::String, "s"},
      {COTokenKind::Eof, ""},
      {COTokenKind::Eof, ""}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const COToken& token = i == 0 ? reader.Peek() : reader.Advance();
    EXPECT_EQ(token.kind(), expected[i].first);
    EXPECT_EQ(token.text(), expected[i].second);
  }
  EXPECT_TRUE(reader.good());
}

TEST(BinaryReader, TellsWhereEachRecordBeginsAndWhyItIsUnreadable) {
  using K = COTokenKind;
  using F = COTokenFault;
  const struct {
    std::string name;
    std::string bytes;
    std::size_t skipped;  // tokens read before the ones listed
    std::vector<std::pair<K, std::uint64_t>> tokens;
    F fault;  // of the one Error token listed, if any
  } cases[] = {
      {"each record at its tag; Eof at the length",
       kComposite + Word("Ab") + kLeft + kRight,
       0,
       {{K::Composite, 0}, {K::Word, 4}, {K::LeftBracket, 14}, {K::RightBracket, 18}, {K::Eof, 22}},
       F::kNone},
      {"records past the first block",
       std::string(20000 * kComposite.size(), '\0') + kRight,  // 20,000 composite tags
       19999,
       {{K::Composite, 79996}, {K::RightBracket, 80000}, {K::Eof, 80004}},
       F::kNone},
      {"unknown tag", Tag(9) + kRight, 0, {{K::Error, 0}, {K::RightBracket, 4}}, F::kUnknownTag},
      {"length above 255",
       Tag(2) + Tag(300) + kRight,
       0,
       {{K::Error, 0}, {K::RightBracket, 8}},
       F::kLengthTooLarge},
      {"cut in the payload",
       kLeft + Word("abc").substr(0, 10),
       1,
       {{K::Error, 4}, {K::Eof, 14}},
       F::kCutRecord},
      {"cut in the tag",
       kLeft + std::string("\1\0", 2),
       1,
       {{K::Error, 4}, {K::Eof, 6}},
       F::kCutRecord},
  };
  ScratchDir dir("qiv_io");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("offsets.bin");
    WriteFile(path, c.bytes);
    RecordingSink sink;
    COBinaryReader reader(path.c_str());
    reader.Peek();
    for (std::size_t i = 0; i < c.skipped; ++i) reader.Advance();
    for (std::size_t i = 0; i < c.tokens.size(); ++i) {
      SCOPED_TRACE(i);
      const COToken& token = i == 0 ? reader.Peek() : reader.Advance();
      EXPECT_EQ(token.kind(), c.tokens[i].first);
      EXPECT_EQ(reader.TokenOffset(), c.tokens[i].second);
      EXPECT_EQ(reader.TokenFault(), token.kind() == K::Error ? c.fault : F::kNone);
    }
  }
}

// Texts of every length up to 40 and 255, without a zero byte and with one at each place, one
// after another across several blocks (so records cross the end of a block at many offsets) and
// the last at the very end of the file: each reads as its bytes up to the first zero.
TEST(BinaryReader, ReadsEachTextToItsFirstZeroWhereverItLies) {
  std::string bytes;
  std::vector<std::string> expected;
  const auto add = [&](std::string text) {
    bytes += Word(text);
    expected.push_back(text.substr(0, text.find('\0')));
  };
  while (bytes.size() < 3 * COBinaryReader::kBlockSize) {
    for (std::size_t length = 0; length <= 41; ++length) {
      const std::size_t size = length == 41 ? kCOMaxTextLength : length;
      std::string text(size, 'a');
      for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + size) % 26);
      add(text);
      for (std::size_t zero = 0; zero < size; zero += 1 + zero / 8) {
        std::string cut = text;
        cut[zero] = '\0';
        add(cut);
      }
    }
  }
  add("tail");
  ScratchDir dir("qiv_io");
  const std::string path = dir.File("texts.bin");
  WriteFile(path, bytes);
  COBinaryReader reader(path.c_str());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const COToken& token = i == 0 ? reader.Peek() : reader.Advance();
    ASSERT_EQ(token.kind(), COTokenKind::Word);
    ASSERT_EQ(token.View(), expected[i]);
  }
  EXPECT_EQ(reader.Advance().kind(), COTokenKind::Eof);
  EXPECT_TRUE(reader.good());
}

// The reader unscrambles a composite's texts straight into the room it keeps for them, in
// groups of bytes that may run past a text's end. Sixty-four attributes of 40 + 20 bytes fill
// that room's first 4,096 bytes exactly; the last value's group must still land inside it (under
// AddressSanitizer, a write past it fails), and every text reads back whole.
TEST(BinaryReader, TextsThatFillTheRoomOfTheirCompositeExactly) {
  std::string bytes = kComposite + Word("T") + kLeft;
  std::vector<std::pair<std::string, std::string>> expected;
  for (int i = 0; i < 65; ++i) {
    std::string name(40, static_cast<char>('a' + i % 26)),
        value(20, static_cast<char>('0' + i % 10));
    name.back() = static_cast<char>('A' + i % 26);
    bytes += kAttribute + Word(name) + Text(3, value);
    expected.emplace_back(name, value);
  }
  bytes += kRight;
  ScratchDir dir("qiv_io");
  const std::string path = dir.File("full.bin");
  WriteFile(path, bytes);
  COItemOwner tree;
  ASSERT_TRUE(COReadFile(tree, path.c_str(), COEncoding::Binary));
  const auto& children = static_cast<const COComposite&>(*tree).Children();
  ASSERT_EQ(children.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(children[i]->Name(), expected[i].first) << i;
    EXPECT_EQ(static_cast<const COAttribute*>(children[i])->Value(), expected[i].second) << i;
  }
}

// A COBinaryReader the grammar reads token by token: it gives the records of a reader that is a
// COBinaryReader itself straight to items, and every record of a subclass through Scan.
class TokenByTokenReader final : public COBinaryReader {
 public:
  using COBinaryReader::COBinaryReader;
};

// Everything a read shows of its decisions: each report with where the reader stood while it
// was made (the token's offset and fault, whether it is the end of the file, the composite and
// hint told), the tree, the counts, the reader's state and the token current after the read;
// then the same for a second COReadItem, which reads on from there.
class ReadTrace final : public ErrorSink {
 public:
  template <typename Reader>
  static std::string Of(const std::string& path) {
    Reader reader(path.c_str());
    ReadTrace trace(reader);
    std::string& out = trace.out_;
    for (int read = 0; read < 2 && reader.good(); ++read) {
      const COItemOwner item = COReadItem(reader);
      const COToken& next = reader.Peek();
      out += "tree " + Dump(item.get()) + " errors " + std::to_string(reader.ErrorCount()) +
             " warnings " + std::to_string(reader.WarningCount()) + " good " +
             std::to_string(reader.good()) + " next " +
             std::to_string(static_cast<int>(next.kind())) + " '" + std::string(next.View()) +
             "' at " + std::to_string(reader.TokenOffset()) + " fault " +
             std::to_string(static_cast<int>(reader.TokenFault())) + "\n";
    }
    return out;
  }

  void Report(int area, int level, int code, const void* detail) override {
    out_ += "report " + std::to_string(area) + "/" + std::to_string(level) + "/" +
            std::to_string(code) + " '" +
            (detail != nullptr ? static_cast<const char*>(detail) : "") + "' at " +
            std::to_string(reader_.TokenOffset()) + " fault " +
            std::to_string(static_cast<int>(reader_.TokenFault())) + " eof " +
            std::to_string(reader_.Check(COTokenKind::Eof)) + " in '" +
            std::string(reader_.MessageComposite()) + "' hint '" +
            std::string(reader_.MessageHint()) + "'\n";
  }

 private:
  explicit ReadTrace(const COReader& reader) : reader_(reader), replaced_(SetErrorSink(this)) {}
  ~ReadTrace() override { SetErrorSink(replaced_); }

  const COReader& reader_;
  ErrorSink* replaced_;
  std::string out_;
};

// Records the grammar takes straight from a block and records it leaves to the token path, each
// as a whole file and inside a composite whose records before it end at many offsets around the
// end of the first block (so that any record of it may lie whole in the block, cross its end or
// begin the next): every read decides exactly as it does token by token.
TEST(BinaryReader, ReadsRecordsFromTheBlockAsTokenByToken) {
  const auto u32 = [](std::uint32_t value) { return BinaryTag(value); };
  const std::string attribute = kAttribute + Word("name") + Text(3, "a value");
  const std::string nested = kComposite + Word("inner") + kLeft + attribute + kRight;
  const std::string whole = attribute + nested + kAttribute + Word("w") + Word("x") + kRight;
  std::vector<std::pair<std::string, std::string>> tails = {
      {"well formed", whole},
      {"a text of 16 bytes", kAttribute + Word(std::string(16, 'p')) + Word("v") + kRight},
      {"texts of 32 and 33 bytes",
       kAttribute + Word(std::string(32, 'q')) + Text(3, std::string(33, 'r')) + kRight},
      {"a text of 255 bytes", kAttribute + Word("n") + Word(std::string(255, 's')) + kRight},
      {"zero bytes in the texts",
       kAttribute + Word(std::string("a\0b", 3)) + Word(std::string(20, 't') + '\0') + kRight},
      {"an empty name and value", kAttribute + Word("") + Text(3, "") + kRight},
      {"a length above 255", kAttribute + Word("n") + Tag(3) + u32(256) + kRight},
      {"a length with its high bit", kAttribute + Tag(2) + u32(0x80000000u) + kRight},
      {"a length past the end", kAttribute + Word("n") + Tag(2) + u32(200) + "short"},
      {"an unknown tag", attribute + Tag(6) + attribute + kRight},
      {"an unknown tag in an attribute", kAttribute + Tag(0x7FFFFFFF) + Word("v") + kRight},
      {"a String as a name", kAttribute + Text(3, "n") + Word("v") + kRight},
      {"a String as a composite's name", kComposite + Text(3, "c") + kLeft + kRight + kRight},
      {"a keyword for a value", kAttribute + Word("n") + kAttribute + Word("m") + Word("v")},
      {"no value before the bracket", kAttribute + Word("n") + kRight + kRight},
      {"no left bracket", kComposite + Word("c") + attribute + kRight + kRight},
      {"a composite at the end", kComposite + Word("c")},
      {"a stray left bracket", kLeft + attribute + kRight},
      {"a Word where an item begins", Word("x=1") + attribute + kRight},
      {"an extra right bracket", attribute + kRight + kRight},
      {"text after the top item", kRight + attribute},
      {"no right bracket", attribute + nested},
      {"deep nesting left open", kComposite + Word("a") + kLeft + kComposite + Word("b") + kLeft},
  };
  // The well-formed records cut at every byte.
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    tails.emplace_back("cut at " + std::to_string(cut), whole.substr(0, cut));
  }
  const std::string filler = kAttribute + Word("k") + Word(std::string(200, 'v'));  // 221 bytes
  const std::string head = kComposite + Word("root") + kLeft;
  // Records before the tail of `before` bytes: attributes of 221 bytes and one shorter.
  const auto composite_of = [&](std::size_t before) {
    const std::size_t rest = before - head.size() - 21;
    std::string bytes = head;
    for (std::size_t i = 0; i < rest / filler.size(); ++i) bytes += filler;
    return bytes + kAttribute + Word("p") + Word(std::string(rest % filler.size(), 'f'));
  };
  const std::size_t block = COBinaryReader::kBlockSize;
  ScratchDir dir("qiv_io");
  const std::string path = dir.File("records.bin");
  // The cuts of the well-formed records sit at a few of the offsets unless QIV_BLOCK_EDGE_LONG=1
  // asks for all of them (each read writes a file, and a Windows build under wine takes long
  // over the hundreds of cuts); every other tail sits at all of them.
  const char* long_form = std::getenv("QIV_BLOCK_EDGE_LONG");
  const bool every_shift = long_form != nullptr && std::string(long_form) == "1";
  const std::vector<std::size_t> all_shifts = {0, 1, 2, 3, 4, 5, 8, 9, 13, 17, 24, 40};
  const std::vector<std::size_t> few_shifts = {0, 3, 17};
  for (const auto& [name, tail] : tails) {
    SCOPED_TRACE(name);
    const bool cut = name.rfind("cut at ", 0) == 0;
    std::vector<std::string> files = {tail};
    for (std::size_t shift : cut && !every_shift ? few_shifts : all_shifts) {
      files.push_back(composite_of(block - shift) + tail);
    }
    for (const std::string& bytes : files) {
      SCOPED_TRACE(bytes.size());
      WriteFile(path, bytes);
      const std::string general = ReadTrace::Of<TokenByTokenReader>(path);
      ASSERT_EQ(ReadTrace::Of<COBinaryReader>(path), general);
    }
  }
}

}  // namespace
}  // namespace qiv
