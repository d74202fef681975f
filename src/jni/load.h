// Work done once when the shared library is loaded into a process.
#ifndef QIV_JNI_LOAD_H_
#define QIV_JNI_LOAD_H_

namespace qiv::jni {

// Runs once from the load routine, before any native method is called. Never throws and
// never fails the load.
void OnLibraryLoad() noexcept;

}  // namespace qiv::jni

#endif  // QIV_JNI_LOAD_H_
