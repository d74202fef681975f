/*
 * Checks that a product's name comes from the product.cfg found through the environment, and which
 * reports go with each failure. A test fills a scratch directory and a FakePlatform's variables,
 * builds a ProductEnvironment that captures them, and builds a ProductConfig that loads the file
 * in its constructor. Files and variables therefore have to be in place before those objects
 * exist. File contents are put together by record builders, which one test compares with a
 * hand-written byte image.
 */
#include "env/product_config.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "co/io/file.h"
#include "co/io/report.h"
#include "co/item.h"
#include "testing/co_fixtures.h"
#include "testing/fake_platform.h"
#include "testing/recording_sink.h"
#include "testing/test_files.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
using testing_support::BinaryTag;
using testing_support::BinaryText;
using testing_support::FakePlatform;
using testing_support::RecordingSink;
using testing_support::Report;
using testing_support::ScratchDir;
using testing_support::WriteFile;
using namespace std::string_literals;

// "Composite product { Attribute name Dunmarc }" in the binary encoding, byte by byte: 32-bit
// little-endian tags (0 composite, 1 attribute, 2 word, 4 right and 5 left bracket), word
// lengths, and payloads whose byte i is XORed with i.
const std::string kDunmarcFile =
    "\x00\x00\x00\x00"                                               // Composite
    "\x02\x00\x00\x00\x07\x00\x00\x00\x70\x73\x6D\x67\x71\x66\x72"s  // product
    "\x05\x00\x00\x00"                                               // {
    "\x01\x00\x00\x00"                                               // Attribute
    "\x02\x00\x00\x00\x04\x00\x00\x00\x6E\x60\x6F\x66"               // name
    "\x02\x00\x00\x00\x07\x00\x00\x00\x44\x74\x6C\x6E\x65\x77\x65"   // Dunmarc
    "\x04\x00\x00\x00"s;                                             // }

// Records of the binary encoding, for variations of the file above.
std::string Tag(std::uint32_t tag) { return BinaryTag(tag); }
std::string Text(std::uint32_t tag, std::string_view text) { return BinaryText(tag, text); }
std::string Word(std::string_view text) { return Text(2, text); }
// Tag 5 opens the body and tag 4 closes it. The body is pasted in as raw bytes, so callers can
// concatenate attributes, nest another composite or pass nothing.
std::string Composite(std::string_view name, const std::string& body) {
  return Tag(0) + Word(name) + Tag(5) + body + Tag(4);
}
std::string Attribute(std::string_view name, std::string_view value) {
  return Tag(1) + Word(name) + Word(value);
}
std::string ProductFile(std::string_view name) {
  return Composite("product", Attribute("name", name));
}

// Fields are area, level, code and text. Expected when neither QIVPRODUCTCONFIG nor the default
// derived from QIV_ROOT gives a directory.
const Report kUnsetReport{4000, 1, 3, "QIVPRODUCTCONFIG"};
// Expected when a directory was accepted but loading product.cfg went wrong: it is missing, in the
// text encoding, has too long a joined path, or holds an unknown tag. The last still yields the
// name read before the tag.
const Report kFileReport{0, 1, 7, "Product config file"};

class ProductConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    root_ = scratch_.path();
  }

  // A directory below root_ whose path text has exactly `length` characters, or empty when the
  // temporary directory's own path is too long for that.
  std::string DirectoryOfLength(std::size_t length) {
    std::string path = root_.string();
    if (path.size() + 2 > length) return std::string();
    // Spreads the length over components of 49 characters. Stopping once size + 51 reaches length
    // leaves 1 to 50 characters for the last one. With a root of 20 characters and a length of
    // 243, the path grows to 70, 120, 170 and 220, then gets a slash and 22 more.
    while (path.size() + 1 + 50 < length) {
      path.append("/").append(49, 'l');
    }
    const std::size_t last = length - path.size() - 1;
    path.append("/").append(last, 'x');
    fs::create_directories(path);
    return path;
  }

  // Builds a ProductConfig over QIVPRODUCTCONFIG = `directory` and returns its name.
  std::string NameFor(const std::string& directory, FakePlatform& platform) {
    // Set before the next line, because ProductEnvironment reads its variables only while it is
    // being built.
    platform.variables["QIVPRODUCTCONFIG"] = directory;
    ProductEnvironment environment(platform);
    ProductConfig config(environment, platform);
    char out[ProductConfig::kNameSize];
    config.ProductName(out);
    EXPECT_EQ(config.Name(), out);
    return out;
  }

  ScratchDir scratch_{"qiv_env"};
  fs::path root_;
  // Keeps the product configuration's own reports (WithoutGrammar): the file reader's grammar
  // messages are the reader's business.
  RecordingSink sink_;
};

