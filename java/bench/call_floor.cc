// The floor of the Java call benchmark: a native method with UnitConvert's signature that does
// only the result step (GetObjectClass, GetMethodID, CallVoidMethod) with the value as given.
#include <jni.h>

extern "C" JNIEXPORT jint JNICALL Java_com_Ostravik_Units_bench_CallFloor_Call(
    JNIEnv* env, jclass /*self*/, jint /*unitClass*/, jint /*fromUnit*/, jint /*toUnit*/,
    jdouble value, jobject result) {
  jclass result_class = env->GetObjectClass(result);
  jmethodID set_value = env->GetMethodID(result_class, "setValue", "(D)V");
  if (set_value == nullptr) return -1;
  env->CallVoidMethod(result, set_value, value);
  return 0;
}
