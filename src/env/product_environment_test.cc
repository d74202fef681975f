/*
 * Checks that ProductEnvironment captures its variables once and resolves values, defaults and
 * missing indexes from that capture. Where an environment is built from a FakePlatform, the
 * variables are set first, since changes made afterwards must have no effect. The Instance test
 * runs on the real process environment, whose contents vary by machine, and so compares only
 * addresses. Two tests let eight threads ask at once and join them before looking at the results.
 */
#include "env/product_environment.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "testing/fake_platform.h"

namespace qiv {
namespace {

using testing_support::FakePlatform;

// The map is the whole environment of the case: a name left out counts as unset.
struct ValueCase {
  const char* label;
  std::map<std::string, std::string> variables;
  EnvironmentIndex index;
  const char* expected;
};

TEST(ProductEnvironment, ValueResolvesVariablesAndDefaults) {
  const ValueCase cases[] = {
      {"config derived from root", {{"QIV_ROOT", "C:\\prod"}}, 5, "C:\\prod\\brisquel\\config"},
      {"config variable wins over root",
       {{"QIVPRODUCTCONFIG", "E:\\cfg"}, {"QIV_ROOT", "C:\\prod"}},
       5,
       "E:\\cfg"},
      {"empty config, no root", {{"QIVPRODUCTCONFIG", ""}}, 5, ""},
      {"empty config counts as unset",
       {{"QIVPRODUCTCONFIG", ""}, {"QIV_ROOT", "C:\\prod"}},
       5,
       "C:\\prod\\brisquel\\config"},
      {"trailing backslash is kept",
       {{"QIV_ROOT", "C:\\prod\\"}},
       5,
       "C:\\prod\\\\brisquel\\config"},
      {"empty root gives no default", {{"QIV_ROOT", ""}}, 5, ""},
      {"root with forward slashes is not normalised",
       {{"QIV_ROOT", "/opt/prod"}},
       5,
       "/opt/prod\\brisquel\\config"},
      {"plug-ins derived from product dir",
       {{"QIVPRODUCTDIR", "C:\\prod"}},
       8,
       "C:\\prod\\lib\\brisquel\\PlugIns"},
      {"plug-ins without product dir", {}, 8, ""},
      {"plug-ins variable wins",
       {{"QIVPRODUCTDIR", "C:\\prod"}, {"OSTRAVIK_PLUGINS", "D:\\plug"}},
       8,
       "D:\\plug"},
      {"root does not feed plug-ins", {{"QIV_ROOT", "C:\\prod"}}, 8, ""},
      {"product dir does not feed config", {{"QIVPRODUCTDIR", "C:\\prod"}}, 5, ""},
      {"definition file unset", {}, 3, ""},
      {"definition file set", {{"QIV_DEFINITION_FILE", "defs.txt"}}, 3, "defs.txt"},
      {"index 10 without NULL", {}, 10, ""},
      {"index -1 without NULL", {}, -1, ""},
      {"INT_MIN", {}, INT_MIN, ""},
      {"INT_MAX", {}, INT_MAX, ""},
      {"index 10 with NULL set", {{"NULL", "nothing"}}, 10, "nothing"},
      {"index -1 with NULL set", {{"NULL", "nothing"}}, -1, "nothing"},
      {"NULL does not leak into real entries", {{"NULL", "nothing"}}, 0, ""},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.label);
    FakePlatform platform;
    platform.variables = c.variables;
    ProductEnvironment environment(platform);
    EXPECT_EQ(environment.Value(c.index), c.expected);
  }
}

TEST(ProductEnvironment, RegistryMapsEachIndexToItsVariable) {
  // The names are spelled out again here, so an index tied to the wrong variable shows up.
  const std::pair<EnvironmentIndex, const char*> registry[] = {
      {kQivConvert, "QIVCONVERT"},
      {kQivCoreSrc, "QIVCORE_SRC"},
      {kQivCpuGeneric, "QIV_CPU_GENERIC"},
      {kQivDefinitionFile, "QIV_DEFINITION_FILE"},
      {kQivIdfConfigFile, "QIV_IDF_CONFIG_FILE"},
      {kQivProductConfig, "QIVPRODUCTCONFIG"},
      {kQivNumberOfThreads, "QIV_NUMBER_OF_THREADS"},
      {kQivRun64BitSolver, "QIV_RUN64BITSOLVER"},
      {kOstravikPlugins, "OSTRAVIK_PLUGINS"},
      {kQivForceRunParaSolver, "QIV_FORCERUNPARASOLVER"},
  };
  FakePlatform platform;
  for (const auto& [index, name] : registry) {
    // Each value carries its variable's name, so two swapped entries cannot pass with equal text.
    platform.variables[name] = std::string("value of ") + name;
  }
  ProductEnvironment environment(platform);
  // The loop below finds entries that are missing or wrong; the size finds surplus ones.
  ASSERT_EQ(environment.Entries().size(), static_cast<std::size_t>(kEnvironmentEntryCount));
  for (const auto& [index, name] : registry) {
    SCOPED_TRACE(name);
    EXPECT_EQ(environment.Value(index), std::string("value of ") + name);
    const EnvironmentEntry& entry = environment.Entry(index);
    EXPECT_EQ(entry.name, name);
    EXPECT_EQ(entry.reserved_text, "");
    EXPECT_EQ(entry.reserved_integer, 0);
  }
}

TEST(ProductEnvironment, DirectoriesAreCapturedWhenNotEmpty) {
  struct Case {
    const char* label;
    std::map<std::string, std::string> variables;
    const char* root;
    const char* product;
  };
  const Case cases[] = {
      {"both unset", {}, "", ""},
      {"both set", {{"QIV_ROOT", "C:\\r"}, {"QIVPRODUCTDIR", "C:\\p"}}, "C:\\r", "C:\\p"},
      {"both empty", {{"QIV_ROOT", ""}, {"QIVPRODUCTDIR", ""}}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakePlatform platform;
    platform.variables = c.variables;
    ProductEnvironment environment(platform);
    EXPECT_EQ(environment.RootDirectory(), c.root);
    EXPECT_EQ(environment.ProductDirectory(), c.product);
  }
}

TEST(ProductEnvironment, EnvironmentIsReadOnlyDuringConstruction) {
  FakePlatform platform;
  platform.variables = {{"QIV_ROOT", "C:\\prod"}, {"QIV_DEFINITION_FILE", "a"}};
  ProductEnvironment environment(platform);
  const int reads_at_construction = platform.env_reads;

  // Replaces the whole map: the root and the definition file change, and QIVPRODUCTCONFIG and NULL
  // appear, which were unset at construction. If lookups read again, index 5 would give E:\cfg and
  // index 3 would give b.
  platform.variables = {{"QIV_ROOT", "D:\\other"},
                        {"QIVPRODUCTCONFIG", "E:\\cfg"},
                        {"QIV_DEFINITION_FILE", "b"},
                        {"NULL", "late"}};
  EXPECT_EQ(environment.Value(5), "C:\\prod\\brisquel\\config");
  EXPECT_EQ(environment.Value(3), "a");
  // The constructor filled the placeholder while NULL was unset, so the new text does not show at
  // a missing index.
  EXPECT_EQ(environment.Value(-1), "");  // the placeholder is built now, from the old capture
  EXPECT_EQ(environment.Value(10), "");
  EXPECT_EQ(environment.RootDirectory(), "C:\\prod");
  // The lookups above must not have gone to the platform at all, not even with the same results.
  EXPECT_EQ(platform.env_reads, reads_at_construction);
}

TEST(ProductEnvironment, PlaceholderIsOneObjectSharedByAllMisses) {
  FakePlatform platform;
  platform.variables = {{"NULL", "x"}};
  ProductEnvironment environment(platform);
  std::vector<const std::string*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // The indexes 100 to 107 all miss, and each thread stores the address it got in its own slot,
    // so no lock is needed.
    threads.emplace_back([&, i] { seen[i] = &environment.Value(100 + i); });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string* value : seen) {
    // Compares addresses, not text: a placeholder made per call or per index would fail here.
    EXPECT_EQ(value, &environment.Value(-1));
    EXPECT_EQ(*value, "x");
  }
  EXPECT_EQ(environment.Entry(-1).name, "NULL");
  EXPECT_EQ(environment.Entry(-1).default_value, "");
}

TEST(ProductEnvironment, EnvironmentTextIsEmptyWhenUnset) {
  FakePlatform platform;
  platform.variables = {{"SET", "v"}, {"EMPTY", ""}};
  // The null name exercises the early return that keeps it from reaching GetEnv.
  const std::pair<const char*, const char*> cases[] = {
      {"SET", "v"}, {"EMPTY", ""}, {"MISSING", ""}, {nullptr, ""}};
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name ? name : "(null)");
    EXPECT_EQ(EnvironmentText(name, platform), expected);
  }
}

TEST(ProductEnvironment, InstanceIsBuiltOnceForAllThreads) {
  std::vector<const ProductEnvironment*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] { seen[i] = &ProductEnvironment::Instance(); });
  }
  for (std::thread& thread : threads) thread.join();
  for (const ProductEnvironment* instance : seen) EXPECT_EQ(instance, seen[0]);
  // A later call, made after the threads are gone, has to get the same object too.
  EXPECT_EQ(&ProductEnvironment::Instance(), seen[0]);
}

}  // namespace
}  // namespace qiv
