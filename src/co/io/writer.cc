#include "co/io/writer.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "co/io/binary_format.h"
#include "co/io/report.h"
#include "co/io/report_codes.h"
#include "co/item.h"
#include "fs/disk_file.h"

// The small helpers of the item encodings are compiled into their callers.
#if defined(__GNUC__)
#define QIV_WRITER_INLINE [[gnu::always_inline]] inline
#else
#define QIV_WRITER_INLINE inline
#endif

namespace qiv {
namespace {

// `text` up to its first byte 0: the part of a text that a writer encodes.
std::string_view UpToZero(std::string_view text) {
  const void* zero = text.empty() ? nullptr : std::memchr(text.data(), '\0', text.size());
  return zero == nullptr ? text : text.substr(0, static_cast<const char*>(zero) - text.data());
}

// The text a writer encodes for a token: up to its first byte 0.
std::string_view TokenText(const COToken& token) { return UpToZero(token.text()); }

// `value` up to its first byte 0, and whether that part holds a space (the value is then a
// String, else a Word).
std::string_view ValueText(std::string_view value, bool& has_space) {
  value = UpToZero(value);
  has_space = !value.empty() && std::memchr(value.data(), ' ', value.size()) != nullptr;
  return value;
}

// What a look at a text found: a byte 0, a space.
struct TextBytes {
  bool zero = false;
  bool space = false;
};

// The scramble of the bytes of a word of type Word (four or eight bytes) from position `i` (at
// most 256 - sizeof(Word)), laid out as memcpy lays out those bytes: byte j XOR the low eight bits
// of i + j.
template <typename Word>
Word PatternAt(std::size_t i) {
  if constexpr (std::endian::native == std::endian::little) {
    // Byte j of the word holds i + j (at most 255: no carry between bytes).
    constexpr Word kOnes = static_cast<Word>(~Word{0}) / 0xFF;
    return static_cast<Word>(static_cast<Word>(i) * kOnes +
                             static_cast<Word>(0x0706050403020100ull));
  }
  unsigned char bytes[sizeof(Word)];
  for (std::size_t j = 0; j < sizeof(Word); ++j) bytes[j] = static_cast<unsigned char>(i + j);
  Word word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// One piece of CopyAndLook as a word of type Word: looks at the sizeof(Word) bytes at `from` +
// `at` and stores them (scrambled when kScramble) at `to` + `at`. `zeros` and `spaces` gain a
// bit when they hold a byte 0, a space.
template <bool kScramble, typename Word>
QIV_WRITER_INLINE void CopyWord(unsigned char* to, const unsigned char* from, std::size_t at,
                                Word& zeros, Word& spaces) {
  constexpr Word kOnes = static_cast<Word>(~Word{0}) / 0xFF;  // 0x01 in each byte
  constexpr Word kHighs = static_cast<Word>(kOnes * 0x80);
  constexpr Word kSpaces = static_cast<Word>(kOnes * ' ');
  Word word;
  std::memcpy(&word, from + at, sizeof word);
  // Non-zero exactly when some byte of the word is 0.
  zeros |= static_cast<Word>((word - kOnes) & ~word & kHighs);
  const Word spaced = word ^ kSpaces;
  spaces |= static_cast<Word>((spaced - kOnes) & ~spaced & kHighs);
  if constexpr (kScramble) word ^= PatternAt<Word>(at);
  std::memcpy(to + at, &word, sizeof word);
}

// Copies the `bytes` bytes (at most 256) at `from` to `to`, scrambled as PutText scrambles a
// payload when kScramble, and tells whether they hold a byte 0, a space. One pass of a few
// overlapping pieces of 16, 8 or 4 bytes (a byte two pieces share is stored twice, the same
// both times) instead of a library copy and searches; reads and writes nothing outside the two
// ranges.
template <bool kScramble>
QIV_WRITER_INLINE TextBytes CopyAndLook(char* to_text, const char* from_text, std::size_t bytes) {
  auto* const to = reinterpret_cast<unsigned char*>(to_text);
  const auto* const from = reinterpret_cast<const unsigned char*>(from_text);
  if (bytes >= 16) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), space = _mm_set1_epi8(' ');
    const __m128i offsets = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m128i zeros = zero, spaces = zero;
    auto piece = [&](std::size_t at) {
      __m128i bytes16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
      zeros = _mm_or_si128(zeros, _mm_cmpeq_epi8(bytes16, zero));
      spaces = _mm_or_si128(spaces, _mm_cmpeq_epi8(bytes16, space));
      if constexpr (kScramble) {
        // Byte j of the piece is at position at + j: XOR its low eight bits.
        bytes16 =
            _mm_xor_si128(bytes16, _mm_add_epi8(_mm_set1_epi8(static_cast<char>(at)), offsets));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), bytes16);
    };
    for (std::size_t at = 0; at + 16 < bytes; at += 16) piece(at);
    piece(bytes - 16);
    return {_mm_movemask_epi8(zeros) != 0, _mm_movemask_epi8(spaces) != 0};
#else
    std::uint64_t zeros = 0, spaces = 0;
    for (std::size_t at = 0; at + 8 < bytes; at += 8) {
      CopyWord<kScramble>(to, from, at, zeros, spaces);
    }
    CopyWord<kScramble>(to, from, bytes - 8, zeros, spaces);
    return {zeros != 0, spaces != 0};
#endif
  }
  if (bytes >= 8) {
    std::uint64_t zeros = 0, spaces = 0;
    CopyWord<kScramble>(to, from, 0, zeros, spaces);
    CopyWord<kScramble>(to, from, bytes - 8, zeros, spaces);
    return {zeros != 0, spaces != 0};
  }
  if (bytes >= 4) {
    std::uint32_t zeros = 0, spaces = 0;
    CopyWord<kScramble>(to, from, 0, zeros, spaces);
    CopyWord<kScramble>(to, from, bytes - 4, zeros, spaces);
    return {zeros != 0, spaces != 0};
  }
  if (bytes == 0) return {};
  // One to three bytes: the first, the middle and the last.
  const std::size_t middle = bytes / 2, last = bytes - 1;
  const unsigned char a = from[0], b = from[middle], c = from[last];
  const unsigned char mask_b = kScramble ? static_cast<unsigned char>(middle) : 0;
  const unsigned char mask_c = kScramble ? static_cast<unsigned char>(last) : 0;
  to[0] = a;
  to[middle] = static_cast<unsigned char>(b ^ mask_b);
  to[last] = static_cast<unsigned char>(c ^ mask_c);
  return {a == 0 || b == 0 || c == 0, a == ' ' || b == ' ' || c == ' '};
}

