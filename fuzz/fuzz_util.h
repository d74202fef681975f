// Shared pieces of the fuzz targets: a scratch directory per process, a file holding the input,
// and an iterative comparison of two trees.
#ifndef QIV_FUZZ_FUZZ_UTIL_H_
#define QIV_FUZZ_FUZZ_UTIL_H_

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "co/item.h"
#include "platform/platform.h"

namespace qiv::fuzz {

inline void RemoveScratchDirectory();

// A directory of this process below $TMPDIR (or /tmp), made on first use and removed at exit.
inline const std::string& ScratchDirectory() {
  // Never destroyed, so that the removal at exit can still use it.
  static const std::string* const directory = [] {
    const char* base = std::getenv("TMPDIR");
    auto* pattern = new std::string(std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                                    "/qiv_fuzz_XXXXXX");
    if (::mkdtemp(pattern->data()) == nullptr) std::abort();
    std::atexit(RemoveScratchDirectory);
    return pattern;
  }();
  return *directory;
}

// Removes the scratch directory and the files the targets leave in it.
inline void RemoveScratchDirectory() {
  const std::string& directory = ScratchDirectory();
  for (const char* leaf : {"input", "first.bin", "second.bin", "saved.cfg"}) {
    std::remove((directory + "/" + leaf).c_str());
  }
  std::remove(directory.c_str());
}

inline std::string ScratchPath(const char* leaf) { return ScratchDirectory() + "/" + leaf; }

// Writes the input to a scratch file and answers its path.
inline std::string InputFile(const std::uint8_t* data, std::size_t size) {
  std::string path = ScratchPath("input");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  if (std::fclose(f) != 0) std::abort();
  return path;
}

// True when both trees have the same kinds, names, values and child order.
inline bool SameTree(const COItem* a, const COItem* b) {
  std::vector<std::pair<const COItem*, const COItem*>> pending{{a, b}};
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    if (x->IsNull() != y->IsNull() || x->IsComposite() != y->IsComposite()) return false;
    if (x->IsNull()) continue;
    if (x->Name() != y->Name()) return false;
    if (x->IsComposite()) {
      const auto& xs = static_cast<const COComposite*>(x)->Children();
      const auto& ys = static_cast<const COComposite*>(y)->Children();
      if (xs.size() != ys.size()) return false;
      for (std::size_t i = 0; i < xs.size(); ++i) pending.emplace_back(xs[i], ys[i]);
    } else if (static_cast<const COAttribute*>(x)->Value() !=
               static_cast<const COAttribute*>(y)->Value()) {
      return false;
    }
  }
  return true;
}

// The real system, except that a sync only flushes: the fuzzers test the format, and a sync
// to the storage device per save would slow them down a hundredfold.
class NoSyncPlatform : public platform::PlatformWrapper {
 public:
  bool Sync(std::FILE* stream) const override { return std::fflush(stream) == 0; }
};

inline const platform::Platform& FastPlatform() {
  static const NoSyncPlatform* const instance = new NoSyncPlatform();
  return *instance;
}

// Fails the run with a message.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "round trip failed: %s\n", what);
  std::abort();
}

}  // namespace qiv::fuzz

#endif  // QIV_FUZZ_FUZZ_UTIL_H_
