// The shared library's load routine: a constructor function on POSIX systems, DllMain on
// Windows (which also turns off the per-thread attach and detach notifications). There is no
// JNI_OnLoad. Nothing is done on unload.
#include "jni/load.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace qiv::jni {

void OnLibraryLoad() noexcept {
  try {
    // LOAD HOOK: capture the user's login name once, while the library loads. When the env
    // module's user identity is linked in, call qiv::UserNameHash() (env/user_identity.h) here.
  } catch (...) {
    // Loading never fails: a failed capture is left for the first use to notice.
  }
}

}  // namespace qiv::jni

#ifdef _WIN32

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(instance);
    qiv::jni::OnLibraryLoad();
  }
  return TRUE;
}

#else

namespace {
__attribute__((constructor)) void QivLibraryLoaded() { qiv::jni::OnLibraryLoad(); }
}  // namespace

#endif
