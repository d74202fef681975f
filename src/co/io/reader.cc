#include "co/io/reader.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "co/io/binary_format.h"
#include "co/io/report.h"
#include "co/io/report_codes.h"
#include "co/item.h"
#include "co/item_pages.h"
#include "fs/disk_file.h"

namespace qiv {

COReader::COReader(std::unique_ptr<DiskFile> file, bool binary) : file_(std::move(file)) {
  if (file_ == nullptr) {
    ReportError(kCOReportArea, kCOReportLevel, kCOReportReaderNoFile, nullptr);
    good_ = false;
    return;
  }
  if (!file_->Open(static_cast<unsigned>(DiskFileMode::Read), !binary)) good_ = false;
}

COReader::~COReader() = default;

void COReader::InputEnded() {
  if (file_->ReadFailed()) good_ = false;
}

void COReader::Error(const char* message) {
  ++error_count_;
  ReportError(kCOReportArea, kCOReportLevel, kCOReportGrammar, message);
}

void COReader::Warning(int, const char*) { ++warning_count_; }

void COReader::ErrorWith(const char* message, std::string_view composite, std::string_view hint) {
  message_composite_ = composite;
  message_hint_ = hint;
  Error(message);
  message_composite_ = {};
  message_hint_ = {};
}

std::string_view COReader::FollowingBytes(std::size_t) const { return {}; }

namespace {

// Bytes that end a text being scanned: for a word, white space and 0; for a quoted text, the
// double quote and 0. And white space itself.
struct StopTable {
  bool word[256] = {};
  bool quoted[256] = {};
  bool space[256] = {};
  constexpr StopTable() {
    for (int c = 0; c < 256; ++c) {
      space[c] = COIsSpace(static_cast<unsigned char>(c));
      word[c] = c == 0 || space[c];
    }
    quoted[0] = true;
    quoted[static_cast<unsigned char>('"')] = true;
  }
};
constexpr StopTable kStop;

inline unsigned char Byte(const char* at) { return static_cast<unsigned char>(*at); }

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// The high bit of each byte of `x` below `n` (n <= 128) where no lower byte is: the lowest set
// bit, when there is one, marks the first such byte.
constexpr std::uint64_t BytesBelow(std::uint64_t x, std::uint64_t n) {
  return (x - kOnes * n) & ~x & kHighs;
}

// The first byte from `at` on, before `limit`, that `stop` marks; `limit` when there is none.
// Eight bytes are tested at once for the few that may stop a text (below '!' for a word, zero or
// '"' for a quoted text); a candidate that does not stop (another control byte) is passed over.
inline const char* FindStop(const char* at, const char* limit, const bool* stop, bool quoted) {
  if constexpr (std::endian::native == std::endian::little) {
    while (limit - at >= 8) {
      std::uint64_t x;
      std::memcpy(&x, at, sizeof x);
      const std::uint64_t candidates =
          quoted ? BytesBelow(x, 1) | BytesBelow(x ^ (kOnes * '"'), 1) : BytesBelow(x, '!');
      if (candidates == 0) {
        at += 8;
        continue;
      }
      at += std::countr_zero(candidates) >> 3;
      if (stop[Byte(at)]) return at;
      ++at;
    }
  }
  while (at != limit && !stop[Byte(at)]) ++at;
  return at;
}

}  // namespace

// Binary mode: the scanner itself treats CR as white space, so nothing is translated.
COAsciiReader::COAsciiReader(const char* path, const platform::Platform& platform)
    : COReader(std::make_unique<DiskFile>(path, platform), true) {
  if (!good() || !Refill()) return;
  // A byte-order mark is dropped; its bytes still count in the offsets.
  constexpr char kMark[] = "\xEF\xBB\xBF";
  if (end_ - position_ >= 3 && std::memcmp(position_, kMark, 3) == 0) position_ += 3;
}

COAsciiReader::~COAsciiReader() = default;

bool COAsciiReader::Refill() {
  block_offset_ += static_cast<std::uint64_t>(end_ - block_);
  const std::string_view next = file().NextBlock();
  block_ = position_ = next.data();
  end_ = block_ + next.size();
  if (!next.empty()) return true;
  block_ = position_ = end_ = nullptr;
  InputEnded();
  return false;
}

std::string_view COAsciiReader::FollowingBytes(std::size_t most) const {
  const std::size_t held = static_cast<std::size_t>(end_ - position_);
  return std::string_view(position_, held < most ? held : most);
}

// A word ends at white space or a zero byte, either taken with it; a quoted text at the closing
// quote or a zero byte, taken with it. The byte after kCOMaxTextLength text bytes that ends
// neither is taken too and refuses the text. The bytes taken are those a byte-by-byte scan takes,
// so offsets after a refused text are the same.
inline void COAsciiReader::ScanText(COToken& token, bool quoted) {
  const bool* stop = quoted ? kStop.quoted : kStop.word;
  const char* begin = position_;
  std::size_t spilled = 0;  // text bytes copied into spill_ from earlier blocks
  COTokenFault fault = COTokenFault::kNone;
  for (;;) {
    std::size_t have = spilled + static_cast<std::size_t>(position_ - begin);
    const std::size_t room = kCOMaxTextLength + 1 - have;
    const std::size_t held = static_cast<std::size_t>(end_ - position_);
    const char* limit = position_ + (held < room ? held : room);
    const char* at = FindStop(position_, limit, stop, quoted);
    position_ = at;
    have = spilled + static_cast<std::size_t>(at - begin);
    if (at != limit) {
      // A stop byte in the block: the text is whole, or holds a zero byte.
      ++position_;
      if (*at == '\0') {
        fault = COTokenFault::kZeroByte;
        break;
      }
      // Quoting does not keep a text from being a keyword or a bracket.
      if (spilled != 0) std::memcpy(spill_ + spilled, begin, have - spilled);
      const std::string_view text(spilled != 0 ? spill_ : begin, have);
      token.SetView(ClassifyWord(text), text);
      return;
    }
    if (have == kCOMaxTextLength + 1) {
      fault = COTokenFault::kTooLong;
      break;
    }
    // The block ends inside the text: keep what it held of it and go on in the next block.
    std::memcpy(spill_ + spilled, begin, have - spilled);
    spilled = have;
    if (!Refill()) {
      fault = quoted ? COTokenFault::kUnclosedQuote : COTokenFault::kUnendedWord;
      break;
    }
    begin = position_;
  }
  // Not a whole text: dropped at the end of the file, or refused, which makes the reader not good.
  SetTokenStart(TokenOffset(), fault);
  if (fault == COTokenFault::kUnclosedQuote || fault == COTokenFault::kUnendedWord) {
    token.SetView(COTokenKind::Eof, {});
  } else {
    token.SetView(COTokenKind::Error, {});
    MarkBad();
  }
}

// Most tokens lie whole in the block after a little white space: those are taken here, in a
// short function; every other case (the block ends first, a text too long or holding a zero
// byte) is left to ScanAcross from the token's first byte.
void COAsciiReader::Scan(COToken& token) {
  const char* at = position_;
  while (at != end_ && kStop.space[Byte(at)]) ++at;
  position_ = at;
  if (at != end_) {
    const bool quoted = *at == '"';
    const char* begin = quoted ? at + 1 : at;
    const std::size_t held = static_cast<std::size_t>(end_ - begin);
    const char* limit = begin + (held < kCOMaxTextLength + 1 ? held : kCOMaxTextLength + 1);
    const char* stop = FindStop(begin, limit, quoted ? kStop.quoted : kStop.word, quoted);
    if (stop != limit && *stop != '\0') {
      SetTokenStart(Offset(), COTokenFault::kNone);
      position_ = stop + 1;
      // Quoting does not keep a text from being a keyword or a bracket.
      const std::string_view text(begin, static_cast<std::size_t>(stop - begin));
      token.SetView(ClassifyWord(text), text);
      return;
    }
  }
  ScanAcross(token);
}

void COAsciiReader::ScanAcross(COToken& token) {
  for (;;) {
    const char* at = position_;
    while (at != end_ && kStop.space[Byte(at)]) ++at;
    position_ = at;
    if (at != end_) break;
    if (!Refill()) {
      SetTokenStart(Offset(), COTokenFault::kNone);
      token.SetView(COTokenKind::Eof, {});
      return;
    }
  }
  SetTokenStart(Offset(), COTokenFault::kNone);
  if (*position_ == '"') {
    ++position_;
    ScanText(token, true);
  } else {
    ScanText(token, false);
  }
}

COBinaryReader::COBinaryReader(const char* path, const platform::Platform& platform)
    : COReader(std::make_unique<DiskFile>(path, platform), true) {}

COBinaryReader::~COBinaryReader() = default;

std::size_t COBinaryReader::TakeAcross(unsigned char* out, std::size_t length) {
  std::size_t copied = 0;
  while (copied < length) {
    if (position_ == end_) {
      block_offset_ += static_cast<std::uint64_t>(end_ - block_);
      const std::string_view next = file().NextBlock();
      block_ = position_ = reinterpret_cast<const unsigned char*>(next.data());
      end_ = block_ + next.size();
      if (next.empty()) {
        block_ = position_ = end_ = nullptr;
        InputEnded();
        break;
      }
    }
    const std::size_t held = static_cast<std::size_t>(end_ - position_);
    const std::size_t n = length - copied < held ? length - copied : held;
    std::memcpy(out + copied, position_, n);
    position_ += n;
    copied += n;
  }
  return copied;
}

namespace {

// What a record's tag says follows it.
enum class TagShape : std::uint8_t {
  kBare,      // nothing: a keyword or a bracket, the whole record
  kWithText,  // a length and a scrambled text: a word or a quoted text
  kUnknown,   // a tag outside the table
};

inline TagShape ShapeOf(std::uint32_t tag) {
  switch (tag) {
    case static_cast<std::uint32_t>(COTokenKind::Composite):
    case static_cast<std::uint32_t>(COTokenKind::Attribute):
    case static_cast<std::uint32_t>(COTokenKind::RightBracket):
    case static_cast<std::uint32_t>(COTokenKind::LeftBracket):
      return TagShape::kBare;
    case static_cast<std::uint32_t>(COTokenKind::Word):
    case static_cast<std::uint32_t>(COTokenKind::String):
      return TagShape::kWithText;
    default:
      return TagShape::kUnknown;
  }
}

// Byte i of the scrambling pattern is i's low eight bits; a payload is at most
// kCOMaxTextLength bytes long.
struct ScramblePattern {
  unsigned char bytes[kCOMaxTextLength + 1] = {};
  constexpr ScramblePattern() {
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(i);
  }
};
constexpr ScramblePattern kPattern;

// Unscrambles the `length` bytes of a record's payload in place, as far as its text goes, and
// gives its text: up to the first byte 0, as the writers store it. Eight bytes at a time where
// the system is little-endian.
inline std::string_view PayloadText(unsigned char* payload, std::size_t length) {
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= length; i += 8) {
      std::uint64_t x, pattern;
      std::memcpy(&x, payload + i, sizeof x);
      std::memcpy(&pattern, kPattern.bytes + i, sizeof pattern);
      x ^= pattern;
      std::memcpy(payload + i, &x, sizeof x);
      const std::uint64_t zero = BytesBelow(x, 1);
      if (zero != 0) {
        return std::string_view(reinterpret_cast<const char*>(payload),
                                i + (static_cast<std::size_t>(std::countr_zero(zero)) >> 3));
      }
    }
  }
  for (; i < length; ++i) {
    payload[i] ^= kPattern.bytes[i];
    if (payload[i] == 0) break;
  }
  return std::string_view(reinterpret_cast<const char*>(payload), i);
}

