// Readers of composite-object files: a base with one token of lookahead and a `good` flag, the
// scanner of the text encoding and the scanner of the binary encoding, and COReadItem, the
// grammar that turns the token stream into an item tree.
#ifndef QIV_CO_IO_READER_H_
#define QIV_CO_IO_READER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "co/io/token.h"
#include "co/item.h"
#include "fs/disk_file.h"
#include "platform/platform.h"

namespace qiv {

// Why the current token is an Error token, or why an Eof token came where a text had begun.
enum class COTokenFault : std::uint8_t {
  kNone,            // a whole token, or the plain end of the file
  kZeroByte,        // text: the byte 0 inside a text (Error)
  kTooLong,         // text: a text longer than kCOMaxTextLength (Error)
  kUnclosedQuote,   // text: the file ends inside a quoted text, which is dropped (Eof)
  kUnendedWord,     // text: the last word has no white space after it and is dropped (Eof)
  kCutRecord,       // binary: the file ends inside a record (Error)
  kUnknownTag,      // binary: a tag outside the table (Error)
  kLengthTooLarge,  // binary: a text length above kCOMaxTextLength (Error)
};

class COReader {
 public:
  // Takes `file` and opens it for reading (text mode unless `binary`; the readers of this
  // library open both encodings in binary mode). An open failure makes the reader not good
  // without a report; a null `file` reports code 9 and makes it not good.
  COReader(std::unique_ptr<DiskFile> file, bool binary);
  virtual ~COReader();

  COReader(const COReader&) = delete;
  COReader& operator=(const COReader&) = delete;

  // True when the current token has `kind`. Scans nothing.
  bool Check(COTokenKind kind) const { return current_.kind() == kind; }

  // The current token, scanning the next one first when none has been scanned yet. The
  // reference stays valid, but its contents change at the next Advance.
  const COToken& Peek() {
    if (current_.kind() == COTokenKind::Null) Scan(current_);
    return current_;
  }

  // Drops the current token and returns the next one.
  const COToken& Advance() {
    current_.SetView(COTokenKind::Null, {});
    return Peek();
  }

  // Reports a grammar message (code 6, the message as detail) and counts it. Changes nothing
  // else.
  virtual void Error(const char* message);

  // How many grammar messages Error reported.
  std::uint64_t ErrorCount() const { return error_count_; }

  // Notes input that was read but is ignored (`code`: kCOReportTextAfterTop or
  // kCOReportExtraBracket of report_codes.h; `message`: what was ignored, in words) and counts
  // it. The reader itself reports nothing for it, so a library load stays as quiet as before; a
  // tool that shows a file's state overrides this to show it.
  virtual void Warning(int code, const char* message);

  // How many warnings Warning noted.
  std::uint64_t WarningCount() const { return warning_count_; }

  // While the grammar's Error or Warning call runs: the name of the innermost composite that was
  // still open where the message arose (empty when none was), and a hint in words at the likely
  // mistake ("quote a value that holds a space: \"in Hg\"", empty when the grammar has none).
  // Both are empty outside such a call; the views are valid during it only.
  std::string_view MessageComposite() const { return message_composite_; }
  std::string_view MessageHint() const { return message_hint_; }

  // Reports `message` through Error with MessageComposite() giving `composite` and
  // MessageHint() giving `hint` while Error runs.
  void ErrorWith(const char* message, std::string_view composite, std::string_view hint);

  // Up to `most` bytes of the file that follow the current token, as far as the reader holds
  // them already (its current block): for hints that look one word further than the grammar's
  // lookahead. Empty when the reader holds none (the binary reader never does). Valid until the
  // next Advance.
  virtual std::string_view FollowingBytes(std::size_t most) const;

  // True until the file could not be opened or unreadable input was met. Never true again.
  bool good() const { return good_; }

  // Where the current token begins: the offset in the file of its first byte. In the text
  // encoding that is its first byte after white space (a quoted text's opening quote; for an Eof
  // token that dropped an unfinished text, that text's first byte; for a plain Eof token, the
  // length of the file), counted in the file's own bytes. In the binary encoding it
  // is the offset of the record's tag, the file's length for Eof. 0 before the first scan.
  std::uint64_t TokenOffset() const { return token_offset_; }

  // Why the current token is an Error token or an early Eof; kNone for every other token.
  COTokenFault TokenFault() const { return token_fault_; }

 protected:
  // Scans the next token of the file into `token`. At the end of the file, every call gives a
  // fresh Eof token.
  virtual void Scan(COToken& token) = 0;

  DiskFile& file() { return *file_; }
  void MarkBad() { good_ = false; }
  // Scan calls this where the file gave no more bytes: a read that stopped at the size limit
  // or on a stream error is unreadable input, not the end of the file.
  void InputEnded();

  // Scan records where the token it gives begins and what fault it has, once per token.
  void SetTokenStart(std::uint64_t offset, COTokenFault fault) {
    token_offset_ = offset;
    token_fault_ = fault;
  }

