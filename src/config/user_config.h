// The per-user configuration store: finds the current user's configuration file (in the product
// configuration directory, or below the home directory in "qivconfig/<product>"), creates it
// when it is missing, loads it into a tree, and answers the preferred unit of a unit class from
// that tree, grafting the product's "units.cfg" into it when the user's file has no "Units".
#ifndef QIV_CONFIG_USER_CONFIG_H_
#define QIV_CONFIG_USER_CONFIG_H_

#include <array>
#include <cstddef>
#include <memory>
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
  // Longest path or folder text the store forms (the 256-byte buffers of the format). A longer
  // text is refused whole: nothing is read or created at it.
  static constexpr std::size_t kMaxPathLength = 255;

  // Number of class slots whose preferred-unit answer can be kept (one per catalogue class).
  static constexpr int kCachedClasses = 70;

  // The process-wide store. The first call builds it from the process-wide product environment,
  // product configuration and user identity and loads the user's file; later calls return it at
  // once. Construction happens exactly once, even when first calls race; it is destroyed at
  // unload before the product configuration and the product environment it was built from.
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
  // "UserConfig". A second call starts over from an empty tree.
  void Load();

  // The position of the user's preferred unit for the class named `class_name` ("LENGTH"), or 0
  // when none is configured. Not range-tested against the class. While the tree holds no
  // "Units", each call looks for "units.cfg" in the product configuration directory and grafts
  // the first loaded units tree below the top item (at most once per store).
  int GetPreferredUnit(const char* class_name);

  // The same answer for the class at `class_index` of the catalogue, named `class_name`. Once
  // the tree holds "Units" it never changes again, so the answer for a slot in
  // [0, kCachedClasses) is kept after its first lookup; any other index is looked up each time.
  int GetPreferredUnit(int class_index, const char* class_name);

  // The full path of the user's file; empty when none could be formed.
  const std::string& ConfigPath() const { return config_path_; }

  // The configuration tree; never null (the null item before Load()).
  COItem* Tree() const { return tree_.get(); }

  // Not thread-safe: one thread at a time calls Load and GetPreferredUnit (callers serialise).

 private:
  struct ProcessWide {};
  explicit QIVUserConfig(ProcessWide);

  // Deletes a real item; the shared null item is never deleted.
  struct TreeDeleter {
    void operator()(COItem* item) const;
  };
  using TreeOwner = std::unique_ptr<COItem, TreeDeleter>;

  ProductConfig& Product();
  bool LoadFromProductDirectory();
  void LoadFromHome();
  void ReadUserFile(bool report_failure);
  void TryGraftUnits();

  const ProductEnvironment& environment_;
  ProductConfig* product_;              // null until first needed (process-wide store)
  ProductConfig& (*product_source_)();  // gives the product configuration when null
  const platform::Platform& platform_;
  std::string user_name_;
  int user_hash_;

  std::string config_path_;
  TreeOwner tree_;
  bool units_held_ = false;     // the tree holds "Units": it never changes again
  bool units_grafted_ = false;  // a loaded units tree was taken (grafted or discarded) once
  std::array<int, kCachedClasses> cached_unit_{};
  std::array<bool, kCachedClasses> cached_{};
};

}  // namespace qiv

#endif  // QIV_CONFIG_USER_CONFIG_H_