// The payload of `length` bytes (at most kCOMaxTextLength) at `from`, unscrambled into `out`
// as far as its text goes, and its text: up to the first byte 0, as the writers store it. Where
// the system has SSE2, sixteen bytes are taken at once, else eight where it is little-endian;
// the last group is taken whole too when `limit` (the end of the bytes that may be read at
// `from`) allows, since `out` has room for it (kCOMaxTextLength + 1 bytes).
inline std::string_view UnscrambledText(const unsigned char* from, std::size_t length,
                                        const unsigned char* limit, unsigned char* out) {
  const auto readable = static_cast<std::size_t>(limit - from);
  std::size_t i = 0;
#if defined(__SSE2__)
  // Byte k of a sixteen-byte group that starts at i (a multiple of 16, at most 240) is
  // scrambled with i + k.
  __m128i pattern = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  if (length <= 16 && readable >= 16) {
    // Most texts are short: one group or two, without a loop.
    const __m128i x =
        _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), pattern);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), x);
    const unsigned zeros =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_setzero_si128()))) &
        ((1u << length) - 1);
    return std::string_view(
        reinterpret_cast<const char*>(out),
        zeros != 0 ? static_cast<std::size_t>(std::countr_zero(zeros)) : length);
  }
  if (length <= 32 && readable >= 32) {
    const __m128i x0 =
        _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), pattern);
    const __m128i x1 = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16)),
                                     _mm_add_epi8(pattern, _mm_set1_epi8(16)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), x0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), x1);
    const __m128i zero = _mm_setzero_si128();
    const auto low = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x0, zero)));
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x1, zero)));
    // Bytes past the payload are left out of the zero test.
    const std::uint64_t zeros =
        (static_cast<std::uint64_t>(high) << 16 | low) & ((std::uint64_t{1} << length) - 1);
    return std::string_view(
        reinterpret_cast<const char*>(out),
        zeros != 0 ? static_cast<std::size_t>(std::countr_zero(zeros)) : length);
  }
  for (; i < length && readable - i >= 16; i += 16) {
    const __m128i x =
        _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)), pattern);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), x);
    auto zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_setzero_si128())));
    // Bytes past the payload are left out of the zero test.
    if (length - i < 16) zeros &= (1u << (length - i)) - 1;
    if (zeros != 0) {
      return std::string_view(reinterpret_cast<const char*>(out),
                              i + static_cast<std::size_t>(std::countr_zero(zeros)));
    }
    pattern = _mm_add_epi8(pattern, _mm_set1_epi8(16));
  }
  if (i >= length) return std::string_view(reinterpret_cast<const char*>(out), length);
