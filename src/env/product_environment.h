// The product family's environment: the product root, the product installation directory and a
// registry of ten named variables with their defaults. Everything is read from the process once,
// when the object is built, and answered from memory afterwards.
#ifndef QIV_ENV_PRODUCT_ENVIRONMENT_H_
#define QIV_ENV_PRODUCT_ENVIRONMENT_H_

#include <map>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace qiv {

// Key of a registry entry.
using EnvironmentIndex = int;

// The registry's keys. Only kQivProductConfig (the product configuration directory) is read by
// the library; the others are kept for the product family's tools.
inline constexpr EnvironmentIndex kQivConvert = 0;
inline constexpr EnvironmentIndex kQivCoreSrc = 1;
inline constexpr EnvironmentIndex kQivCpuGeneric = 2;
inline constexpr EnvironmentIndex kQivDefinitionFile = 3;
inline constexpr EnvironmentIndex kQivIdfConfigFile = 4;
inline constexpr EnvironmentIndex kQivProductConfig = 5;
inline constexpr EnvironmentIndex kQivNumberOfThreads = 6;
inline constexpr EnvironmentIndex kQivRun64BitSolver = 7;
inline constexpr EnvironmentIndex kOstravikPlugins = 8;
inline constexpr EnvironmentIndex kQivForceRunParaSolver = 9;
inline constexpr int kEnvironmentEntryCount = 10;

// One variable of the registry as captured at construction.
struct EnvironmentEntry {
  std::string name;           // the environment variable's name
  std::string value;          // its value when captured; empty when unset or empty
  std::string reserved_text;  // always empty
  std::string default_value;  // applies when value is empty
  int reserved_integer = 0;   // always 0

  // The value when it is not empty, the default otherwise.
  const std::string& Effective() const { return value.empty() ? default_value : value; }
};

// The value of the environment variable `name` read through `platform`; empty when the variable
// is unset (or `name` is null).
std::string EnvironmentText(const char* name, const platform::Platform& platform);

// Read-only after construction; safe to share between threads. Not copyable.
class ProductEnvironment {
 public:
  // The process-wide environment, built from the real system on the first call (thread-safe
  // one-time construction) and never destroyed, so it outlives every object built from it and
  // every thread still inside the library while the process exits.
  static const ProductEnvironment& Instance();

  // Reads every variable it needs from `platform` now, and never again. `platform` is not kept.
  explicit ProductEnvironment(const platform::Platform& platform);

  ProductEnvironment(const ProductEnvironment&) = delete;
  ProductEnvironment& operator=(const ProductEnvironment&) = delete;

  // Effective value of the entry `index` (its value, or its default when the value is empty).
  // An index outside 0..9 answers the effective value of a placeholder entry named "NULL" whose
  // value is the variable "NULL" as captured at construction and whose default is empty. The
  // reference stays valid as long as this object.
  const std::string& Value(EnvironmentIndex index) const;

  // The entry `index`, or the placeholder entry for an index outside 0..9.
  const EnvironmentEntry& Entry(EnvironmentIndex index) const;

  // Every registry entry, keyed 0..9.
  const std::map<EnvironmentIndex, EnvironmentEntry>& Entries() const { return registry_; }

  // QIV_ROOT and QIVPRODUCTDIR as captured; empty when unset or empty.
  const std::string& RootDirectory() const { return root_directory_; }
  const std::string& ProductDirectory() const { return product_directory_; }

 private:
  void AddEntry(EnvironmentIndex index, const char* name, std::string default_value,
                const platform::Platform& platform);

  std::string root_directory_;
  std::string product_directory_;
  std::map<EnvironmentIndex, EnvironmentEntry> registry_;

  // The placeholder of Value for a missing index, made with the object from the "NULL"
  // variable's text captured at construction (never changed after, so any thread may read it).
  std::string null_variable_text_;
  EnvironmentEntry placeholder_;
};

}  // namespace qiv

#endif  // QIV_ENV_PRODUCT_ENVIRONMENT_H_
