// Whole-file load and save of composite-object files in either encoding.
#ifndef QIV_CO_IO_FILE_H_
#define QIV_CO_IO_FILE_H_

#include <chrono>

#include "co/item.h"
#include "fs/file_lock.h"
#include "platform/platform.h"

namespace qiv {

enum class COEncoding : int { Ascii = 0, Binary = 1 };

enum class COWriteMode {
  // Safe save: the tree goes to a new file beside the target, made through the target's folder
  // (unnamed until complete where the system allows, otherwise under a short temporary name
  // that the save holds locked), which gets the old file's owner, group and permissions, is
  // flushed, synced, closed and then renamed over the target; the folder is synced last. So
  // the target always holds the old bytes or the new ones, never a mix, and a temporary left by
  // a killed save is removed by the next save of the target. No save writes into the existing
  // file. The save holds the target's FileLock unless the caller says it holds it already. It
  // only replaces a regular file: a link, a directory, a device or a FIFO at the target is
  // refused (code 13), and so is a file the saver may not write unless forced, a file with
  // further names (hard links) unless forced (the rename then gives only this name the new
  // file), a file whose folder this process may not create files in, and a file whose owner
  // the new file cannot be given (a user saving another user's file).
  Replace,
  // Creates the target where nothing is: an empty file exclusively (never through a link), a
  // file with contents by writing it beside the target and giving it the target's name only
  // while that name is free, so that no reader meets it half written and no one else's file
  // made meanwhile is replaced (the save then fails, with the reason Exists).
  CreateNew,
};

// What a save left at its target.
enum class COSaveState {
  kSaved,        // the new file is in place and the system confirmed it reached the device
  kUnconfirmed,  // the new file is in place, but the folder's sync failed (code 14)
  kUnchanged,    // the save failed or was refused before the rename: the target is as it was
};

struct COSaveOutcome {
  COSaveState state = COSaveState::kUnchanged;
  // Why the step that failed failed, where the system told (no space, quota, device error,
  // read-only file system, access denied, Exists for a CreateNew whose name was taken, ...).
  platform::FailureReason reason = platform::FailureReason::Unknown;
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
  // Replace without lock_held: how long the save waits for the lock another editor holds
  // before it refuses (code 13, naming the holder where the system tells).
  std::chrono::milliseconds lock_wait = FileLockOptions::kDefaultWait;
  // Replace: save over a file the saver may not write (a read-only file) as well.
  bool replace_read_only = false;
  // Replace: save over a file with further names (hard links) as well: its name gets the new
  // file, and the other names keep the old text.
  bool replace_linked = false;
  // When not null, receives what the save left at the target.
  COSaveOutcome* outcome = nullptr;
};

// Saves `item` (the null item gives an empty file) at `path` in `encoding`. True when every
// token was encoded and the file is complete on disk. An encoding other than 0 or 1 reports
// code 5 and touches no file; a file that cannot be created reports code 10 with the leaf name;
// a text longer than 255 characters reports code 7; a failed write, flush, sync, close, owner
// or permission change or rename reports code 12; a refused target reports code 13; a save
// whose folder sync failed after the rename reports code 14 (and answers false: the new file
// is in place but not confirmed on the device). `item` is only read. These are the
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