// Copies `bytes` bytes (at most 256) from `from` to `to` as memcpy does.
inline void CopyShort(char* to, const char* from, std::size_t bytes) {
  CopyAndLook<false>(to, from, bytes);
}

constexpr std::string_view kCompositeKeyword = "Composite";
static_assert(kCompositeKeyword.size() == std::string_view("Attribute").size());

}  // namespace

COWriter::COWriter(std::unique_ptr<DiskFile> file, bool binary)
    : file_(std::move(file)),
      buffer_(std::make_unique_for_overwrite<char[]>(kBlockSize + kMaxAppend)),
      binary_(binary) {
  if (file_ == nullptr) {
    ReportError(kCOReportArea, kCOReportLevel, kCOReportWriterNoFile, nullptr);
    good_ = false;
    return;
  }
  if (!file_->Open(static_cast<unsigned>(DiskFileMode::Write), !binary)) {
    const std::string detail = COFailureDetail(file_->Name(), file_->OpenFailure());
    ReportError(kCOReportArea, kCOReportLevel, kCOReportWriterOpen, detail.c_str());
    good_ = false;
    return;
  }
  opened_ = true;
}

COWriter::COWriter(std::unique_ptr<DiskFile> open_file, bool binary, AlreadyOpen)
    : file_(std::move(open_file)),
      buffer_(std::make_unique_for_overwrite<char[]>(kBlockSize + kMaxAppend)),
      binary_(binary) {
  if (file_ == nullptr) {
    ReportError(kCOReportArea, kCOReportLevel, kCOReportWriterNoFile, nullptr);
    good_ = false;
    return;
  }
  opened_ = true;
}

COWriter::~COWriter() {
  if (!finished_) WritePending();
}

void COWriter::Put(const COToken& /*token*/) {}

