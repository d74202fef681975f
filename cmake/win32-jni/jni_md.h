/* Machine-dependent JNI definitions for Windows, 32- and 64-bit, used by the mingw-w64 cross
   builds in place of the host JDK's Linux header: exported functions use
   __declspec(dllexport) and the __stdcall convention (which 64-bit Windows ignores), jint is
   the 32-bit long of both and jlong a 64-bit integer. */
#ifndef QIV_WIN32_JNI_MD_H_
#define QIV_WIN32_JNI_MD_H_

#ifndef _WIN32
#error "this jni_md.h is for Windows targets only"
#endif

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef long jint;
typedef long long jlong;
typedef signed char jbyte;

#endif /* QIV_WIN32_JNI_MD_H_ */
