// Windows: who owns an open file, from its security descriptor, against the process's user.
#ifndef QIV_PLATFORM_FILE_OWNER_WINDOWS_H_
#define QIV_PLATFORM_FILE_OWNER_WINDOWS_H_

#include <cstdio>

#include "platform/platform.h"

namespace qiv::platform {

// The owner of the file behind `stream`: the process token's user (ThisUser), the
// Administrators group or the system account (Administrator), or another account. A file
// system that keeps no owner (FAT) answers NotKept. False when the question cannot be asked.
bool WindowsStreamOwner(std::FILE* stream, FileOwner& owner);

}  // namespace qiv::platform

#endif  // QIV_PLATFORM_FILE_OWNER_WINDOWS_H_
