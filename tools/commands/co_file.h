// Composite-object files as the tool's co commands see them: loading a file of either encoding
// (detected from its first byte) with every grammar message and the position of the token it
// was about, the items the text encoding cannot carry, and renderings of a tree for people.
#ifndef QIV_TOOLS_COMMANDS_CO_FILE_H_
#define QIV_TOOLS_COMMANDS_CO_FILE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "co/io/file.h"
#include "co/item.h"
#include "platform/platform.h"

namespace qiv::tool {

// One message of a reader, grammar error or warning, and where the token it was about begins.
struct GrammarMessage {
  std::string text;          // the reader's message, e.g. "expected string"
  std::uint64_t offset = 0;  // byte offset of the token's first byte
  bool at_end = false;       // the token was the end of the file
  std::string cause;         // why the token was unreadable or dropped; empty for plain tokens
  // A warning (the reader's Warning, with its report code in `warning_code`): the reader went on
  // and what it read stands, but something in the file was ignored. Such a message still means
  // that a save of the tree would drop what was ignored.
  bool warning = false;
  int warning_code = 0;
  // The reader's innermost open composite where the message arose, and its hint at the likely
  // mistake; each empty when the reader gave none.
  std::string composite;
  std::string hint;
};

// A stable word for scripts naming the kind of a message ("trailing-text", "extra-bracket",
// "grammar-error", ...); the list is in the manual page.
std::string GrammarMessageCode(const GrammarMessage& message);

enum class LoadStatus {
  kLoaded,      // opened and read; `good` tells whether all of it could be read
  kMissing,     // nothing at the path
  kDirectory,   // a directory is at the path
  kNotRegular,  // a FIFO, a device or a socket is at the path; it is not opened
  kTooLarge,    // the file is larger than the file layer reads (DiskFile::kMaxReadBytes)
  kTooLong,     // the path does not fit the file layer's fields
  kUnopenable,  // it exists but cannot be opened for reading
  kUtf16,       // UTF-16 text (it begins with the byte-order mark FF FE or FE FF): not read
};

struct LoadedFile {
  std::string path;  // as given to LoadCoFile
  LoadStatus status = LoadStatus::kMissing;
  bool big_endian = false;  // kUtf16: the byte-order mark is FE FF
  // kUnopenable: why the open failed, where the system told (in use, locked, ...).
  platform::FailureReason open_failure = platform::FailureReason::Unknown;
  COEncoding encoding = COEncoding::Ascii;
  COItemOwner item;   // the item read; the null item when none
  bool good = false;  // the reader met no unreadable input (grammar messages aside)
  std::vector<GrammarMessage> messages;
  // The binary encoding: the file's contents, for the fields a message names. The text
  // encoding keeps only line_starts (a fifth of the memory), and this stays empty.
  std::string bytes;
  std::uint64_t length = 0;  // the bytes read
  std::uint64_t size = 0;    // the size the file's status reported before it was read
  // Offsets of the first byte of each line after the first, built once, for positions.
  std::vector<std::uint64_t> line_starts;
};

// The encoding of a file from its first bytes: binary when its first byte is below 0x09 (a
// binary file begins with a 4-byte little-endian tag, 0 or 1 for a whole item), text otherwise.
COEncoding DetectEncoding(const std::string& bytes);

// Loads the first item of the file at `path` as the library's COReadFile does (same readers,
// same grammar, same result), and records each grammar message with its position. Only a
// regular file is read, and at most DiskFile::kMaxReadBytes of it.
LoadedFile LoadCoFile(const std::string& path);

// "no such file", "is a directory", ... for a status other than kLoaded.
const char* LoadStatusText(LoadStatus status);

// LoadStatusText, with the size for kTooLarge and, for kUtf16, the command that converts the
// file to UTF-8.
std::string LoadProblemText(const LoadedFile& file);

// What a save of the tool did: the library's outcome and, unless saved, why not in words (for a
// refused target the library's own reason, otherwise what failed and the reason the system
// told: "written data did not reach the file (no space left on the device)").
struct SaveResult {
  COSaveState state = COSaveState::kUnchanged;
  std::string why;
  // The system's reason for the step that failed (Exists: a new file's name was taken).
  platform::FailureReason reason = platform::FailureReason::Unknown;
};

// Saves `item` at `path` in `encoding` with the library's COWriteFile and `options` (its
// outcome field is the function's own).
SaveResult SaveCoFile(const COItem* item, const std::string& path, COEncoding encoding,
                      COSaveOptions options);

// Saves as SaveCoFile does and tells the user what happened: kExitOk when saved; otherwise the
// error line and kExitInvalid: "cannot save FILE: WHY; the file is unchanged" (or "; nothing
// was created" where no file was there), and for a save whose folder sync failed "FILE: saved,
// but the system did not confirm it reached the disk (REASON)". A forced save over a file with
// further names (hard links) warns that only this name has the new text.
int SaveAndTell(const COItem* item, const std::string& path, COEncoding encoding,
                const COSaveOptions& options);

// Tells the user what the save of `path` gave, as SaveAndTell does; `existed` and `links` tell
// what was at the path before (links: its number of names).
int TellSave(const std::string& path, const SaveResult& result, bool existed, std::uint64_t links);

// "3:14" (line and column, from 1) in the text encoding, "byte 52" in the binary one.
std::string PositionText(const LoadedFile& file, std::uint64_t offset);

// A place in a file as numbers: line and column (from 1) in the text encoding, the byte offset
// in the binary one; `known` false for the file as a whole.
struct FilePosition {
  bool known = false;
  bool binary = false;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::uint64_t byte = 0;
};
FilePosition PositionAt(const LoadedFile& file, std::uint64_t offset);
// "3:14", "byte 52", or empty when not known.
std::string PositionText(const FilePosition& position);
// The JSON members of a position, with a leading comma: ,"line":3,"column":14 or ,"byte":52;
// empty when not known.
std::string PositionMembers(const FilePosition& position);

// A stable word for scripts naming why a file did not load ("file-missing", "file-utf16", ...).
const char* LoadStatusCode(LoadStatus status);

// The path as the operating system names it (the file layer's form, with backslashes on
// Windows); empty stays empty.
std::string SystemPath(const std::string& path);

// "text" or "binary".
const char* EncodingName(COEncoding encoding);

// One item that an encoding cannot carry, with the reason.
struct ItemProblem {
  std::string item;    // "attribute Display.Title", shown as Printable text
  std::string reason;  // "value holds white space other than spaces"
};

// At most this many problems are listed; ProblemList::total counts them all.
inline constexpr std::size_t kMaxListedProblems = 100;

struct ProblemList {
  std::vector<ItemProblem> listed;
  std::uint64_t total = 0;
};

// Items of the tree below and including `root` that the text encoding cannot carry so that they
// read back the same: names that are empty, hold white space, are a keyword or a bracket or
// begin with a double quote; values that are empty, a keyword or a bracket, begin with a double
// quote, hold white space other than spaces, or hold both a space and a double quote.
ProblemList TextEncodingProblems(const COItem* root);

// Names and values longer than either encoding carries (255 characters).
ProblemList LengthProblems(const COItem* root);

// The tree laid out as the text encoding lays it out, two spaces per level (at most 64 levels of
// indentation); control bytes are shown as escapes, an empty value as "".
std::string RenderText(const COItem* root);

// RenderText handed to `out` in pieces of about 64 KB as it is made, so that printing a large
// tree never holds all of its text.
void RenderText(const COItem* root, const std::function<void(std::string_view)>& out);

// The tree as JSON: {"type":"composite","name":...,"children":[...]} and
// {"type":"attribute","name":...,"value":...}; the null item gives null.
std::string RenderJson(const COItem* root);

// Counts of the composites and attributes below and including `root`.
struct ItemCounts {
  std::uint64_t composites = 0;
  std::uint64_t attributes = 0;
};
ItemCounts CountItems(const COItem* root);

}  // namespace qiv::tool

#endif  // QIV_TOOLS_COMMANDS_CO_FILE_H_
