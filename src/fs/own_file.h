// A user's own file: one that no one but its user (and the system's administrator) can have
// written. The user's configuration is read only from such a file, so that another user of a
// shared folder cannot choose this user's preferences by planting the file or changing it.
#ifndef QIV_FS_OWN_FILE_H_
#define QIV_FS_OWN_FILE_H_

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

// Why a file is not the user's own, as the end of a sentence about it ("belongs to another
// user"); empty for kNone.
const char* OwnFileFaultText(OwnFileFault fault);

// Opens only the current user's own files: an open of a file that fails CheckOwnFile is refused
// as a file that cannot be opened is. Every other call is forwarded. Reading the user's file
// through it leaves everything else about that file as it was.
class OwnFilesOnlyPlatform final : public platform::PlatformWrapper {
 public:
  explicit OwnFilesOnlyPlatform(const platform::Platform& target) : PlatformWrapper(target) {}

  std::FILE* Open(const char* path, const char* mode) const override;
};

}  // namespace qiv

#endif  // QIV_FS_OWN_FILE_H_
