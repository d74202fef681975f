// The exception report shared by the native methods.
#include "jni/result_step.h"

#include <cstdio>

namespace qiv::jni {

void ReportNativeException(const char* what) noexcept {
  std::fprintf(stderr, "jni generateFilterList threw exception %s\n", what != nullptr ? what : "");
}

}  // namespace qiv::jni
