// The product configuration file "product.cfg" (binary encoding) in the product configuration
// directory: it names the installed product of the family. The file is loaded once, when the
// object is built; the name is answered from memory afterwards.
#ifndef QIV_ENV_PRODUCT_CONFIG_H_
#define QIV_ENV_PRODUCT_CONFIG_H_

#include <cstddef>
#include <string_view>

#include "co/item.h"
#include "env/product_environment.h"
#include "fs/own_file.h"
#include "platform/platform.h"

namespace qiv {

// Report detail texts and codes of the product configuration (see ReportError). The user
// configuration store makes the same two reports for its units file in that directory.
// No product configuration directory is set (the variable and its default are empty):
inline constexpr int kProductConfigUnsetArea = 4000;
inline constexpr int kProductConfigUnsetLevel = 1;
inline constexpr int kProductConfigUnsetCode = 3;
inline constexpr const char* kProductConfigUnsetDetail = "QIVPRODUCTCONFIG";
// A file in that directory is missing or cannot be read (area 0, not the library's 4000):
inline constexpr int kProductConfigFileArea = 0;
inline constexpr int kProductConfigFileLevel = 1;
inline constexpr int kProductConfigFileCode = 7;
inline constexpr const char* kProductConfigFileDetail = "Product config file";
// A configuration file was found but is not trusted, and is treated as missing: a shared file of
// that directory ("product.cfg", "units.cfg") owned by someone other than the administrator,
// the directory's owner or the user, or writable by every user; the user's file not the user's
// own; or a symbolic link at one of those names owned by another user. The detail is the
// file's path as the library formed it.
inline constexpr int kUntrustedFileArea = 4000;
inline constexpr int kUntrustedFileLevel = 1;
inline constexpr int kUntrustedFileCode = 20;
// A configuration file is larger than its read limit (kMaxSharedFileBytes for the shared files)
// and is refused without being read. The detail is the file's path. (Codes 21 and 22 are the
// user configuration store's, config/report_codes.h.)
inline constexpr int kFileTooLargeArea = 4000;
inline constexpr int kFileTooLargeLevel = 1;
inline constexpr int kFileTooLargeCode = 23;

// Reports why `path` was refused by a TrustedFilesPlatform's last open, when it was
// (kUntrustedFileCode or kFileTooLargeCode); true when a report was made.
bool ReportRefusedFile(const TrustedFilesPlatform& reader, const char* path);

// Whether `name` may serve as a product name: it becomes one folder name below the user's home,
// so it must be a safe single folder name of fewer than 32 characters: not empty, not "." or
// "..", and without '/', '\\', ':' or a control byte. On Windows it must also be a name Windows
// can give a folder (IsWindowsFolderName: no device name such as NUL or COM1, no trailing space
// or dot, none of < > " | ? *), or the user's folder would never be made.
bool IsSafeProductName(std::string_view name);

// Not copyable. After construction only read; safe to share between threads.
class ProductConfig {
 public:
  // Size of the name buffer, terminating zero included.
  static constexpr std::size_t kNameSize = 32;
  // Longest directory text and longest file path that are used (the 256-byte path buffers of the
  // format, terminating zero included); longer ones are refused whole.
  static constexpr std::size_t kMaxPathLength = 255;

  // The process-wide product configuration, built on the first call (thread-safe one-time
  // construction) from ProductEnvironment::Instance() and the real system. Never destroyed, like
  // the environment below it and the user configuration built from it.
  static ProductConfig& Instance();

  // Loads "product.cfg" from the product configuration directory, the environment's
  // Value(kQivProductConfig):
  // - that text empty: report (4000, 1, 3, "QIVPRODUCTCONFIG"), nothing read;
  // - the text longer than kMaxPathLength, or not naming an existing directory: nothing read,
  //   no report;
  // - the directory, a backslash and "product.cfg" longer than kMaxPathLength, or the file not
  //   loadable in the binary encoding: report (0, 1, 7, "Product config file");
  // - the file (or a link at its name) not trusted (CheckSharedFile; a link owned by another
  //   user): treated as missing, report (4000, 1, kUntrustedFileCode, path);
  // - the file larger than kMaxSharedFileBytes: refused unread, report (4000, 1,
  //   kFileTooLargeCode, path); one that grows past it while read is cut there and unreadable.
  // The product name is the text attribute "name" directly below the top composite when it is
  // a safe product name (IsSafeProductName); "Undefined" otherwise. Neither argument is kept.
  ProductConfig(const ProductEnvironment& environment, const platform::Platform& platform);
  ~ProductConfig();  // destroys the loaded tree (never the null item)

  ProductConfig(const ProductConfig&) = delete;
  ProductConfig& operator=(const ProductConfig&) = delete;

  // Copies the product name with its terminating zero into `out`, which must have room for
  // kNameSize bytes.
  void ProductName(char* out) const;
  // The product name; valid as long as this object.
  std::string_view Name() const { return name_; }

  // The loaded top item; the null item when nothing could be loaded. Never changes.
  const COItem& Tree() const { return *tree_; }

 private:
  COItemOwner tree_;
  char name_[kNameSize] = "Undefined";
};

}  // namespace qiv

#endif  // QIV_ENV_PRODUCT_CONFIG_H_
