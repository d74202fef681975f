// The result step and the exception report shared by the conversion methods.
#include "jni/result_step.h"

#include <cstdio>

namespace qiv::jni {

bool DeliverResult(JNIEnv* env, jobject result, jdouble value) {
  // A null object would crash the JVM inside GetObjectClass; refuse it before any call.
  if (result == nullptr) return false;
  jclass result_class = env->GetObjectClass(result);
  jmethodID set_value = env->GetMethodID(result_class, "setValue", "(D)V");
  if (set_value == nullptr) return false;
  env->CallVoidMethod(result, set_value, value);
  return true;
}

void ReportNativeException(const char* what) noexcept {
  std::fprintf(stderr, "jni generateFilterList threw exception %s\n", what != nullptr ? what : "");
}

}  // namespace qiv::jni
