#include "commands/co_file.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "co/io/binary_format.h"
#include "co/io/reader.h"
#include "co/io/report_codes.h"
#include "co/io/token.h"
#include "commands/config_files.h"
#include "commands/report_words.h"
#include "fs/disk_file.h"
#include "platform/platform.h"
#include "tool.h"

namespace qiv::tool {

namespace {

// The 32-bit field at `at` of a binary file, or 0 where the file has no such field whole.
std::uint32_t FieldAt(const std::string& bytes, std::uint64_t at) {
  if (at > bytes.size() || bytes.size() - at < co_binary::kFieldBytes) return 0;
  return co_binary::DecodeU32(reinterpret_cast<const unsigned char*>(bytes.data() + at));
}

// Why the reader's current token is unreadable or was dropped, in words; empty for a plain one.
// The tag and length named are those of the record the token began at.
std::string FaultText(COTokenFault fault, const std::string& bytes, std::uint64_t offset) {
  switch (fault) {
    case COTokenFault::kNone:
      return {};
    case COTokenFault::kZeroByte:
      return "byte 0 inside a text";
    case COTokenFault::kTooLong:
      return "text longer than 255 characters";
    case COTokenFault::kUnclosedQuote:
      return "a quoted text is not closed before the end of the file";
    case COTokenFault::kUnendedWord:
      return "the last word is not followed by white space";
    case COTokenFault::kCutRecord:
      return "the file ends inside a record";
    case COTokenFault::kUnknownTag:
      return fmt::format("unknown record tag {}", FieldAt(bytes, offset));
    case COTokenFault::kLengthTooLarge:
      return fmt::format("text length {} above 255",
                         FieldAt(bytes, offset + co_binary::kFieldBytes));
  }
  return {};
}

// A reader of the library that records every grammar message and warning with the position and
// fault of the token it was about, and the open composite and hint the reader gives with it.
// Scanning and grammar run unchanged.
template <typename Base>
class PositionedReader final : public Base {
 public:
  PositionedReader(const char* path, const std::string& bytes,
                   std::vector<GrammarMessage>& messages)
      : Base(path, platform::Default()), bytes_(bytes), messages_(messages) {}

  void Error(const char* message) override {
    Record(message).composite = this->MessageComposite();
    messages_.back().hint = this->MessageHint();
    Base::Error(message);
  }

  void Warning(int code, const char* message) override {
    GrammarMessage& recorded = Record(message);
    recorded.warning = true;
    recorded.warning_code = code;
    Base::Warning(code, message);
  }

 private:
  GrammarMessage& Record(const char* message) {
    GrammarMessage& recorded = messages_.emplace_back();
    recorded.text = message != nullptr ? message : "";
    recorded.offset = this->TokenOffset();
    recorded.at_end = this->Check(COTokenKind::Eof);
    recorded.cause = FaultText(this->TokenFault(), bytes_, recorded.offset);
    return recorded;
  }

  const std::string& bytes_;
  std::vector<GrammarMessage>& messages_;
};

// Reads the whole regular file at `path` into file.bytes through the file layer, with its
// size limit; sets file.status when that fails.
bool ReadWhole(const std::string& path, LoadedFile& file) {
  DiskFile disk(path.c_str());
  if (!disk.Open(static_cast<unsigned>(DiskFileMode::Read), false)) {
    file.status = disk.OverLimit() ? LoadStatus::kTooLarge : LoadStatus::kUnopenable;
    file.open_failure = disk.OpenFailure();
    return false;
  }
  char buffer[65536];
  int got;
  while ((got = disk.ReadBlock(buffer, static_cast<int>(sizeof buffer))) > 0) {
    file.bytes.append(buffer, static_cast<std::size_t>(got));
  }
  if (disk.OverLimit()) {
    file.status = LoadStatus::kTooLarge;
    std::string().swap(file.bytes);
    return false;
  }
  if (disk.ReadFailed()) {
    file.status = LoadStatus::kUnopenable;
    return false;
  }
  return true;
}

// The offset of the first byte of every line but the first.
std::vector<std::uint64_t> LineStarts(const std::string& bytes) {
  std::vector<std::uint64_t> starts;
  for (std::size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1)) {
    starts.push_back(at + 1);
  }
  return starts;
}

template <typename Reader>
void ReadWith(const std::string& path, LoadedFile& file) {
  Reader reader(path.c_str(), file.bytes, file.messages);
  if (!reader.good()) {
    file.status = LoadStatus::kUnopenable;
    return;
  }
  // What COReadFile does once its reader is open: the grammar reads the first item, and the
  // result is whether the reader stayed good.
  file.item = COReadItem(reader);
  file.good = reader.good();
}

}  // namespace

