/*
 * Lets a command run the library against the real system while its changes are turned into a list
 * of refusals. Each refusing override records the action and path, then returns a failure, except
 * exclusive creation, whose discard streams are tracked until closed. Resolution chains the
 * library's objects over one platform and loads the store last.
 */
#include "commands/resolution.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "commands/co_file.h"
#include "fs/disk_file.h"

namespace qiv::tool {

bool ReadOnlyPlatform::MakeDirectory(const char* path, std::uint32_t) const {
  refused_.push_back({"create the folder", SystemPath(path)});
  return false;
}

std::FILE* ReadOnlyPlatform::Open(const char* path, const char* mode) const {
  // The '+' catches update modes: "r+" is refused although it starts as a read, while "rb" passes
  // through.
  if (std::strpbrk(mode, "wa+") != nullptr) {
    refused_.push_back({"write the file", SystemPath(path)});
    return nullptr;
  }
  return PlatformWrapper::Open(path, mode);
}

ReadOnlyPlatform::~ReadOnlyPlatform() {
  // Closes only the discard streams the library left open, since Close drops the others from the
  // list.
  for (std::FILE* stream : discarding_) std::fclose(stream);
}

std::FILE* ReadOnlyPlatform::CreateExclusive(const char* path, bool) const {
  refused_.push_back({"create the file", SystemPath(path)});
#ifdef _WIN32
  std::FILE* discard = std::fopen("NUL", "wb");
#else
  std::FILE* discard = std::fopen("/dev/null", "wb");
#endif
  // If the null device cannot be opened, the caller gets null and sees a failed creation, already
  // noted above.
  if (discard != nullptr) discarding_.push_back(discard);
  return discard;
}

// A discarding stream has no storage to sync.
bool ReadOnlyPlatform::Sync(std::FILE* stream) const {
  if (std::find(discarding_.begin(), discarding_.end(), stream) != discarding_.end()) {
    return std::fflush(stream) == 0;
  }
  return PlatformWrapper::Sync(stream);
}

bool ReadOnlyPlatform::Close(std::FILE* stream) const {
  const auto found = std::find(discarding_.begin(), discarding_.end(), stream);
  // Forget the stream before closing it: a later fopen may reuse the address, and Sync would then
  // only flush a real file; the destructor would also close it twice.
  if (found != discarding_.end()) discarding_.erase(found);
  return PlatformWrapper::Close(stream);
}

bool ReadOnlyPlatform::OpenDirectory(const char* path, platform::DirectoryToken&) const {
  refused_.push_back({"save a file in", SystemPath(path)});
  return false;
}

platform::LockAttempt ReadOnlyPlatform::TryLock(const char* path, platform::LockToken&) const {
  refused_.push_back({"lock the file for editing", SystemPath(path)});
  return platform::LockAttempt::Refused;
}

bool ReadOnlyPlatform::Rename(const char* from, const char* to) const {
  refused_.push_back({"replace the file", SystemPath(to) + " (from " + SystemPath(from) + ")"});
  return false;
}

bool ReadOnlyPlatform::Remove(const char* path) const {
  refused_.push_back({"remove the file", SystemPath(path)});
  return false;
}

Resolution::Resolution(const platform::Platform& platform)
    : platform_(platform),
      environment_(platform),
      product_(environment_, platform),
      identity_(platform),
      store_(environment_, product_, identity_.Name(), identity_.Hash(), platform) {
  // Runs in the body, once every member, the report sink included, is built.
  store_.Load();
}

std::string Resolution::UserFilePath() const {
  const std::string& path = store_.ConfigPath();
  if (path.empty()) return std::string();
  DiskFile file(path.c_str(), platform_);
  // Falls back to the path as the store formed it when the file layer rejects it.
  return file.Valid() ? std::string(file.FullPath()) : path;
}

}  // namespace qiv::tool
