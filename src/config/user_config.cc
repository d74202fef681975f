#include "config/user_config.h"

#include <charconv>
#include <cstdint>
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

// The permissions of a folder the store creates below the home directory: no one but its owner
// may change it, whatever the umask. On Windows the folder inherits its parent's access list.
constexpr int kFolderPermissions = 0755;

// Why a folder on the way to the user's file below the home directory is not used.
enum class FolderFault {
  kNone,            // this user's or the administrator's, changed by no one else; or missing
  kForeignLink,     // a symbolic link made by another user: it chose where the link leads
  kOtherOwner,      // the folder (a link's target) belongs to another user
  kOthersWritable,  // every user may write it, and without the sticky bit anyone may rename or
                    // remove what this user made in it
};

// Judges the entry at `path` (the file layer's form) as a folder to make the user's folders and
// file in: another user must not be able to choose or replace what is below it. A link is judged
// by who made it and then by the folder it leads to. A world-writable folder is used only with
// the sticky bit (as a shared temporary folder has it), which keeps others from renaming or
// removing this user's entries; a group-writable one is used (systems that give each user a
// group of their own make such folders). What is not there, or what the system keeps no owner
// and no permission bits for, passes: the creation and the reads then decide as before.
FolderFault JudgeFolder(const char* path, const platform::Platform& platform) {
  platform::FileStatus entry;
  if (platform.LinkStatus(path, entry) != 0) return FolderFault::kNone;
  platform::FileStatus folder = entry;
  if (entry.type == platform::FileType::Link) {
    if (entry.owner_kind == platform::FileOwner::OtherUser) return FolderFault::kForeignLink;
    if (platform.Status(path, folder) != 0) return FolderFault::kNone;  // leads nowhere
  }
  if (folder.owner_kind == platform::FileOwner::OtherUser) return FolderFault::kOtherOwner;
  constexpr std::uint32_t kOthersWrite = 0002;
  constexpr std::uint32_t kSticky = 01000;
  if ((folder.permissions & kOthersWrite) != 0 && (folder.permissions & kSticky) == 0) {
    return FolderFault::kOthersWritable;
  }
  return FolderFault::kNone;
}

// True when the folder `folder` (the store's form) may hold the user's folders or file;
// otherwise reports it with `code` and the folder as detail.
bool FolderIsUsable(const std::string& folder, int code, const platform::Platform& platform) {
  const DiskFile file(folder.c_str(), platform);
  if (JudgeFolder(file.FullPath(), platform) == FolderFault::kNone) return true;
  ReportError(kUserConfigReportArea, kUserConfigWarningLevel, code, folder.c_str());
  return false;
}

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

// The kinds of refusal kept in QIVUserConfig::refused_units_'s low bits.
constexpr std::uint64_t kRefusedUntrusted = 1;
constexpr std::uint64_t kRefusedTooLarge = 2;
constexpr std::uint64_t kRefusalKinds = 3;

std::uint64_t RefusalKind(FileRefusal refusal) {
  switch (refusal) {
    case FileRefusal::kForeignLink:
    case FileRefusal::kNotTrusted:
      return kRefusedUntrusted;
    case FileRefusal::kTooLarge:
      return kRefusedTooLarge;
    case FileRefusal::kNone:
      break;
  }
  return 0;
}