#else
  if constexpr (std::endian::native == std::endian::little) {
    // Byte k of an eight-byte group that starts at i (a multiple of 8, at most 248) is scrambled
    // with i + k: no carry runs between the bytes.
    constexpr std::uint64_t kFirstGroup = 0x0706050403020100ull;
    // The zero bytes of the groups are gathered and looked for once: a text rarely holds one.
    std::uint64_t zeros = 0;
    for (; i + 8 <= length; i += 8) {
      std::uint64_t x;
      std::memcpy(&x, from + i, sizeof x);
      x ^= kFirstGroup + kOnes * i;
      std::memcpy(out + i, &x, sizeof x);
      zeros |= BytesBelow(x, 1);
    }
    // The last bytes as a whole group too where the bytes after the payload may be read; those
    // are left out of the zero test.
    if (i < length && readable >= i + 8) {
      std::uint64_t x;
      std::memcpy(&x, from + i, sizeof x);
      x ^= kFirstGroup + kOnes * i;
      std::memcpy(out + i, &x, sizeof x);
      zeros |= BytesBelow(x, 1) & ((std::uint64_t{1} << (8 * (length - i))) - 1);
      i = length;
    }
    if (zeros != 0) {
      // A zero byte among those unscrambled: the text ends at the first one.
      const auto* zero = static_cast<const unsigned char*>(std::memchr(out, 0, i));
      return std::string_view(reinterpret_cast<const char*>(out),
                              static_cast<std::size_t>(zero - out));
    }
  }