std::string SystemPath(const std::string& path) {
  if (path.empty()) return path;
  DiskFile file(path.c_str());
  std::string full = file.Valid() ? std::string(file.FullPath()) : path;
#ifdef _WIN32
  std::replace(full.begin(), full.end(), '/', '\\');
#endif
  return full;
}

namespace {

// Whether `bytes` begin with a UTF-16 byte-order mark; `big_endian` tells which one.
bool IsUtf16(const std::string& bytes, bool& big_endian) {
  if (bytes.size() < 2) return false;
  const auto first = static_cast<unsigned char>(bytes[0]);
  const auto second = static_cast<unsigned char>(bytes[1]);
  big_endian = first == 0xFE && second == 0xFF;
  return big_endian || (first == 0xFF && second == 0xFE);
}

// The command that turns the UTF-16 file at `path` into UTF-8 beside it, in the system's own
// shell: iconv on POSIX, PowerShell on Windows (whose UTF8 output begins with a byte-order mark,
// which the readers skip).
std::string Utf16Conversion(const std::string& path) {
#ifdef _WIN32
  const std::string shown = SystemPath(path);
  return fmt::format(
      "powershell -Command \"Get-Content -LiteralPath '{0}' | Set-Content -Encoding UTF8 "
      "-LiteralPath '{0}.utf8'\" and move {0}.utf8 over {0}",
      shown);
#else
  const std::string word = ShellWord(path);
  return fmt::format("iconv -f UTF-16 -t UTF-8 {0} > {0}.utf8 && mv {0}.utf8 {0}", word);
#endif
}

}  // namespace

COEncoding DetectEncoding(const std::string& bytes) {
  if (!bytes.empty() && static_cast<unsigned char>(bytes[0]) < 0x09) return COEncoding::Binary;
  return COEncoding::Ascii;
}

LoadedFile LoadCoFile(const std::string& path) {
  LoadedFile file;
  file.path = path;
  file.item.reset(CONullItem::Instance());
  DiskFile disk(path.c_str());
  if (!disk.Valid()) {
    file.status = LoadStatus::kTooLong;
    return file;
  }
  // One status query tells what is at the path and how large it is.
  platform::FileStatus status;
  if (!disk.Query(status)) {
    file.status = LoadStatus::kMissing;
    return file;
  }
  if (status.type == platform::FileType::Directory) {
    file.status = LoadStatus::kDirectory;
    return file;
  }
  if (status.type != platform::FileType::Regular) {
    file.status = LoadStatus::kNotRegular;
    return file;
  }
  file.size = status.size;
  if (status.size > DiskFile::kMaxReadBytes) {
    file.status = LoadStatus::kTooLarge;
    return file;
  }
  // The file layer's own form of the path (backslashes become slashes, a bare name is taken
  // in the current directory): the same file the reader will open.
  const std::string full_path = disk.FullPath();
  if (!ReadWhole(full_path, file)) return file;
  if (IsUtf16(file.bytes, file.big_endian)) {
    file.status = LoadStatus::kUtf16;
    std::string().swap(file.bytes);
    return file;
  }
  file.status = LoadStatus::kLoaded;
  file.encoding = DetectEncoding(file.bytes);
  file.length = file.bytes.size();
  if (file.encoding == COEncoding::Ascii) {
    file.line_starts = LineStarts(file.bytes);
    std::string().swap(file.bytes);  // released (not just emptied) before the tree is built
  }
  if (file.encoding == COEncoding::Binary) {
    ReadWith<PositionedReader<COBinaryReader>>(full_path, file);
  } else {
    ReadWith<PositionedReader<COAsciiReader>>(full_path, file);
  }
  return file;
}

