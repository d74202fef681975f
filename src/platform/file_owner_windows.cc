// Windows: the owner SID of an open file compared with the process token's user.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// clang-format off
#include <aclapi.h>
#include <io.h>
// clang-format on

#include <vector>

#include "platform/file_owner_windows.h"

namespace qiv::platform {
namespace {

// The user SID of the process token, in `buffer`; null when it cannot be read.
PSID ProcessUser(std::vector<unsigned char>& buffer) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  // This first call passes no buffer, so it fails but stores the needed byte count in `size`; if
  // `size` stays 0, the block below is skipped and the result is null.
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  PSID user = nullptr;
  if (size >= sizeof(TOKEN_USER)) {
    buffer.resize(size);
    if (::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
      // The SID lies inside `buffer`, so the returned pointer holds only while the caller keeps
      // that vector alive and unchanged.
      user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    }
  }
  ::CloseHandle(token);
  return user;
}

}  // namespace

bool WindowsHandleOwner(void* handle, FileOwner& owner) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  PSID file_owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // On success `file_owner` points into `descriptor`, which therefore must not be freed until the
  // last SID comparison is done.
  if (::GetSecurityInfo(static_cast<HANDLE>(handle), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                        &file_owner, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  std::vector<unsigned char> buffer;
  const PSID user = ProcessUser(buffer);
  bool known = true;
  // Tested before `user`, so a file without an owner answers NotKept even when the process token
  // could not be read.
  if (file_owner == nullptr) {
    owner = FileOwner::NotKept;
  } else if (user == nullptr) {
    known = false;
  } else if (::EqualSid(file_owner, user)) {
    owner = FileOwner::ThisUser;
  } else if (::IsWellKnownSid(file_owner, WinBuiltinAdministratorsSid) ||
             ::IsWellKnownSid(file_owner, WinLocalSystemSid)) {
    // Reached only after the comparison with the process user, so a process running as the system
    // account gets ThisUser for its own files, not Administrator.
    owner = FileOwner::Administrator;
  } else {
    owner = FileOwner::OtherUser;
  }
  ::LocalFree(descriptor);
  return known;
}

bool WindowsStreamOwner(std::FILE* stream, FileOwner& owner) {
  if (stream == nullptr) return false;
  // The C runtime's descriptor keeps ownership of this handle, so it is used here but not closed.
  const intptr_t os_handle = ::_get_osfhandle(::_fileno(stream));
  if (os_handle == -1) return false;
  return WindowsHandleOwner(reinterpret_cast<HANDLE>(os_handle), owner);
}

bool WindowsSameOwner(std::FILE* stream, const wchar_t* reference, bool& same) {
  if (stream == nullptr || reference == nullptr) return false;
  const intptr_t os_handle = ::_get_osfhandle(::_fileno(stream));
  if (os_handle == -1) return false;
  PSID file_owner = nullptr;
  PSECURITY_DESCRIPTOR file_descriptor = nullptr;
  if (::GetSecurityInfo(reinterpret_cast<HANDLE>(os_handle), SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION, &file_owner, nullptr, nullptr, nullptr,
                        &file_descriptor) != ERROR_SUCCESS) {
    return false;
  }
  PSID other_owner = nullptr;
  PSECURITY_DESCRIPTOR other_descriptor = nullptr;
  const bool read =
      ::GetNamedSecurityInfoW(reference, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &other_owner,
                              nullptr, nullptr, nullptr, &other_descriptor) == ERROR_SUCCESS;
  // A successful query can still yield a null owner, and EqualSid needs two valid SIDs.
  const bool known = read && file_owner != nullptr && other_owner != nullptr;
  // `same` is written only here; when the result is false it keeps the caller's value.
  if (known) same = ::EqualSid(file_owner, other_owner) != 0;
  // Both SIDs point into these descriptors, so freeing waits until after the comparison.
  if (read) ::LocalFree(other_descriptor);
  ::LocalFree(file_descriptor);
  return known;
}

}  // namespace qiv::platform