// Reports that "units.cfg" at `path` was refused, as untrusted or as too large (`kind`).
void ReportUnitsFileRefused(std::uint64_t kind, const char* path) {
  if (kind == kRefusedTooLarge) {
    ReportError(kFileTooLargeArea, kFileTooLargeLevel, kFileTooLargeCode, path);
  } else {
    ReportError(kUntrustedFileArea, kUntrustedFileLevel, kUntrustedFileCode, path);
  }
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

QIVPreferenceSource QIVPreferenceSourceOf(const COItem& tree) {
  const COItem* units = tree.IsComposite() ? tree.Find("Units") : CONullItem::Instance();
  if (units->IsNull()) return QIVPreferenceSource::kUnitsFile;
  return units->IsComposite() ? QIVPreferenceSource::kUserUnits
                              : QIVPreferenceSource::kUserUnitsAttribute;
}

QIVUserConfigExplanation QIVUserConfig::Explain() const {
  QIVUserConfigExplanation out;
  out.place = place_;
  out.product_directory = product_directory_use_;
  out.path = config_path_;
  out.source = loaded_source_;
  out.top_name = loaded_top_name_;
  out.top_is_units_copy = loaded_top_is_units_copy_;
  out.units_file = static_cast<QIVUnitsFileLook>(units_look_.load(std::memory_order_relaxed));
  return out;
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
  damaged_item_ = nullptr;  // destroyed with the tree it was grafted into
  tree_ = COCreateItem(COItemKind::Null);
  settled_.store(false, std::memory_order_relaxed);
  place_ = QIVUserFilePlace::kNone;
  NoteUnitsLook(QIVUnitsFileLook::kNotLooked);
  PublishDamaged(false, FileIdentity{});
  for (ClassSlot& slot : slots_) {
    slot.settled.ready.store(false, std::memory_order_relaxed);
    slot.ungrafted.ready.store(false, std::memory_order_relaxed);
    slot.damaged.store(0, std::memory_order_relaxed);
  }

  if (!LoadFromProductDirectory()) LoadFromHome();

  if (tree_->IsNull()) {
    COItemOwner empty = COCreateItem(COItemKind::Composite);
    empty->SetName("UserConfig");
    tree_ = std::move(empty);
  }
  PrepareUnitsLook();
  // A "Units" item of the user's own, composite or not, settles every answer: units.cfg is
  // never grafted then.
  loaded_source_ = QIVPreferenceSourceOf(*tree_);
  loaded_top_name_ = std::string(tree_->Name());
  loaded_top_is_units_copy_ = tree_->IsComposite() && tree_->Name() == "Units" &&
                              loaded_source_ == QIVPreferenceSource::kUnitsFile;
  settled_.store(loaded_source_ != QIVPreferenceSource::kUnitsFile, std::memory_order_release);
}

// The product configuration directory, when it exists, is a directory and this process may
// create files in it (each tested on its own DiskFile, in that order; the last as the system
// decides for this user, not from the permission bits). False when it cannot be used, or when
// the user's file path there would be too long or unsafe; the home directory is used then.
// All of that is decided before anything is made: once the directory is found usable the
// store stays with its path whatever the read or the creation of the file gives, so processes
// of one user that start together all use the one file there, never some of them a second one
// below the home directory.
bool QIVUserConfig::LoadFromProductDirectory() {
  std::string path;
  product_directory_use_ = ProductDirectoryUse(path);
  if (product_directory_use_ != QIVProductDirectoryUse::kUsed) return false;
  config_path_ = std::move(path);
  place_ = QIVUserFilePlace::kProductDirectory;
  ReadUserFile(/*report_failure=*/false);
  return true;
}

// Whether the product configuration directory holds the user's file, and why not; when it
// does, `path` is the file's path there. Reads nothing but status.
QIVProductDirectoryUse QIVUserConfig::ProductDirectoryUse(std::string& path) const {
  const std::string directory = environment_.Value(kQivProductConfig);
  if (directory.empty()) return QIVProductDirectoryUse::kNotSet;
  if (!DiskFile(directory.c_str(), platform_).Exists()) return QIVProductDirectoryUse::kMissing;
  if (!DiskFile(directory.c_str(), platform_).IsDirectory()) {
    return QIVProductDirectoryUse::kNotDirectory;
  }
  if (!DiskFile(directory.c_str(), platform_).AcceptsNewFiles()) {
    return QIVProductDirectoryUse::kNotWritable;
  }
  if (!IsSafeName(user_name_)) return QIVProductDirectoryUse::kUnsafeUserName;
  path = Join(directory, QIVUserFileName(user_name_, user_hash_));
  if (!Fits(path)) return QIVProductDirectoryUse::kPathTooLong;
  return QIVProductDirectoryUse::kUsed;
}

// The home branch: "HOME" (or "USERPROFILE"), the folder "qivconfig", the product name folder
// and the user's file. Every text is formed and checked before anything is created, so a text
// that is too long or a name that is unsafe leaves the disk untouched. The home directory and
// each folder must be free of other users' control (JudgeFolder): when one is not, the store
// has no user file path, reads and creates nothing, and reports the folder.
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

  // A home directory another user controls takes nothing: no folder, no file, nothing read.
  if (!FolderIsUsable(*home, kUserConfigReportHomeNotUsed, platform_)) return;
  // Each folder is judged after the attempt to make it, so one that another process (or user)
  // made in between is judged too; one this store made passes.
  bool created = false;
  if (!DiskFile(top_folder.c_str(), platform_).Exists()) {
    created = DiskFile(top_folder.c_str(), platform_).MakeDirectory(kFolderPermissions);
  }
  if (!FolderIsUsable(top_folder, kUserConfigReportFolderNotUsed, platform_)) return;
  if (!DiskFile(product_folder.c_str(), platform_).Exists()) {
    created = DiskFile(product_folder.c_str(), platform_).MakeDirectory(kFolderPermissions);
  }
  if (!FolderIsUsable(product_folder, kUserConfigReportFolderNotUsed, platform_)) return;
  config_path_ = std::move(path);
  place_ = QIVUserFilePlace::kHome;
  if (created) {
    ReportError(kUserConfigReportArea, kUserConfigNoticeLevel, kUserConfigReportFolderCreated,
                product_folder.c_str());
  }
  ReadUserFile(/*report_failure=*/true);
}

