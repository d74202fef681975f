// Helpers shared by the composite-object file tests: table-driven read cases and a compact text
// form of a tree for comparisons. Scratch directories, files and the recording sink are in
// src/testing.
#ifndef QIV_CO_IO_IO_TEST_UTIL_H_
#define QIV_CO_IO_IO_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "co/io/file.h"
#include "co/item.h"
#include "testing/recording_sink.h"
#include "testing/test_files.h"

namespace qiv::testing_io {

// The text a text-mode write stored, given its bytes: on Windows each line feed is stored as
// CR LF and is turned back into "\n" here (a lone CR or LF shows as "<CR>" or "<LF>", so a
// wrong line end fails the comparison); elsewhere the bytes themselves.
inline std::string TextModeContent(const std::string& bytes) {
#ifdef _WIN32
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      text += '\n';
      ++i;
    } else if (bytes[i] == '\r' || bytes[i] == '\n') {
      text += bytes[i] == '\r' ? "<CR>" : "<LF>";
    } else {
      text += bytes[i];
    }
  }
  return text;
#else
  return bytes;
#endif
}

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
      out.append("C(").append(item->Name()).append(")[");
      stack.push_back({item, true});
      const auto& children = static_cast<const COComposite*>(item)->Children();
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, false});
    } else {
      out.append("A(").append(item->Name()).append("=");
      out.append(static_cast<const COAttribute*>(item)->Value()).append(")");
    }
  }
  return out;
}

// One file-reading case: the file's bytes, what COReadFile answers, the tree it gives (as Dump
// text) and the grammar messages reported, in order.
struct LoadCase {
  std::string name;
  std::string bytes;
  bool result;
  std::string tree;
  std::vector<std::string> messages;
};

// Grammar messages both readers report.
inline constexpr char kUnexpected[] = "unexpected token";
inline constexpr char kExpectedClose[] = "expected attribute or right bracket";

// Writes each case's bytes to `leaf` in a scratch directory, reads it in `encoding` and checks
// result, tree and messages; every report made must be a grammar message.
inline void RunLoadCases(const std::vector<LoadCase>& cases, int encoding, const char* leaf) {
  testing_support::ScratchDir dir("qiv_io");
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(leaf);
    testing_support::WriteFile(path, c.bytes);
    testing_support::RecordingSink sink;
    COItem* item = nullptr;
    EXPECT_EQ(COReadFile(item, path.c_str(), encoding), c.result);
    const COItemOwner tree(item);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(Dump(item), c.tree);
    EXPECT_EQ(sink.Messages(), c.messages);
    for (const auto& r : sink.reports) EXPECT_EQ(r.code, 6) << r;
  }
}

}  // namespace qiv::testing_io

#endif  // QIV_CO_IO_IO_TEST_UTIL_H_
