#include "fs/own_file.h"

#include <cerrno>
#include <cstdint>

namespace qiv {
namespace {

constexpr std::uint32_t kGroupWrite = 0020;
constexpr std::uint32_t kOthersWrite = 0002;

}  // namespace

OwnFileFault CheckOwnFile(std::FILE* stream, const platform::Platform& platform) {
  platform::FileOwner owner = platform::FileOwner::OtherUser;
  platform::FileStatus status;
  if (stream == nullptr || !platform.StreamOwner(stream, owner) ||
      platform.StreamStatus(stream, status) != 0) {
    return OwnFileFault::kUnknown;
  }
  if (owner == platform::FileOwner::OtherUser) return OwnFileFault::kOtherOwner;
  if ((status.permissions & kOthersWrite) != 0) return OwnFileFault::kOthersWritable;
  if ((status.permissions & kGroupWrite) != 0) return OwnFileFault::kGroupWritable;
  return OwnFileFault::kNone;
}

OwnFileFault CheckOwnFileAt(const char* path, const platform::Platform& platform) {
  std::FILE* stream = path != nullptr ? platform.Open(path, "rb") : nullptr;
  if (stream == nullptr) return OwnFileFault::kUnknown;
  const OwnFileFault fault = CheckOwnFile(stream, platform);
  platform.Close(stream);
  return fault;
}

const char* OwnFileFaultText(OwnFileFault fault) {
  switch (fault) {
    case OwnFileFault::kNone:
      return "";
    case OwnFileFault::kOtherOwner:
      return "belongs to another user";
    case OwnFileFault::kGroupWritable:
      return "may be written by the members of its group";
    case OwnFileFault::kOthersWritable:
      return "may be written by every user";
    case OwnFileFault::kUnknown:
      break;
  }
  return "has an owner or permissions that cannot be read";
}

std::FILE* OwnFilesOnlyPlatform::Open(const char* path, const char* mode) const {
  std::FILE* stream = target().Open(path, mode);
  if (stream == nullptr || CheckOwnFile(stream, target()) == OwnFileFault::kNone) return stream;
  target().Close(stream);
  errno = EACCES;
  return nullptr;
}

}  // namespace qiv
