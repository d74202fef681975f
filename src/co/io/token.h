// Tokens of the composite-object file format: the ten kinds shared by the text and binary
// encodings (the numbers are also the binary record tags) and the token object that carries a
// kind and a text between the scanners, the grammar and the writers.
#ifndef QIV_CO_IO_TOKEN_H_
#define QIV_CO_IO_TOKEN_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qiv {

enum class COTokenKind : int {
  Composite = 0,
  Attribute = 1,
  Word = 2,
  String = 3,
  RightBracket = 4,
  LeftBracket = 5,
  Newline = 6,
  Eof = 7,
  Null = 8,
  Error = 9,
};

// Longest text a token of a file may carry; both scanners hold a text in a buffer of this many
// bytes plus a terminator, and both writers refuse longer texts.
inline constexpr std::size_t kCOMaxTextLength = 255;

// The fixed text of a kind: "Composite", "Attribute", "}", "{"; empty for every other kind.
constexpr std::string_view COFixedText(COTokenKind kind) {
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

// True for the kinds whose text is fixed by the kind (keywords and brackets).
constexpr bool COHasFixedText(COTokenKind kind) {
  return kind == COTokenKind::Composite || kind == COTokenKind::Attribute ||
         kind == COTokenKind::RightBracket || kind == COTokenKind::LeftBracket;
}

// A token: a kind and a text. The text of a keyword or bracket token is always its fixed text;
// Word and String tokens hold the text given, either as a copy of their own or, set by SetView,
// as a view of bytes someone else holds (a reader's block), valid as long as those bytes are.
// Tokens are values; the reader keeps one and reuses it from token to token.
class COToken {
 public:
  COToken() = default;
  // A null `text` gives the empty text; keyword and bracket kinds ignore `text`.
  COToken(COTokenKind kind, const char* text);
  COToken(COTokenKind kind, std::string_view text);
  virtual ~COToken() = default;

  // A copy of a viewing token views the same bytes.
  COToken(const COToken& other) { *this = other; }
  COToken& operator=(const COToken& other) {
    kind_ = other.kind_;
    view_ = other.view_;
    viewing_ = other.viewing_;
    if (!viewing_) {
      text_ = other.text_;
      view_ = text_;
    }
    return *this;
  }
  COToken(COToken&& other) noexcept { *this = other; }
  COToken& operator=(COToken&& other) noexcept {
    if (this != &other) *this = static_cast<const COToken&>(other);
    return *this;
  }

  COTokenKind kind() const { return kind_; }
  // The fixed text for keyword and bracket kinds, the text given otherwise. A viewing token
  // copies its text into its own storage here first.
  const std::string& text() const {
    if (COHasFixedText(kind_)) return FixedString(kind_);
    if (viewing_) {
      text_.assign(view_.data(), view_.size());
      view_ = text_;
      viewing_ = false;
    }
    return text_;
  }
  // The same text as text(), without a copy: valid until the token changes and, for a viewing
  // token, as long as the bytes it views.
  std::string_view View() const { return COHasFixedText(kind_) ? COFixedText(kind_) : view_; }

  // Makes this token one of `kind` with a copy of `text`, under the same rules as the
  // constructor; keeps the text's storage so that a scanner need not allocate per token.
  void Set(COTokenKind kind, std::string_view text) {
    kind_ = kind;
    viewing_ = false;
    if (!COHasFixedText(kind)) {
      text_.assign(text.data(), text.size());
      view_ = text_;
    } else {
      view_ = {};
    }
  }

  // Makes this token one of `kind` viewing `text`, which the caller keeps unchanged and alive as
  // long as the token holds it.
  void SetView(COTokenKind kind, std::string_view text) {
    kind_ = kind;
    viewing_ = !COHasFixedText(kind);
    view_ = viewing_ ? text : std::string_view();
  }

 private:
  static const std::string& FixedString(COTokenKind kind);

  COTokenKind kind_ = COTokenKind::Null;
  mutable std::string text_;
  mutable std::string_view view_;  // the text: a view of text_, or of the bytes given
  mutable bool viewing_ = false;   // view_ is of bytes someone else holds
};

// One thin class per kind, for callers that prefer to name the kind by type.
class COCompositeToken : public COToken {
 public:
  COCompositeToken() : COToken(COTokenKind::Composite, std::string_view()) {}
};
class COAttributeToken : public COToken {
 public:
  COAttributeToken() : COToken(COTokenKind::Attribute, std::string_view()) {}
};
class COWordToken : public COToken {
 public:
  explicit COWordToken(std::string_view text) : COToken(COTokenKind::Word, text) {}
};
class COStringToken : public COToken {
 public:
  explicit COStringToken(std::string_view text) : COToken(COTokenKind::String, text) {}
};
class CORightBracketToken : public COToken {
 public:
  CORightBracketToken() : COToken(COTokenKind::RightBracket, std::string_view()) {}
};
class COLeftBracketToken : public COToken {
 public:
  COLeftBracketToken() : COToken(COTokenKind::LeftBracket, std::string_view()) {}
};
class CONewlineToken : public COToken {
 public:
  CONewlineToken() : COToken(COTokenKind::Newline, std::string_view()) {}
};
class COEofToken : public COToken {
 public:
  COEofToken() : COToken(COTokenKind::Eof, std::string_view()) {}
};
class CONullToken : public COToken {
 public:
  CONullToken() : COToken(COTokenKind::Null, std::string_view()) {}
};
class COErrorToken : public COToken {
 public:
  COErrorToken() : COToken(COTokenKind::Error, std::string_view()) {}
};

// The kind a scanned text stands for: Composite or Attribute when the whole text equals the
// keyword with ASCII letters compared without case, RightBracket for exactly "}", LeftBracket
// for exactly "{", Word otherwise. Independent of the process locale.
inline COTokenKind ClassifyWord(std::string_view text);

// ASCII white space: space, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool COIsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

namespace co_token_internal {
// `text` (9 bytes) equals `upper_keyword` when ASCII lower-case letters of `text` are taken as
// upper case. Every byte of the keyword is an upper-case letter, so a byte equals it with its
// 0x20 bit cleared exactly when it is that letter in either case; eight bytes are compared at
// once.
inline bool EqualsKeyword(std::string_view text, const char (&upper_keyword)[10]) {
  constexpr std::uint64_t kCaseBits = 0x2020202020202020ull;
  std::uint64_t head, keyword;
  std::memcpy(&head, text.data(), sizeof head);
  std::memcpy(&keyword, upper_keyword, sizeof keyword);
  return (head & ~kCaseBits) == keyword && (static_cast<unsigned char>(text[8]) & ~0x20u) ==
                                               static_cast<unsigned char>(upper_keyword[8]);
}
}  // namespace co_token_internal

inline COTokenKind ClassifyWord(std::string_view text) {
  if (text.size() == 1) {
    if (text[0] == '}') return COTokenKind::RightBracket;
    if (text[0] == '{') return COTokenKind::LeftBracket;
  } else if (text.size() == 9) {
    if (co_token_internal::EqualsKeyword(text, "COMPOSITE")) return COTokenKind::Composite;
    if (co_token_internal::EqualsKeyword(text, "ATTRIBUTE")) return COTokenKind::Attribute;
  }
  return COTokenKind::Word;
}

}  // namespace qiv

#endif  // QIV_CO_IO_TOKEN_H_
