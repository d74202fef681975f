// Helpers shared by the composite-object file tests: a scratch directory, whole-file access, a
// sink that records reports, and a compact text form of a tree for comparisons.
#ifndef QIV_CO_IO_IO_TEST_UTIL_H_
#define QIV_CO_IO_IO_TEST_UTIL_H_

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "co/io/report.h"
#include "co/item.h"

namespace qiv::testing_io {

// A fresh directory below the test temporary directory, removed with its files at the end.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = ::testing::TempDir() + "qiv_io_XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    char* made = ::mkdtemp(buffer.data());
    EXPECT_NE(made, nullptr);
    path_ = made != nullptr ? made : "";
  }
  ~ScratchDir() {
    for (const std::string& entry : Entries()) std::remove((path_ + "/" + entry).c_str());
    std::remove(path_.c_str());
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& leaf) const { return path_ + "/" + leaf; }

  // Names in the directory, "." and ".." left out.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(path_.c_str())) {
      while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      ::closedir(dir);
    }
    return names;
  }

 private:
  std::string path_;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  if (!bytes.empty()) {
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  }
  ASSERT_EQ(std::fclose(f), 0);
}

inline std::string ReadBytes(const std::string& path) {
  std::string bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return "<missing>";
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
  std::fclose(f);
  return bytes;
}

struct Report {
  int area;
  int level;
  int code;
  std::string detail;  // "<none>" for a null detail
  bool operator==(const Report&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Report& r) {
  return out << "{" << r.area << "," << r.level << "," << r.code << ",\"" << r.detail << "\"}";
}

// Installs itself for its lifetime and puts back the sink it replaced.
class RecordingSink : public ErrorSink {
 public:
  RecordingSink() : previous_(SetErrorSink(this)) {}
  ~RecordingSink() override { SetErrorSink(previous_); }
  void Report(int area, int level, int code, const void* detail) override {
    reports.push_back(
        {area, level, code, detail == nullptr ? "<none>" : static_cast<const char*>(detail)});
  }
  // The details of the grammar reports (code 6), in order.
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const auto& r : reports) {
      if (r.area == 4000 && r.level == 1 && r.code == 6) out.push_back(r.detail);
    }
    return out;
  }
  std::vector<testing_io::Report> reports;

 private:
  ErrorSink* previous_;
};

// A compact text of a tree: C(name)[children...], A(name=value), null. Iterative.
inline std::string Dump(const COItem* root) {
  std::string out;
  std::vector<std::pair<const COItem*, bool>> stack{{root, false}};
  while (!stack.empty()) {
    auto [item, closing] = stack.back();
    stack.pop_back();
    if (closing) {
      out += "]";
      continue;
    }
    if (!out.empty() && out.back() != '[') out += ",";
    if (item->IsNull()) {
      out += "null";
    } else if (item->IsComposite()) {
      out += "C(" + item->Name() + ")[";
      stack.push_back({item, true});
      const auto& children = static_cast<const COComposite*>(item)->Children();
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, false});
    } else {
      out += "A(" + item->Name() + "=" + static_cast<const COAttribute*>(item)->Value() + ")";
    }
  }
  return out;
}

// Destroys a tree a test read, unless it is the null item.
struct TreeDeleter {
  void operator()(COItem* item) const { CODestroyItem(item); }
};

}  // namespace qiv::testing_io

#endif  // QIV_CO_IO_IO_TEST_UTIL_H_
