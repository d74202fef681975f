#include "config/user_config.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "co/io/file.h"
#include "co/io/report.h"
#include "env/user_identity.h"
#include "fs/disk_file.h"

namespace qiv {
namespace {

constexpr int kProductConfigIndex = 5;  // QIVPRODUCTCONFIG in the environment registry
constexpr int kConfigArea = 4000;
constexpr int kFolderPermissions = 0x400;

// True when `text` may stand as one name inside a path: not empty, not "." or "..", and free of
// separators and control bytes. Names taken from outside (a product name, a login name) never
// lead out of the folder they are placed in.
bool IsSafeName(std::string_view text) {
  if (text.empty() || text == "." || text == "..") return false;
  for (unsigned char c : text) {
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// Plain concatenation with one backslash between the pieces; DiskFile turns it into a slash.
std::string Join(const std::string& directory, std::string_view leaf) {
  std::string path = directory;
  path += '\\';
  path += leaf;
  return path;
}

bool Fits(const std::string& path) { return path.size() <= QIVUserConfig::kMaxPathLength; }

}  // namespace

std::string QIVUserFileName(std::string_view user_name, int user_hash) {
  char digits[16];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, user_hash);
  (void)ec;  // 16 bytes always hold a 32-bit integer
  std::string name(user_name);
  name.append(digits, end);
  name += ".cfg";
  return name;
}

void QIVUserConfig::TreeDeleter::operator()(COItem* item) const {
  if (item != nullptr && !item->IsNull()) delete item;
}

QIVUserConfig& QIVUserConfig::Instance() {
  // Function-local static: built exactly once; an exception during the build leaves it unbuilt
  // for the next call. Load() completes ProductEnvironment and ProductConfig first, so the store
  // is destroyed before them.
  static QIVUserConfig store{ProcessWide{}};
  return store;
}

QIVUserConfig::QIVUserConfig(ProcessWide)
    : environment_(ProductEnvironment::Instance()),
      product_(nullptr),
      product_source_(&ProductConfig::Instance),
      platform_(platform::Default()),
      user_name_(UserName()),
      user_hash_(UserNameHash()),
      tree_(COCreateItem(static_cast<int>(COItemKind::Null))) {
  Load();
}

QIVUserConfig::QIVUserConfig(const ProductEnvironment& environment, ProductConfig& product,
                             const char* user_name, int user_hash,
                             const platform::Platform& platform)
    : environment_(environment),
      product_(&product),
      product_source_(nullptr),
      platform_(platform),
      user_name_(user_name != nullptr ? user_name : ""),
      user_hash_(user_hash),
      tree_(COCreateItem(static_cast<int>(COItemKind::Null))) {}

QIVUserConfig::~QIVUserConfig() = default;

ProductConfig& QIVUserConfig::Product() {
  if (product_ == nullptr) product_ = &product_source_();
  return *product_;
}

void QIVUserConfig::Load() {
  config_path_.clear();
  tree_.reset(COCreateItem(static_cast<int>(COItemKind::Null)));
  units_held_ = false;
  units_grafted_ = false;
  cached_.fill(false);

  if (!LoadFromProductDirectory()) LoadFromHome();

  if (tree_->IsNull()) {
    TreeOwner empty(COCreateItem(static_cast<int>(COItemKind::Composite)));
    empty->SetName("UserConfig");
    tree_ = std::move(empty);
  }
}

// The product configuration directory, when it exists, is a directory and is writable (each
// tested on its own DiskFile, in that order). False when it cannot be used, or when the user's
// file path there would be too long or unsafe; the home directory is used then.
bool QIVUserConfig::LoadFromProductDirectory() {
  const std::string directory = environment_.Value(kProductConfigIndex);
  if (directory.empty()) return false;
  if (!DiskFile(directory.c_str(), platform_).Exists()) return false;
  if (!DiskFile(directory.c_str(), platform_).IsDirectory()) return false;
  if (!DiskFile(directory.c_str(), platform_).IsWritable()) return false;
  if (!IsSafeName(user_name_)) return false;
  std::string path = Join(directory, QIVUserFileName(user_name_, user_hash_));
  if (!Fits(path)) return false;
  config_path_ = std::move(path);
  ReadUserFile(/*report_failure=*/false);
  return true;
}

// The home branch: "HOME" (or "USERPROFILE"), the folder "qivconfig", the product name folder
// and the user's file. Every text is formed and checked before anything is created, so a text
// that is too long or a name that is unsafe leaves the disk untouched.
void QIVUserConfig::LoadFromHome() {
  std::optional<std::string> home = platform_.GetEnv("HOME");
  if (!home.has_value() || home->empty()) home = platform_.GetEnv("USERPROFILE");
  // An empty value counts as unset: it would place the folders at the root of the file system.
  if (!home.has_value() || home->empty()) return;

  char product_name[ProductConfig::kNameSize] = {};
  Product().ProductName(product_name);
  product_name[sizeof product_name - 1] = '\0';

  const std::string top_folder = Join(*home, "qivconfig");
  const std::string product_folder = Join(top_folder, product_name);
  if (!IsSafeName(product_name) || !IsSafeName(user_name_)) return;
  std::string path = Join(product_folder, QIVUserFileName(user_name_, user_hash_));
  if (!Fits(top_folder) || !Fits(product_folder) || !Fits(path)) return;

  bool created = false;
  if (!DiskFile(top_folder.c_str(), platform_).Exists()) {
    created = DiskFile(top_folder.c_str(), platform_).MakeDirectory(kFolderPermissions);
  }
  if (!DiskFile(product_folder.c_str(), platform_).Exists()) {
    created = DiskFile(product_folder.c_str(), platform_).MakeDirectory(kFolderPermissions);
  }
  config_path_ = std::move(path);
  if (created) ReportError(kConfigArea, 3, 3, product_folder.c_str());
  ReadUserFile(/*report_failure=*/true);
}

// Reads config_path_ into the tree. When the read fails and nothing is at the path, the file is
// created exclusively from what the tree holds: a link planted at the name (even a dangling one)
// is never followed, so nothing is created at its target. A file that exists but cannot be read
// to its end is left as it is, and the tree keeps what was read before the failure.
void QIVUserConfig::ReadUserFile(bool report_failure) {
  COItem* loaded = tree_.release();
  const bool read =
      COReadFile(loaded, config_path_.c_str(), static_cast<int>(COEncoding::Ascii), platform_);
  tree_.reset(loaded);
  if (read) return;
  if (report_failure) ReportError(kConfigArea, 3, 1, nullptr);
  if (DiskFile(config_path_.c_str(), platform_).Exists()) return;
  COItem* item = tree_.get();
  COWriteFile(item, config_path_.c_str(), static_cast<int>(COEncoding::Ascii),
              COWriteMode::CreateNew, platform_);
}

// Loads "units.cfg" from the product configuration directory and grafts its top item below the
// tree's top item. A loaded tree is taken at most once: were it grafted at every call (its top
// item not being named "Units"), the tree would grow without bound. A missing or unreadable file
// is looked for again at the next call.
void QIVUserConfig::TryGraftUnits() {
  if (units_grafted_) return;
  const std::string directory = environment_.Value(kProductConfigIndex);
  if (directory.empty()) {
    ReportError(kConfigArea, 1, 3, "QIVPRODUCTCONFIG");
    return;
  }
  const std::string path = Join(directory, "units.cfg");
  if (!Fits(path)) {
    ReportError(0, 1, 7, "Unit config file");
    return;
  }
  COItem* raw = COCreateItem(static_cast<int>(COItemKind::Null));
  const bool read = COReadFile(raw, path.c_str(), static_cast<int>(COEncoding::Ascii), platform_);
  TreeOwner loaded(raw);
  if (!read) {
    ReportError(0, 1, 7, "Unit config file");
    return;  // a partly read item is released by `loaded`
  }
  if (loaded->IsNull()) return;  // an empty file: nothing to graft, looked for again later
  units_grafted_ = true;
  // A top item that is not a composite takes no child; the loaded tree is then released.
  if (tree_->AddChild(loaded.get())) loaded.release();
}

int QIVUserConfig::GetPreferredUnit(const char* class_name) {
  std::string key = "Units.";
  if (class_name != nullptr) key += class_name;
  if (!units_held_) units_held_ = tree_->Contains("Units");
  if (!units_held_) TryGraftUnits();
  int value = 0;
  if (tree_->GetInt(value, key.c_str())) return value;
  return 0;
}

int QIVUserConfig::GetPreferredUnit(int class_index, const char* class_name) {
  if (class_index < 0 || class_index >= kCachedClasses) return GetPreferredUnit(class_name);
  const auto slot = static_cast<std::size_t>(class_index);
  if (cached_[slot]) return cached_unit_[slot];
  const bool settled = units_held_ || (units_held_ = tree_->Contains("Units"));
  const int unit = GetPreferredUnit(class_name);
  if (settled) {
    cached_unit_[slot] = unit;
    cached_[slot] = true;
  }
  return unit;
}

}  // namespace qiv