void COWriter::PutCompositeHead(std::string_view name) {
  Put(COToken(COTokenKind::Composite, std::string_view()));
  Put(COToken(COTokenKind::Word, name));
  Put(COToken(COTokenKind::Newline, std::string_view()));
  Put(COToken(COTokenKind::LeftBracket, std::string_view()));
  Put(COToken(COTokenKind::Newline, std::string_view()));
}

void COWriter::PutCompositeTail() {
  Put(COToken(COTokenKind::RightBracket, std::string_view()));
  Put(COToken(COTokenKind::Newline, std::string_view()));
}

void COWriter::PutAttribute(std::string_view name, std::string_view value) {
  Put(COToken(COTokenKind::Attribute, std::string_view()));
  Put(COToken(COTokenKind::Word, name));
  bool has_space = false;
  ValueText(value, has_space);
  Put(COToken(has_space ? COTokenKind::String : COTokenKind::Word, value));
  Put(COToken(COTokenKind::Newline, std::string_view()));
}

void COWriter::Error(const char* message) {
  ReportError(kCOReportArea, kCOReportLevel, kCOReportWriterToken, message);
}

bool COWriter::Commit() {
  if (finished_) return finish_result_;
  if (!opened_) return good_;
  WritePending();
  if (good_ && !synced_) {
    if (file_->Sync()) {
      synced_ = true;
    } else {
      WriteFailed();
    }
  }
  return good_;
}

bool COWriter::Finish() {
  if (finished_) return finish_result_;
  if (opened_) {
    Commit();
    if (!file_->Close() && good_) WriteFailed();
    opened_ = false;
  }
  finished_ = true;
  finish_result_ = good_;
  return finish_result_;
}

void COWriter::WritePending() {
  if (used_ == 0) return;
  Hand(buffer_.get(), used_);
  used_ = 0;
}

void COWriter::WriteBlocks() {
  std::size_t start = 0;
  for (; used_ - start >= kBlockSize; start += kBlockSize) Hand(buffer_.get() + start, kBlockSize);
  std::memmove(buffer_.get(), buffer_.get() + start, used_ - start);
  used_ -= start;
}

void COWriter::Hand(const char* data, std::size_t bytes) {
  if (!opened_) return;
  const int length = static_cast<int>(bytes);
  const bool written = binary_ ? file_->WriteBlock(data, length) : file_->PutText(data, length);
  if (!written) WriteFailed();
  synced_ = false;
}

void COWriter::RefuseKind() {
  ReportError(kCOReportArea, kCOReportLevel, kCOReportWriterToken, nullptr);
  good_ = false;
}

bool COWriter::TextFits(std::string_view text) {
  if (text.size() <= kCOMaxTextLength) return true;
  ReportError(kCOReportArea, kCOReportLevel, kCOReportWriterToken,
              "text longer than 255 characters");
  good_ = false;
  return false;
}

void COWriter::WriteFailed() {
  if (good_) {
    const std::string detail =
        COFailureDetail(report_name_.empty() ? file_->Name() : report_name_.c_str(),
                        file_->platform().LastFailure());
    ReportError(kCOReportArea, kCOReportLevel, kCOReportWriteFailed, detail.c_str());
  }
  good_ = false;
}

std::string COFailureDetail(const char* leaf, platform::FailureReason reason) {
  std::string detail(leaf);
  if (const char* words = platform::FailureWords(reason)) detail.append(": ").append(words);
  return detail;
}

// Text writer.

COAsciiWriter::COAsciiWriter(const char* path, const platform::Platform& platform)
    : COWriter(std::make_unique<DiskFile>(path, platform), false) {}

COAsciiWriter::COAsciiWriter(std::unique_ptr<DiskFile> open_file)
    : COWriter(std::move(open_file), false, AlreadyOpen{}) {}

COAsciiWriter::~COAsciiWriter() = default;

