// The five catalogue and conversion methods of com.Ostravik.Units.baseUnit. They keep no
// state and may run on any number of Java threads at once.
#include <jni.h>

#include "jni/base_unit.h"
#include "jni/result_step.h"
#include "units/catalogue.h"
#include "units/convert.h"

using qiv::jni::GuardNative;
using qiv::jni::IsUnitOf;
using qiv::jni::IsUsableClass;
using qiv::jni::kNativeFailure;

extern "C" {

JNIEXPORT jint JNICALL Java_com_Ostravik_Units_baseUnit_UnitSize(JNIEnv* /*env*/,
                                                                 jobject /*self*/) {
  return qiv::kUnitClassCount;
}

JNIEXPORT jint JNICALL Java_com_Ostravik_Units_baseUnit_GetNumberOfTypes(JNIEnv* /*env*/,
                                                                         jobject /*self*/,
                                                                         jint unitClass) {
  // A negative class passes this test and goes on to UnitCount, which answers 0 for it.
  if (unitClass >= qiv::kUnitClassCount) return 0;
  return qiv::UnitCount(unitClass);
}

JNIEXPORT jstring JNICALL Java_com_Ostravik_Units_baseUnit_GetUnitClassName(JNIEnv* env,
                                                                            jobject /*self*/,
                                                                            jint unitClass) {
  // GuardNative runs the lambda and returns its first argument, here null, if a C++ exception
  // arises, since none may pass from a native method into Java.
  return GuardNative<jstring>(nullptr, [&]() -> jstring {
    if (unitClass >= qiv::kUnitClassCount) return nullptr;
    return env->NewStringUTF(qiv::UnitClassName(unitClass));
  });
}

JNIEXPORT jstring JNICALL Java_com_Ostravik_Units_baseUnit_GetUnitTypeName(JNIEnv* env,
                                                                           jobject /*self*/,
                                                                           jint unitClass,
                                                                           jint unit) {
  return GuardNative<jstring>(nullptr, [&]() -> jstring {
    if (unitClass >= qiv::kUnitClassCount) return nullptr;
    // A negative class has a count of 0, so unit 0 gives null here, while unit -1 passes and gets
    // its text from UnitName.
    if (unit >= qiv::UnitCount(unitClass)) return nullptr;
    return env->NewStringUTF(qiv::UnitName(unitClass, unit));
  });
}

JNIEXPORT jint JNICALL Java_com_Ostravik_Units_baseUnit_UnitConvert(JNIEnv* env, jobject /*self*/,
                                                                    jint unitClass, jint fromUnit,
                                                                    jint toUnit, jdouble value,
                                                                    jobject result) {
  return GuardNative<jint>(kNativeFailure, [&]() -> jint {
    // The range tests precede the conversion and the delivery, so a bad class or unit causes no
    // call on `result`.
    if (!IsUsableClass(unitClass)) return kNativeFailure;
    if (!IsUnitOf(unitClass, fromUnit)) return kNativeFailure;
    if (!IsUnitOf(unitClass, toUnit)) return kNativeFailure;
    // Starting from the input gives the variable a defined value before the conversion writes to
    // it.
    double converted = value;
    const int code = qiv::ConvertUnits(unitClass, fromUnit, toUnit, value, converted);
    // Delivery is tested before the code is returned, so a null `result` or one without
    // setValue(D)V gives -1 even after a good conversion. A Java exception thrown by setValue
    // leaves the code as it is; it stays pending and surfaces when the method returns to Java.
    if (!qiv::jni::DeliverResult(env, result, converted)) return kNativeFailure;
    return code;
  });
}

}  // extern "C"
