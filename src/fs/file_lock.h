// FileLock: an exclusive advisory lock that serialises the edits of one file between processes.
// An editor takes it before reading the file and keeps it until the new file has been renamed
// into place, so two editors never lose each other's change. Readers take no lock, so that no
// lock holder can stall them: a save renames a complete file into place, so they see the old
// file or the new one, except for the saves written in place (a file with hard links, a
// directory with no room for a temporary file), which a reader may meet half written.
#ifndef QIV_FS_FILE_LOCK_H_
#define QIV_FS_FILE_LOCK_H_

#include "platform/platform.h"

namespace qiv {

class FileLock {
 public:
  // Waits for and takes the lock of the file at `path` (named as DiskFile names it), through
  // the platform's own file locks on the target itself, so no lock file is left beside it; a
  // save that renamed a new file over the path while this one waited is followed to that file.
  // A link is never followed. Held() is false when nothing could be locked: nothing is at the
  // path (there is nothing another editor could lose), or it is not a regular file. `platform`
  // must outlive the object.
  explicit FileLock(const char* path, const platform::Platform& platform = platform::Default());
  ~FileLock();  // releases the lock

  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool Held() const { return held_; }

 private:
  const platform::Platform& platform_;
  platform::LockToken token_ = -1;
  bool held_ = false;
};

}  // namespace qiv

#endif  // QIV_FS_FILE_LOCK_H_
