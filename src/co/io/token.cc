#include "co/io/token.h"

namespace qiv {
namespace {

// `text` equals `upper_keyword` when ASCII lower-case letters of `text` are taken as upper case.
bool EqualsKeyword(std::string_view text, std::string_view upper_keyword) {
  if (text.size() != upper_keyword.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    if (c != static_cast<unsigned char>(upper_keyword[i])) return false;
  }
  return true;
}

}  // namespace

std::string_view COFixedText(COTokenKind kind) {
  switch (kind) {
    case COTokenKind::Composite:
      return "Composite";
    case COTokenKind::Attribute:
      return "Attribute";
    case COTokenKind::RightBracket:
      return "}";
    case COTokenKind::LeftBracket:
      return "{";
    default:
      return {};
  }
}

COToken::COToken(COTokenKind kind, const char* text)
    : COToken(kind, text == nullptr ? std::string_view() : std::string_view(text)) {}

COToken::COToken(COTokenKind kind, std::string_view text) { Set(kind, text); }

void COToken::Set(COTokenKind kind, std::string_view text) {
  kind_ = kind;
  if (COHasFixedText(kind)) {
    text_.assign(COFixedText(kind));
  } else {
    text_.assign(text.data(), text.size());
  }
}

COTokenKind ClassifyWord(std::string_view text) {
  switch (text.size()) {
    case 1:
      if (text[0] == '}') return COTokenKind::RightBracket;
      if (text[0] == '{') return COTokenKind::LeftBracket;
      break;
    case 9:
      if (EqualsKeyword(text, "COMPOSITE")) return COTokenKind::Composite;
      if (EqualsKeyword(text, "ATTRIBUTE")) return COTokenKind::Attribute;
      break;
    default:
      break;
  }
  return COTokenKind::Word;
}

}  // namespace qiv