#endif
  for (; i < length; ++i) {
    out[i] = static_cast<unsigned char>(from[i] ^ kPattern.bytes[i]);
    if (out[i] == 0) break;
  }
  return std::string_view(reinterpret_cast<const char*>(out), i);
}

inline std::uint32_t LoadU32(const unsigned char* at) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
  } else {
    return co_binary::DecodeU32(at);
  }
}

// The payload of the record at `at` and its `length`, when [at, end) holds the record whole
// with a length the format allows; null otherwise. Reads nothing past the length field.
inline const unsigned char* WholeRecordPayload(const unsigned char* at, const unsigned char* end,
                                               std::size_t& length) {
  const std::size_t held = static_cast<std::size_t>(end - at);
  if (held < 2 * co_binary::kFieldBytes) return nullptr;
  length = LoadU32(at + co_binary::kFieldBytes);
  if (length > kCOMaxTextLength || length > held - 2 * co_binary::kFieldBytes) return nullptr;
  return at + 2 * co_binary::kFieldBytes;
}

// The text of the record at `at`, whose tag is one with a text, when [at, end) holds the record
// whole with a length the format allows: unscrambled into `out` (room for kCOMaxTextLength + 1
// bytes), and the byte after the record. Null when the record is not held whole or its length
// is refused; then nothing is read past its length field.
inline const unsigned char* WholeTextRecord(const unsigned char* at, const unsigned char* end,
                                            unsigned char* out, std::string_view& text) {
  std::size_t length;
  const unsigned char* payload = WholeRecordPayload(at, end, length);
  if (payload == nullptr) return nullptr;
  text = UnscrambledText(payload, length, end, out);
  return payload + length;
}

}  // namespace

