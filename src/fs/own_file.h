// Whose files are read: a user's own file (one that no one but its user and the system's
// administrator can have written) and a trusted shared file of the product configuration
// directory (one its administrators wrote). The configuration is read only from such files, so
// that another user of a shared folder cannot choose this user's preferences or units by
// planting a file or a link, or by changing one.
#ifndef QIV_FS_OWN_FILE_H_
#define QIV_FS_OWN_FILE_H_

#include <cstdint>
#include <cstdio>

#include "platform/platform.h"

namespace qiv {

enum class OwnFileFault {
  kNone,            // owned by this user or the administrator, and no one else may write it
  kOtherOwner,      // owned by another user
  kGroupWritable,   // the members of its group may write it
  kOthersWritable,  // every user may write it
  kUnknown,         // its owner or permissions cannot be read (or it cannot be opened)
};

// Judges the file behind the open `stream` by the open file's own status, never by a second
// look-up of a path, so a file renamed into place meanwhile cannot pass for it. A system that
// keeps no owner or no permission bits per file passes that part of the test.
OwnFileFault CheckOwnFile(std::FILE* stream, const platform::Platform& platform);

// The same judgement of the regular file at `path`, opened for reading to be judged; kUnknown
// when it cannot be opened. For diagnostics: a reader must judge the stream it reads.
OwnFileFault CheckOwnFileAt(const char* path, const platform::Platform& platform);

// The most bytes read from a shared file of the product configuration directory ("units.cfg",
// "product.cfg"): far above any real one, low enough that a planted or runaway file costs each
// process little.
inline constexpr std::uint64_t kMaxSharedFileBytes = 1024 * 1024;

// The judgement of a shared file of the product configuration directory behind the open
// `stream`, by the open file's own status: kNone when it is owned by the administrator, by the
// user, or by the owner of `folder` (the folder it is in; links followed), and every user may
// not write it (its group may: shared administrator groups are common). kOtherOwner for any
// other owner, also when the folder's owner cannot be told; kOthersWritable; kUnknown when the
// file's owner or permissions cannot be read. A system that keeps no owner or no permission
// bits per file passes that part of the test.
OwnFileFault CheckSharedFile(std::FILE* stream, const char* folder,
                             const platform::Platform& platform);

// Why a file is not the user's own, as the end of a sentence about it ("belongs to another
// user"); empty for kNone.
const char* OwnFileFaultText(OwnFileFault fault);

// Which rule TrustedFilesPlatform applies.
enum class FileTrust {
  kUsersOwn,  // CheckOwnFile: the user's or the administrator's, writable by no one else
  kShared,    // CheckSharedFile, judged against the folder the file is in
};

// Why TrustedFilesPlatform refused its last open.
enum class FileRefusal {
  kNone,         // not refused (opened, or not there to open)
  kForeignLink,  // the name is a symbolic link owned by neither this user nor the administrator
  kNotTrusted,   // the file fails the rule (LastFault() tells how)
  kTooLarge,     // the open file is larger than the platform's read limit
};

// Opens only trusted files. The name is looked up once where it names a file: opened without
// following a link at its last component (OpenNoFollow); only when that fails because a link
// is there, the link's own owner is asked, and the link is followed only when it belongs to
// this user or the administrator (or the system tells no owner). The file opened is then judged
// on the open stream by `trust`, and refused when it fails, or when its size is over
// ReadLimit(), the smaller of `max_bytes` and the target's. A refused open answers null with
// errno EACCES, as a file that cannot be opened does, and leaves the file as it was. Every
// other call is forwarded.
//
// Keeps why it refused its last open (LastRefusal, LastFault), for the caller to report: one
// object serves one thread.
class TrustedFilesPlatform : public platform::PlatformWrapper {
 public:
  TrustedFilesPlatform(const platform::Platform& target, FileTrust trust, std::uint64_t max_bytes)
      : PlatformWrapper(target), trust_(trust), max_bytes_(max_bytes) {}

  std::FILE* Open(const char* path, const char* mode) const override;
  std::uint64_t ReadLimit() const override;

  FileRefusal LastRefusal() const { return refusal_; }
  // The rule's judgement behind kNotTrusted; kNone otherwise.
  OwnFileFault LastFault() const { return fault_; }

 private:
  FileTrust trust_;
  std::uint64_t max_bytes_;
  mutable FileRefusal refusal_ = FileRefusal::kNone;
  mutable OwnFileFault fault_ = OwnFileFault::kNone;
};

// Opens only the current user's own files (FileTrust::kUsersOwn, read up to
// DiskFile::kMaxReadBytes): a link at the name that another user owns, or a file that fails
// CheckOwnFile, is refused as a file that cannot be opened is. Reading the user's file through
// it leaves everything else about that file as it was.
class OwnFilesOnlyPlatform final : public TrustedFilesPlatform {
 public:
  explicit OwnFilesOnlyPlatform(const platform::Platform& target);
};

// Opens only trusted shared files of the product configuration directory (FileTrust::kShared,
// read up to kMaxSharedFileBytes).
class SharedFilesOnlyPlatform final : public TrustedFilesPlatform {
 public:
  explicit SharedFilesOnlyPlatform(const platform::Platform& target)
      : TrustedFilesPlatform(target, FileTrust::kShared, kMaxSharedFileBytes) {}
};

}  // namespace qiv

#endif  // QIV_FS_OWN_FILE_H_
