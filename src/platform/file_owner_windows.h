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

// The same for the object behind the open system `handle` (a HANDLE), such as a reparse point
// opened itself.
bool WindowsHandleOwner(void* handle, FileOwner& owner);

// Whether the file behind `stream` has the owner of the entry at `reference` (links followed):
// true with `same` set when both owners could be read.
bool WindowsSameOwner(std::FILE* stream, const wchar_t* reference, bool& same);

}  // namespace qiv::platform

#endif  // QIV_PLATFORM_FILE_OWNER_WINDOWS_H_