void COBinaryReader::Scan(COToken& token) {
  // A record whose bytes the block holds whole is decoded where it lies; the rest (a record
  // across the end of the block, the file's end, a faulty record) take the general path below.
  static_assert((kCOMaxTextLength + 15) / 16 * 16 <= sizeof payload_,
                "the last group of a payload fits the copy");
  const std::size_t held = static_cast<std::size_t>(end_ - position_);
  if (held >= 2 * co_binary::kFieldBytes) {
    const std::uint32_t tag = LoadU32(position_);
    const TagShape shape = ShapeOf(tag);
    if (shape == TagShape::kBare) {
      SetTokenStart(block_offset_ + static_cast<std::uint64_t>(position_ - block_),
                    COTokenFault::kNone);
      position_ += co_binary::kFieldBytes;
      token.SetView(static_cast<COTokenKind>(tag), {});
      return;
    }
    if (shape == TagShape::kWithText) {
      std::string_view text;
      if (const unsigned char* after = WholeTextRecord(position_, end_, payload_, text)) {
        SetTokenStart(block_offset_ + static_cast<std::uint64_t>(position_ - block_),
                      COTokenFault::kNone);
        position_ = after;
        token.SetView(static_cast<COTokenKind>(tag), text);
        return;
      }
    }
  }
  ScanAcross(token);
}

void COBinaryReader::ScanAcross(COToken& token) {
  SetTokenStart(block_offset_ + static_cast<std::uint64_t>(position_ - block_),
                COTokenFault::kNone);
  // Ends the token as an Error; a record cut by the end of the file leaves the reader good.
  auto refuse = [&](COTokenFault fault) {
    SetTokenStart(TokenOffset(), fault);
    token.Set(COTokenKind::Error, {});
    if (fault != COTokenFault::kCutRecord) MarkBad();
  };
  unsigned char field[co_binary::kFieldBytes];
  const std::size_t got = Take(field, sizeof field);
  if (got == 0) {
    token.Set(COTokenKind::Eof, {});
    return;
  }
  if (got != sizeof field) return refuse(COTokenFault::kCutRecord);  // the file ends in the tag
  const std::uint32_t tag = co_binary::DecodeU32(field);
  const TagShape shape = ShapeOf(tag);
  if (shape == TagShape::kUnknown) return refuse(COTokenFault::kUnknownTag);
  if (shape == TagShape::kBare) {
    token.Set(static_cast<COTokenKind>(tag), {});
    return;
  }

  // The file may end before or inside the length, or inside the payload.
  if (Take(field, sizeof field) != sizeof field) return refuse(COTokenFault::kCutRecord);
  const std::uint32_t length = co_binary::DecodeU32(field);
  if (length > kCOMaxTextLength) return refuse(COTokenFault::kLengthTooLarge);
  if (length > 0 && Take(payload_, length) != length) return refuse(COTokenFault::kCutRecord);
  token.SetView(static_cast<COTokenKind>(tag), PayloadText(payload_, length));
}

namespace {

// One run of the grammar: the pages its items are made in, the composites it holds open (each
// whose head was read stays open while its children are read, exactly as a recursive descent
// would hold it on the call stack) with their children pending, and what hints need.
class Grammar {
 public:
  explicit Grammar(COReader& reader)
      : reader_(reader),
        binary_(typeid(reader) == typeid(COBinaryReader) ? static_cast<COBinaryReader*>(&reader)
                                                         : nullptr) {}

  COItemOwner ReadItem();

 private:
  // Reports `message` with the innermost open composite and `hint`.
  void Error(const char* message, std::string_view hint = {}) {
    reader_.ErrorWith(message, open_.empty() ? std::string_view() : open_.back()->Name(), hint);
  }
  void ReadAttributeBody(COAttribute& attribute);
  // Reads an attribute of the innermost open composite, its keyword being current, into the
  // children held for it (packed while that composite holds attributes only).
  void ReadChildAttribute();
  bool ReadCompositeHead(COComposite& composite);
  COItemOwner ReadNextItem(bool& descend);
  void CloseInnermost();
  // A hint for a token that starts no item, or empty.
  std::string_view UnexpectedHint();
  // Notes what follows a top item read without a grammar message.
  void NoteTrailingText();
  // Reads on through the records the binary reader's block holds; see its definition.
  bool ReadHeldRecords(COItemOwner& root);

