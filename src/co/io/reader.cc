#include "co/io/reader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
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

// Binary mode: the scanner itself treats CR as white space, so nothing is translated.
COAsciiReader::COAsciiReader(const char* path, const platform::Platform& platform)
    : COReader(std::make_unique<DiskFile>(path, platform), true) {
  if (good()) SkipByteOrderMark();
}

COAsciiReader::~COAsciiReader() = default;

void COAsciiReader::SkipByteOrderMark() {
  constexpr int kMark[] = {0xEF, 0xBB, 0xBF};
  for (const int expected : kMark) {
    if (file().GetByte() != expected) {
      // Not a mark: the scan starts again at the first byte. A stream that cannot go back
      // (never one of a regular file) would lose bytes, so it counts as unreadable.
      if (!file().Rewind()) MarkBad();
      return;
    }
  }
  consumed_ = sizeof kMark / sizeof kMark[0];  // the whole mark: dropped, its bytes counted
}

namespace {

// Bytes that end a text being scanned: for a word, white space and 0; for a quoted text, the
// double quote and 0.
struct StopTable {
  bool word[256] = {};
  bool quoted[256] = {};
  constexpr StopTable() {
    for (int c = 0; c < 256; ++c) word[c] = c == 0 || COIsSpace(static_cast<unsigned char>(c));
    quoted[0] = true;
    quoted[static_cast<unsigned char>('"')] = true;
  }
};
constexpr StopTable kStop;

// Takes white space from `in`: gives the first other byte, or -1 where the file gave no more.
// `offset` is advanced by the bytes of white space taken.
inline int SkipWhiteSpace(DiskFile& in, std::uint64_t& offset) {
  for (;;) {
    const int c = in.GetByte();
    if (c < 0 || !COIsSpace(static_cast<unsigned char>(c))) return c;
    ++offset;
  }
}

// What the scan of one text found: a whole text of `length` bytes in the buffer (kNone), or the
// fault that ends the token. `used`: the bytes the token took from its first byte on.
struct TextScan {
  COTokenFault fault;
  std::uint64_t used;
  std::size_t length;
};

// The faults of a text cut by the end of the file, which is dropped: the token is Eof.
inline bool EndedByFile(COTokenFault fault) {
  return fault == COTokenFault::kUnclosedQuote || fault == COTokenFault::kUnendedWord;
}

// Quoted text, its opening quote taken: up to the closing quote, which ends the token by itself.
// `buffer` holds kCOMaxTextLength bytes.
inline TextScan ScanQuoted(DiskFile& in, char* buffer) {
  std::size_t length = 0;
  for (;;) {
    const int c = in.GetByte();
    if (c < 0) return {COTokenFault::kUnclosedQuote, 1 + length, length};
    if (kStop.quoted[c]) {
      if (c == '"') return {COTokenFault::kNone, 2 + length, length};  // the text and both quotes
      return {COTokenFault::kZeroByte, 2 + length, length};
    }
    if (length == kCOMaxTextLength) return {COTokenFault::kTooLong, 2 + length, length};
    buffer[length++] = static_cast<char>(c);
  }
}

// Word, from its first byte `c` on: up to the next white space, which is consumed. A word cut by
// the end of the file is dropped, so a file must end with white space after its last token.
// `buffer` holds kCOMaxTextLength bytes.
inline TextScan ScanWord(DiskFile& in, int c, char* buffer) {
  if (c == 0) return {COTokenFault::kZeroByte, 1, 0};
  std::size_t length = 0;
  for (;;) {
    buffer[length++] = static_cast<char>(c);
    c = in.GetByte();
    if (c < 0) return {COTokenFault::kUnendedWord, length, length};
    if (kStop.word[c]) {
      if (c != 0) return {COTokenFault::kNone, length + 1, length};  // the word and the space
      return {COTokenFault::kZeroByte, length + 1, length};
    }
    if (length == kCOMaxTextLength) return {COTokenFault::kTooLong, length + 1, length};
  }
}

}  // namespace

void COAsciiReader::Scan(COToken& token) {
  DiskFile& in = file();
  // The offset is counted in a local while white space is skipped; the bytes a token takes are
  // known from its length, so the loops over its bytes count nothing more.
  std::uint64_t start = consumed_;
  const int first = SkipWhiteSpace(in, start);
  // The start is stored now, so that it is not held across the reads of the token's bytes.
  SetTokenStart(start, COTokenFault::kNone);
  if (first < 0) {
    InputEnded();
    consumed_ = start;
    token.Set(COTokenKind::Eof, {});
    return;
  }

  char buffer[kCOMaxTextLength + 1];
  const TextScan text = first == '"' ? ScanQuoted(in, buffer) : ScanWord(in, first, buffer);
  consumed_ = TokenOffset() + text.used;
  if (text.fault == COTokenFault::kNone) {
    const std::string_view whole(buffer, text.length);
    token.Set(ClassifyWord(whole), whole);
    return;
  }
  // Not a whole text: dropped at the end of the file, or refused, which makes the reader not good.
  SetTokenStart(TokenOffset(), text.fault);
  if (EndedByFile(text.fault)) {
    InputEnded();
    token.Set(COTokenKind::Eof, {});
  } else {
    token.Set(COTokenKind::Error, {});
    MarkBad();
  }
}

COBinaryReader::COBinaryReader(const char* path, const platform::Platform& platform)
    : COReader(std::make_unique<DiskFile>(path, platform), true),
      block_(new unsigned char[kBlockSize]) {}

