/*
 * Backs the token class with shared strings for the four fixed-text kinds and the constructors
 * that funnel into Set.
 */
#include "co/io/token.h"

namespace qiv {

const std::string& COToken::FixedString(COTokenKind kind) {
  // Built once, on first use, and never deleted, so a returned reference stays valid even during
  // static destruction.
  static const std::string* const texts =
      new std::string[4]{std::string(COFixedText(COTokenKind::Composite)),
                         std::string(COFixedText(COTokenKind::Attribute)),
                         std::string(COFixedText(COTokenKind::RightBracket)),
                         std::string(COFixedText(COTokenKind::LeftBracket))};
  switch (kind) {
    case COTokenKind::Composite:
      return texts[0];
    case COTokenKind::Attribute:
      return texts[1];
    case COTokenKind::RightBracket:
      return texts[2];
    // LeftBracket lands here, as would any kind without fixed text; text() checks COHasFixedText
    // first.
    default:
      return texts[3];
  }
}

COToken::COToken(COTokenKind kind, const char* text)
    : COToken(kind, text == nullptr ? std::string_view() : std::string_view(text)) {}

COToken::COToken(COTokenKind kind, std::string_view text) { Set(kind, text); }

}  // namespace qiv
