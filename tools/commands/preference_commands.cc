// preferred and prefer: the user's preferred unit of each class, where it comes from, and
// storing a new preference in the user's own file.
#include <fmt/core.h>

#include <string>

#include "co/io/file.h"
#include "co/item.h"
#include "commands.h"
#include "commands/catalogue_lookup.h"
#include "commands/co_file.h"
#include "commands/config_files.h"
#include "commands/edit_lock.h"
#include "commands/resolution.h"
#include "commands/suggest.h"
#include "env/product_environment.h"
#include "fs/disk_file.h"
#include "fs/file_lock.h"
#include "tool.h"
#include "units/catalogue.h"

namespace qiv::tool {
namespace {

struct Preference {
  int class_index;
  int position;
  const char* source;  // "user file", "units.cfg" or "none"
  std::string text;    // the stored value text; empty when none
};

bool IsAttribute(const COItem* item) { return !item->IsNull() && !item->IsComposite(); }

// Preferences as the library answers them (GetPreferredUnit of a fresh store over a read-only
// platform), with their source: the user's own "Units", the product's "units.cfg" grafted by
// the library, or nothing.
std::vector<Preference> Preferences(Resolution& resolution, int only_class) {
  QIVUserConfig& store = resolution.store();
  // The store's own decision, made from the tree as loaded (a graft of units.cfg adds a
  // "Units" to the tree later).
  const bool user_units = store.Explain().source == QIVPreferenceSource::kUserUnits;
  std::vector<Preference> list;
  for (int c = 0; c < kUnitClassCount; ++c) {
    if (only_class >= 0 && c != only_class) continue;
    const int position = store.GetPreferredUnit(UnitClassName(c));
    const COItem* stored = store.Tree()->Find(std::string("Units.") + UnitClassName(c));
    Preference p{c, position, "none", {}};
    if (IsAttribute(stored)) {
      p.source = user_units ? "user file" : "units.cfg";
      p.text = static_cast<const COAttribute*>(stored)->Value();
    }
    list.push_back(p);
  }
  return list;
}

bool InRange(const Preference& p) {
  return p.position >= 0 && p.position < UnitCount(p.class_index);
}

// A file the library cannot read changes every answer without a report of its own: each one
// is named on standard error.
void WarnUnreadableFiles(Resolution& resolution) {
  for (const FileState& file : DiagnoseFiles(resolution).files) {
    if (file.exists && !file.readable) {
      Warn("{} {} cannot be read; the preferences below are what the library falls back to",
           file.role, Printable(file.path));
    }
  }
}

void PrintPreferencesJson(const std::vector<Preference>& list) {
  fmt::print("[");
  bool first = true;
  for (const Preference& p : list) {
    fmt::print("{}{{\"class\":{},\"index\":{},\"position\":{},\"unit\":{},\"source\":{}}}",
               first ? "" : ",", JsonString(UnitClassName(p.class_index)), p.class_index,
               p.position, InRange(p) ? JsonString(UnitName(p.class_index, p.position)) : "null",
               JsonString(p.source));
    first = false;
  }
  fmt::print("]\n");
  JsonPrinted();
}

void PrintPreferencesTable(const std::vector<Preference>& list) {
  fmt::print("{:<20}  {:>8}  {:<18}  {}\n", "CLASS", "POSITION", "UNIT", "SOURCE");
  for (const Preference& p : list) {
    const std::string unit = InRange(p) ? std::string(UnitName(p.class_index, p.position))
                                        : std::string("(out of range)");
    fmt::print("{:<20}  {:>8}  {:<18}  {}\n", UnitClassName(p.class_index), p.position, unit,
               p.source);
  }
}

// Names each stored text the library reads as some other number ("mm" as 0), and fails when a
// preference is out of range. kExitOk when all are in range.
int CheckPositions(const std::vector<Preference>& list) {
  int out_of_range = 0;
  for (const Preference& p : list) {
    out_of_range += InRange(p) ? 0 : 1;
    if (InRange(p) && !p.text.empty()) {
      if (auto problem = PositionProblem(p.class_index, p.text)) {
        Warn("{}: {}", UnitClassName(p.class_index), *problem);
      }
    }
  }
  if (out_of_range == 0) return kExitOk;
  return Fail(kExitInvalid,
              "{} preference(s) out of range: the library refuses conversions of such a class "
              "to its preferred unit",
              out_of_range);
}

// Copies the attributes of the product's "units.cfg" (top composite "Units") into the user's
// tree as its own "Units", so that storing one preference keeps every other class where the
// product put it. Gives the number copied.
int CopyProductUnits(const ProductEnvironment& environment, COItem* tree) {
  const std::string& directory = environment.Value(kQivProductConfig);
  if (directory.empty()) return 0;
  LoadedFile units = LoadCoFile(directory + "\\units.cfg");
  if (units.status != LoadStatus::kLoaded || !units.good) return 0;
  const COItem* top = units.item.get();
  if (!top->IsComposite() || top->Name() != "Units") return 0;
  int copied = 0;
  for (int i = 1; i <= top->Count(); ++i) {
    const COItem* child = top->Child(i);
    if (!IsAttribute(child) || child->Name().find('.') != std::string::npos) continue;
    const std::string path = std::string("Units.").append(child->Name());
    if (!tree->Find(path)->IsNull()) continue;  // the first of equal names wins, as in lookups
    if (tree->AddPath(path.c_str()) &&
        tree->SetString(std::string(static_cast<const COAttribute*>(child)->Value()).c_str(),
                        path.c_str())) {
      ++copied;
    }
  }
  return copied;
}

// The class and the unit position prefer stores, found from their texts in `c` and `unit`.
// Prints the error line for an unknown class or unit or a position out of range; kExitOk to go on.
int FindPreference(const std::string& class_text, const std::string& unit_text, int& c, int& unit) {
  auto found = FindClass(class_text);
  if (!found) return Fail(kExitInvalid, "{}", UnknownClass(class_text));
  c = *found;
  auto position = FindUnitPosition(c, unit_text);
  if (!position) {
    return Fail(kExitInvalid, "unknown unit '{}' in class {}{}", Shown(unit_text), UnitClassName(c),
                UnitHint(unit_text, c));
  }
  unit = *position;
  if (unit < 0 || unit >= UnitCount(c)) {
    return Fail(kExitInvalid, "preference {} is out of range: class {} has units 0 to {}", unit,
                UnitClassName(c), UnitCount(c) - 1);
  }
  return kExitOk;
}

// Whether the user's file as read under `lock` may be edited: it was read or is missing, the
// library would read it, it is locked, and it was read whole (or --force names what was not).
// Prints the error line; kExitOk to go on.
int CheckUserFile(const std::string& path, const LoadedFile& on_disk, const FileLock& lock,
                  bool force) {
  const bool exists = on_disk.status == LoadStatus::kLoaded;
  if (!exists && on_disk.status != LoadStatus::kMissing) {
    return Fail(kExitInvalid, "{}: {}; nothing written", Printable(path), LoadProblemText(on_disk));
  }
  if (!exists) return kExitOk;
  // A file the library would not read is not edited either, --force or not: its preferences
  // would never be used, and saving would make another user's file this user's.
  if (auto refusal = UserFileRefusal(path)) {
    return Fail(kExitInvalid, "{}: {}; nothing written", Printable(path), *refusal);
  }
  if (!lock.Held()) {
    return Fail(kExitInvalid, "{}: cannot be locked for editing; nothing written", Printable(path));
  }
  if (on_disk.good && on_disk.messages.empty()) return kExitOk;
  const std::string trouble = on_disk.messages.empty()
                                  ? std::string("input cannot be read to its end")
                                  : on_disk.messages.front().text;
  if (!force) {
    return Fail(kExitInvalid, "{}: {}; saving would drop what was not read (--force saves anyway)",
                Printable(path), trouble);
  }
  Warn("{}: {}", Printable(path), trouble);
  return kExitOk;
}

// Stores position `unit` of class `c` in the user's `tree`; when the tree has no "Units" yet,
// the product's units.cfg preferences are copied first (`copied` gives how many). Prints the
// error line when the tree cannot hold it; kExitOk to go on.
int StorePreference(COItem* tree, const ProductEnvironment& environment, const std::string& path,
                    int c, int unit, int& copied) {
  if (!tree->IsComposite()) {
    return Fail(kExitInvalid, "{}: the top item is an attribute, not a composite", Printable(path));
  }
  copied = 0;
  if (!tree->Contains("Units")) copied = CopyProductUnits(environment, tree);
  const std::string key = std::string("Units.") + UnitClassName(c);
  if (!IsAttribute(tree->Find(key)) && !tree->AddPath(key.c_str())) {
    return Fail(kExitInvalid, "{}: '{}' cannot be stored (Units is not a composite there)",
                Printable(path), key);
  }
  if (!tree->SetInt(unit, key.c_str())) {
    return Fail(kExitInvalid, "{}: '{}' cannot be stored", Printable(path), key);
  }
  return kExitOk;
}

// Names each item the text encoding cannot carry, and refuses the save for them unless forced.
// kExitOk to go on.
int CheckTextEncoding(const COItem* tree, const std::string& path, bool force) {
  const ProblemList problems = TextEncodingProblems(tree);
  for (const ItemProblem& p : problems.listed) {
    fmt::print(stderr, "qivunits: {}{}: {}\n", force ? "warning: " : "", p.item, p.reason);
  }
  if (problems.total == 0 || force) return kExitOk;
  return Fail(kExitInvalid,
              "the text encoding cannot carry {} item(s) of {}; nothing written (--force "
              "writes anyway)",
              problems.total, Printable(path));
}

// Saves the user's file in the text encoding under the held `lock`: creates it when it did not
// exist, else replaces it (--force also when read-only). Prints the error line on failure.
int SaveUserFile(COItem* tree, const std::string& path, bool exists, const FileLock& lock,
                 bool force) {
  COSaveOptions options;
  options.mode = exists ? COWriteMode::Replace : COWriteMode::CreateNew;
  options.lock_held = lock.Held();
  options.replace_read_only = force;
  options.replace_linked = force;
  return SaveAndTell(tree, path, COEncoding::Ascii, options);
}

// What every saved change of a preference tells: running applications keep what they read.
void PrintRestartNote() {
  fmt::print(
      "note: running applications read preferences when they start; restart them to use this "
      "change\n");
}

void PrintStored(const std::string& path, int c, int unit, int copied) {
  fmt::print("{}: {} (position {}) stored in {}\n", UnitClassName(c), UnitName(c, unit), unit,
             Printable(path));
  if (copied > 0) {
    fmt::print(
        "{} other preference(s) copied from the product's units.cfg, which the library "
        "no longer reads for this user\n",
        copied);
  }
  PrintRestartNote();
  NoteSavedOwner(path);
}

// Refuses a user file path at which the library can use no file (a link it does not follow or
// that leads to no regular file, a FIFO or a device): the library can neither read nor create
// the file there, and storing the preference anywhere else would hide it from the library.
// Prints the error line; kExitOk to go on.
int RefuseLink(const std::string& path) {
  if (auto problem = UserFileEntryProblem(SystemPath(path))) {
    return Fail(kExitInvalid, "{}: {}; nothing written", Printable(SystemPath(path)), *problem);
  }
  return kExitOk;
}

// Makes the folders of the user's file at `path` that are missing: the product's folder below
// home and "qivconfig" above it, as the library would make them.
void MakeMissingFolders(const std::string& path) {
  const std::string folder = DiskFile(path.c_str()).Directory();
  if (folder.empty() || DiskFile(folder.c_str()).Exists()) return;
  const std::string parent = DiskFile(folder.c_str()).Directory();
  if (!parent.empty() && !DiskFile(parent.c_str()).Exists()) {
    DiskFile(parent.c_str()).MakeDirectory(platform::kDefaultDirectoryPermissions);
  }
  DiskFile(folder.c_str()).MakeDirectory(platform::kDefaultDirectoryPermissions);
}

// Makes the user's file at `path`, missing so far, with the preference stored in a new
// "UserConfig" (the product's units.cfg copied along), written whole and given its name only
// while the name is free, so a failure leaves no file. `raced`: another process made the file
// meanwhile; nothing was written, and the caller edits that file instead.
int CreateUserFile(Resolution& resolution, const std::string& path, int c, int unit, bool force,
                   bool& raced) {
  raced = false;
  COItemOwner tree = COCreateItem(COItemKind::Composite);
  tree->SetName("UserConfig");
  int copied = 0;
  if (int code = StorePreference(tree.get(), resolution.environment(), path, c, unit, copied)) {
    return code;
  }
  if (int code = CheckTextEncoding(tree.get(), path, force)) return code;
  MakeMissingFolders(path);
  COSaveOptions options;
  options.mode = COWriteMode::CreateNew;
  const SaveResult result = SaveCoFile(tree.get(), path, COEncoding::Ascii, options);
  if (result.state == COSaveState::kUnchanged && result.reason == platform::FailureReason::Exists) {
    raced = true;
    return kExitOk;
  }
  if (int code = TellSave(path, result, false, 1)) return code;
  PrintStored(path, c, unit, copied);
  return kExitOk;
}

// Edits the existing user's file at `path` under its lock, re-read under it: another editor may
// have saved since it was looked at.
int EditUserFile(Resolution& resolution, const std::string& path, int c, int unit, bool force,
                 double wait) {
  const FileLock lock(path.c_str(), EditLockOptions(path, wait));
  if (int code = LockWaitFailure(path, lock, wait)) return code;
  LoadedFile on_disk = LoadCoFile(path);
  if (int code = CheckUserFile(path, on_disk, lock, force)) return code;
  const bool exists = on_disk.status == LoadStatus::kLoaded;
  // The tree read under the lock; an empty (or missing) file is the store's empty "UserConfig".
  COItem* tree = on_disk.item->IsNull() ? resolution.store().Tree() : on_disk.item.get();
  int copied = 0;
  if (int code = StorePreference(tree, resolution.environment(), path, c, unit, copied)) {
    return code;
  }
  if (int code = CheckTextEncoding(tree, path, force)) return code;
  if (int code = SaveUserFile(tree, path, exists, lock, force)) return code;
  PrintStored(path, c, unit, copied);
  return kExitOk;
}

// Removes the user's own preference of class `c` from the user's file at `path`, under its
// lock. The "Units" composite stays, even when it is left empty: while it is there the library
// does not read units.cfg, so removing one class never changes the answers of the others.
int ClearPreference(const std::string& path, int c, bool force, double wait) {
  const std::string key = std::string("Units.") + UnitClassName(c);
  platform::FileStatus status;
  if (platform::Default().LinkStatus(SystemPath(path).c_str(), status) != 0) {
    fmt::print("{}: no preference of your own ({} is missing); nothing changed\n", UnitClassName(c),
               Printable(SystemPath(path)));
    return kExitOk;
  }
  const FileLock lock(path.c_str(), EditLockOptions(path, wait));
  if (int code = LockWaitFailure(path, lock, wait)) return code;
  LoadedFile on_disk = LoadCoFile(path);
  if (int code = CheckUserFile(path, on_disk, lock, force)) return code;
  COItem* tree = on_disk.item.get();
  COItem* found = tree->IsComposite() ? tree->Find(key) : CONullItem::Instance();
  if (found->IsNull() || found->IsComposite()) {
    fmt::print("{}: no preference of your own in {}; nothing changed\n", UnitClassName(c),
               Printable(path));
    return kExitOk;
  }
  COItem* parent = found->Parent();
  if (parent == nullptr || !parent->RemoveChild(found)) {
    return Fail(kExitInvalid, "{}: '{}' cannot be removed", Printable(path), key);
  }
  const COItemOwner removed(found);
  if (int code = CheckTextEncoding(tree, path, force)) return code;
  if (int code = SaveUserFile(tree, path, true, lock, force)) return code;
  fmt::print(
      "{}: preference removed from {}; the base unit applies (units.cfg is not read while the "
      "file has its own Units)\n",
      UnitClassName(c), Printable(path));
  PrintRestartNote();
  NoteSavedOwner(path);
  return kExitOk;
}

// Refuses, with its message, a user file's path that could not be formed or that is a link;
// 0 when the path may be edited.
int RefuseUserFilePath(const std::string& path) {
  if (path.empty()) {
    return Fail(kExitInvalid,
                "no user file can be formed here (no usable product configuration directory, "
                "HOME and USERPROFILE unset, or a refused name or path)");
  }
  return RefuseLink(path);
}

}  // namespace

int RunPreferred(const std::string& class_text, bool json) {
  int only_class = -1;
  if (!class_text.empty()) {
    auto found = FindClass(class_text);
    if (!found) return Fail(kExitInvalid, "{}", UnknownClass(class_text));
    only_class = *found;
  }
  ReadOnlyPlatform platform;
  Resolution resolution(platform);
  WarnUnreadableFiles(resolution);
  const std::vector<Preference> list = Preferences(resolution, only_class);
  if (json) {
    PrintPreferencesJson(list);
  } else {
    PrintPreferencesTable(list);
  }
  return CheckPositions(list);
}

int RunClear(const std::string& class_text, bool force, double wait) {
  auto found = FindClass(class_text);
  if (!found) return Fail(kExitInvalid, "{}", UnknownClass(class_text));
  ReadOnlyPlatform read_only;
  Resolution resolution(read_only);
  const std::string path = resolution.UserFilePath();
  if (int code = RefuseUserFilePath(path)) return code;
  return ClearPreference(path, *found, force, wait);
}

int RunPrefer(const std::string& class_text, const std::string& unit_text, bool force,
              double wait) {
  int c = 0;
  int unit = 0;
  if (int code = FindPreference(class_text, unit_text, c, unit)) return code;
  // Where the library keeps the user's file, found without making anything, so a prefer that
  // fails leaves no file or folder behind.
  ReadOnlyPlatform read_only;
  Resolution resolution(read_only);
  const std::string path = resolution.UserFilePath();
  if (int code = RefuseUserFilePath(path)) return code;
  platform::FileStatus status;
  if (platform::Default().LinkStatus(SystemPath(path).c_str(), status) != 0) {
    bool raced = false;
    const int code = CreateUserFile(resolution, path, c, unit, force, raced);
    if (!raced) return code;
  }
  return EditUserFile(resolution, path, c, unit, force, wait);
}

}  // namespace qiv::tool