// Lines of the text encoding start with these: the deepest indentation (kMaxIndentLevels
// copies of the two-space unit), then a keyword and its space or a bracket and its line end; a
// line at a lower level starts further in. One copy writes the indentation and what follows.
#define QIV_SPACES_64 "                                                                "
constexpr char kIndentedComposite[] = QIV_SPACES_64 QIV_SPACES_64 "Composite ";
constexpr char kIndentedAttribute[] = QIV_SPACES_64 QIV_SPACES_64 "Attribute ";
constexpr char kIndentedLeft[] = QIV_SPACES_64 QIV_SPACES_64 "{\n";
constexpr char kIndentedRight[] = QIV_SPACES_64 QIV_SPACES_64 "}\n";
#undef QIV_SPACES_64
constexpr std::size_t kDeepestIndent = 2 * COAsciiWriter::kMaxIndentLevels;
static_assert(sizeof kIndentedLeft - 1 == kDeepestIndent + 2);

void COAsciiWriter::Indent() { AppendIndented(kIndentedLeft, 0); }

void COAsciiWriter::AppendIndented(const char* line_start, std::size_t after) {
  const std::size_t indent = 2 * static_cast<std::size_t>(std::min(depth_, kMaxIndentLevels));
  Append(line_start + kDeepestIndent - indent, indent + after);
}

void COAsciiWriter::Put(const COToken& token) {
  switch (token.kind()) {
    case COTokenKind::Composite:
    case COTokenKind::Attribute:
      Indent();
      Append(TokenText(token));
      break;
    case COTokenKind::Word:
    case COTokenKind::String: {
      const std::string_view text = TokenText(token);
      if (!TextFits(text)) break;
      const bool quoted = token.kind() == COTokenKind::String;
      Append(quoted ? std::string_view(" \"") : std::string_view(" "));
      Append(text);
      if (quoted) Append('"');
      break;
    }
    case COTokenKind::LeftBracket:
      Indent();
      Append(TokenText(token));
      ++depth_;
      break;
    case COTokenKind::RightBracket:
      if (depth_ > 0) --depth_;
      Indent();
      Append(TokenText(token));
      break;
    case COTokenKind::Newline:
      Append('\n');
      break;
    default:
      RefuseKind();
      break;
  }
  BlockDone();
}

void COAsciiWriter::PutKeywordLine(const char* line_start, std::string_view name) {
  AppendIndented(line_start, kCompositeKeyword.size() + 1);  // the keyword and a space
  name = UpToZero(name);
  if (TextFits(name)) {
    Append(name);
  } else {
    Unappend(1);  // a refused name leaves the keyword without its space
  }
}

void COAsciiWriter::PutCompositeHead(std::string_view name) {
  PutKeywordLine(kIndentedComposite, name);
  Append('\n');
  AppendIndented(kIndentedLeft, 2);
  ++depth_;
  BlockDone();
}

void COAsciiWriter::PutCompositeTail() {
  if (depth_ > 0) --depth_;
  AppendIndented(kIndentedRight, 2);
  BlockDone();
}

bool COAsciiWriter::PutAttributeDirect(std::string_view name, std::string_view value) {
  const std::size_t name_bytes = name.size(), value_bytes = value.size();
  if (name_bytes > kCOMaxTextLength || value_bytes > kCOMaxTextLength) return false;
  const std::size_t indent = 2 * static_cast<std::size_t>(std::min(depth_, kMaxIndentLevels));
  const std::size_t head = indent + kCompositeKeyword.size() + 1;  // the keyword and a space
  static_assert(kDeepestIndent + kCompositeKeyword.size() + 1 + 2 * kCOMaxTextLength + 4 <=
                kMaxAppend);
  char* const line = Room();
  CopyShort(line, kIndentedAttribute + kDeepestIndent - indent, head);
  // The name, a space and the value; a value with a space is then moved one byte on, between
  // quotes.
  char* const text = line + head;
  const TextBytes in_name = CopyAndLook<false>(text, name.data(), name_bytes);
  text[name_bytes] = ' ';
  char* const value_text = text + name_bytes + 1;
  const TextBytes in_value = CopyAndLook<false>(value_text, value.data(), value_bytes);
  if (in_name.zero || in_value.zero) return false;
  char* end = value_text + value_bytes;
  if (in_value.space) {
    value_text[0] = '"';
    CopyShort(value_text + 1, value.data(), value_bytes);
    end[1] = '"';
    end += 2;
  }
  *end = '\n';
  Appended(static_cast<std::size_t>(end + 1 - line));
  BlockDone();
  return true;
}