// Reads config_path_ into the tree. Only the user's own file is read (owned by the user or the
// administrator and writable by no one else, judged on the opened file, and a link at the name
// followed only when the user or the administrator owns it): a file or a link that another
// user planted or may change is unreadable here (reported as untrusted), so no one else
// chooses this user's preferences. When the read fails and nothing is at the path, the file is
// created exclusively from what the tree holds: a link planted at the name (even a dangling one) is
// never followed, so nothing is created at its target. A file that exists but cannot be read to its
// end, or is not the user's own, is left as it is, and the tree keeps what was read before the
// failure. When the exclusive creation fails because an entry is at the path by then (asked of the
// path itself, a link not followed), another process made the file between the read and the
// creation, and it is read as the user's file: the library creates it empty and the tool links
// a complete file into place, so it is never met half written. When the creation fails with
// nothing at the path (a full disk), the tree stays as it is; the path is kept either way.
void QIVUserConfig::ReadUserFile(bool report_failure) {
  const OwnFilesOnlyPlatform own_files_only(platform_);
  if (COReadFile(tree_, config_path_.c_str(), COEncoding::Ascii, own_files_only)) return;
  ReportRefusedFile(own_files_only, config_path_.c_str());
  if (report_failure) {
    ReportError(kUserConfigReportArea, kUserConfigNoticeLevel, kUserConfigReportUserFileUnread,
                nullptr);
  }
  if (DiskFile(config_path_.c_str(), platform_).Exists()) return;
  COSaveOptions create;
  create.mode = COWriteMode::CreateNew;
  if (COWriteFile(tree_.get(), config_path_.c_str(), COEncoding::Ascii, create, platform_)) return;
  const DiskFile file(config_path_.c_str(), platform_);
  platform::FileStatus status;
  if (platform_.LinkStatus(file.FullPath(), status) != 0) return;  // nothing there: not made
  if (!COReadFile(tree_, config_path_.c_str(), COEncoding::Ascii, own_files_only)) {
    ReportRefusedFile(own_files_only, config_path_.c_str());
  }
}

