#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/user_identity.h"
#include "platform/platform.h"
#include "testing/tool_runner.h"

namespace qiv::tool::testing {
namespace {

// The user file's name for whoever runs the tests: login name, its hash and ".cfg".
std::string UserFile() {
  UserIdentity identity(platform::Default());
  return std::string(identity.Name()) + std::to_string(identity.Hash()) + ".cfg";
}

// product.cfg in the binary encoding naming the product.
std::string ProductFile(const std::string& name) {
  return BinaryTag(0) + BinaryText(2, "Product") + BinaryTag(5) + BinaryTag(1) +
         BinaryText(2, "name") + BinaryText(2, name) + BinaryTag(4);
}

struct ConfigCase {
  std::string name;
  std::vector<std::string> env;
  std::vector<std::pair<std::string, std::string>> files;
  std::string out;  // fragments, in order
};

TEST(ConfigCommand, ShowsTheResolvedEnvironmentAndChangesNothing) {
  const std::string user_file = UserFile();
  const ConfigCase cases[] = {
      {"home branch: nothing set",
       {"HOME=@DIR@/home"},
       {},
       "~QIV_ROOT                  (unset)\n~   5 QIVPRODUCTCONFIG       (unset)\n"
       "~product name              Undefined\n"
       "~user file                 @DIR@/home/qivconfig/Undefined/" +
           user_file +
           "\nuser file exists          no (the library creates it at first use)\n"
           "reports:\n"
           "  area 4000 (configuration), level 1 (error), code 3 (environment variable not "
           "set): QIVPRODUCTCONFIG\n"
           "  area 4000 (configuration), level 3 (notice), code 1 (user file missing or "
           "unreadable)\n"
           "not done by this command (the library does it at first use):\n"
           "  create the folder @DIR@/home/qivconfig\n"
           "  create the folder @DIR@/home/qivconfig/Undefined\n"
           "  create the file @DIR@/home/qivconfig/Undefined/" +
           user_file + "\n"},
      {"product configuration directory with a product file",
       {"HOME=@DIR@/home", "QIVPRODUCTCONFIG=@DIR@/cfg"},
       {{"../cfg/product.cfg", ProductFile("Brisquel")}},
       "~   5 QIVPRODUCTCONFIG       @DIR@/cfg\n~product configuration     @DIR@/cfg\n"
       "                          (directory, writable)\n"
       "~product name              Brisquel\n"
       "~user file                 @DIR@/cfg/" +
           user_file +
           "\n"
           "~reports:\n  none\n"},
      {"existing user file",
       {"HOME=@DIR@/home", "QIVPRODUCTCONFIG=@DIR@/cfg"},
       {{"../cfg/" + user_file, "Composite UserConfig\n{\n}\n"}},
       "~user file exists          yes\n"},
      {"default from QIV_ROOT and a set registry variable",
       {"HOME=@DIR@/home", "QIV_ROOT=@DIR@/root", "QIV_NUMBER_OF_THREADS=4"},
       {},
       "~QIV_ROOT                  @DIR@/root\n"
       "~   5 QIVPRODUCTCONFIG       @DIR@/root\\brisquel\\config (default)\n"
       "~   6 QIV_NUMBER_OF_THREADS  4\n"
       "~(missing: the user file is kept below the home directory)"},
      {"product file in the text encoding is refused",
       {"HOME=@DIR@/home", "QIVPRODUCTCONFIG=@DIR@/cfg"},
       {{"../cfg/product.cfg", "Composite Product\n{\n  Attribute name Brisquel\n}\n"}},
       "~product name              Undefined\n"
       "~  area 0 (configuration file), level 1 (error), code 7 (file missing or unreadable): "
       "Product config file\n"},
      {"neither HOME nor a product directory",
       {},
       {},
       "~user file                 (none: no usable directory, or the name or path is refused)"},
  };
  for (const ConfigCase& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox;
    for (const auto& [path, bytes] : c.files) sandbox.Write("work/" + path, bytes);
    const std::vector<std::string> before_home = sandbox.List("home");
    const std::vector<std::string> before_cfg = sandbox.List("cfg");
    ExpectCase(sandbox, {c.name, {"config"}, 0, c.out}, c.env);
    // Only reading: nothing appears or changes in the home or product directories.
    EXPECT_EQ(sandbox.List("home"), before_home);
    EXPECT_EQ(sandbox.List("cfg"), before_cfg);
    EXPECT_EQ(sandbox.List("work"), std::vector<std::string>());
    for (const auto& [path, bytes] : c.files) EXPECT_EQ(sandbox.Read("work/" + path), bytes);
  }
}

}  // namespace
}  // namespace qiv::tool::testing
