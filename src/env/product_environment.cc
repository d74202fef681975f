/*
 * Captures the product family's environment variables once and answers lookups from memory. The
 * constructor reads the two directories and the text of NULL, derives two defaults from the
 * directories, then fills the registry through AddEntry. Value goes through Entry, and an index
 * without an entry lands on the placeholder. Nothing changes after the constructor ends, which is
 * why lookups take no lock.
 */
#include "env/product_environment.h"

#include <utility>

namespace qiv {

std::string EnvironmentText(const char* name, const platform::Platform& platform) {
  if (name == nullptr) return std::string();
  // An unset variable and an empty one come back alike, which is what lets Effective() put the
  // default in for both.
  std::optional<std::string> text = platform.GetEnv(name);
  return text ? std::move(*text) : std::string();
}

const ProductEnvironment& ProductEnvironment::Instance() {
  // Never destroyed: a thread still inside the library while the process exits keeps it whole.
  static const ProductEnvironment* const instance = new ProductEnvironment(platform::Default());
  return *instance;
}

ProductEnvironment::ProductEnvironment(const platform::Platform& platform)
    : root_directory_(EnvironmentText("QIV_ROOT", platform)),
      product_directory_(EnvironmentText("QIVPRODUCTDIR", platform)),
      null_variable_text_(EnvironmentText("NULL", platform)) {
  // The two derived defaults are plain concatenations with a backslash between the pieces: no
  // separator test and no normalisation, so stored configurations keep resolving the same way.
  std::string config_default;
  // An empty root has to give an empty default, not \brisquel\config. With QIV_ROOT set to C:\prod
  // the default is C:\prod\brisquel\config.
  if (!root_directory_.empty()) config_default = root_directory_ + "\\brisquel\\config";
  std::string plugins_default;
  if (!product_directory_.empty())
    plugins_default = product_directory_ + "\\lib\\brisquel\\PlugIns";

  AddEntry(kQivConvert, "QIVCONVERT", std::string(), platform);
  AddEntry(kQivCoreSrc, "QIVCORE_SRC", std::string(), platform);
  AddEntry(kQivCpuGeneric, "QIV_CPU_GENERIC", std::string(), platform);
  AddEntry(kQivDefinitionFile, "QIV_DEFINITION_FILE", std::string(), platform);
  AddEntry(kQivIdfConfigFile, "QIV_IDF_CONFIG_FILE", std::string(), platform);
  AddEntry(kQivProductConfig, "QIVPRODUCTCONFIG", std::move(config_default), platform);
  AddEntry(kQivNumberOfThreads, "QIV_NUMBER_OF_THREADS", std::string(), platform);
  AddEntry(kQivRun64BitSolver, "QIV_RUN64BITSOLVER", std::string(), platform);
  AddEntry(kOstravikPlugins, "OSTRAVIK_PLUGINS", std::move(plugins_default), platform);
  AddEntry(kQivForceRunParaSolver, "QIV_FORCERUNPARASOLVER", std::string(), platform);

  placeholder_.name = "NULL";
  // default_value stays empty, so when NULL is unset Effective() answers an empty string.
  placeholder_.value = null_variable_text_;
}

void ProductEnvironment::AddEntry(EnvironmentIndex index, const char* name,
                                  std::string default_value, const platform::Platform& platform) {
  EnvironmentEntry entry;
  entry.name = name;
  entry.value = EnvironmentText(name, platform);
  entry.default_value = std::move(default_value);
  registry_.emplace(index, std::move(entry));  // an index already present keeps its entry
}

const EnvironmentEntry& ProductEnvironment::Entry(EnvironmentIndex index) const {
  auto found = registry_.find(index);
  // The reference points into a map node and stays put, because the registry is not altered once
  // the constructor is done.
  if (found != registry_.end()) return found->second;
  return placeholder_;
}

const std::string& ProductEnvironment::Value(EnvironmentIndex index) const {
  return Entry(index).Effective();
}

}  // namespace qiv