const char* LoadStatusText(LoadStatus status) {
  switch (status) {
    case LoadStatus::kLoaded:
      return "loaded";
    case LoadStatus::kMissing:
      return "no such file";
    case LoadStatus::kDirectory:
      return "is a directory";
    case LoadStatus::kNotRegular:
      return "is not a regular file (a FIFO, a device or a socket); it is not read";
    case LoadStatus::kTooLarge:
      return "is larger than a configuration file may be";
    case LoadStatus::kTooLong:
      return "path longer than the file layer takes (256 characters)";
    case LoadStatus::kUnopenable:
      return "cannot be opened for reading";
    case LoadStatus::kUtf16:
      return "is UTF-16 text; configuration files are read as UTF-8 (or ASCII) only";
  }
  return "cannot be read";
}

std::string LoadProblemText(const LoadedFile& file) {
  if (file.status == LoadStatus::kUtf16) {
    return fmt::format(
        "is UTF-16 text ({}, byte-order mark {}), which is not read; "
        "configuration files are UTF-8 (or ASCII); convert it: {}",
        file.big_endian ? "big-endian" : "little-endian", file.big_endian ? "FE FF" : "FF FE",
        Utf16Conversion(file.path));
  }
  if (file.status == LoadStatus::kUnopenable) {
    const char* reason = platform::FailureWords(file.open_failure);
    if (reason != nullptr) return fmt::format("{} ({})", LoadStatusText(file.status), reason);
  }
  if (file.status != LoadStatus::kTooLarge) return LoadStatusText(file.status);
  if (file.size > DiskFile::kMaxReadBytes) {
    return fmt::format("is {} bytes, more than the {} bytes (256 MiB) a configuration file may be",
                       file.size, DiskFile::kMaxReadBytes);
  }
  return fmt::format(
      "grew past the {} bytes (256 MiB) a configuration file may be while it was read",
      DiskFile::kMaxReadBytes);
}

SaveResult SaveCoFile(const COItem* item, const std::string& path, COEncoding encoding,
                      COSaveOptions options) {
  CollectingSink sink;
  SaveResult result;
  COSaveOutcome outcome;
  options.outcome = &outcome;
  const bool saved = COWriteFile(item, path.c_str(), encoding, options);
  result.state = outcome.state;
  result.reason = outcome.reason;
  if (saved) return result;
  if (sink.reports().empty()) {
    result.why = "the save failed";
    return result;
  }
  const Report& last = sink.reports().back();
  if (last.code == kCOReportSaveRefused && last.has_detail) {
    // "leaf: reason": the path is named by the caller already.
    const std::size_t colon = last.detail.find(": ");
    result.why = colon == std::string::npos ? last.detail : last.detail.substr(colon + 2);
    return result;
  }
  const char* words = platform::FailureWords(outcome.reason);
  if (last.code == kCOReportSaveUnconfirmed) {
    // The file was saved: only the reason the sync was not confirmed is told.
    if (words != nullptr) result.why = words;
    return result;
  }
  result.why = CodeWords(last);
  if (words != nullptr) result.why.append(" (").append(words).append(")");
  return result;
}

int SaveAndTell(const COItem* item, const std::string& path, COEncoding encoding,
                const COSaveOptions& options) {
  platform::FileStatus before;
  const bool existed = platform::Default().LinkStatus(SystemPath(path).c_str(), before) == 0;
  return TellSave(path, SaveCoFile(item, path, encoding, options), existed, before.links);
}

int TellSave(const std::string& path, const SaveResult& result, bool existed, std::uint64_t links) {
  switch (result.state) {
    case COSaveState::kSaved:
      if (existed && links > 1) {
        Warn("{}: saved under this name only; its {} other name(s) (hard links) keep the old text",
             Printable(path), links - 1);
      }
      return kExitOk;
    case COSaveState::kUnconfirmed:
      return Fail(kExitInvalid, "{}: saved, but the system did not confirm it reached the disk{}",
                  Printable(path), result.why.empty() ? "" : " (" + result.why + ")");
    case COSaveState::kUnchanged:
      break;
  }
  return Fail(kExitInvalid, "cannot save {}: {}; {}", Printable(path), result.why,
              existed ? "the file is unchanged" : "nothing was created");
}

// Lines are counted up to the end of the file; the line of `offset` is the number of line
// starts at or before it, found by binary search in the index built at load.
std::string PositionText(const LoadedFile& file, std::uint64_t offset) {
  return PositionText(PositionAt(file, offset));
}

