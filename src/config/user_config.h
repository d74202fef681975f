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
  // "Units" and no units tree was taken, each call looks for "units.cfg" in the product
  // configuration directory (one status query, made without the lock), and when a regular file
  // is there reads it under the lock and grafts its top item below the top item (at most once
  // per store). A file that appears is thus used by the next call. Thread-safe; the lookup in
  // the tree runs under the lock.
  int GetPreferredUnit(const char* class_name);

  // The same answer for the class at `class_index` of the catalogue, named `class_name`.
  // Thread-safe. The answer for a slot in [0, kCachedClasses) is kept after its first lookup:
  // once the tree holds "Units" (or a units tree was taken) it never changes again, and before
  // that the answer without a graft stands while "units.cfg" is not there. A kept answer is
  // read with one acquire load and no lock. Any other index is looked up each time.
  int GetPreferredUnit(int class_index, const char* class_name);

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
  // The kept answers of one class: the final one (the tree can no longer change) and the one
  // of the tree as loaded, which stands while no units tree has been grafted.
  struct ClassSlot {
    KeptAnswer settled;
    KeptAnswer ungrafted;
  };

  ProductConfig& Product();
  bool LoadFromProductDirectory();
  void LoadFromHome();
  bool ReadUserFile(bool report_failure);
  void PrepareUnitsLook();
  bool UnitsFileIsThere() const;
  int LockedAnswer(ClassSlot* slot, const char* class_name, bool units_file_there);
  void TryGraftUnits();
  static void Keep(KeptAnswer& answer, int value);

  const ProductEnvironment& environment_;
  ProductConfig* product_;              // null until first needed (process-wide store)
  ProductConfig& (*product_source_)();  // gives the product configuration when null
  const platform::Platform& platform_;
  std::string user_name_;
  int user_hash_;

  std::string config_path_;
  COItemOwner tree_;

  // Where "units.cfg" is looked for, fixed by Load(): the path as given to the reader and as
  // the file layer names it for the status query; the state tells why there is none.
  enum class UnitsPath { Usable, NoDirectory, Refused };
  UnitsPath units_path_state_ = UnitsPath::NoDirectory;
  std::string units_path_;
  std::string units_status_path_;

  std::mutex mutex_;                  // serialises grafting and every lookup in the tree
  std::atomic<bool> settled_{false};  // the tree holds "Units" or took a units tree: fixed
  std::array<ClassSlot, kCachedClasses> slots_;
};

}  // namespace qiv

#endif  // QIV_CONFIG_USER_CONFIG_H_
