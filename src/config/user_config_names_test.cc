// A home that is set but empty (HOME, and USERPROFILE after it) counts as unset: it would put
// the user's folders at the root of the file system. Every folder or file made outside the
// test's own scratch folder is refused and recorded, so a store that went astray shows without
// touching the disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/user_config.h"
#include "env/product_config.h"
#include "env/product_environment.h"
#include "platform/platform.h"
#include "testing/fake_platform.h"
#include "testing/recording_sink.h"
#include "testing/test_files.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;

// Makes folders and files below `root` only, and records every other creation it was asked for.
class ConfinedPlatform : public testing_support::FakePlatform {
 public:
  bool MakeDirectory(const char* path, std::uint32_t permissions) const override {
    return Inside(path) && FakePlatform::MakeDirectory(path, permissions);
  }
  std::FILE* CreateExclusive(const char* path, bool text) const override {
    return Inside(path) ? FakePlatform::CreateExclusive(path, text) : nullptr;
  }

  std::string root;  // generic form
  mutable std::vector<std::string> outside;

 private:
  bool Inside(const char* path) const {
    const std::string text = fs::path(path).generic_string();
    if (text.rfind(root + "/", 0) == 0) return true;
    outside.push_back(text);
    return false;
  }
};

// Every entry below `dir`, relative to it, sorted.
std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    names.push_back(fs::relative(entry.path(), dir).generic_string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(UserConfigHome, AnEmptyHomeCountsAsUnset) {
  struct Case {
    const char* name;
    std::optional<std::string> home;     // "@": the scratch home
    std::optional<std::string> profile;  // "@": the scratch home
    bool placed;                         // the user's file is placed below the scratch home
  };
  const Case cases[] = {
      {"HOME empty, USERPROFILE the home", "", "@", true},
      {"HOME and USERPROFILE both empty", "", "", false},
      {"HOME empty, USERPROFILE unset", "", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::ScratchDir scratch("qiv_home");
    const fs::path root = scratch.path();
    const fs::path home = root / "home";
    fs::create_directory(home);
    ConfinedPlatform platform;
    std::string resolved;  // the form in which the platform names paths below the root
    ASSERT_TRUE(platform::Default().ResolvePath(root.string().c_str(), resolved));
    platform.root = fs::path(resolved).generic_string();
    const auto value = [&](const std::string& text) { return text == "@" ? home.string() : text; };
    if (c.home) platform.variables["HOME"] = value(*c.home);
    if (c.profile) platform.variables["USERPROFILE"] = value(*c.profile);
    testing_support::RecordingSink sink;
    const ProductEnvironment environment(platform);
    ProductConfig product(environment, platform);
    QIVUserConfig store(environment, product, "abc", 622741395, platform);
    store.Load();
    EXPECT_EQ(store.ConfigPath(),
              c.placed ? home.string() + "\\qivconfig\\Undefined\\abc622741395.cfg" : "");
    EXPECT_EQ(platform.outside, std::vector<std::string>{});
    EXPECT_EQ(Listing(root).size(), c.placed ? 4u : 1u);
    EXPECT_EQ(store.GetPreferredUnit("LENGTH"), 0);
  }
}

}  // namespace
}  // namespace qiv