// Ties the builders to the byte image: if they drifted apart, the variations in the tests below
// would exercise some other encoding.
TEST_F(ProductConfigTest, FixtureBytesAreTheBinaryEncoding) {
  EXPECT_EQ(ProductFile("Dunmarc"), kDunmarcFile);
}

// Name and report are judged apart. A file that loads but holds an unacceptable name gives
// Undefined with no report, as with 32 characters; the text encoding gives Undefined with a
// report; an unknown tag after a complete name attribute gives both Dunmarc and a report.
TEST_F(ProductConfigTest, NameIsTheTopCompositesSafeNameAttribute) {
  struct Case {
    const char* label;
    std::string file;
    const char* expected;
    bool reported;
  };
  // Kept in a variable because a case stores the pointer from c_str(); a temporary would be gone
  // before the loop reads it.
  const std::string long31(31, 'P');
  const Case cases[] = {
      {"binary file naming Dunmarc", kDunmarcFile, "Dunmarc", false},
      {"same content in the text encoding", "Composite product\n{\n  Attribute name Dunmarc\n}\n",
       "Undefined", true},
      {"31 characters", ProductFile(long31), long31.c_str(), false},
      {"32 characters refused", ProductFile(long31 + "P"), "Undefined", false},
      {"spaces and bytes above 0x7F", ProductFile("Bris qu\xC3\xA9l 2"), "Bris qu\xC3\xA9l 2",
       false},
      {"path escape refused", ProductFile("../../escape"), "Undefined", false},
      {"dot refused", ProductFile("."), "Undefined", false},
      {"dot-dot refused", ProductFile(".."), "Undefined", false},
      {"slash refused", ProductFile("a/b"), "Undefined", false},
      {"backslash refused", ProductFile("a\\b"), "Undefined", false},
      {"colon refused", ProductFile("C:x"), "Undefined", false},
      {"control byte refused", ProductFile("a\tb"), "Undefined", false},
      {"empty value refused", ProductFile(""), "Undefined", false},
      {"String record as value", Composite("p", Tag(1) + Word("name") + Text(3, "Dunmarc")),
       "Dunmarc", false},
      {"name after other attributes",
       Composite("p", Attribute("version", "3") + Attribute("name", "Dunmarc")), "Dunmarc", false},
      {"first of two name attributes",
       Composite("p", Attribute("name", "First") + Attribute("name", "Second")), "First", false},
      {"top name not used", Composite("Dunmarc", Attribute("other", "x")), "Undefined", false},
      {"nested name not used", Composite("p", Composite("inner", Attribute("name", "X"))),
       "Undefined", false},
      {"name is a composite", Composite("p", Composite("name", "")), "Undefined", false},
      {"top item is an attribute", Attribute("name", "Dunmarc"), "Undefined", false},
      {"empty file", "", "Undefined", false},
      {"unknown tag after the name",
       Tag(0) + Word("p") + Tag(5) + Attribute("name", "Dunmarc") + Tag(9), "Dunmarc", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The sink lives for the whole test, so without this the report of the text-encoding case
    // would still be there for the 31-character case.
    sink_.reports.clear();
    WriteFile(root_ / "product.cfg", c.file);
    FakePlatform platform;
    EXPECT_EQ(NameFor(root_.string(), platform), c.expected);
    EXPECT_EQ(sink_.WithoutGrammar(),
              c.reported ? std::vector<Report>{kFileReport} : std::vector<Report>{});
  }
}

TEST_F(ProductConfigTest, DirectoryDecidesWhetherAnythingIsRead) {
  WriteFile(root_ / "regular", kDunmarcFile);
  fs::create_directories(root_ / "empty");
  fs::create_directories(root_ / "brisquel" / "config");
  // The default built from QIV_ROOT ends in \brisquel\config, so the case that sets only the root
  // finds this file only if backslashes act as separators, on POSIX too.
  WriteFile(root_ / "brisquel" / "config" / "product.cfg", kDunmarcFile);
  // A separator and product.cfg take 12 characters, so the two directories give joined paths of
  // kMaxPathLength and one more: 243 + 12 = 255 and 244 + 12 = 256.
  const std::string longest = DirectoryOfLength(ProductConfig::kMaxPathLength - 12);
  const std::string too_long_for_file = DirectoryOfLength(ProductConfig::kMaxPathLength - 11);
  // Checking one directory is enough: the other is one character longer, so it fits whenever this
  // one does.
  if (longest.empty()) GTEST_SKIP() << "temporary directory path too long";
  WriteFile(fs::path(longest) / "product.cfg", kDunmarcFile);
  WriteFile(fs::path(too_long_for_file) / "product.cfg", kDunmarcFile);

  struct Case {
    const char* label;
    std::map<std::string, std::string> variables;
    const char* expected;
    std::vector<Report> reports;
    // Tells a path refused before any open from a file that was looked for and not found, even
    // where both give kFileReport.
    bool opened;
  };
  // The last case pads this to 256 characters: for a base of 20, that is 20 + 1 + 235. The
  // subtraction there cannot wrap, since a base that long would have led to the skip above.
  const std::string base = root_.string();
  const Case cases[] = {
      {"nothing set", {}, "Undefined", {kUnsetReport}, false},
      {"empty variable, no root", {{"QIVPRODUCTCONFIG", ""}}, "Undefined", {kUnsetReport}, false},
      {"regular file instead of a directory",
       {{"QIVPRODUCTCONFIG", base + "/regular"}},
       "Undefined",
       {},
       false},
      {"missing directory", {{"QIVPRODUCTCONFIG", base + "/missing"}}, "Undefined", {}, false},
      {"directory without product.cfg",
       {{"QIVPRODUCTCONFIG", base + "/empty"}},
       "Undefined",
       {kFileReport},
       true},
      {"derived from the root, backslashes", {{"QIV_ROOT", base}}, "Dunmarc", {}, true},
      {"joined path of 255 characters", {{"QIVPRODUCTCONFIG", longest}}, "Dunmarc", {}, true},
      {"joined path of 256 characters refused",
       {{"QIVPRODUCTCONFIG", too_long_for_file}},
       "Undefined",
       {kFileReport},
       false},
      {"directory text of 256 characters refused",
       {{"QIVPRODUCTCONFIG", base + "/" + std::string(255 - base.size(), 'z')}},
       "Undefined",
       {},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    sink_.reports.clear();
    FakePlatform platform;
    platform.variables = c.variables;
    ProductEnvironment environment(platform);
    ProductConfig config(environment, platform);
    EXPECT_EQ(config.Name(), c.expected);
    EXPECT_EQ(sink_.WithoutGrammar(), c.reports);
    EXPECT_EQ(platform.open_calls > 0, c.opened);
    // In this table Undefined means that nothing was loaded, so the tree must be null in just
    // those cases. The string_view makes the comparison one of text instead of pointers.
    EXPECT_EQ(config.Tree().IsNull(), std::string_view(c.expected) == "Undefined");
  }
}

TEST_F(ProductConfigTest, FileIsReadOnceAtConstruction) {
  WriteFile(root_ / "product.cfg", kDunmarcFile);
  FakePlatform platform;
  platform.variables["QIVPRODUCTCONFIG"] = root_.string();
  ProductEnvironment environment(platform);
  ProductConfig config(environment, platform);
  const int opens = platform.open_calls;

  WriteFile(root_ / "product.cfg", ProductFile("Brisquel"));
  char out[ProductConfig::kNameSize];
  config.ProductName(out);
  EXPECT_STREQ(out, "Dunmarc");
  config.ProductName(out);
  EXPECT_STREQ(out, "Dunmarc");
  EXPECT_EQ(platform.open_calls, opens);

  ProductConfig fresh(environment, platform);  // proves the file did change
  EXPECT_EQ(fresh.Name(), "Brisquel");
}

// "product.cfg" is read only when trusted and up to 1 MiB: one over the bound is refused
// unread, and one that every user may write, or (where the test may give files away) one that
// another user planted in the folder, is treated as missing; each is reported with its path.
TEST_F(ProductConfigTest, OnlyATrustedFileWithinTheBoundNamesTheProduct) {
  struct Case {
    const char* name;
    std::size_t padding;  // zero bytes after the item
    unsigned mode;
    bool other_owner;
    const char* expected;
    int code;  // the report's code (area 4000, level 1); 0: none
  };
  // Zero bytes after the item bring the file to exactly the bound: with 1 MiB and an item of 58
  // bytes, 1048576 - 58 = 1048518.
  const std::size_t fill = kMaxSharedFileBytes - kDunmarcFile.size();
  const Case cases[] = {
      {"at the bound", fill, 0644, false, "Dunmarc", 0},
      {"one byte over the bound", fill + 1, 0644, false, "Undefined", kFileTooLargeCode},
#ifndef _WIN32  // permission bits and owners are POSIX fixtures
      {"every user may write it", 0, 0646, false, "Undefined", kUntrustedFileCode},
      {"its group may write it", 0, 0664, false, "Dunmarc", 0},
      {"another user's", 0, 0644, true, "Undefined", kUntrustedFileCode},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = root_ / "product.cfg";
    WriteFile(file, kDunmarcFile + std::string(c.padding, '\0'));
    // Set explicitly, since the umask would otherwise take part in the mode. The fs::perms values
    // are the POSIX octal bits, so 0646 converts directly.
    fs::permissions(file, static_cast<fs::perms>(c.mode));
#ifndef _WIN32
    const long other = testing_support::OtherAccountId();
    // Giving a file to another account takes root, so this case is passed over with a printed
    // line; GTEST_SKIP would end the whole test, not one round of the loop.
    if (c.other_owner && (::geteuid() != 0 || other < 0)) {
      std::cout << "[  SKIPPED ] " << c.name << ": needs root and a second account\n";
      continue;
    }
    if (c.other_owner) {
      ASSERT_EQ(::chown(file.c_str(), static_cast<uid_t>(other), static_cast<gid_t>(-1)), 0);
    }
#endif
    sink_.reports.clear();
    FakePlatform platform;
    EXPECT_EQ(NameFor(root_.string(), platform), c.expected);
    std::vector<Report> expected;
    // The reported path is joined with a backslash on POSIX too, and this report stands alone:
    // kFileReport does not come with it.
    if (c.code != 0) expected.push_back({4000, 1, c.code, root_.string() + "\\product.cfg"});
    EXPECT_EQ(sink_.WithoutGrammar(), expected);
  }
}

TEST_F(ProductConfigTest, ReadsWhatTheBinaryWriterWrites) {
  const COItemOwner tree = COCreateItem(COItemKind::Composite);
  tree->SetName("product");
  ASSERT_TRUE(tree->AddPath("name"));
  ASSERT_TRUE(tree->SetString("Dunmarc", "name"));
  const std::string path = (root_ / "product.cfg").string();
  ASSERT_TRUE(COWriteFile(tree.get(), path.c_str(), COEncoding::Binary));

  std::ifstream in(path, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, kDunmarcFile);
  FakePlatform platform;
  EXPECT_EQ(NameFor(root_.string(), platform), "Dunmarc");
}

TEST_F(ProductConfigTest, SafeProductNames) {
#ifdef _WIN32
  constexpr bool kWindows = true;
#else
  constexpr bool kWindows = false;
#endif
  // Names are std::string so that the one-byte NUL name keeps its byte; as a C string it would
  // repeat the empty case. The cases 0x1F and 0x7F are refused as control bytes, while the bytes
  // above 0x7F in UTF-8 text pass.
  const std::pair<std::string, bool> cases[] = {
      {"Dunmarc", true},
      {std::string(31, 'a'), true},
      {std::string(32, 'a'), false},
      {"", false},
      {".", false},
      {"..", false},
      {"...", !kWindows},  // Windows drops trailing dots of a folder name
      {".hidden", true},
      {"a/b", false},
      {"a\\b", false},
      {"a:b", false},
      {"a\x1F", false},
      {"a\x7F", false},
      {"\0"s, false},
      {"caf\xC3\xA9", true},
      // Names Windows cannot give a folder: the user's folder would never be made there.
      {"NUL", !kWindows},
      {"com1", !kWindows},
      {"CON.cfg", !kWindows},
      {"Dunmarc ", !kWindows},
      {"Dunmarc.", !kWindows},
      {"a*b", !kWindows},
      {"a?b", !kWindows},
  };
  for (const auto& [name, safe] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(IsSafeProductName(name), safe);
  }
}

TEST_F(ProductConfigTest, InstanceIsBuiltOnceForAllThreads) {
  std::vector<const ProductConfig*> seen(8, nullptr);
  std::vector<std::thread> threads;
  // The index is copied, as the loop goes on changing it, and each thread writes its own element
  // of a vector sized beforehand, so no lock is needed.
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { seen[i] = &ProductConfig::Instance(); });
  for (std::thread& thread : threads) thread.join();
  for (const ProductConfig* instance : seen) EXPECT_EQ(instance, seen[0]);
  EXPECT_LE(sink_.WithoutGrammar().size(), 1u);  // at most the one load's report
}

}  // namespace
}  // namespace qiv
