// The library's view of the current environment, built afresh for one command: the product
// environment, the product configuration, the user identity and the user configuration store,
// with every report the library made while building them.
#ifndef QIV_TOOLS_COMMANDS_RESOLUTION_H_
#define QIV_TOOLS_COMMANDS_RESOLUTION_H_

#include <string>
#include <vector>

#include "commands/report_words.h"
#include "config/user_config.h"
#include "env/product_config.h"
#include "env/product_environment.h"
#include "env/user_identity.h"
#include "platform/platform.h"

namespace qiv::tool {

// Passes reads to the real system and refuses every change (directory creation, file creation,
// opening for writing, rename, remove, the edit lock, which may create a companion file, and
// opening a folder for a save, through which every save creates and renames its files),
// noting each refused change. Commands that only read run the library over it, so they cannot
// change a file even where the library would. A refused exclusive creation hands back a stream
// that discards what is written, so the library goes on as after a creation that worked (it
// keeps the user file where it would have made it) while nothing reaches the disk.
class ReadOnlyPlatform final : public platform::PlatformWrapper {
 public:
  ~ReadOnlyPlatform() override;
  bool MakeDirectory(const char* path, std::uint32_t permissions) const override;
  std::FILE* Open(const char* path, const char* mode) const override;
  std::FILE* CreateExclusive(const char* path, bool text) const override;
  bool Sync(std::FILE* stream) const override;
  bool Close(std::FILE* stream) const override;
  bool OpenDirectory(const char* path, platform::DirectoryToken& token) const override;
  platform::LockAttempt TryLock(const char* path, platform::LockToken& token) const override;
  bool Rename(const char* from, const char* to) const override;
  bool Remove(const char* path) const override;

  struct Refusal {
    std::string action;  // "create the folder", "create the file", ...
    std::string path;    // in the system's own form (SystemPath)
  };
  const std::vector<Refusal>& refused() const { return refused_; }

 private:
  mutable std::vector<Refusal> refused_;
  mutable std::vector<std::FILE*> discarding_;  // streams handed out by CreateExclusive
};

// Builds the library's objects in the order the library builds them and loads the user's file
// (Load). Reports made meanwhile, and by later calls into the store, are collected. `platform`
// must outlive the object.
class Resolution {
 public:
  explicit Resolution(const platform::Platform& platform);
  Resolution(const Resolution&) = delete;
  Resolution& operator=(const Resolution&) = delete;

  const ProductEnvironment& environment() const { return environment_; }
  const ProductConfig& product() const { return product_; }
  const UserIdentity& identity() const { return identity_; }
  QIVUserConfig& store() { return store_; }
  const std::vector<Report>& reports() const { return sink_.reports(); }

  // The user's file as the file layer names it (slashes); empty when the store formed none.
  std::string UserFilePath() const;

 private:
  CollectingSink sink_;  // first, so it is installed before anything below reports
  const platform::Platform& platform_;
  ProductEnvironment environment_;
  ProductConfig product_;
  UserIdentity identity_;
  QIVUserConfig store_;
};

}  // namespace qiv::tool

#endif  // QIV_TOOLS_COMMANDS_RESOLUTION_H_