FilePosition PositionAt(const LoadedFile& file, std::uint64_t offset) {
  FilePosition position;
  position.known = true;
  position.byte = offset;
  if (file.encoding == COEncoding::Binary) {
    position.binary = true;
    return position;
  }
  const std::uint64_t end = offset < file.length ? offset : file.length;
  const auto after = std::upper_bound(file.line_starts.begin(), file.line_starts.end(), end);
  position.line = 1 + static_cast<std::uint64_t>(after - file.line_starts.begin());
  const std::uint64_t line_start = after == file.line_starts.begin() ? 0 : *(after - 1);
  position.column = offset - line_start + 1;
  return position;
}

std::string PositionText(const FilePosition& position) {
  if (!position.known) return {};
  if (position.binary) return fmt::format("byte {}", position.byte);
  return fmt::format("{}:{}", position.line, position.column);
}

std::string PositionMembers(const FilePosition& position) {
  if (!position.known) return {};
  if (position.binary) return fmt::format(",\"byte\":{}", position.byte);
  return fmt::format(",\"line\":{},\"column\":{}", position.line, position.column);
}

std::string GrammarMessageCode(const GrammarMessage& message) {
  if (message.warning) {
    if (message.warning_code == kCOReportExtraBracket) return "extra-bracket";
    return message.warning_code == kCOReportTextAfterTop ? "trailing-text" : "ignored-text";
  }
  if (!message.cause.empty()) return "unreadable-token";
  if (message.at_end) return "unexpected-end";
  return "grammar-error";
}

const char* LoadStatusCode(LoadStatus status) {
  switch (status) {
    case LoadStatus::kLoaded:
      return "loaded";
    case LoadStatus::kMissing:
      return "file-missing";
    case LoadStatus::kDirectory:
      return "file-is-directory";
    case LoadStatus::kNotRegular:
      return "file-not-regular";
    case LoadStatus::kTooLarge:
      return "file-too-large";
    case LoadStatus::kTooLong:
      return "path-too-long";
    case LoadStatus::kUnopenable:
      return "file-unreadable";
    case LoadStatus::kUtf16:
      return "file-utf16";
  }
  return "invalid";
}

const char* EncodingName(COEncoding encoding) {
  return encoding == COEncoding::Binary ? "binary" : "text";
}

namespace {

// Calls enter(item, depth) for every item in file order and leave(composite, depth) after the
// children of each composite. Walks with an explicit stack, so any depth is fine.
template <typename Enter, typename Leave>
void Walk(const COItem* root, Enter enter, Leave leave) {
  if (root == nullptr || root->IsNull()) return;
  enter(root, std::size_t{0});
  if (!root->IsComposite()) return;
  struct Frame {
    const COItem* item;
    int next;
  };
  std::vector<Frame> stack{{root, 1}};
  while (!stack.empty()) {
    const COItem* parent = stack.back().item;
    if (stack.back().next > parent->Count()) {
      stack.pop_back();
      leave(parent, stack.size());
      continue;
    }
    const COItem* child = parent->Child(stack.back().next++);
    enter(child, stack.size());
    if (child->IsComposite()) stack.push_back({child, 1});
  }
}

const COAttribute* AsAttribute(const COItem* item) {
  return item->IsComposite() || item->IsNull() ? nullptr : static_cast<const COAttribute*>(item);
}

bool IsKeywordOrBracket(std::string_view text) { return ClassifyWord(text) != COTokenKind::Word; }

std::string Label(const COItem* item) {
  return fmt::format("{} {}", item->IsComposite() ? "composite" : "attribute",
                     Printable(item->FullName()));
}

void Add(ProblemList& list, const COItem* item, const char* reason) {
  ++list.total;
  if (list.listed.size() < kMaxListedProblems) list.listed.push_back({Label(item), reason});
}

}  // namespace

