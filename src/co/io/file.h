// Whole-file load and save of composite-object files in either encoding.
#ifndef QIV_CO_IO_FILE_H_
#define QIV_CO_IO_FILE_H_

#include "co/item.h"
#include "platform/platform.h"

namespace qiv {

enum class COEncoding : int { Ascii = 0, Binary = 1 };

enum class COWriteMode {
  // Safe save: the tree goes to a new temporary file beside the target, which is flushed,
  // synced, closed and then renamed over the target, and the directory is synced. On any
  // failure the temporary file is removed and whatever was at the target is left as it was.
  // The save holds the target's FileLock unless the caller says it holds it already. It only
  // replaces a regular file: a link, a directory, a device or a FIFO at the target is refused
  // (code 13), and so is a file the saver may not write unless forced, and a file whose owner
  // the new file cannot be given (a user saving another user's file). The new file gets the old
  // one's owner, group and access permissions where the system keeps them. A file with further
  // names (hard links), and one whose directory takes no temporary file beside it, is written
  // in place under the lock and synced instead, so that it stays one file for every name.
  Replace,
  // Creates the target exclusively (never through a link; fails when anything is at the path)
  // and removes it again when the save fails.
  CreateNew,
};

// Loads the first item of the file at `path` in `encoding` (a COEncoding value) into a new tree
// that the caller owns. An encoding other than 0 or 1 reports code 4, leaves `item` alone and
// answers false. Otherwise `item` receives the item read, or the null item when the file cannot
// be opened, is empty or does not begin with an item; the answer is false when the file could
// not be opened or unreadable input was met, true otherwise, grammar errors included. This is
// the outward form, kept for callers of the file routines; the library uses the owning one below.
bool COReadFile(COItem*& item, const char* path, int encoding,
                const platform::Platform& platform = platform::Default());

// As above, typed and owning: `item` receives the tree read, or the null item, and what it held
// before is destroyed; a value outside COEncoding reports code 4, leaves `item` alone and answers
// false.
bool COReadFile(COItemOwner& item, const char* path, COEncoding encoding,
                const platform::Platform& platform = platform::Default());

// As above; `whole` tells whether the file was read to its end without a grammar message (false
// for a file cut short, such as one still being written, or one holding a mistake).
bool COReadFile(COItemOwner& item, const char* path, COEncoding encoding,
                const platform::Platform& platform, bool& whole);

struct COSaveOptions {
  COWriteMode mode = COWriteMode::Replace;
  // Replace: the caller holds the target's FileLock (taken before it read the file); the save
  // takes none of its own.
  bool lock_held = false;
  // Replace: save over a file the saver may not write (a read-only file) as well.
  bool replace_read_only = false;
};

// Saves `item` (the null item gives an empty file) at `path` in `encoding`. True when every
// token was encoded and the file is complete on disk. An encoding other than 0 or 1 reports
// code 5 and touches no file; a file that cannot be created reports code 10 with the leaf name;
// a text longer than 255 characters reports code 7; a failed write, flush, sync, close or
// rename reports code 12; a refused target reports code 13. `item` is only read. These are the
// outward forms, kept for callers of the file routines; the library uses the typed one below.
bool COWriteFile(COItem*& item, const char* path, int encoding,
                 COWriteMode mode = COWriteMode::Replace,
                 const platform::Platform& platform = platform::Default());
bool COWriteFile(COItem*& item, const char* path, int encoding, const COSaveOptions& options,
                 const platform::Platform& platform = platform::Default());

// As above, typed: `item` (null writes an empty file, as the null item does) is only read, and a
// value outside COEncoding reports code 5 and touches no file.
bool COWriteFile(const COItem* item, const char* path, COEncoding encoding,
                 const COSaveOptions& options = {},
                 const platform::Platform& platform = platform::Default());

}  // namespace qiv

#endif  // QIV_CO_IO_FILE_H_
