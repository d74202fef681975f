// The per-user configuration store: finds the current user's configuration file (in the product
// configuration directory, or below the home directory in "qivconfig/<product>"), creates it
// when it is missing, loads it into a tree, and answers the preferred unit of a unit class from
// that tree, grafting the product's "units.cfg" into it when the user's file has no "Units".
//
// Threads: GetPreferredUnit may be called from any number of threads at once. Building,
// loading and grafting are serialised by the store's lock; an answer that can no longer change
// is published per class and read afterwards without any lock. Load, ConfigPath and Tree are
// for one thread while no other thread uses the store (the process-wide store loads only
// inside its one-time construction). The reports of the look for "units.cfg" are made outside
// the lock, so they may come from several threads at once (the sink receives them one at a time,
// see co/io/report.h).
#ifndef QIV_CONFIG_USER_CONFIG_H_
#define QIV_CONFIG_USER_CONFIG_H_

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "co/item.h"
#include "env/product_config.h"
#include "env/product_environment.h"
#include "platform/platform.h"

namespace qiv {

// The leaf name of a user's configuration file: the user name, the user-name hash in decimal
// (with a minus sign when negative) and ".cfg", e.g. "abc622741395.cfg".
std::string QIVUserFileName(std::string_view user_name, int user_hash);

// Where the user's file is kept, as the store decides it.
enum class QIVUserFilePlace {
  kNone,              // no path could be formed: nothing is read or created
  kProductDirectory,  // in the product configuration directory
  kHome,              // below the home directory, in "qivconfig/<product>"
};

// Why the product configuration directory does not hold the user's file (kUsed when it does).
enum class QIVProductDirectoryUse {
  kUsed,
  kNotSet,          // QIVPRODUCTCONFIG is empty
  kMissing,         // nothing is there, or it cannot be looked up
  kNotDirectory,    // something other than a directory is there
  kNotWritable,     // this process may not create files in it
  kUnsafeUserName,  // the user name cannot name a file
  kPathTooLong,     // the user file's path would be longer than kMaxPathLength
};

// Where the preferred units come from, as decided from the loaded tree alone.
enum class QIVPreferenceSource {
  kUserUnits,           // the top item holds the composite "Units": units.cfg is never read
  kUserUnitsAttribute,  // the top item holds an attribute "Units": no preference is found, and
                        // units.cfg is never read
  kUnitsFile,           // no "Units" below the top item: "units.cfg" is grafted when there
};

// What the last look for "units.cfg" gave.
enum class QIVUnitsFileLook {
  kNotLooked,     // no preference was asked yet, or the user's own Units settle every answer
  kNoDirectory,   // QIVPRODUCTCONFIG is empty
  kMissing,       // no regular file at the path, or the path is refused
  kUntrusted,     // refused: another user's, or writable by every user
  kTooLarge,      // refused: larger than its read limit
  kUnreadable,    // it could not be opened or read
  kEmpty,         // read whole, and it holds no item
  kTakenWhole,    // read whole and grafted for good
  kTakenDamaged,  // read with grammar messages or cut short, grafted while it stays the same
};

// The decisions of a store, for tools that explain them: every field is what the store itself
// acted on, never a second reading of the files.
struct QIVUserConfigExplanation {
  QIVUserFilePlace place = QIVUserFilePlace::kNone;
  QIVProductDirectoryUse product_directory = QIVProductDirectoryUse::kNotSet;
  std::string path;  // ConfigPath()
  QIVPreferenceSource source = QIVPreferenceSource::kUnitsFile;
  // The name of the loaded top item, and whether it is a composite "Units" without a "Units"
  // below it: a copy of units.cfg, whose preferences the library never finds (it looks for
  // "Units.CLASS" below the top item).
  std::string top_name;
  bool top_is_units_copy = false;
  QIVUnitsFileLook units_file = QIVUnitsFileLook::kNotLooked;
};

// The one rule that decides, from a loaded user tree, where the preferred units come from.
// The store's load settles on it, and explanations report it.
QIVPreferenceSource QIVPreferenceSourceOf(const COItem& tree);

class QIVUserConfig {
 public:
  // Longest path or folder text the store forms, the product configuration's limit. A longer
  // text is refused whole: nothing is read or created at it.
  static constexpr std::size_t kMaxPathLength = ProductConfig::kMaxPathLength;

