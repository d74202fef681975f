// Whole-file load and save of composite-object files in either encoding.
#ifndef QIV_CO_IO_FILE_H_
#define QIV_CO_IO_FILE_H_

#include "platform/platform.h"

namespace qiv {

class COItem;

enum class COEncoding : int { Ascii = 0, Binary = 1 };

enum class COWriteMode {
  // Safe save: the tree goes to a new temporary file beside the target, which is flushed,
  // synced, closed and then renamed over the target. On any failure the temporary file is
  // removed and whatever was at the target is left as it was.
  Replace,
  // Creates the target exclusively (never through a link; fails when anything is at the path)
  // and removes it again when the save fails.
  CreateNew,
};

// Loads the first item of the file at `path` in `encoding` (a COEncoding value) into a new tree
// that the caller owns. An encoding other than 0 or 1 reports code 4, leaves `item` alone and
// answers false. Otherwise `item` receives the item read, or the null item when the file cannot
// be opened, is empty or does not begin with an item; the answer is false when the file could
// not be opened or unreadable input was met, true otherwise, grammar errors included.
bool COReadFile(COItem*& item, const char* path, int encoding,
                const platform::Platform& platform = platform::Default());

// Saves `item` (the null item gives an empty file) at `path` in `encoding`. True when every
// token was encoded and the file is complete on disk. An encoding other than 0 or 1 reports
// code 5 and touches no file; a file that cannot be created reports code 10 with the leaf name;
// a text longer than 255 characters reports code 7; a failed write, flush, sync, close or
// rename reports code 12. `item` is only read.
bool COWriteFile(COItem*& item, const char* path, int encoding,
                 COWriteMode mode = COWriteMode::Replace,
                 const platform::Platform& platform = platform::Default());

}  // namespace qiv

#endif  // QIV_CO_IO_FILE_H_
