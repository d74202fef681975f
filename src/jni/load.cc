// The shared library's load routine: a constructor function on POSIX systems, DllMain on
// Windows (which also turns off the per-thread attach and detach notifications). There is no
// JNI_OnLoad. Nothing is done on unload.
#include "jni/load.h"

#include "env/user_identity.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace qiv::jni {

void OnLibraryLoad() noexcept {
  try {
    // Capture the user's login name once, while the library loads, so it stays fixed for the
    // life of the process; the hash itself is not needed here.
    (void)qiv::UserNameHash();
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