  // Number of class slots whose preferred-unit answer can be kept (one per catalogue class).
  static constexpr int kCachedClasses = 70;

  // The process-wide store. The first call builds it from the process-wide product environment,
  // product configuration and user identity and loads the user's file; later calls return it at
  // once. Construction happens exactly once, even when first calls race; a construction that
  // ends with an exception is started afresh by the next call. The store is never destroyed, so
  // a thread still inside it while the process exits never meets a destroyed object.
  static QIVUserConfig& Instance();

  // A fresh store over injected collaborators, for tests and tools: nothing is read until
  // Load(). `environment`, `product`, `platform` must outlive the store; `user_name` is copied.
  QIVUserConfig(const ProductEnvironment& environment, ProductConfig& product,
                const char* user_name, int user_hash, const platform::Platform& platform);

  virtual ~QIVUserConfig();

  QIVUserConfig(const QIVUserConfig&) = delete;
  QIVUserConfig& operator=(const QIVUserConfig&) = delete;

  // Finds, creates when missing and loads the user's file. Afterwards Tree() is the loaded top
  // item, a partial tree when the file could not be read to its end, or an empty composite
  // "UserConfig". A second call starts over from an empty tree. Not to be called while another
  // thread uses the store.
  void Load();

  // The position of the user's preferred unit for the class named `class_name` ("LENGTH"), or 0
  // when none is configured. Not range-tested against the class. While the tree holds no
  // "Units" and no whole units tree was taken, each call looks for "units.cfg" in the product
  // configuration directory (one status query, made without the lock), and when a regular file
  // is there reads it under the lock and grafts its top item below the top item. A file that
  // appears is thus used by the next call. A file read whole is taken for good (at most once
  // per store). A file read with grammar messages or cut short (one still being written) is
  // grafted as read, and its identity (device, file number, size, modification time) is kept:
  // while the status query shows the same identity the file is not read again; once it shows
  // another (the file was rewritten, replaced or removed) the damaged graft is dropped and the
  // file, when there, read anew. The identity is as fine as the system tells it: a rewrite to
  // the same size within one tick of the file system's clock (on Windows, which keeps no file
  // numbers here, within one second) is not told. Thread-safe; the lookup in the tree runs under
  // the lock.
  int GetPreferredUnit(const char* class_name);

  // The same answer for the class at `class_index` of the catalogue, named `class_name`.
  // Thread-safe. The answer for a slot in [0, kCachedClasses) is kept after its first lookup:
  // once the tree holds "Units" (or a whole units tree was taken) it never changes again;
  // before that the answer without a graft stands while "units.cfg" is not there, and the
  // answer with a damaged graft stands while the file keeps the identity it was read with. A
  // kept answer is read without the lock (one acquire load once settled). Any other index is
  // looked up each time.
  int GetPreferredUnit(int class_index, const char* class_name);

  // What the store decided at Load() and at the last look for "units.cfg". Same threading as
  // Tree(): for a thread that knows no other thread is inside the store.
  QIVUserConfigExplanation Explain() const;

  // The full path of the user's file; empty when none could be formed.
  const std::string& ConfigPath() const { return config_path_; }

  // The configuration tree; never null (the null item before Load()). Changed by a graft, so
  // only for a thread that knows no other thread is inside GetPreferredUnit.
  COItem* Tree() const { return tree_.get(); }

 private:
  struct ProcessWide {};
  explicit QIVUserConfig(ProcessWide);

  // One kept answer: `value` is written once, under the lock, before `ready` is released;
  // a reader that acquires `ready` as true may read `value` without the lock.
  struct KeptAnswer {
    std::atomic<bool> ready{false};
    int value = 0;
  };
  // The kept answers of one class: the final one (the tree can no longer change), the one of
  // the tree as loaded, which stands while no units tree has been grafted, and the one of the
  // tree with a damaged graft: the graft's generation in the high 32 bits and the answer in
  // the low ones (0: none), standing while that graft is held.
  struct ClassSlot {
    KeptAnswer settled;
    KeptAnswer ungrafted;
    std::atomic<std::uint64_t> damaged{0};
  };

