// The edit lock of the tool's editing commands (prefer, co set, co convert): the bounds of the
// --wait option, the line saying whom an edit waits for, and the error line when the wait passed
// its bound.
#ifndef QIV_TOOLS_COMMANDS_EDIT_LOCK_H_
#define QIV_TOOLS_COMMANDS_EDIT_LOCK_H_

#include <string>

#include "fs/file_lock.h"

namespace qiv::tool {

// --wait SECONDS: the default and the largest value taken (a day; more is a usage error).
constexpr double kDefaultLockWaitSeconds = 10;
constexpr double kLongestLockWaitSeconds = 86400;

// The wait of the lock of `path` for `seconds`: after a second of waiting it prints
// "qivunits: waiting for PATH, locked by process PID (COMMAND)" on standard error ("... locked
// by another process" where the system does not tell the holder).
FileLockOptions EditLockOptions(const std::string& path, double seconds);

// kExitOk unless the wait for `lock` of `path` passed its bound of `seconds`; then prints the
// error line naming the holder and gives kExitInvalid.
int LockWaitFailure(const std::string& path, const FileLock& lock, double seconds);

}  // namespace qiv::tool

#endif  // QIV_TOOLS_COMMANDS_EDIT_LOCK_H_
