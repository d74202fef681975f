// The preferred-unit conversion behind baseUnit.UserConvert. The lookup of the preferred unit is
// a replaceable source, so the method body can be tested without the process-wide store.
#ifndef QIV_JNI_USER_CONVERT_H_
#define QIV_JNI_USER_CONVERT_H_

#include <jni.h>

namespace qiv::jni {

// Answers the position of the preferred unit of a class (any integer; the caller range-tests
// it). May throw only when memory runs out.
class PreferredUnitSource {
 public:
  virtual ~PreferredUnitSource() = default;
  // `class_index` is a usable class (0 to 69) and `class_name` its catalogue name.
  virtual int PreferredUnit(int class_index, const char* class_name) = 0;
};

// The process-wide source over QIVUserConfig::Instance(): safe from any number of threads. The
// store is built once on first use; its grafts and tree lookups are serialised by its own lock,
// and a class's settled answer is read without a lock. Never destroyed.
PreferredUnitSource& ProcessPreferredUnits();

// The body of UserConvert over `source`: the range tests of the class and the from-unit (no
// lookup when they fail), the lookup, the range test of the preferred position, the conversion
// and the result step, the last two outside any lock. Gives 0, or -1 on any failure; an
// exception from the lookup or the result step is reported on standard error and gives -1.
jint UserConvertWith(PreferredUnitSource& source, JNIEnv* env, jint unit_class, jint from_unit,
                     jdouble value, jobject result) noexcept;

}  // namespace qiv::jni

#endif  // QIV_JNI_USER_CONVERT_H_
