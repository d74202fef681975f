// Prints the leaf name of the user configuration file of this process's user, so a scenario can
// prepare that file before the library's first preferred-unit conversion.
#include <cstdio>

#include "config/user_config.h"
#include "env/user_identity.h"

int main() {
  std::printf("%s\n", qiv::QIVUserFileName(qiv::UserName(), qiv::UserNameHash()).c_str());
  return 0;
}
