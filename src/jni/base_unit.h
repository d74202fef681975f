// The native methods of the Java class com.Ostravik.Units.baseUnit, under their JNI names.
// These are the only symbols the shared library exports. The second parameter (the object or
// class the method was invoked on) is never read, so Java may declare them static or not.
#ifndef QIV_JNI_BASE_UNIT_H_
#define QIV_JNI_BASE_UNIT_H_

#include <jni.h>

extern "C" {

// 70: the number of unit classes Java may use (0 to 69).
JNIEXPORT jint JNICALL Java_com_Ostravik_Units_baseUnit_UnitSize(JNIEnv* env, jobject self);

// Units of `unitClass`; 0 for a class of 70 or more and for a negative class.
JNIEXPORT jint JNICALL Java_com_Ostravik_Units_baseUnit_GetNumberOfTypes(JNIEnv* env, jobject self,
                                                                         jint unitClass);

// A new string with the class name; null for a class of 70 or more. A negative class gives
// "UnitClassOutofrange".
JNIEXPORT jstring JNICALL Java_com_Ostravik_Units_baseUnit_GetUnitClassName(JNIEnv* env,
                                                                            jobject self,
                                                                            jint unitClass);

// A new string with the unit name; null for a class of 70 or more or a unit not below the
// class's unit count. Otherwise the catalogue's answer, which names the failed test for a
// negative class ("UnitClassOutofrange") or a negative unit ("TypeOutofrange").
JNIEXPORT jstring JNICALL Java_com_Ostravik_Units_baseUnit_GetUnitTypeName(JNIEnv* env,
                                                                           jobject self,
                                                                           jint unitClass,
                                                                           jint unit);

// Converts `value` from `fromUnit` to `toUnit` of `unitClass` and calls result.setValue(D)V
// with it. Gives 0; -1 when a class or unit is out of range (nothing is called), when
// `result` is null, when it has no setValue(D)V, or when a C++ exception arose.
JNIEXPORT jint JNICALL Java_com_Ostravik_Units_baseUnit_UnitConvert(JNIEnv* env, jobject self,
                                                                    jint unitClass, jint fromUnit,
                                                                    jint toUnit, jdouble value,
                                                                    jobject result);

// Converts `value` from `fromUnit` into the current user's preferred unit of `unitClass` and
// calls result.setValue(D)V with it. Gives 0, or -1 as UnitConvert does.
JNIEXPORT jint JNICALL Java_com_Ostravik_Units_baseUnit_UserConvert(JNIEnv* env, jobject self,
                                                                    jint unitClass, jint fromUnit,
                                                                    jdouble value, jobject result);

}  // extern "C"

#endif  // QIV_JNI_BASE_UNIT_H_