void COAsciiWriter::PutAttribute(std::string_view name, std::string_view value) {
  if (!PutAttributeDirect(name, value)) PutAttributeInParts(name, value);
}

void COAsciiWriter::PutAttributeInParts(std::string_view name, std::string_view value) {
  PutKeywordLine(kIndentedAttribute, name);
  bool quoted = false;
  value = ValueText(value, quoted);
  if (TextFits(value)) {
    if (quoted) {
      Append(" \"", 2);
      Append(value);
      Append('"');
    } else {
      Append(' ');
      Append(value);
    }
  }
  Append('\n');
  BlockDone();
}

// Binary writer.

COBinaryWriter::COBinaryWriter(const char* path, const platform::Platform& platform)
    : COWriter(std::make_unique<DiskFile>(path, platform), true) {}

COBinaryWriter::COBinaryWriter(std::unique_ptr<DiskFile> open_file)
    : COWriter(std::move(open_file), true, AlreadyOpen{}) {}

COBinaryWriter::~COBinaryWriter() = default;

void COBinaryWriter::PutTag(COTokenKind kind) {
  co_binary::EncodeU32(static_cast<std::uint32_t>(kind), reinterpret_cast<unsigned char*>(Room()));
  Appended(co_binary::kFieldBytes);
}

void COBinaryWriter::PutText(COTokenKind kind, std::string_view text) {
  if (!TextFits(text)) return;
  auto* out = reinterpret_cast<unsigned char*>(Room());
  co_binary::EncodeU32(static_cast<std::uint32_t>(kind), out);
  co_binary::EncodeU32(static_cast<std::uint32_t>(text.size()), out + co_binary::kFieldBytes);
  out += 2 * co_binary::kFieldBytes;
  // Copied, then scrambled eight bytes at a time: byte i XOR the low eight bits of i. The last
  // word may reach up to 7 bytes past the text, into the buffer's spare room, which later bytes
  // overwrite.
  std::memcpy(out, text.data(), text.size());
  for (std::size_t i = 0; i < text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, out + i, sizeof word);
    word ^= PatternAt<std::uint64_t>(i);
    std::memcpy(out + i, &word, sizeof word);
  }
  Appended(2 * co_binary::kFieldBytes + text.size());
}

void COBinaryWriter::Put(const COToken& token) {
  const COTokenKind kind = token.kind();
  switch (kind) {
    case COTokenKind::Composite:
    case COTokenKind::Attribute:
    case COTokenKind::RightBracket:
    case COTokenKind::LeftBracket:
      PutTag(kind);
      break;
    case COTokenKind::Word:
    case COTokenKind::String:
      PutText(kind, TokenText(token));
      break;
    case COTokenKind::Newline:
      break;
    default:
      RefuseKind();
      break;
  }
  BlockDone();
}

void COBinaryWriter::PutCompositeHead(std::string_view name) {
  PutTag(COTokenKind::Composite);
  PutText(COTokenKind::Word, UpToZero(name));
  PutTag(COTokenKind::LeftBracket);
  BlockDone();
}

void COBinaryWriter::PutCompositeTail() {
  PutTag(COTokenKind::RightBracket);
  BlockDone();
}

bool COBinaryWriter::PutAttributeDirect(std::string_view name, std::string_view value) {
  const std::size_t name_bytes = name.size(), value_bytes = value.size();
  if (name_bytes > kCOMaxTextLength || value_bytes > kCOMaxTextLength) return false;
  constexpr std::size_t kField = co_binary::kFieldBytes;
  static_assert(5 * kField + 2 * kCOMaxTextLength <= kMaxAppend);
  char* const out = Room();
  auto* const fields = reinterpret_cast<unsigned char*>(out);
  co_binary::EncodeU32(static_cast<std::uint32_t>(COTokenKind::Attribute), fields);
  co_binary::EncodeU32(static_cast<std::uint32_t>(COTokenKind::Word), fields + kField);
  co_binary::EncodeU32(static_cast<std::uint32_t>(name_bytes), fields + 2 * kField);
  char* const record = out + 3 * kField + name_bytes;  // the value's
  const TextBytes in_name = CopyAndLook<true>(out + 3 * kField, name.data(), name_bytes);
  const TextBytes in_value = CopyAndLook<true>(record + 2 * kField, value.data(), value_bytes);
  if (in_name.zero || in_value.zero) return false;
  auto* const record_fields = reinterpret_cast<unsigned char*>(record);
  co_binary::EncodeU32(
      static_cast<std::uint32_t>(in_value.space ? COTokenKind::String : COTokenKind::Word),
      record_fields);
  co_binary::EncodeU32(static_cast<std::uint32_t>(value_bytes), record_fields + kField);
  Appended(5 * kField + name_bytes + value_bytes);
  BlockDone();
  return true;
}