  COReader& reader_;
  // The reader when it is a COBinaryReader itself, whose records are then read without tokens
  // where they allow it; null for every other reader (a subclass may watch or change the tokens
  // its Scan gives, so it gets every one).
  COBinaryReader* const binary_;
  // The texts of the record being read there.
  unsigned char name_[kCOMaxTextLength + 1];
  unsigned char value_[kCOMaxTextLength + 1];
  COItemPages pages_;  // the items of a file share pages
  std::vector<COComposite*> open_;
  COPendingChildren pending_;
  // The name and value of the attribute read whole just before the current token, while that
  // token is the one after its value (has_last_); they view the attribute's texts.
  bool has_last_ = false;
  std::string_view last_name_, last_value_;
  std::string hint_;  // the text of the hint being reported
};

// Reads the rest of an attribute whose keyword is current. Failures report and return at once,
// leaving the offending token current.
void Grammar::ReadAttributeBody(COAttribute& attribute) {
  reader_.Advance();
  if (!reader_.Check(COTokenKind::Word)) {
    Error("expected name");
    return;
  }
  pages_.SetName(attribute, reader_.Peek().View());
  reader_.Advance();
  if (!reader_.Check(COTokenKind::Word) && !reader_.Check(COTokenKind::String)) {
    Error("expected string");
    return;
  }
  pages_.SetValue(attribute, reader_.Peek().View());
  reader_.Advance();
  has_last_ = true;
  last_name_ = attribute.Name();
  last_value_ = attribute.Value();
}

// As ReadAttributeBody, with the texts held by pending_: a name without a value leaves the
// value a new attribute has, and a missing name leaves both.
void Grammar::ReadChildAttribute() {
  has_last_ = false;
  reader_.Advance();
  if (!reader_.Check(COTokenKind::Word)) {
    Error("expected name");
    pending_.AddAttribute(pages_, {}, "Undefined");
    return;
  }
  // Held before the value is scanned, which may reuse the bytes the name's token views.
  pending_.BeginAttribute(pages_, reader_.Peek().View());
  reader_.Advance();
  if (!reader_.Check(COTokenKind::Word) && !reader_.Check(COTokenKind::String)) {
    Error("expected string");
    pending_.FinishAttribute("Undefined");
    return;
  }
  const auto held = pending_.FinishAttribute(reader_.Peek().View());
  reader_.Advance();
  has_last_ = true;
  last_name_ = held.first;
  last_value_ = held.second;
}

// Reads a composite's name and left bracket, its keyword being current. True when the bracket
// was read and the children follow.
bool Grammar::ReadCompositeHead(COComposite& composite) {
  reader_.Advance();
  if (!reader_.Check(COTokenKind::Word)) {
    Error("expected name");
    return false;
  }
  pages_.SetName(composite, reader_.Peek().View());
  reader_.Advance();
  if (!reader_.Check(COTokenKind::LeftBracket)) {
    Error("expected left bracket");
    return false;
  }
  reader_.Advance();
  return true;
}

// The payload and its `length` of the Word record at `at`, or with `string_too` of a Word or
// String record, when [at, end) holds it whole with a length the format allows. Null for
// anything else.
inline const unsigned char* HeldPayload(const unsigned char* at, const unsigned char* end,
                                        bool string_too, std::size_t& length) {
  if (static_cast<std::size_t>(end - at) < co_binary::kFieldBytes) return nullptr;
  const std::uint32_t tag = LoadU32(at);
  if (tag != static_cast<std::uint32_t>(COTokenKind::Word) &&
      !(string_too && tag == static_cast<std::uint32_t>(COTokenKind::String))) {
    return nullptr;
  }
  return WholeRecordPayload(at, end, length);
}

// As HeldPayload, and the record's text, unscrambled into `out` as the binary reader's Scan
// gives it; answers the byte after the record.
inline const unsigned char* HeldText(const unsigned char* at, const unsigned char* end,
                                     bool string_too, unsigned char* out, std::string_view& text) {
  std::size_t length;
  const unsigned char* payload = HeldPayload(at, end, string_too, length);
  if (payload == nullptr) return nullptr;
  text = UnscrambledText(payload, length, end, out);
  return payload + length;
}

// Reads on from the current token, when it is a keyword or a right bracket, through the records
// that the binary reader's block holds, making and closing items as ReadNextItem and
// CloseInnermost do, for as long as every record is one they take without a message. An item is
// made only once all its records are there and right. Stops at the first record it leaves to
// them (one the block does not hold whole, a faulty or unexpected one), which it makes the
// current token: the grammar goes on from it exactly as if it had read every token before. True
// when the top item was read whole; the token after it is current then.
bool Grammar::ReadHeldRecords(COItemOwner& root) {
  constexpr auto kTag = [](COTokenKind kind) { return static_cast<std::uint32_t>(kind); };
  std::uint32_t tag = kTag(reader_.Peek().kind());
  const unsigned char* at = binary_->HeldBytes();  // the byte after the tag
  const unsigned char* const end = binary_->HeldEnd();
  const unsigned char* tag_at = nullptr;  // where the tag lies; null for the current token's
  // The record at `from` is read as the current token; nothing is where none was taken.
  auto stop = [&](const unsigned char* from) {
    if (from != nullptr) {
      binary_->SkipHeld(from);
      reader_.Advance();
    }
    return false;
  };
  for (;;) {
    if (tag == kTag(COTokenKind::Attribute) && !open_.empty()) {
      // The texts are unscrambled straight into the pack of the composite, once both records
      // are there whole.
      std::size_t name_length, value_length;
      const unsigned char* name_payload = HeldPayload(at, end, false, name_length);
      const unsigned char* value_payload =
          name_payload == nullptr
              ? nullptr
              : HeldPayload(name_payload + name_length, end, true, value_length);
      if (value_payload == nullptr) return stop(tag_at);
      at = value_payload + value_length;
      // An unscrambled text may be followed by up to 16 bytes more written in its last group.
      unsigned char* record = pending_.PackRoom(pages_, 4 + name_length + value_length + 16);
      const std::size_t name_size =
          UnscrambledText(name_payload, name_length, end, record + 2).size();
      const std::size_t value_size =
          UnscrambledText(value_payload, value_length, end, record + 3 + name_size).size();
      const auto held = pending_.PackWritten(name_size, value_size);
      has_last_ = true;
      last_name_ = held.first;
      last_value_ = held.second;
    } else if (tag == kTag(COTokenKind::Attribute)) {
      std::string_view name, value;
      const unsigned char* after = HeldText(at, end, false, name_, name);
      if (after != nullptr) after = HeldText(after, end, true, value_, value);
      if (after == nullptr) return stop(tag_at);
      at = after;
      // A top attribute, the whole file's item.
      has_last_ = true;
      COItemOwner item(pages_.NewAttribute());
      auto* attribute = static_cast<COAttribute*>(item.get());
      pages_.SetName(*attribute, name);
      pages_.SetValue(*attribute, value);
      last_name_ = attribute->Name();
      last_value_ = attribute->Value();
      root = std::move(item);
      binary_->SkipHeld(at);
      reader_.Advance();
      return true;
    } else if (tag == kTag(COTokenKind::Composite)) {
      std::string_view name;
      const unsigned char* after = HeldText(at, end, false, name_, name);
      if (after == nullptr || static_cast<std::size_t>(end - after) < co_binary::kFieldBytes ||
          LoadU32(after) != kTag(COTokenKind::LeftBracket)) {
        return stop(tag_at);
      }
      at = after + co_binary::kFieldBytes;
      has_last_ = false;
      COItemOwner item(pages_.NewComposite());
      auto* composite = static_cast<COComposite*>(item.get());
      pages_.SetName(*composite, name);
      if (open_.empty()) {
        root = std::move(item);
      } else {
        pending_.Add(composite);
        item.release();
      }
      open_.push_back(composite);
      pending_.Open();
    } else if (tag == kTag(COTokenKind::RightBracket) && !open_.empty()) {
      has_last_ = false;
      pending_.Close(*open_.back());
      open_.pop_back();
      if (open_.empty()) {
        binary_->SkipHeld(at);
        reader_.Advance();
        return true;
      }
    } else {
      return stop(tag_at);
    }
    if (static_cast<std::size_t>(end - at) < co_binary::kFieldBytes) return stop(at);
    tag_at = at;
    tag = LoadU32(at);
    at += co_binary::kFieldBytes;
  }
}

// The word after `text`'s leading white space, up to the next white space.
std::string_view FirstWord(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size() && COIsSpace(static_cast<unsigned char>(text[begin]))) ++begin;
  std::size_t end = begin;
  while (end < text.size() && !COIsSpace(static_cast<unsigned char>(text[end]))) ++end;
  return text.substr(begin, end - begin);
}