  // Which file a status query saw: equal identities tell the same, unchanged file.
  struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::int64_t modified_nanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
  };
  static FileIdentity IdentityOf(const platform::FileStatus& status);

  // What a thread without the lock knows of the damaged graft: `consistent` false when it was
  // being changed meanwhile (the lock decides then); otherwise whether one is held, its
  // generation and the identity of the file it was read from.
  struct DamagedView {
    bool consistent = false;
    bool held = false;
    std::uint32_t generation = 0;
    FileIdentity identity;
  };
  DamagedView ViewDamaged() const;
  void PublishDamaged(bool held, const FileIdentity& identity);

  ProductConfig& Product();
  QIVProductDirectoryUse ProductDirectoryUse(std::string& path) const;
  bool LoadFromProductDirectory();
  void LoadFromHome();
  void ReadUserFile(bool report_failure);
  void PrepareUnitsLook();
  bool UnitsFileIsThere(platform::FileStatus& status) const;
  bool QueryUnitsFile(platform::FileStatus& status) const;
  int LockedAnswer(ClassSlot* slot, const char* class_name, bool units_file_there,
                   platform::FileStatus status);
  void TryGraftUnits(const platform::FileStatus& status);
  void DropDamagedGraft();
  static void Keep(KeptAnswer& answer, int value);

  const ProductEnvironment& environment_;
  ProductConfig* product_;              // null until first needed (process-wide store)
  ProductConfig& (*product_source_)();  // gives the product configuration when null
  const platform::Platform& platform_;
  std::string user_name_;
  int user_hash_;

  std::string config_path_;
  COItemOwner tree_;
  QIVUserFilePlace place_ = QIVUserFilePlace::kNone;
  // The decision of Load() from the tree as loaded, before any graft of units.cfg.
  QIVPreferenceSource loaded_source_ = QIVPreferenceSource::kUnitsFile;
  std::string loaded_top_name_;
  bool loaded_top_is_units_copy_ = false;
  QIVProductDirectoryUse product_directory_use_ = QIVProductDirectoryUse::kNotSet;
  // The last QIVUnitsFileLook, written by whichever thread looked last (relaxed: a note).
  mutable std::atomic<int> units_look_{0};
  void NoteUnitsLook(QIVUnitsFileLook look) const {
    units_look_.store(static_cast<int>(look), std::memory_order_relaxed);
  }

  // Where "units.cfg" is looked for, fixed by Load(): the path as given to the reader and as
  // the file layer names it for the status query; the state tells why there is none.
  enum class UnitsPath { Usable, NoDirectory, Refused };
  UnitsPath units_path_state_ = UnitsPath::NoDirectory;
  std::string units_path_;
  std::string units_status_path_;

  // The "units.cfg" last refused as untrusted or too large: a digest of what its status query
  // showed (identity, owner, permissions) with the refusal's kind in the low two bits; 0 when
  // none. While the status query shows the same, the file counts as missing without being
  // opened again, so a planted file costs each call no more than a missing one. Written under
  // the lock, read without it; reset by PrepareUnitsLook.
  std::atomic<std::uint64_t> refused_units_{0};
  static std::uint64_t RefusalDigest(const platform::FileStatus& status);

  std::mutex mutex_;                  // serialises grafting and every lookup in the tree
  std::atomic<bool> settled_{false};  // the tree holds "Units" or took a whole units tree: fixed

  // The damaged graft, changed under the lock only. `damaged_item_` is the grafted top item
  // (the tree owns it; null when the damaged read gave nothing to graft). The rest is what
  // threads without the lock read, as a sequence lock: `damaged_sequence_` is odd while the
  // fields change and advances by two with each change, so an even value names one generation.
  COItem* damaged_item_ = nullptr;
  std::atomic<std::uint32_t> damaged_sequence_{0};
  std::atomic<bool> damaged_held_{false};
  std::atomic<std::uint64_t> damaged_device_{0};
  std::atomic<std::uint64_t> damaged_inode_{0};
  std::atomic<std::uint64_t> damaged_size_{0};
  std::atomic<std::int64_t> damaged_modified_{0};
  std::atomic<std::int64_t> damaged_modified_nanoseconds_{0};

  std::array<ClassSlot, kCachedClasses> slots_;
};

}  // namespace qiv

#endif  // QIV_CONFIG_USER_CONFIG_H_
