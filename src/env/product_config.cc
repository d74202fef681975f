#include "env/product_config.h"

#include <cstring>
#include <string>

#include "co/io/file.h"
#include "co/io/report.h"
#include "co/iterator.h"
#include "fs/disk_file.h"
#include "fs/path.h"

namespace qiv {
namespace {

// The tree read at `directory`; none when nothing may or can be read.
COItemOwner Load(const std::string& directory, const platform::Platform& platform) {
  COItemOwner tree;
  if (directory.empty()) {
    ReportError(kProductConfigUnsetArea, kProductConfigUnsetLevel, kProductConfigUnsetCode,
                kProductConfigUnsetDetail);
    return tree;
  }
  // A longer text would not fit the path fields; it is refused, never cut.
  if (directory.size() > ProductConfig::kMaxPathLength) return tree;
  DiskFile folder(directory.c_str(), platform);
  if (!folder.Valid() || !folder.Exists() || !folder.IsDirectory()) return tree;

  // Plain concatenation, as the product family's stored configurations expect; the file layer
  // turns the backslash into the system's separator.
  const std::string path = directory + "\\product.cfg";
  if (path.size() > ProductConfig::kMaxPathLength) {
    ReportError(kProductConfigFileArea, kProductConfigFileLevel, kProductConfigFileCode,
                kProductConfigFileDetail);
    return tree;
  }
  const SharedFilesOnlyPlatform trusted_only(platform);
  if (!COReadFile(tree, path.c_str(), COEncoding::Binary, trusted_only) &&
      !ReportRefusedFile(trusted_only, path.c_str())) {
    ReportError(kProductConfigFileArea, kProductConfigFileLevel, kProductConfigFileCode,
                kProductConfigFileDetail);
  }
  return tree;
}

}  // namespace

bool ReportRefusedFile(const TrustedFilesPlatform& reader, const char* path) {
  switch (reader.LastRefusal()) {
    case FileRefusal::kForeignLink:
    case FileRefusal::kNotTrusted:
      ReportError(kUntrustedFileArea, kUntrustedFileLevel, kUntrustedFileCode, path);
      return true;
    case FileRefusal::kTooLarge:
      ReportError(kFileTooLargeArea, kFileTooLargeLevel, kFileTooLargeCode, path);
      return true;
    case FileRefusal::kNone:
      break;
  }
  return false;
}

bool IsSafeProductName(std::string_view name) {
  if (name.empty() || name.size() >= ProductConfig::kNameSize || name == "." || name == "..") {
    return false;
  }
  for (char ch : name) {
    if (ch == '/' || ch == '\\' || ch == ':' || IsControlByte(static_cast<unsigned char>(ch))) {
      return false;
    }
  }
#if defined(_WIN32)
  if (!IsWindowsFolderName(name)) return false;
#endif
  return true;
}

ProductConfig& ProductConfig::Instance() {
  // Never destroyed: a thread still inside the library while the process exits keeps it whole.
  static ProductConfig* const instance =
      new ProductConfig(ProductEnvironment::Instance(), platform::Default());
  return *instance;
}

ProductConfig::ProductConfig(const ProductEnvironment& environment,
                             const platform::Platform& platform) {
  const std::string directory = environment.Value(kQivProductConfig);
  tree_ = Load(directory, platform);
  if (tree_ == nullptr) tree_ = COCreateItem(COItemKind::Null);

  // The tree never changes after loading, so the name is taken from it once, here: the value
  // of the top composite's first child named "name", when that child is an attribute and its
  // whole value is a safe product name. Nothing is cut.
  if (tree_->IsComposite()) {
    COFlatIterator children(tree_.get());
    const auto* attribute =
        dynamic_cast<const COAttribute*>(COFindItem(tree_.get(), "name", children));
    if (attribute != nullptr && IsSafeProductName(attribute->Value())) {
      std::memcpy(name_, attribute->Value().data(), attribute->Value().size());
      name_[attribute->Value().size()] = '\0';
    }
  }
}

ProductConfig::~ProductConfig() = default;

void ProductConfig::ProductName(char* out) const {
  std::memcpy(out, name_, std::strlen(name_) + 1);
}

}  // namespace qiv