 private:
  std::unique_ptr<DiskFile> file_;
  COToken current_;
  std::uint64_t token_offset_ = 0;
  COTokenFault token_fault_ = COTokenFault::kNone;
  std::uint64_t error_count_ = 0;
  std::uint64_t warning_count_ = 0;
  std::string_view message_composite_;
  std::string_view message_hint_;
  bool good_ = true;
};

// Reads the text encoding: white-space separated words and double-quoted texts, scanned in
// place in the blocks DiskFile::NextBlock hands over (a word or text is copied only when it
// runs across the end of a block). A text longer than kCOMaxTextLength, or one holding the byte
// 0, is refused as an Error token and makes the reader not good. A Word or String token views
// the block (or the reader's own copy) and is valid until the next Advance.
//
// The file is read as bytes on every system, never through a text-mode stream: CR is white space
// like LF (so CR LF files read as LF files do), a Ctrl-Z byte is an ordinary byte, and offsets
// are those of the file itself. A UTF-8 byte-order mark (EF BB BF) at the very start of the file,
// as some editors write it, is skipped; offsets still count its three bytes.
class COAsciiReader : public COReader {
 public:
  explicit COAsciiReader(const char* path,
                         const platform::Platform& platform = platform::Default());
  ~COAsciiReader() override;

  std::string_view FollowingBytes(std::size_t most) const override;

 protected:
  void Scan(COToken& token) override;

 private:
  // Scan from the current byte for the cases the block does not hold a whole token for.
  void ScanAcross(COToken& token);
  // Takes the next block of the file; false (the reader told of the end) when there is none.
  bool Refill();
  // The offset in the file of the next byte to scan.
  std::uint64_t Offset() const {
    return block_offset_ + static_cast<std::uint64_t>(position_ - block_);
  }
  // Scans a word from the current byte, or a quoted text after its opening quote (`quoted`), and
  // sets `token` from it.
  inline void ScanText(COToken& token, bool quoted);

  const char* block_ = nullptr;       // the block held, from DiskFile::NextBlock
  const char* position_ = nullptr;    // the next byte of it to scan
  const char* end_ = nullptr;         // the end of its bytes
  std::uint64_t block_offset_ = 0;    // offset in the file of block_[0]
  char spill_[kCOMaxTextLength + 1];  // a text that runs across the end of a block
};

// Reads the binary encoding: little-endian 32-bit tags, lengths and XOR-scrambled payloads. A
// tag outside the table or a length above kCOMaxTextLength gives an Error token and makes the
// reader not good; a record cut short by the end of the file gives an Error token only.
//
// The file is read in the blocks DiskFile::NextBlock hands over, and records are taken from the
// block held; a field counts as read only when all its bytes were there. A Word or String token
// views the reader's unscrambled copy of its payload and is valid until the next Advance.
//
// COReadItem reads the records that the block of a COBinaryReader itself holds whole straight
// into items, without a token for each, and every other record token by token, deciding exactly
// as it would token by token; a subclass (whose Scan may watch the tokens) gets every token.
class COBinaryReader : public COReader {
 public:
  explicit COBinaryReader(const char* path,
                          const platform::Platform& platform = platform::Default());
  ~COBinaryReader() override;

  static constexpr std::size_t kBlockSize = DiskFile::kBlockBytes;

  // For the grammar, which decodes the records that the block holds whole where they lie: the
  // block's bytes from the next one to scan up to HeldEnd(), and SkipHeld, which takes them as
  // read up to `to` (one of them, or HeldEnd()). The current token is left as it is; the next
  // Advance scans from `to`.
  const unsigned char* HeldBytes() const { return position_; }
  const unsigned char* HeldEnd() const { return end_; }
  void SkipHeld(const unsigned char* to) { position_ = to; }

 protected:
  void Scan(COToken& token) override;

 private:
  // Scan for a record the block does not hold whole, the end of the file and faulty records.
  void ScanAcross(COToken& token);
  // Copies up to `length` bytes of the file into `out`; answers how many were copied, fewer
  // only at the end of the file or on a read error.
  std::size_t Take(unsigned char* out, std::size_t length) {
    if (static_cast<std::size_t>(end_ - position_) >= length) {
      std::memcpy(out, position_, length);
      position_ += length;
      return length;
    }
    return TakeAcross(out, length);
  }
  // Take across the end of the block held.
  std::size_t TakeAcross(unsigned char* out, std::size_t length);

  const unsigned char* block_ = nullptr;         // the block held, from DiskFile::NextBlock
  const unsigned char* position_ = nullptr;      // next byte of it to hand out
  const unsigned char* end_ = nullptr;           // the end of its bytes
  std::uint64_t block_offset_ = 0;               // offset in the file of block_[0]
  unsigned char payload_[kCOMaxTextLength + 1];  // the current token's unscrambled text
};

// Reads the next item from `reader`: a composite with its whole subtree or an attribute, which
// the caller then owns, or the null item when the current token is a right bracket or the end of
// the file, or anything else that cannot start an item ("unexpected token" is reported; the
// token is left current). Grammar errors are reported through the reader and leave the items
// filled as far as they were read. Works with an explicit stack: any nesting depth is fine.
//
// When the item was read without a grammar message, the token after it is scanned too: anything
// but the end of the file there is noted through the reader's Warning (kCOReportExtraBracket for
// a right bracket, kCOReportTextAfterTop for anything else, an unreadable or dropped text
// included), and stays current.
COItemOwner COReadItem(COReader& reader);

}  // namespace qiv

#endif  // QIV_CO_IO_READER_H_