// Fixes where "units.cfg" is looked for: the directory text, a backslash and "units.cfg", and
// the same path as the file layer names it (slashes), which the status query uses so that it
// asks about exactly the file the reader would open.
void QIVUserConfig::PrepareUnitsLook() {
  refused_units_.store(0, std::memory_order_relaxed);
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

// The look for "units.cfg" while no whole units tree is held: one status query, no lock, whose
// answer (with the file's identity) is left in `status`. True when a regular file is there (a
// graft is then due, or the identity of a damaged graft is to be compared); otherwise the cause
// is reported and false answered. Only a regular file is read: a directory, a device or a pipe
// at the name is reported like a missing file and never opened, so no reader waits on it.
bool QIVUserConfig::UnitsFileIsThere(platform::FileStatus& status) const {
  if (QueryUnitsFile(status)) {
    const std::uint64_t refused = refused_units_.load(std::memory_order_acquire);
    if (refused == 0 || (refused & ~kRefusalKinds) != RefusalDigest(status)) return true;
    NoteUnitsLook((refused & kRefusalKinds) == kRefusedTooLarge ? QIVUnitsFileLook::kTooLarge
                                                                : QIVUnitsFileLook::kUntrusted);
    ReportUnitsFileRefused(refused & kRefusalKinds, units_path_.c_str());
    return false;
  }
  if (units_path_state_ == UnitsPath::NoDirectory) {
    NoteUnitsLook(QIVUnitsFileLook::kNoDirectory);
    ReportError(kProductConfigUnsetArea, kProductConfigUnsetLevel, kProductConfigUnsetCode,
                kProductConfigUnsetDetail);
  } else {
    NoteUnitsLook(QIVUnitsFileLook::kMissing);
    ReportUnitsFileUnread();
  }
  return false;
}

// The status query of "units.cfg" alone: true when a regular file is there, with its status
// in `status`. No report.
bool QIVUserConfig::QueryUnitsFile(platform::FileStatus& status) const {
  switch (units_path_state_) {
    case UnitsPath::NoDirectory:
    case UnitsPath::Refused:
      return false;
    case UnitsPath::Usable:
      return platform_.Status(units_status_path_.c_str(), status) == 0 &&
             status.type == platform::FileType::Regular;
  }
  return false;
}

std::uint64_t QIVUserConfig::RefusalDigest(const platform::FileStatus& status) {
  const std::uint64_t fields[] = {status.device,
                                  status.inode,
                                  status.size,
                                  static_cast<std::uint64_t>(status.modified),
                                  static_cast<std::uint64_t>(status.modified_nanoseconds),
                                  static_cast<std::uint64_t>(status.owner),
                                  status.permissions};
  std::uint64_t digest = 0x9E3779B97F4A7C15ull;
  for (const std::uint64_t field : fields) {
    digest ^= field + 0x9E3779B97F4A7C15ull + (digest << 6) + (digest >> 2);
    digest *= 0xBF58476D1CE4E5B9ull;
  }
  return digest & ~kRefusalKinds;
}

QIVUserConfig::FileIdentity QIVUserConfig::IdentityOf(const platform::FileStatus& status) {
  return FileIdentity{status.device, status.inode, status.size, status.modified,
                      status.modified_nanoseconds};
}

// A sequence-lock read: the fields are read between two loads of the sequence, and count only
// when it was even and unchanged. Without fences (which ThreadSanitizer does not follow): each
// field is loaded with acquire, so a field that shows a change synchronises with its release
// store, after which the second load of the sequence sees the change begun (odd or advanced).
QIVUserConfig::DamagedView QIVUserConfig::ViewDamaged() const {
  DamagedView view;
  const std::uint32_t before = damaged_sequence_.load(std::memory_order_acquire);
  if ((before & 1u) != 0) return view;
  view.held = damaged_held_.load(std::memory_order_acquire);
  view.identity.device = damaged_device_.load(std::memory_order_acquire);
  view.identity.inode = damaged_inode_.load(std::memory_order_acquire);
  view.identity.size = damaged_size_.load(std::memory_order_acquire);
  view.identity.modified = damaged_modified_.load(std::memory_order_acquire);
  view.identity.modified_nanoseconds =
      damaged_modified_nanoseconds_.load(std::memory_order_acquire);
  if (damaged_sequence_.load(std::memory_order_relaxed) != before) return view;
  view.consistent = true;
  view.generation = before;
  return view;
}

// The writer's side of the sequence lock; the caller holds the lock (or is alone in Load). The
// sequence turns odd first; each field's release store carries that to a reader who sees it.
void QIVUserConfig::PublishDamaged(bool held, const FileIdentity& identity) {
  const std::uint32_t sequence = damaged_sequence_.load(std::memory_order_relaxed);
  damaged_sequence_.store(sequence + 1, std::memory_order_relaxed);
  damaged_held_.store(held, std::memory_order_release);
  damaged_device_.store(identity.device, std::memory_order_release);
  damaged_inode_.store(identity.inode, std::memory_order_release);
  damaged_size_.store(identity.size, std::memory_order_release);
  damaged_modified_.store(identity.modified, std::memory_order_release);
  damaged_modified_nanoseconds_.store(identity.modified_nanoseconds, std::memory_order_release);
  damaged_sequence_.store(sequence + 2, std::memory_order_release);
}

// Reads "units.cfg" and grafts its top item below the tree's top item; the caller holds the
// lock and no damaged graft is held. `status` is this call's status query of the file. A file
// read whole is taken at most once: were it grafted at every call (its top item not being named
// "Units"), the tree would grow without bound. A file read with grammar messages or cut short
// is grafted as read, but only until the file's identity changes (DropDamagedGraft), so that a
// file still being written is taken again once it is whole. An unreadable or empty file is
// looked for again at the next call. Only a trusted file is read (SharedFilesOnlyPlatform: owned
// by the administrator, the directory's owner or the user, not writable by every user, and not
// reached through another user's link), up to kMaxSharedFileBytes; any other is treated as
// missing, reported as untrusted or too large, and looked for again at the next call.
void QIVUserConfig::TryGraftUnits(const platform::FileStatus& status) {
  COItemOwner loaded;
  bool whole = false;
  const SharedFilesOnlyPlatform trusted_only(platform_);
  if (!COReadFile(loaded, units_path_.c_str(), COEncoding::Ascii, trusted_only, whole)) {
    const std::uint64_t kind = RefusalKind(trusted_only.LastRefusal());
    NoteUnitsLook(kind == 0                  ? QIVUnitsFileLook::kUnreadable
                  : kind == kRefusedTooLarge ? QIVUnitsFileLook::kTooLarge
                                             : QIVUnitsFileLook::kUntrusted);
    if (kind == 0) {
      ReportUnitsFileUnread();
    } else {
      ReportUnitsFileRefused(kind, units_path_.c_str());
      refused_units_.store(RefusalDigest(status) | kind, std::memory_order_release);
    }
    return;  // a partly read item is released by `loaded`
  }
  if (whole) {
    if (loaded->IsNull()) {  // an empty file: nothing to graft, looked for again later
      NoteUnitsLook(QIVUnitsFileLook::kEmpty);
      return;
    }
    NoteUnitsLook(QIVUnitsFileLook::kTakenWhole);
    // A top item that is not a composite takes no child; the loaded tree is then released.
    COAddChild(*tree_, loaded);
    settled_.store(true, std::memory_order_release);
    return;
  }
  NoteUnitsLook(QIVUnitsFileLook::kTakenDamaged);
  COItem* const item = loaded.get();
  if (!loaded->IsNull() && COAddChild(*tree_, loaded)) damaged_item_ = item;
  PublishDamaged(true, IdentityOf(status));
}

// Takes the damaged graft out of the tree and destroys it; the caller holds the lock. The
// tree is then as loaded again, and answers kept for the graft no longer stand.
void QIVUserConfig::DropDamagedGraft() {
  if (damaged_item_ != nullptr) {
    tree_->RemoveChild(damaged_item_);
    const COItemOwner dropped(damaged_item_);
    damaged_item_ = nullptr;
  }
  PublishDamaged(false, FileIdentity{});
}

void QIVUserConfig::Keep(KeptAnswer& answer, int value) {
  if (answer.ready.load(std::memory_order_relaxed)) return;  // written once, never again
  answer.value = value;
  answer.ready.store(true, std::memory_order_release);
}

// The answer from the tree; the caller holds the lock. First, while not settled: when a
// damaged graft is held and this call's status query (`units_file_there`, `status`) does not
// show its file, the file is asked again, since another thread may have taken a newer file
// meanwhile; a graft whose file is gone or changed is dropped. Then, with the file there and no
// damaged graft held, the graft is made. Keeps the answer in `slot` (if any) as final, as the
// answer of the tree as loaded, or as the answer of the damaged graft's generation.
int QIVUserConfig::LockedAnswer(ClassSlot* slot, const char* class_name, bool units_file_there,
                                platform::FileStatus status) {
  if (!settled_.load(std::memory_order_relaxed)) {
    if (damaged_held_.load(std::memory_order_relaxed)) {
      const FileIdentity held = ViewDamaged().identity;  // the writer itself: consistent
      if (!units_file_there || held != IdentityOf(status)) {
        units_file_there = QueryUnitsFile(status);
        if (!units_file_there || held != IdentityOf(status)) DropDamagedGraft();
      }
    }
    if (units_file_there && !damaged_held_.load(std::memory_order_relaxed)) {
      TryGraftUnits(status);
    }
  }
  std::string key = "Units.";
  if (class_name != nullptr) key += class_name;
  int found = 0;
  const int value = tree_->GetInt(found, key.c_str()) ? found : 0;
  if (slot == nullptr) return value;
  if (settled_.load(std::memory_order_relaxed)) {
    Keep(slot->settled, value);
  } else if (damaged_held_.load(std::memory_order_relaxed)) {
    const std::uint64_t generation = damaged_sequence_.load(std::memory_order_relaxed);
    slot->damaged.store((generation << 32) | static_cast<std::uint32_t>(value),
                        std::memory_order_release);
  } else {
    Keep(slot->ungrafted, value);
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
  platform::FileStatus status;
  if (!settled_.load(std::memory_order_acquire)) {
    units_file_there = UnitsFileIsThere(status);
    // No graft is due, and nothing but a graft changes the tree (a damaged graft no longer
    // applies once its file is gone): the answer of the tree as loaded stands.
    if (!units_file_there && slot != nullptr &&
        slot->ungrafted.ready.load(std::memory_order_acquire)) {
      return slot->ungrafted.value;
    }
    // The file is the one the damaged graft was read from: its kept answer stands.
    if (units_file_there && slot != nullptr) {
      const DamagedView view = ViewDamaged();
      if (view.consistent && view.held && view.identity == IdentityOf(status)) {
        const std::uint64_t kept = slot->damaged.load(std::memory_order_acquire);
        if ((kept >> 32) == view.generation) {
          return static_cast<int>(static_cast<std::uint32_t>(kept));
        }
      }
    }
  }
  std::lock_guard<std::mutex> hold(mutex_);
  return LockedAnswer(slot, class_name, units_file_there, status);
}

}  // namespace qiv
