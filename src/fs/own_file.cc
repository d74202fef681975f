/*
 * Judges by owner and write permissions whether a file may be read, and wraps a platform so that
 * its Open hands out only streams that pass. Open checks a link's owner first, then the trust
 * rule, then the size. The first failure closes any open stream and is kept until the next Open
 * resets it.
 */
#include "fs/own_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

#include "fs/disk_file.h"

namespace qiv {
namespace {

// Octal permission bits: 0664 has the group bit set, 0666 has both, 0644 has neither.
constexpr std::uint32_t kGroupWrite = 0020;
constexpr std::uint32_t kOthersWrite = 0002;

// The folder `path` names an entry of: the text before its last separator, the separator kept
// where it names a root ("/", "C:/"); "." for a bare name.
std::string FolderOf(const char* path) {
  const std::string text(path);
  const std::size_t last = text.find_last_of("/\\");
  if (last == std::string::npos) return ".";
  // For "C:/units.cfg" last is 2 and text[1] is the colon, so three characters stay; "C:" alone
  // would mean the drive's current folder.
  if (last == 0 || text[last - 1] == ':') return text.substr(0, last + 1);
  return text.substr(0, last);
}

// An owner that is untold or not kept passes, so systems without link owners can still follow
// links.
bool IsTrustedLinkOwner(const platform::LeafLink& link) {
  return !link.owner_known || link.owner == platform::FileOwner::ThisUser ||
         link.owner == platform::FileOwner::Administrator ||
         link.owner == platform::FileOwner::NotKept;
}

}  // namespace

OwnFileFault CheckOwnFile(std::FILE* stream, const platform::Platform& platform) {
  platform::FileOwner owner = platform::FileOwner::OtherUser;
  platform::FileStatus status;
  // The null test must come first, since the calls after it use the stream.
  if (stream == nullptr || !platform.StreamOwner(stream, owner) ||
      platform.StreamStatus(stream, status) != 0) {
    return OwnFileFault::kUnknown;
  }
  if (owner == platform::FileOwner::OtherUser) return OwnFileFault::kOtherOwner;
  // Tested before the group bit, so a file with mode 0666 is reported by its wider fault.
  if ((status.permissions & kOthersWrite) != 0) return OwnFileFault::kOthersWritable;
  if ((status.permissions & kGroupWrite) != 0) return OwnFileFault::kGroupWritable;
  return OwnFileFault::kNone;
}

OwnFileFault CheckSharedFile(std::FILE* stream, const char* folder,
                             const platform::Platform& platform) {
  platform::FileOwner owner = platform::FileOwner::OtherUser;
  platform::FileStatus status;
  if (stream == nullptr || !platform.StreamOwner(stream, owner) ||
      platform.StreamStatus(stream, status) != 0) {
    return OwnFileFault::kUnknown;
  }
  if (owner == platform::FileOwner::OtherUser) {
    bool same = false;
    // A null folder or a failed owner query counts as a different owner, so doubt ends in refusal.
    if (folder == nullptr || !platform.SameOwner(stream, folder, same) || !same) {
      return OwnFileFault::kOtherOwner;
    }
  }
  // Unlike CheckOwnFile, the group bit is not tested: mode 0664 passes here and fails there.
  if ((status.permissions & kOthersWrite) != 0) return OwnFileFault::kOthersWritable;
  return OwnFileFault::kNone;
}

OwnFileFault CheckOwnFileAt(const char* path, const platform::Platform& platform) {
  // A null path gives a null stream, and so the same kUnknown as a failed open.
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
  // Reached by kUnknown, and by any value outside the enum, so the caller never gets a null text.
  return "has an owner or permissions that cannot be read";
}

std::FILE* TrustedFilesPlatform::Open(const char* path, const char* mode) const {
  // Cleared before any return, so a missing file does not show the refusal of an earlier call.
  refusal_ = FileRefusal::kNone;
  fault_ = OwnFileFault::kNone;
  if (path == nullptr) return nullptr;
  platform::LeafLink link;
  std::FILE* stream = target().OpenNoFollow(path, mode, link);
  if (stream == nullptr) {
    // No link was in the way: an ordinary failed open, not a refusal, so refusal_ stays kNone.
    if (!link.is_link) return nullptr;
    if (!IsTrustedLinkOwner(link)) {
      refusal_ = FileRefusal::kForeignLink;
      errno = EACCES;
      return nullptr;
    }
    // This open looks the name up again and follows the link; the checks below judge the stream it
    // returned, whatever the name led to.
    stream = target().Open(path, mode);
    if (stream == nullptr) return nullptr;
  }
  fault_ = trust_ == FileTrust::kShared ? CheckSharedFile(stream, FolderOf(path).c_str(), target())
                                        : CheckOwnFile(stream, target());
  platform::FileStatus status;
  // The checks above keep their status to themselves, so it is read again for the size; a failure
  // becomes a fault, and an unread size is never compared.
  if (fault_ == OwnFileFault::kNone && target().StreamStatus(stream, status) != 0) {
    fault_ = OwnFileFault::kUnknown;
  }
  if (fault_ != OwnFileFault::kNone) {
    refusal_ = FileRefusal::kNotTrusted;
  } else if (status.size > ReadLimit()) {
    // A size equal to the limit still passes.
    refusal_ = FileRefusal::kTooLarge;
  } else {
    return stream;
  }
  // Closed before errno is set, because closing may change errno.
  target().Close(stream);
  errno = EACCES;
  return nullptr;
}

std::uint64_t TrustedFilesPlatform::ReadLimit() const {
  // The stricter limit wins: 1048576 here over a target that allows 500000 gives 500000.
  return std::min(max_bytes_, target().ReadLimit());
}

OwnFilesOnlyPlatform::OwnFilesOnlyPlatform(const platform::Platform& target)
    : TrustedFilesPlatform(target, FileTrust::kUsersOwn, DiskFile::kMaxReadBytes) {}

}  // namespace qiv
