// baseUnit.UserConvert: converts a value into the unit the current user prefers for its class.
#include "jni/user_convert.h"

#include "config/user_config.h"
#include "jni/base_unit.h"
#include "jni/result_step.h"
#include "units/catalogue.h"
#include "units/convert.h"

namespace qiv::jni {
namespace {

// The store builds itself once and serialises its own changes, so no lock is taken here.
class ProcessSource : public PreferredUnitSource {
 public:
  int PreferredUnit(int class_index, const char* class_name) override {
    return QIVUserConfig::Instance().GetPreferredUnit(class_index, class_name);
  }
};

}  // namespace

PreferredUnitSource& ProcessPreferredUnits() {
  // Never destroyed, like the store behind it: a call still running while the process exits
  // must not meet a destroyed source.
  static ProcessSource* const source = new ProcessSource();
  return *source;
}

jint UserConvertWith(PreferredUnitSource& source, JNIEnv* env, jint unit_class, jint from_unit,
                     jdouble value, jobject result) noexcept {
  if (!IsUsableClass(unit_class)) return kNativeFailure;
  if (!IsUnitOf(unit_class, from_unit)) return kNativeFailure;
  const int position = GuardNative<int>(
      kNativeFailure, [&] { return source.PreferredUnit(unit_class, UnitClassName(unit_class)); });
  if (!IsUnitOf(unit_class, position)) return kNativeFailure;
  return GuardNative<jint>(kNativeFailure, [&]() -> jint {
    double converted = value;
    const int code = ConvertUnits(unit_class, from_unit, position, value, converted);
    if (!DeliverResult(env, result, converted)) return kNativeFailure;
    return code;
  });
}

}  // namespace qiv::jni

extern "C" JNIEXPORT jint JNICALL Java_com_Ostravik_Units_baseUnit_UserConvert(
    JNIEnv* env, jobject /*self*/, jint unitClass, jint fromUnit, jdouble value, jobject result) {
  return qiv::jni::UserConvertWith(qiv::jni::ProcessPreferredUnits(), env, unitClass, fromUnit,
                                   value, result);
}
