/*
 * Table-driven checks of word classification, the white-space test and the token's text rules.
 * Classification is repeated under several process locales, because its result must not depend on
 * them.
 */
#include "co/io/token.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace qiv {
namespace {

TEST(ClassifyWord, KeywordsIgnoreAsciiCaseAndBracketsAreExact) {
  struct Case {
    std::string text;
    COTokenKind kind;
  };
  // Words of other lengths than 1 and 9 fail on size alone. The two with a high byte are nine
  // bytes long and reach the keyword comparison: 0xE9 with bit 0x20 cleared is 0xC9, not 0x45, the
  // 'E' expected there.
  const Case cases[] = {
      {"Composite", COTokenKind::Composite},
      {"COMPOSITE", COTokenKind::Composite},
      {"cOmPoSiTe", COTokenKind::Composite},
      {"attribute", COTokenKind::Attribute},
      {"ATTRIBUTE", COTokenKind::Attribute},
      {"}", COTokenKind::RightBracket},
      {"{", COTokenKind::LeftBracket},
      {"{x", COTokenKind::Word},
      {"}}", COTokenKind::Word},
      {"Composites", COTokenKind::Word},
      {"Composit", COTokenKind::Word},
      {"Composite ", COTokenKind::Word},
      {"Attribut\xC9", COTokenKind::Word},  // only ASCII letters fold
      {"Attribut\xE9", COTokenKind::Word},
      {"", COTokenKind::Word},
      {"640", COTokenKind::Word},
  };
  for (const char* locale : {"C", "C.UTF-8", "tr_TR.ISO-8859-9", "de_DE.ISO-8859-1"}) {
    // A locale the system does not have is skipped; "C" always exists, so the table runs at least
    // once.
    if (std::setlocale(LC_ALL, locale) == nullptr) continue;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(locale) + " [" + c.text + "]");
      EXPECT_EQ(ClassifyWord(c.text), c.kind);
    }
  }
  // The locale is process-wide, so it is put back for the tests that follow.
  std::setlocale(LC_ALL, "C");
}

TEST(COIsSpace, AsciiWhiteSpaceOnly) {
  // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
  // loop.
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    bool expected = c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    EXPECT_EQ(COIsSpace(static_cast<unsigned char>(c)), expected);
  }
}

TEST(COToken, FixedTextsBelongToKeywordAndBracketKinds) {
  struct Case {
    // Held by value, so the per-kind classes in the table are sliced to COToken; they add no
    // state, and kind and text survive the copy.
    COToken token;
    COTokenKind kind;
    std::string text;
  };
  const Case cases[] = {
      {COToken(COTokenKind::Composite, "ignored"), COTokenKind::Composite, "Composite"},
      {COToken(COTokenKind::Attribute, nullptr), COTokenKind::Attribute, "Attribute"},
      {COToken(COTokenKind::RightBracket, "x"), COTokenKind::RightBracket, "}"},
      {COToken(COTokenKind::LeftBracket, "x"), COTokenKind::LeftBracket, "{"},
      {COToken(COTokenKind::Word, "Width"), COTokenKind::Word, "Width"},
      {COToken(COTokenKind::String, static_cast<const char*>(nullptr)), COTokenKind::String, ""},
      {COToken(), COTokenKind::Null, ""},
      {COWordToken("w"), COTokenKind::Word, "w"},
      {COStringToken("a b"), COTokenKind::String, "a b"},
      {COCompositeToken(), COTokenKind::Composite, "Composite"},
      {CONewlineToken(), COTokenKind::Newline, ""},
      {COEofToken(), COTokenKind::Eof, ""},
      {COErrorToken(), COTokenKind::Error, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.token.kind(), c.kind);
    EXPECT_EQ(c.token.text(), c.text);
  }
}

}  // namespace
}  // namespace qiv
