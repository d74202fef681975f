// The floors of the UserConvert threads benchmark: native methods with UserConvert's
// signature that do only the result step (GetObjectClass, GetMethodID, CallVoidMethod), and the
// same after one failing status query of a fixed path, the least a call must do to look for
// a units file that is not there.
#include <jni.h>
#include <sys/stat.h>

#include <cstring>

namespace {

char g_path[4096] = {};

jint HandOver(JNIEnv* env, jobject result, jdouble value) {
  jclass result_class = env->GetObjectClass(result);
  jmethodID set_value = env->GetMethodID(result_class, "setValue", "(D)V");
  if (set_value == nullptr) return -1;
  env->CallVoidMethod(result, set_value, value);
  return 0;
}

}  // namespace

// Fixes the path that Look queries; false when it does not fit.
extern "C" JNIEXPORT jboolean JNICALL
Java_com_Ostravik_Units_userconvert_LookFloor_SetPath(JNIEnv* env, jclass /*self*/, jstring path) {
  const char* text = env->GetStringUTFChars(path, nullptr);
  if (text == nullptr) return JNI_FALSE;
  const bool fits = std::strlen(text) < sizeof g_path;
  if (fits) std::strcpy(g_path, text);
  env->ReleaseStringUTFChars(path, text);
  return fits ? JNI_TRUE : JNI_FALSE;
}

extern "C" JNIEXPORT jint JNICALL Java_com_Ostravik_Units_userconvert_LookFloor_Call(
    JNIEnv* env, jclass /*self*/, jint /*unitClass*/, jint /*fromUnit*/, jdouble value,
    jobject result) {
  return HandOver(env, result, value);
}

// 0 when the path is not there and the value was handed over; 1 when the path exists.
extern "C" JNIEXPORT jint JNICALL Java_com_Ostravik_Units_userconvert_LookFloor_Look(
    JNIEnv* env, jclass /*self*/, jint /*unitClass*/, jint /*fromUnit*/, jdouble value,
    jobject result) {
  struct stat status;
  if (::stat(g_path, &status) == 0) return 1;
  return HandOver(env, result, value);
}
