// Names of many test items: a prefix and a number ("c17"). Built by appending into one string,
// since `"c" + std::to_string(n)` makes GCC 12 warn of overlapping copies at -O3.
#ifndef QIV_TESTING_NUMBERED_NAME_H_
#define QIV_TESTING_NUMBERED_NAME_H_

#include <string>
#include <string_view>

namespace qiv::testing_support {

inline std::string NumberedName(std::string_view prefix, long long number) {
  std::string name(prefix);
  name.append(std::to_string(number));
  return name;
}

}  // namespace qiv::testing_support

#endif  // QIV_TESTING_NUMBERED_NAME_H_
