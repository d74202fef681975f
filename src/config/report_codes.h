// The area, level and codes with which the user configuration store reports what it did on its
// way to the user's file below the home directory. Hosts that install an ErrorSink can compare
// against these. The store's other reports are those of the product configuration
// (env/product_config.h), made with the same numbers: no product configuration directory is set
// (kProductConfigUnset*), and a file in that directory, here "units.cfg", is missing or cannot
// be read (kProductConfigFile*, with the detail kUnitsFileDetail); and a configuration file
// (the user's file, "units.cfg", "product.cfg") that is not trusted (kUntrustedFile*) or is
// larger than its read limit (kFileTooLarge*), each with the file's path as the detail.
#ifndef QIV_CONFIG_REPORT_CODES_H_
#define QIV_CONFIG_REPORT_CODES_H_

namespace qiv {

// The area of the library's own reports, as the composite-object files use it.
inline constexpr int kUserConfigReportArea = 4000;
// A notice: the store went on as planned, and nothing is lost.
inline constexpr int kUserConfigNoticeLevel = 3;

// The user's file below the home directory is missing or cannot be read to its end; a missing
// one is created next. No detail.
inline constexpr int kUserConfigReportUserFileUnread = 1;
// A folder below the home directory ("qivconfig", or the product's folder in it) was created.
// The detail is the product folder's path, whichever of the two was made.
inline constexpr int kUserConfigReportFolderCreated = 3;

// A warning: the store could not use what it found and goes on without a user file. (Codes 20
// and 23 of this area and level are the product configuration's, env/product_config.h: a file
// that is not trusted, and one larger than its read limit.)
inline constexpr int kUserConfigWarningLevel = 1;
// The home directory ("HOME", or "USERPROFILE") belongs to another user or may be changed by
// every user (world-writable without the sticky bit): nothing is read or created below it. The
// detail is the home directory as given.
inline constexpr int kUserConfigReportHomeNotUsed = 21;
// A folder below the home directory ("qivconfig" or the product's folder in it) belongs to
// another user, is a symbolic link another user made, or may be changed by every user: nothing
// is read or created in it. The detail is that folder's path.
inline constexpr int kUserConfigReportFolderNotUsed = 22;

// The detail of the report that "units.cfg" is missing or cannot be read.
inline constexpr const char* kUnitsFileDetail = "Unit config file";

}  // namespace qiv

#endif  // QIV_CONFIG_REPORT_CODES_H_
