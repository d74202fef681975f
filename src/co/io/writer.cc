#include "co/io/writer.h"

#include <algorithm>
#include <cstring>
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

// The text a writer encodes for a token: up to its first byte 0.
std::string_view TokenText(const COToken& token) {
  const std::string& text = token.text();
  std::size_t end = text.find('\0');
  return std::string_view(text.data(), end == std::string::npos ? text.size() : end);
}

}  // namespace

COWriter::COWriter(std::unique_ptr<DiskFile> file, bool binary)
    : file_(std::move(file)), binary_(binary) {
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
    : file_(std::move(open_file)), binary_(binary) {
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
  if (pending_.empty()) return;
  if (opened_) {
    const int length = static_cast<int>(pending_.size());
    bool written = binary_ ? file_->WriteBlock(pending_.data(), length)
                           : file_->PutText(pending_.data(), length);
    if (!written) WriteFailed();
    synced_ = false;
  }
  pending_.clear();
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

void COAsciiWriter::Indent() {
  const std::size_t unit = std::strlen(indent_unit_);
  std::string& out = pending();
  const int levels = std::min(depth_, kMaxIndentLevels);
  for (int i = 0; i < levels; ++i) out.append(indent_unit_, unit);
}

void COAsciiWriter::Put(const COToken& token) {
  std::string& out = pending();
  switch (token.kind()) {
    case COTokenKind::Composite:
    case COTokenKind::Attribute:
      Indent();
      out.append(TokenText(token));
      break;
    case COTokenKind::Word:
    case COTokenKind::String: {
      const std::string_view text = TokenText(token);
      if (!TextFits(text)) break;
      const bool quoted = token.kind() == COTokenKind::String;
      out.append(quoted ? " \"" : " ");
      out.append(text);
      if (quoted) out.push_back('"');
      break;
    }
    case COTokenKind::LeftBracket:
      Indent();
      out.append(TokenText(token));
      ++depth_;
      break;
    case COTokenKind::RightBracket:
      if (depth_ > 0) --depth_;
      Indent();
      out.append(TokenText(token));
      break;
    case COTokenKind::Newline:
      out.push_back('\n');
      BlockDone();
      break;
    default:
      RefuseKind();
      break;
  }
}

// Binary writer.

COBinaryWriter::COBinaryWriter(const char* path, const platform::Platform& platform)
    : COWriter(std::make_unique<DiskFile>(path, platform), true) {}

COBinaryWriter::COBinaryWriter(std::unique_ptr<DiskFile> open_file)
    : COWriter(std::move(open_file), true, AlreadyOpen{}) {}

COBinaryWriter::~COBinaryWriter() = default;

void COBinaryWriter::Put(const COToken& token) {
  unsigned char field[co_binary::kFieldBytes];
  const COTokenKind kind = token.kind();
  std::string& out = pending();
  switch (kind) {
    case COTokenKind::Composite:
    case COTokenKind::Attribute:
    case COTokenKind::RightBracket:
    case COTokenKind::LeftBracket:
      co_binary::EncodeU32(static_cast<std::uint32_t>(kind), field);
      out.append(reinterpret_cast<const char*>(field), sizeof field);
      BlockDone();
      break;
    case COTokenKind::Word:
    case COTokenKind::String: {
      const std::string_view text = TokenText(token);
      if (!TextFits(text)) break;
      co_binary::EncodeU32(static_cast<std::uint32_t>(kind), field);
      out.append(reinterpret_cast<const char*>(field), sizeof field);
      co_binary::EncodeU32(static_cast<std::uint32_t>(text.size()), field);
      out.append(reinterpret_cast<const char*>(field), sizeof field);
      const std::size_t start = out.size();
      out.append(text);
      co_binary::Scramble(reinterpret_cast<unsigned char*>(out.data() + start), text.size());
      BlockDone();
      break;
    }
    case COTokenKind::Newline:
      break;
    default:
      RefuseKind();
      break;
  }
}

// Item walk.

namespace {

void PutAttribute(const COAttribute& attribute, COWriter& writer, COToken& token) {
  token.Set(COTokenKind::Attribute, {});
  writer.Put(token);
  token.Set(COTokenKind::Word, attribute.Name());
  writer.Put(token);
  // Like every text, the value counts up to its first byte 0.
  const std::string_view value = attribute.Value();
  const std::size_t end = std::min(value.find('\0'), value.size());
  const bool has_space = value.find(' ') < end;
  token.Set(has_space ? COTokenKind::String : COTokenKind::Word, value);
  writer.Put(token);
  token.Set(COTokenKind::Newline, {});
  writer.Put(token);
}

void PutCompositeHead(const COComposite& composite, COWriter& writer, COToken& token) {
  token.Set(COTokenKind::Composite, {});
  writer.Put(token);
  token.Set(COTokenKind::Word, composite.Name());
  writer.Put(token);
  token.Set(COTokenKind::Newline, {});
  writer.Put(token);
  token.Set(COTokenKind::LeftBracket, {});
  writer.Put(token);
  token.Set(COTokenKind::Newline, {});
  writer.Put(token);
}

void PutCompositeTail(COWriter& writer, COToken& token) {
  token.Set(COTokenKind::RightBracket, {});
  writer.Put(token);
  token.Set(COTokenKind::Newline, {});
  writer.Put(token);
}

}  // namespace

void COWriteItem(const COItem* item, COWriter& writer) {
  if (item == nullptr || item->IsNull()) return;
  COToken token;
  // Each open composite with the position of its next child.
  std::vector<std::pair<const COComposite*, std::size_t>> open;

  auto start = [&](const COItem* next) {
    if (next->IsComposite()) {
      const auto* composite = static_cast<const COComposite*>(next);
      PutCompositeHead(*composite, writer, token);
      open.emplace_back(composite, 0);
    } else if (const auto* attribute = dynamic_cast<const COAttribute*>(next)) {
      PutAttribute(*attribute, writer, token);
    }
  };

  start(item);
  while (!open.empty() && writer.good()) {
    auto& [composite, next] = open.back();
    const std::vector<COItem*>& children = composite->Children();
    if (next < children.size() && !children[next]->IsNull()) {
      const COItem* child = children[next++];
      start(child);  // may grow `open`; the references above are not used afterwards
    } else {
      PutCompositeTail(writer, token);
      open.pop_back();
    }
  }
}

}  // namespace qiv
