// Pieces shared by the native method bodies: the range tests, the result step that hands a
// converted value to Java, and the guard that keeps C++ exceptions inside the library.
#ifndef QIV_JNI_RESULT_STEP_H_
#define QIV_JNI_RESULT_STEP_H_

#include <jni.h>

#include <cstdint>
#include <exception>

#include "units/catalogue.h"

namespace qiv::jni {

// Value the conversion methods give on any failure.
inline constexpr jint kNativeFailure = -1;

// True for a class Java may use: 0 to 69, tested as unsigned so negatives fail.
inline bool IsUsableClass(jint unitClass) {
  return static_cast<std::uint32_t>(unitClass) < static_cast<std::uint32_t>(kUnitClassCount);
}

// True when `unit` is a position of the (usable) class: 0 to UnitCount(unitClass) - 1.
inline bool IsUnitOf(jint unitClass, jint unit) { return unit >= 0 && unit < UnitCount(unitClass); }

// The result step: GetObjectClass on `result`, GetMethodID(class, "setValue", "(D)V"), then
// CallVoidMethod(result, method, value). No other JNI function is used and no exception check
// is made. False when `result` is null (then nothing is called) or when the method is missing
// (the JVM's NoSuchMethodError stays pending for Java). A Java exception thrown by setValue
// stays pending and the step still counts as done. The class reference is left to lapse when
// the native method returns. Inline: it sits on the path of every conversion call.
inline bool DeliverResult(JNIEnv* env, jobject result, jdouble value) {
  // A null object would crash the JVM inside GetObjectClass; refuse it before any call.
  if (result == nullptr) return false;
  jclass result_class = env->GetObjectClass(result);
  jmethodID set_value = env->GetMethodID(result_class, "setValue", "(D)V");
  if (set_value == nullptr) return false;
  env->CallVoidMethod(result, set_value, value);
  return true;
}

// Writes the line "jni generateFilterList threw exception <what>\n" to standard error.
void ReportNativeException(const char* what) noexcept;

// Runs `body` and gives its result. Should a C++ exception leave it, the exception is
// reported (its message for a std::exception, "unknown exception" otherwise) and `failure` is
// given instead, so that no exception ever reaches the JVM.
template <typename Result, typename Body>
Result GuardNative(Result failure, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& error) {
    ReportNativeException(error.what());
  } catch (...) {
    ReportNativeException("unknown exception");
  }
  return failure;
}

}  // namespace qiv::jni

#endif  // QIV_JNI_RESULT_STEP_H_
