#include "commands/co_file.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "co/io/binary_format.h"
#include "co/io/reader.h"
#include "co/io/token.h"
#include "fs/disk_file.h"
#include "platform/platform.h"
#include "tool.h"

namespace qiv::tool {

void ItemDeleter::operator()(COItem* item) const {
  if (item != nullptr && !item->IsNull()) delete item;
}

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

// A reader of the library that records every grammar message with the position and fault of
// the token it was about, as the reader itself gives them. Scanning and grammar run unchanged.
template <typename Base>
class PositionedReader final : public Base {
 public:
  PositionedReader(const char* path, const std::string& bytes,
                   std::vector<GrammarMessage>& messages)
      : Base(path, platform::Default()), bytes_(bytes), messages_(messages) {}

  void Error(const char* message) override {
    const std::uint64_t offset = this->TokenOffset();
    messages_.push_back({message != nullptr ? message : "", offset, this->Check(COTokenKind::Eof),
                         FaultText(this->TokenFault(), bytes_, offset)});
    Base::Error(message);
  }

 private:
  const std::string& bytes_;
  std::vector<GrammarMessage>& messages_;
};

bool ReadWhole(const std::string& path, std::string& out) {
  std::FILE* file = platform::Default().Open(path.c_str(), "rb");
  if (file == nullptr) return false;
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.append(buffer, got);
  const bool ok = !std::ferror(file);
  platform::Default().Close(file);
  return ok;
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
  file.item.reset(COReadItem(reader));
  file.good = reader.good();
}

}  // namespace

COEncoding DetectEncoding(const std::string& bytes) {
  if (!bytes.empty() && static_cast<unsigned char>(bytes[0]) < 0x09) return COEncoding::Binary;
  return COEncoding::Ascii;
}

LoadedFile LoadCoFile(const std::string& path) {
  LoadedFile file;
  file.item.reset(CONullItem::Instance());
  DiskFile disk(path.c_str());
  if (!disk.Valid()) {
    file.status = LoadStatus::kTooLong;
    return file;
  }
  if (!disk.Exists()) {
    file.status = LoadStatus::kMissing;
    return file;
  }
  if (disk.IsDirectory()) {
    file.status = LoadStatus::kDirectory;
    return file;
  }
  // The file layer's own form of the path (backslashes become slashes, a bare name is taken
  // in the current directory): the same file the reader will open.
  const std::string full_path = disk.FullPath();
  if (!ReadWhole(full_path, file.bytes)) {
    file.status = LoadStatus::kUnopenable;
    return file;
  }
  file.status = LoadStatus::kLoaded;
  file.encoding = DetectEncoding(file.bytes);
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
    case LoadStatus::kTooLong:
      return "path longer than the file layer takes (256 characters)";
    case LoadStatus::kUnopenable:
      return "cannot be opened for reading";
  }
  return "cannot be read";
}

std::string PositionText(const LoadedFile& file, std::uint64_t offset) {
  if (file.encoding == COEncoding::Binary) return fmt::format("byte {}", offset);
  std::uint64_t line = 1;
  std::uint64_t line_start = 0;
  const std::uint64_t end = offset < file.bytes.size() ? offset : file.bytes.size();
  for (std::uint64_t i = 0; i < end; ++i) {
    if (file.bytes[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return fmt::format("{}:{}", line, offset - line_start + 1);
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
        const std::string& name = item->Name();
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
        const std::string& value = attribute->Value();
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
  std::string out;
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
          return;
        }
        const std::string& value = static_cast<const COAttribute*>(item)->Value();
        const bool quote = value.empty() || value.find(' ') != std::string::npos;
        out += "Attribute " + Printable(item->Name()) + " ";
        if (quote) out += '"';
        out += Printable(value);
        if (quote) out += '"';
        out += "\n";
      },
      [&](const COItem*, std::size_t depth) {
        indent(depth);
        out += "}\n";
      });
  return out;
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