std::string_view Grammar::UnexpectedHint() {
  const COToken& token = reader_.Peek();
  if (token.kind() != COTokenKind::Word) return {};
  const std::string_view word = token.View();
  if (!word.empty() && word.front() == '#') {
    return "the format has no comments: remove the line, or quote the text as a value";
  }
  // NAME=VALUE, or NAME = VALUE as far as the reader holds the bytes after the name.
  std::string_view name = word, value;
  bool assigned = false;
  const std::size_t equals = word.find('=');
  if (equals != std::string_view::npos && equals > 0) {
    name = word.substr(0, equals);
    value = word.substr(equals + 1);
    assigned = true;
  } else {
    const std::string_view after = reader_.FollowingBytes(2 * kCOMaxTextLength + 8);
    const std::string_view next = FirstWord(after);
    if (!next.empty() && next.front() == '=') {
      assigned = true;
      value = next.substr(1);
      if (value.empty()) {
        const std::size_t at = static_cast<std::size_t>(next.data() + next.size() - after.data());
        value = FirstWord(after.substr(at));
      }
    }
  }
  if (assigned) {
    hint_.assign("a setting is written Attribute NAME VALUE: Attribute ");
    hint_.append(name).append(" ").append(value.empty() ? std::string_view("VALUE") : value);
    return hint_;
  }
  if (has_last_) {
    const std::string_view before = last_value_;
    if (before == "=") {
      hint_.assign("a setting is written Attribute NAME VALUE, without '=': Attribute ");
      hint_.append(last_name_).append(" ").append(word);
    } else {
      hint_.assign("a value that holds a space is quoted: \"");
      hint_.append(before).append(" ").append(word).append("\"");
    }
    return hint_;
  }
  return {};
}

