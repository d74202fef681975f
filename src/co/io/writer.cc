#include "co/io/writer.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "co/io/binary_format.h"
#include "co/io/report.h"
#include "co/io/report_codes.h"
#include "co/item.h"
#include "fs/disk_file.h"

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

// The scramble of the eight bytes from position `i` (a multiple of 8 below 256) as one word laid
// out as memcpy lays out those bytes: byte j XOR the low eight bits of i + j.
std::uint64_t ScramblePattern(std::size_t i) {
  if constexpr (std::endian::native == std::endian::little) {
    // Byte j of the word holds i + j (at most 255: no carry between bytes).
    return static_cast<std::uint64_t>(i) * 0x0101010101010101ull + 0x0706050403020100ull;
  }
  unsigned char bytes[8];
  for (int j = 0; j < 8; ++j) bytes[j] = static_cast<unsigned char>(i + j);
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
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

void COAsciiWriter::PutAttribute(std::string_view name, std::string_view value) {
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
    word ^= ScramblePattern(i);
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

void COBinaryWriter::PutAttribute(std::string_view name, std::string_view value) {
  PutTag(COTokenKind::Attribute);
  PutText(COTokenKind::Word, UpToZero(name));
  bool has_space = false;
  value = ValueText(value, has_space);
  PutText(has_space ? COTokenKind::String : COTokenKind::Word, value);
  BlockDone();
}

// Item walk.

void COWriteItem(const COItem* item, COWriter& writer) {
  if (item == nullptr) return;
  // Each open composite with the position of its next child.
  std::vector<std::pair<const COComposite*, std::size_t>> open;
  // Puts the item of `kind` (not Null); a composite stays open for its children.
  auto start = [&](const COItem* next, COItemKind kind) {
    if (kind == COItemKind::Composite) {
      const auto* composite = static_cast<const COComposite*>(next);
      writer.PutCompositeHead(composite->Name());
      open.emplace_back(composite, 0);
    } else {
      const auto* attribute = static_cast<const COAttribute*>(next);
      writer.PutAttribute(attribute->Name(), attribute->Value());
    }
  };

  const COItemKind kind = item->Kind();
  if (kind == COItemKind::Null) return;
  start(item, kind);
  while (!open.empty() && writer.good()) {
    auto& [composite, next] = open.back();
    const std::vector<COItem*>& children = composite->Children();
    const COItem* child = next < children.size() ? children[next] : nullptr;
    const COItemKind child_kind = child != nullptr ? child->Kind() : COItemKind::Null;
    if (child_kind == COItemKind::Null) {  // the end, or a null child, closes the composite
      writer.PutCompositeTail();
      open.pop_back();
      continue;
    }
    ++next;
    start(child, child_kind);  // may grow `open`; the references above are not used afterwards
  }
}

}  // namespace qiv
