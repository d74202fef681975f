#include "config/user_config.h"

#include <charconv>
#include <mutex>
#include <optional>
#include <string_view>

#include "co/io/file.h"
#include "co/io/report.h"
#include "config/report_codes.h"
#include "env/user_identity.h"
#include "fs/disk_file.h"
#include "fs/own_file.h"
#include "fs/path.h"

namespace qiv {
namespace {

// The permissions the store asks for when it creates a folder below the home directory. The file
// layer accepts the argument and ignores it: folders get the system's default permissions
// (narrowed by the umask), so this value changes nothing on any system.
constexpr int kFolderPermissions = 0x400;

// True when `text` may stand as one name inside a path: not empty, not "." or "..", and free of
// separators and control bytes. Names taken from outside (a product name, a login name) never
// lead out of the folder they are placed in.
bool IsSafeName(std::string_view text) {
  if (text.empty() || text == "." || text == "..") return false;
  for (unsigned char c : text) {
    if (c == '/' || c == '\\' || IsControlByte(c)) return false;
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

// Reports that "units.cfg" is missing, is not a regular file or cannot be read, as a file of the
// product configuration directory.
void ReportUnitsFileUnread() {
  ReportError(kProductConfigFileArea, kProductConfigFileLevel, kProductConfigFileCode,
              kUnitsFileDetail);
}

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

QIVUserConfig& QIVUserConfig::Instance() {
  // Built exactly once (thread-safe one-time construction); an exception during the build
  // leaves it unbuilt for the next call. Never destroyed: a thread still converting while the
  // process exits keeps a whole store, and so do the product configuration and environment
  // below it, which are never destroyed either.
  static QIVUserConfig* const store = new QIVUserConfig(ProcessWide{});
  return *store;
}

QIVUserConfig::QIVUserConfig(ProcessWide)
    : environment_(ProductEnvironment::Instance()),
      product_(nullptr),
      product_source_(&ProductConfig::Instance),
      platform_(platform::Default()),
      user_name_(UserName()),
      user_hash_(UserNameHash()),
      tree_(COCreateItem(COItemKind::Null)) {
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
      tree_(COCreateItem(COItemKind::Null)) {
  PrepareUnitsLook();
}

QIVUserConfig::~QIVUserConfig() = default;

ProductConfig& QIVUserConfig::Product() {
  if (product_ == nullptr) product_ = &product_source_();
  return *product_;
}

void QIVUserConfig::Load() {
  std::lock_guard<std::mutex> hold(mutex_);
  config_path_.clear();
  tree_ = COCreateItem(COItemKind::Null);
  settled_.store(false, std::memory_order_relaxed);
  for (ClassSlot& slot : slots_) {
    slot.settled.ready.store(false, std::memory_order_relaxed);
    slot.ungrafted.ready.store(false, std::memory_order_relaxed);
  }

  if (!LoadFromProductDirectory()) LoadFromHome();

  if (tree_->IsNull()) {
    COItemOwner empty = COCreateItem(COItemKind::Composite);
    empty->SetName("UserConfig");
    tree_ = std::move(empty);
  }
  PrepareUnitsLook();
  settled_.store(tree_->Contains("Units"), std::memory_order_release);
}

// The product configuration directory, when it exists, is a directory and this process may
// create files in it (each tested on its own DiskFile, in that order; the last as the system
// decides for this user, not from the permission bits). False when it cannot be used, when the
// user's file path there would be too long or unsafe, or when the user's file is missing and
// cannot be created there after all; the home directory is used then.
bool QIVUserConfig::LoadFromProductDirectory() {
  const std::string directory = environment_.Value(kQivProductConfig);
  if (directory.empty()) return false;
  if (!DiskFile(directory.c_str(), platform_).Exists()) return false;
  if (!DiskFile(directory.c_str(), platform_).IsDirectory()) return false;
  if (!DiskFile(directory.c_str(), platform_).AcceptsNewFiles()) return false;
  if (!IsSafeName(user_name_)) return false;
  std::string path = Join(directory, QIVUserFileName(user_name_, user_hash_));
  if (!Fits(path)) return false;
  config_path_ = std::move(path);
  if (ReadUserFile(/*report_failure=*/false)) return true;
  config_path_.clear();
  tree_ = COCreateItem(COItemKind::Null);
  return false;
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
  if (created) {
    ReportError(kUserConfigReportArea, kUserConfigNoticeLevel, kUserConfigReportFolderCreated,
                product_folder.c_str());
  }
  ReadUserFile(/*report_failure=*/true);
}

// Reads config_path_ into the tree. Only the user's own file is read (owned by the user or the
// administrator and writable by no one else, judged on the opened file): a file that another
// user planted or may change is unreadable here, so no one else chooses this user's
// preferences. When the read fails and nothing is at the path, the file is created exclusively
// from what the tree holds: a link planted at the name (even a dangling one) is never followed,
// so nothing is created at its target. A file that exists but cannot be read to its end, or is
// not the user's own, is left as it is, and the tree keeps what was read before the failure.
// False only when the file was missing and could not be created.
bool QIVUserConfig::ReadUserFile(bool report_failure) {
  const OwnFilesOnlyPlatform own_files_only(platform_);
  if (COReadFile(tree_, config_path_.c_str(), COEncoding::Ascii, own_files_only)) return true;
  if (report_failure) {
    ReportError(kUserConfigReportArea, kUserConfigNoticeLevel, kUserConfigReportUserFileUnread,
                nullptr);
  }
  if (DiskFile(config_path_.c_str(), platform_).Exists()) return true;
  COSaveOptions create;
  create.mode = COWriteMode::CreateNew;
  return COWriteFile(tree_.get(), config_path_.c_str(), COEncoding::Ascii, create, platform_);
}

// Fixes where "units.cfg" is looked for: the directory text, a backslash and "units.cfg", and
// the same path as the file layer names it (slashes), which the status query uses so that it
// asks about exactly the file the reader would open.
void QIVUserConfig::PrepareUnitsLook() {
  units_path_.clear();
  units_status_path_.clear();
  const std::string directory = environment_.Value(kQivProductConfig);
  if (directory.empty()) {
    units_path_state_ = UnitsPath::NoDirectory;
    return;
  }
  std::string path = Join(directory, "units.cfg");
  const DiskFile file(path.c_str(), platform_);
  if (!Fits(path) || !file.Valid()) {
    units_path_state_ = UnitsPath::Refused;
    return;
  }
  units_status_path_ = file.FullPath();
  units_path_ = std::move(path);
  units_path_state_ = UnitsPath::Usable;
}

// The look for "units.cfg" while no units tree is held: one status query, no lock. True when a
// regular file is there (the graft is then due); otherwise the cause is reported and false
// answered. Only a regular file is read: a directory, a device or a pipe at the name is
// reported like a missing file and never opened, so no reader waits on it.
bool QIVUserConfig::UnitsFileIsThere() const {
  switch (units_path_state_) {
    case UnitsPath::NoDirectory:
      ReportError(kProductConfigUnsetArea, kProductConfigUnsetLevel, kProductConfigUnsetCode,
                  kProductConfigUnsetDetail);
      return false;
    case UnitsPath::Refused:
      break;
    case UnitsPath::Usable: {
      platform::FileStatus status;
      if (platform_.Status(units_status_path_.c_str(), status) == 0 &&
          status.type == platform::FileType::Regular) {
        return true;
      }
      break;
    }
  }
  ReportUnitsFileUnread();
  return false;
}

// Reads "units.cfg" and grafts its top item below the tree's top item; the caller holds the
// lock. A loaded tree is taken at most once: were it grafted at every call (its top item not
// being named "Units"), the tree would grow without bound. An unreadable or empty file is
// looked for again at the next call.
void QIVUserConfig::TryGraftUnits() {
  COItemOwner loaded;
  if (!COReadFile(loaded, units_path_.c_str(), COEncoding::Ascii, platform_)) {
    ReportUnitsFileUnread();
    return;  // a partly read item is released by `loaded`
  }
  if (loaded->IsNull()) return;  // an empty file: nothing to graft, looked for again later
  // A top item that is not a composite takes no child; the loaded tree is then released.
  COAddChild(*tree_, loaded);
  settled_.store(true, std::memory_order_release);
}

void QIVUserConfig::Keep(KeptAnswer& answer, int value) {
  if (answer.ready.load(std::memory_order_relaxed)) return;  // written once, never again
  answer.value = value;
  answer.ready.store(true, std::memory_order_release);
}

// The answer from the tree, grafting first when a graft is due; the caller holds the lock.
// Keeps the answer in `slot` (if any) as final or as the answer of the tree as loaded.
int QIVUserConfig::LockedAnswer(ClassSlot* slot, const char* class_name, bool units_file_there) {
  if (units_file_there && !settled_.load(std::memory_order_relaxed)) TryGraftUnits();
  std::string key = "Units.";
  if (class_name != nullptr) key += class_name;
  int found = 0;
  const int value = tree_->GetInt(found, key.c_str()) ? found : 0;
  if (slot != nullptr) {
    Keep(settled_.load(std::memory_order_relaxed) ? slot->settled : slot->ungrafted, value);
  }
  return value;
}

int QIVUserConfig::GetPreferredUnit(const char* class_name) {
  return GetPreferredUnit(-1, class_name);
}

int QIVUserConfig::GetPreferredUnit(int class_index, const char* class_name) {
  ClassSlot* slot = nullptr;
  if (class_index >= 0 && class_index < kCachedClasses) {
    slot = &slots_[static_cast<std::size_t>(class_index)];
    if (slot->settled.ready.load(std::memory_order_acquire)) return slot->settled.value;
  }
  bool units_file_there = false;
  if (!settled_.load(std::memory_order_acquire)) {
    units_file_there = UnitsFileIsThere();
    // No graft is due, and nothing but a graft changes the tree: the answer of the tree as
    // loaded stands.
    if (!units_file_there && slot != nullptr &&
        slot->ungrafted.ready.load(std::memory_order_acquire)) {
      return slot->ungrafted.value;
    }
  }
  std::lock_guard<std::mutex> hold(mutex_);
  return LockedAnswer(slot, class_name, units_file_there);
}

}  // namespace qiv