// Reads the item the current token starts, made in the pages: a composite's head (`descend`:
// whether its children follow) or a whole attribute. Null where the token starts no item: a
// right bracket or the end of the file, or anything else, which is reported and left current.
COItemOwner Grammar::ReadNextItem(bool& descend) {
  COItemOwner item;
  descend = false;
  const bool previous = has_last_;
  has_last_ = false;
  switch (reader_.Peek().kind()) {
    case COTokenKind::Composite: {
      COComposite* composite = pages_.NewComposite();
      item.reset(composite);
      descend = ReadCompositeHead(*composite);
      break;
    }
    case COTokenKind::Attribute: {
      COAttribute* attribute = pages_.NewAttribute();
      item.reset(attribute);
      ReadAttributeBody(*attribute);
      break;
    }
    case COTokenKind::RightBracket:
    case COTokenKind::Eof:
      break;
    default:
      has_last_ = previous;
      Error("unexpected token", UnexpectedHint());
      has_last_ = false;
      break;
  }
  return item;
}

// The innermost open composite's children end here: takes its right bracket (or reports the
// lack of one), appends its pending children to it and closes it.
void Grammar::CloseInnermost() {
  has_last_ = false;
  if (reader_.Check(COTokenKind::RightBracket)) {
    reader_.Advance();
  } else if (reader_.Check(COTokenKind::Eof)) {
    hint_.assign("the file ends before the '}' that closes \"");
    hint_.append(open_.back()->Name()).append("\"");
    Error("expected attribute or right bracket", hint_);
  } else {
    Error("expected attribute or right bracket");
  }
  pending_.Close(*open_.back());
  open_.pop_back();
}

void Grammar::NoteTrailingText() {
  const COToken& next = reader_.Peek();
  if (next.kind() == COTokenKind::Eof && reader_.TokenFault() == COTokenFault::kNone) return;
  if (next.kind() == COTokenKind::RightBracket) {
    reader_.Warning(kCOReportExtraBracket, "ignored: a '}' after the top item closed");
  } else {
    reader_.Warning(kCOReportTextAfterTop, "ignored: text after the top item");
  }
}

// A composite's children are held pending while it is open and appended when it closes (at
// the latest when reading stops), which gives the same tree as appending each as it is read.
COItemOwner Grammar::ReadItem() {
  const std::uint64_t errors = reader_.ErrorCount();
  COItemOwner root;
  for (;;) {
    if (binary_ != nullptr && ReadHeldRecords(root)) break;
    if (!open_.empty() && reader_.Peek().kind() == COTokenKind::Attribute) {
      ReadChildAttribute();
      continue;  // read the next child of the innermost composite
    }
    bool descend = false;
    // The item just read, or null: no further item here.
    COItemOwner item = ReadNextItem(descend);
    if (item != nullptr) {
      COItem* added = item.get();
      if (open_.empty()) {
        root = std::move(item);
      } else {
        pending_.Add(added);
        item.release();  // held until its composite closes
      }
      if (descend) {
        open_.push_back(static_cast<COComposite*>(added));
        pending_.Open();
        continue;
      }
      if (!open_.empty()) continue;  // read the next child of the innermost composite
    }
    if (open_.empty()) {
      // A lone item at the top, or nothing at all.
      if (root == nullptr) return COItemOwner(CONullItem::Instance());
      break;
    }
    CloseInnermost();
    if (open_.empty()) break;
  }
  if (reader_.ErrorCount() == errors) NoteTrailingText();
  return root;
}

}  // namespace

COItemOwner COReadItem(COReader& reader) { return Grammar(reader).ReadItem(); }

}  // namespace qiv
