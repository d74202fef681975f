#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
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

}  // namespace
}  // namespace qiv