ProblemList TextEncodingProblems(const COItem* root) {
  ProblemList list;
  Walk(
      root,
      [&](const COItem* item, std::size_t) {
        const std::string_view name = item->Name();
        if (name.empty()) {
          Add(list, item, "empty name");
        } else if (name.find_first_of(" \t\n\v\f\r") != std::string::npos) {
          Add(list, item, "name holds white space");
        } else if (IsKeywordOrBracket(name)) {
          Add(list, item, "name is a keyword or a bracket");
        } else if (name[0] == '"') {
          Add(list, item, "name begins with a double quote");
        }
        const COAttribute* attribute = AsAttribute(item);
        if (attribute == nullptr) return;
        const std::string_view value = attribute->Value();
        if (value.empty()) {
          Add(list, item, "empty value");
        } else if (IsKeywordOrBracket(value)) {
          Add(list, item, "value is a keyword or a bracket");
        } else if (value[0] == '"') {
          Add(list, item, "value begins with a double quote");
        } else if (value.find_first_of("\t\n\v\f\r") != std::string::npos) {
          Add(list, item, "value holds white space other than spaces");
        } else if (value.find(' ') != std::string::npos && value.find('"') != std::string::npos) {
          Add(list, item, "value holds a space and a double quote");
        }
      },
      [](const COItem*, std::size_t) {});
  return list;
}

ProblemList LengthProblems(const COItem* root) {
  ProblemList list;
  Walk(
      root,
      [&](const COItem* item, std::size_t) {
        if (item->Name().size() > kCOMaxTextLength) Add(list, item, "name longer than 255 bytes");
        const COAttribute* attribute = AsAttribute(item);
        if (attribute != nullptr && attribute->Value().size() > kCOMaxTextLength) {
          Add(list, item, "value longer than 255 bytes");
        }
      },
      [](const COItem*, std::size_t) {});
  return list;
}

std::string RenderText(const COItem* root) {
  std::string text;
  RenderText(root, [&](std::string_view piece) { text.append(piece); });
  return text;
}

void RenderText(const COItem* root, const std::function<void(std::string_view)>& sink) {
  constexpr std::size_t kPiece = 64 * 1024;
  std::string out;
  auto hand_over = [&] {
    if (out.size() >= kPiece) {
      sink(out);
      out.clear();
    }
  };
  // Indentation stops growing at kMaxShownDepth levels, so that a hostile file nested 200,000
  // deep prints in linear size instead of tens of gigabytes of spaces.
  constexpr std::size_t kMaxShownDepth = 64;
  auto indent = [&](std::size_t depth) { out.append(2 * std::min(depth, kMaxShownDepth), ' '); };
  Walk(
      root,
      [&](const COItem* item, std::size_t depth) {
        indent(depth);
        if (item->IsComposite()) {
          out += "Composite " + Printable(item->Name()) + "\n";
          indent(depth);
          out += "{\n";
          hand_over();
          return;
        }
        const std::string_view value = static_cast<const COAttribute*>(item)->Value();
        const bool quote = value.empty() || value.find(' ') != std::string::npos;
        out += "Attribute " + Printable(item->Name()) + " ";
        if (quote) out += '"';
        out += Printable(value);
        if (quote) out += '"';
        out += "\n";
        hand_over();
      },
      [&](const COItem*, std::size_t depth) {
        indent(depth);
        out += "}\n";
        hand_over();
      });
  if (!out.empty()) sink(out);
}

std::string RenderJson(const COItem* root) {
  if (root == nullptr || root->IsNull()) return "null";
  std::string out;
  // Whether the next item written at each open level needs a comma before it.
  std::vector<bool> needs_comma;
  Walk(
      root,
      [&](const COItem* item, std::size_t depth) {
        if (depth > 0) {
          if (needs_comma[depth - 1]) out += ",";
          needs_comma[depth - 1] = true;
        }
        if (item->IsComposite()) {
          out += "{\"type\":\"composite\",\"name\":" + JsonString(item->Name()) + ",\"children\":[";
          needs_comma.resize(depth + 1);
          needs_comma[depth] = false;
          return;
        }
        out += "{\"type\":\"attribute\",\"name\":" + JsonString(item->Name()) +
               ",\"value\":" + JsonString(static_cast<const COAttribute*>(item)->Value()) + "}";
      },
      [&](const COItem*, std::size_t) { out += "]}"; });
  return out;
}

ItemCounts CountItems(const COItem* root) {
  ItemCounts counts;
  Walk(
      root,
      [&](const COItem* item, std::size_t) {
        ++(item->IsComposite() ? counts.composites : counts.attributes);
      },
      [](const COItem*, std::size_t) {});
  return counts;
}

}  // namespace qiv::tool
