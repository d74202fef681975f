#include "fs/file_lock.h"

#include "fs/disk_file.h"

namespace qiv {

FileLock::FileLock(const char* path, const platform::Platform& platform) : platform_(platform) {
  DiskFile target(path, platform);
  held_ = target.Valid() && platform_.Lock(target.FullPath(), token_);
}

FileLock::~FileLock() {
  if (held_) platform_.Unlock(token_);
}

}  // namespace qiv