COBinaryReader::~COBinaryReader() = default;

std::size_t COBinaryReader::Take(unsigned char* out, std::size_t length) {
  std::size_t copied = 0;
  while (copied < length) {
    if (position_ == end_) {
      const int got = file().ReadBlock(block_.get(), static_cast<int>(kBlockSize));
      if (got <= 0) {
        InputEnded();
        break;
      }
      block_offset_ += end_;
      position_ = 0;
      end_ = static_cast<std::size_t>(got);
    }
    const std::size_t n = std::min(length - copied, end_ - position_);
    std::memcpy(out + copied, block_.get() + position_, n);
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

// Unscrambles the `length` bytes of a record's payload in place and gives its text: up to the
// first byte 0, as the writers store it.
inline std::string_view PayloadText(unsigned char* payload, std::size_t length) {
  co_binary::Scramble(payload, length);
  const void* zero = std::memchr(payload, 0, length);
  const std::size_t text_length =
      zero != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - payload)
                      : length;
  return std::string_view(reinterpret_cast<const char*>(payload), text_length);
}

}  // namespace

void COBinaryReader::Scan(COToken& token) {
  SetTokenStart(block_offset_ + position_, COTokenFault::kNone);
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
  unsigned char payload[kCOMaxTextLength + 1];
  if (length > 0 && Take(payload, length) != length) return refuse(COTokenFault::kCutRecord);
  token.Set(static_cast<COTokenKind>(tag), PayloadText(payload, length));
}

namespace {

// Reads the rest of an attribute whose keyword is current. Failures report and return at once,
// leaving the offending token current.
void ReadAttributeBody(COReader& reader, COItemPages& pages, COAttribute& attribute) {
  reader.Advance();
  if (!reader.Check(COTokenKind::Word)) {
    reader.Error("expected name");
    return;
  }
  pages.SetName(attribute, std::string_view(reader.Peek().text()));
  reader.Advance();
  if (!reader.Check(COTokenKind::Word) && !reader.Check(COTokenKind::String)) {
    reader.Error("expected string");
    return;
  }
  pages.SetValue(attribute, std::string_view(reader.Peek().text()));
  reader.Advance();
}

// Reads a composite's name and left bracket, its keyword being current. True when the bracket
// was read and the children follow.
bool ReadCompositeHead(COReader& reader, COItemPages& pages, COComposite& composite) {
  reader.Advance();
  if (!reader.Check(COTokenKind::Word)) {
    reader.Error("expected name");
    return false;
  }
  pages.SetName(composite, std::string_view(reader.Peek().text()));
  reader.Advance();
  if (!reader.Check(COTokenKind::LeftBracket)) {
    reader.Error("expected left bracket");
    return false;
  }
  reader.Advance();
  return true;
}

// Reads the item the current token starts, made in `pages`: a composite's head (`descend`:
// whether its children follow) or a whole attribute. Null where the token starts no item: a
// right bracket or the end of the file, or anything else, which is reported and left current.
COItemOwner ReadNextItem(COReader& reader, COItemPages& pages, bool& descend) {
  COItemOwner item;
  descend = false;
  switch (reader.Peek().kind()) {
    case COTokenKind::Composite: {
      COComposite* composite = pages.NewComposite();
      item.reset(composite);
      descend = ReadCompositeHead(reader, pages, *composite);
      break;
    }
    case COTokenKind::Attribute: {
      COAttribute* attribute = pages.NewAttribute();
      item.reset(attribute);
      ReadAttributeBody(reader, pages, *attribute);
      break;
    }
    case COTokenKind::RightBracket:
    case COTokenKind::Eof:
      break;
    default:
      reader.Error("unexpected token");
      break;
  }
  return item;
}

// The innermost open composite's children end here: takes its right bracket (or reports the
// lack of one), appends its pending children to it and closes it.
void CloseInnermost(COReader& reader, std::vector<COComposite*>& open, COPendingChildren& pending) {
  if (reader.Check(COTokenKind::RightBracket)) {
    reader.Advance();
  } else {
    reader.Error("expected attribute or right bracket");
  }
  pending.Close(*open.back());
  open.pop_back();
}

}  // namespace

// The grammar, item by item: each composite whose head was read stays on `open` while its
// children are read, exactly as a recursive descent would hold it on the call stack. A
// composite's children are held in `pending` while it is open and appended when it closes (at
// the latest when reading stops), which gives the same tree as appending each as it is read.
COItemOwner COReadItem(COReader& reader) {
  COItemPages pages;  // the items of a file share pages
  COItemOwner root;
  std::vector<COComposite*> open;
  COPendingChildren pending;
  for (;;) {
    bool descend = false;
    // The item just read, or null: no further item here.
    COItemOwner item = ReadNextItem(reader, pages, descend);
    if (item != nullptr) {
      COItem* added = item.get();
      if (open.empty()) {
        root = std::move(item);
      } else {
        pending.Add(added);
        item.release();  // held until its composite closes
      }
      if (descend) {
        open.push_back(static_cast<COComposite*>(added));
        pending.Open();
        continue;
      }
      if (!open.empty()) continue;  // read the next child of the innermost composite
    }
    if (open.empty()) {
      // A lone item at the top, or nothing at all.
      if (root != nullptr) return root;
      return COItemOwner(CONullItem::Instance());
    }
    CloseInnermost(reader, open, pending);
    if (open.empty()) return root;
  }
}

}  // namespace qiv
