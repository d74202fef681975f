// Writers of composite-object files: the base with its `good` flag, the text writer (indented
// lines) and the binary writer (tag, length and scrambled payload records), and COWriteItem,
// which turns an item tree into the writer's token sequence.
#ifndef QIV_CO_IO_WRITER_H_
#define QIV_CO_IO_WRITER_H_

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "co/io/token.h"
#include "platform/platform.h"

namespace qiv {

class COItem;
class DiskFile;

class COWriter {
 public:
  // Selects the constructor that takes a file the caller has opened already.
  struct AlreadyOpen {};

  // Takes ownership of `file` and opens it for writing, creating or emptying it (text mode
  // unless `binary`). An open failure reports code 10 with the file's leaf name; a null `file`
  // reports code 11. Either makes the writer not good.
  COWriter(std::unique_ptr<DiskFile> file, bool binary);
  // Takes ownership of `open_file`, which the caller has already opened for writing (text mode
  // unless `binary`), for instance with DiskFile::OpenExclusive. A null file reports code 11.
  COWriter(std::unique_ptr<DiskFile> open_file, bool binary, AlreadyOpen);
  // Hands any bytes still held to the file; the DiskFile then closes its stream.
  virtual ~COWriter();

  COWriter(const COWriter&) = delete;
  COWriter& operator=(const COWriter&) = delete;

  // Encodes one token. The base writer writes nothing.
  virtual void Put(const COToken& token);

  // The tokens of one item, as COWriteItem hands them over. Each gives the file exactly the
  // bytes (and the reports) of its tokens put one by one: the base writer puts those tokens;
  // the text and binary writers encode them straight into their buffer.
  //   PutCompositeHead: Composite, Word `name`, Newline, LeftBracket, Newline.
  //   PutCompositeTail: RightBracket, Newline.
  //   PutAttribute: Attribute, Word `name`, the value (a String when it holds a space before
  //   its first byte 0, else a Word), Newline.
  virtual void PutCompositeHead(std::string_view name);
  virtual void PutCompositeTail();
  virtual void PutAttribute(std::string_view name, std::string_view value);

  // Reports `message` with code 7. Changes nothing else.
  virtual void Error(const char* message);

  // Hands any bytes still held to the file and syncs it to the storage device, leaving it open
  // (a save then names and renames it before it closes). True when the writer is still good and
  // that succeeded; a failure reports code 12 with the reason the system told.
  bool Commit();

  // Commits what is not committed yet, then closes the file. True when the writer is still good
  // and all of that succeeded; a failure reports code 12 with the reason the system told
  // ("units.cfg: no space left on the device"). Later calls answer the same without touching
  // the file.
  bool Finish();

  // True until the file could not be opened, a token could not be encoded, or a write failed.
  // Never true again.
  bool good() const { return good_; }

  DiskFile* file() const { return file_.get(); }

  // The name quoted by the report of a failed write: the file's leaf name unless set here (a
  // save through a temporary file names the file being saved).
  void SetReportName(std::string name) { report_name_ = std::move(name); }

 protected:
  // Encoded bytes are collected in one buffer and handed to the file in blocks of exactly this
  // size, each with one write and one flush (DiskFile::PutText in text mode, WriteBlock in
  // binary mode), and the rest by Commit, Finish or the destructor; the bytes on disk are those
  // of the tokens in order. A multiple of the stream's buffer, so that each block reaches the
  // system in one call.
  static constexpr std::size_t kBlockSize = 64 * 1024;
  // Most bytes one call may append between two calls of BlockDone: one item's line or records
  // (texts are at most kCOMaxTextLength bytes, the indentation at most 128).
  static constexpr std::size_t kMaxAppend = 1024;

  // Room for `bytes` (at most kMaxAppend) more encoded bytes: the caller writes them at the
  // pointer given and then calls Appended(bytes), then BlockDone.
  char* Room() { return buffer_.get() + used_; }
  void Appended(std::size_t bytes) { used_ += bytes; }
  void Append(const char* data, std::size_t bytes) {
#if defined(__GNUC__)
    // Hides the bound the caller's checks put on `bytes`: knowing it, GCC expands a short copy
    // into a string instruction that starts slowly, where the library's copy is quick.
    asm("" : "+r"(bytes));
#endif
    std::memcpy(buffer_.get() + used_, data, bytes);
    used_ += bytes;
  }
  void Append(std::string_view text) { Append(text.data(), text.size()); }
  void Append(char byte) { buffer_[used_++] = byte; }
  // Takes back the last `bytes` bytes appended since the last BlockDone.
  void Unappend(std::size_t bytes) { used_ -= bytes; }
  // Hands a full block to the file once the buffer holds one; what is left over stays for the
  // next block.
  void BlockDone() {
    if (used_ >= kBlockSize) WriteBlocks();
  }
  // Hands all pending bytes to the file; a failure makes the writer not good and reports code
  // 12 (once).
  void WritePending();