void COBinaryWriter::PutAttribute(std::string_view name, std::string_view value) {
  if (!PutAttributeDirect(name, value)) PutAttributeInParts(name, value);
}

void COBinaryWriter::PutAttributeInParts(std::string_view name, std::string_view value) {
  PutTag(COTokenKind::Attribute);
  PutText(COTokenKind::Word, UpToZero(name));
  bool has_space = false;
  value = ValueText(value, has_space);
  PutText(has_space ? COTokenKind::String : COTokenKind::Word, value);
  BlockDone();
}

// Item walk.

namespace {

// Hands `writer` the items of the tree at `item` (not null) as COWriteItem promises. Where
// Writer is the writer's own class (not COWriter), its item calls are made without a virtual
// call, so that they are compiled into the walk.
template <typename Writer>
void WriteTree(const COItem* item, Writer& writer) {
  constexpr bool kExact = !std::is_same_v<Writer, COWriter>;
  auto head = [&](const COItem* composite) {
    if constexpr (kExact) {
      writer.Writer::PutCompositeHead(composite->Name());
    } else {
      writer.PutCompositeHead(composite->Name());
    }
  };
  auto tail = [&] {
    if constexpr (kExact) {
      writer.Writer::PutCompositeTail();
    } else {
      writer.PutCompositeTail();
    }
  };
  auto attribute = [&](const COItem* next) {
    const auto* put = static_cast<const COAttribute*>(next);
    if constexpr (kExact) {
      writer.Writer::PutAttribute(put->Name(), put->Value());
    } else {
      writer.PutAttribute(put->Name(), put->Value());
    }
  };

  const COItemKind kind = item->Kind();
  if (kind == COItemKind::Null) return;
  if (kind != COItemKind::Composite) {
    attribute(item);
    return;
  }
  // Each open composite with the position of its next child.
  std::vector<std::pair<const COComposite*, std::size_t>> open;
  head(item);
  open.emplace_back(static_cast<const COComposite*>(item), 0);
  while (!open.empty() && writer.good()) {
    auto& [composite, next] = open.back();
    const std::vector<COItem*>& children = composite->Children();
    COItem* const* at = children.data() + next;
    COItem* const* const end = children.data() + children.size();
    // The attributes that come next, one after the other, up to a composite, a null child or
    // the end.
    COItemKind child_kind = COItemKind::Null;
    for (; at != end; ++at) {
      child_kind = *at != nullptr ? (*at)->Kind() : COItemKind::Null;
      if (child_kind == COItemKind::Null || child_kind == COItemKind::Composite) break;
      attribute(*at);
      if (!writer.good()) return;
    }
    if (at == end || child_kind == COItemKind::Null) {  // the end, or a null child, closes it
      tail();
      open.pop_back();
      continue;
    }
    next = static_cast<std::size_t>(at - children.data()) + 1;
    const COItem* const child = *at;
    head(child);
    open.emplace_back(static_cast<const COComposite*>(child), 0);  // `next` is not used after
  }
}

}  // namespace

void COWriteItem(const COItem* item, COWriter& writer) {
  if (item == nullptr) return;
  // The two writers of the library are walked with their own item encoding compiled in; any
  // other writer (one derived from them included) gets its item calls as virtual calls.
  const std::type_info& type = typeid(writer);
  if (type == typeid(COAsciiWriter)) {
    WriteTree(item, static_cast<COAsciiWriter&>(writer));
  } else if (type == typeid(COBinaryWriter)) {
    WriteTree(item, static_cast<COBinaryWriter&>(writer));
  } else {
    WriteTree(item, writer);
  }
}

}  // namespace qiv