  // A token of a kind that cannot be written: report code 7 without detail, not good.
  void RefuseKind();
  // Whether `text` fits the format: at most kCOMaxTextLength bytes. A longer one is refused:
  // report code 7 with a message, not good, and the caller writes nothing of the token.
  bool TextFits(std::string_view text);

 private:
  void WriteFailed();
  // Writes the whole blocks held and keeps the rest at the front of the buffer.
  void WriteBlocks();
  // Hands `bytes` bytes at `data` to the file; a failure makes the writer not good.
  void Hand(const char* data, std::size_t bytes);

  std::unique_ptr<DiskFile> file_;
  std::string report_name_;
  std::unique_ptr<char[]> buffer_;  // kBlockSize + kMaxAppend bytes
  std::size_t used_ = 0;
  bool binary_ = false;
  bool good_ = true;
  bool opened_ = false;
  bool synced_ = false;  // everything handed to the file has reached the device
  bool finished_ = false;
  bool finish_result_ = false;
};

// The text encoding: two spaces of indentation per nesting level up to kMaxIndentLevels, one
// item per line, brackets on lines of their own; any depth. The reader ignores layout, so the
// cap changes nothing that is read back; it keeps the output linear in the tree's size (a
// tree nested 200,000 deep would otherwise take tens of gigabytes of spaces). The indentation
// is built in the writer itself, so writers on different threads are independent.
class COAsciiWriter : public COWriter {
 public:
  static constexpr int kMaxIndentLevels = 64;

  explicit COAsciiWriter(const char* path,
                         const platform::Platform& platform = platform::Default());
  explicit COAsciiWriter(std::unique_ptr<DiskFile> open_file);
  ~COAsciiWriter() override;

  void Put(const COToken& token) override;
  void PutCompositeHead(std::string_view name) override;
  void PutCompositeTail() override;
  void PutAttribute(std::string_view name, std::string_view value) override;

  int depth() const { return depth_; }

 private:
  void Indent();
  // The indentation and the `after` bytes that follow it in `line_start`, a text of the deepest
  // indentation followed by a keyword or a bracket.
  void AppendIndented(const char* line_start, std::size_t after);
  // The indentation and the keyword of `line_start` and, when it fits, " " and `name`.
  void PutKeywordLine(const char* line_start, std::string_view name);
  // The line of an attribute whose name and value are at most kCOMaxTextLength bytes and hold
  // no byte 0, encoded in one pass; false, with nothing appended, for any other.
  bool PutAttributeDirect(std::string_view name, std::string_view value);
  // The line of any attribute, each text cut at its first byte 0 and refused when too long.
  void PutAttributeInParts(std::string_view name, std::string_view value);

  int depth_ = 0;
};

// The binary encoding: tag, length and scrambled payload records, little-endian.
class COBinaryWriter : public COWriter {
 public:
  explicit COBinaryWriter(const char* path,
                          const platform::Platform& platform = platform::Default());
  explicit COBinaryWriter(std::unique_ptr<DiskFile> open_file);
  ~COBinaryWriter() override;

  void Put(const COToken& token) override;
  void PutCompositeHead(std::string_view name) override;
  void PutCompositeTail() override;
  void PutAttribute(std::string_view name, std::string_view value) override;

 private:
  // A tag record.
  void PutTag(COTokenKind kind);
  // A Word or String record of `text` when it fits.
  void PutText(COTokenKind kind, std::string_view text);
  // The records of an attribute whose name and value are at most kCOMaxTextLength bytes and
  // hold no byte 0, encoded in one pass; false, with nothing appended, for any other.
  bool PutAttributeDirect(std::string_view name, std::string_view value);
  // The records of any attribute, each text cut at its first byte 0 and refused when too long.
  void PutAttributeInParts(std::string_view name, std::string_view value);
};

// Hands `writer` the tokens of `item` and its subtree: for a composite its keyword, name, line
// end, left bracket, line end, its children in order, right bracket and line end; for an
// attribute its keyword, name, value (a String token when the value holds a space, else a Word)
// and line end; nothing for the null item. Stops early once the writer is no longer good.
// Walks with an explicit stack: any depth is fine. A writer of a class derived from the text or
// binary writer gets each item through its own PutCompositeHead, PutCompositeTail and
// PutAttribute; the two writers themselves get theirs compiled into the walk.
void COWriteItem(const COItem* item, COWriter& writer);

// The detail of a report that a file could not be opened, created or renamed over: its leaf
// name, and where the system told why, ": " and the reason ("units.cfg: in use by another
// program").
std::string COFailureDetail(const char* leaf, platform::FailureReason reason);

}  // namespace qiv

#endif  // QIV_CO_IO_WRITER_H_
