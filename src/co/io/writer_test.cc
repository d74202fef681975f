#include "co/io/writer.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "co/io/file.h"
#include "co/io/io_test_util.h"
#include "co/io/reader.h"
#include "co/item.h"
#include "fs/disk_file.h"
#include "testing/co_fixtures.h"
#include "testing/fake_platform.h"
#include "testing/recording_sink.h"
#include "testing/test_files.h"

namespace qiv {
namespace {

using testing_io::Dump;
using testing_io::TextModeContent;
using testing_support::BinaryTag;
using testing_support::BinaryText;
using testing_support::kDisplayText;
using testing_support::ReadFile;
using testing_support::RecordingSink;
#ifndef _WIN32
using testing_support::RunAsAnotherUser;
#endif
using testing_support::Report;
using testing_support::ScratchDir;
using testing_support::WriteFile;

// The entries of `dir` a save may leave: on Windows the edit lock of a file is held on a
// companion "<name>.lock" beside it, which stays; no other system leaves one.
std::vector<std::string> SavedEntries(const ScratchDir& dir) {
  std::vector<std::string> entries = dir.Entries();
#ifdef _WIN32
  const std::string lock = ".lock";
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [&](const std::string& name) {
                                 return name.size() > lock.size() &&
                                        name.compare(name.size() - lock.size(), lock.size(),
                                                     lock) == 0;
                               }),
                entries.end());
#endif
  std::sort(entries.begin(), entries.end());
  return entries;
}

// New items for a composite or a COItemOwner to take.
COItem* A(const std::string& name, const std::string& value) {
  COItemOwner attribute = COCreateItem(COItemKind::Attribute);
  attribute->SetName(name);
  static_cast<COAttribute&>(*attribute).SetValue(value);
  return attribute.release();
}
COItem* C(const std::string& name, const std::vector<COItem*>& children = {}) {
  COItemOwner composite = COCreateItem(COItemKind::Composite);
  composite->SetName(name);
  for (COItem* child : children) composite->AddChild(child);
  return composite.release();
}

COItem* ExampleTree() {
  return C("Display",
           {A("Width", "640"), A("Title", "Main view"), C("Colours", {A("Background", "white")})});
}

// Saves `tree` and answers the file's bytes ("<missing>" when there is none).
std::string Save(COItem* tree, int encoding, const ScratchDir& dir, bool* result = nullptr) {
  const std::string path = dir.File(encoding == 1 ? "out.bin" : "out.cfg");
  std::remove(path.c_str());
  bool ok = COWriteFile(tree, path.c_str(), encoding);
  if (result != nullptr) *result = ok;
  return encoding == 1 ? ReadFile(path) : TextModeContent(ReadFile(path));
}

TEST(AsciiWriter, LaysOutTheTextEncoding) {
  struct Case {
    std::string name;
    COItem* tree;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"the example", ExampleTree(), kDisplayText},
      {"an empty composite keeps its brackets at its own level", C("r", {C("e"), A("x", "1")}),
       "Composite r\n{\n  Composite e\n  {\n  }\n  Attribute x 1\n}\n"},
      {"two levels below the top is six spaces", C("r", {C("a", {C("b", {A("x", "1")})})}),
       "Composite r\n{\n  Composite a\n  {\n    Composite b\n    {\n      Attribute x 1\n"
       "    }\n  }\n}\n"},
      {"a space quotes a value, a tab or a quote does not",
       C("r", {A("s", "a b"), A("t", "a\tb"), A("q", "a\"b")}),
       "Composite r\n{\n  Attribute s \"a b\"\n  Attribute t a\tb\n  Attribute q a\"b\n}\n"},
      {"an empty value leaves a trailing space", C("r", {A("e", "")}),
       "Composite r\n{\n  Attribute e \n}\n"},
      {"a name with a space is written bare", C("my name", {A("a b", "v")}),
       "Composite my name\n{\n  Attribute a b v\n}\n"},
      {"an attribute at the top", A("x", "1"), "Attribute x 1\n"},
      {"the null item gives an empty file", CONullItem::Instance(), ""},
      {"a text ends at its first byte 0", A(std::string("na\0me", 5), std::string("v\0 w", 4)),
       "Attribute na v\n"},
  };
  ScratchDir dir("qiv_io");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    COItemOwner tree(c.tree);
    RecordingSink sink;
    bool ok = false;
    EXPECT_EQ(Save(c.tree, 0, dir, &ok), c.text);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(sink.reports.empty());
  }
}

TEST(BinaryWriter, LaysOutTheBinaryEncoding) {
  struct Case {
    std::string name;
    COItem* tree;
    std::string bytes;
  };
  const std::string composite = BinaryTag(0), attribute = BinaryTag(1), right = BinaryTag(4),
                    left = BinaryTag(5);
  const std::vector<Case> cases = {
      {"the 55-byte example", C("Display", {A("Width", "640")}),
       composite + BinaryText(2, "Display") + left + attribute + BinaryText(2, "Width") +
           BinaryText(2, "640") + right},
      {"a value with a space is a String record, an empty one has no payload",
       C("r", {A("s", "x y"), A("e", "")}),
       composite + BinaryText(2, "r") + left + attribute + BinaryText(2, "s") +
           BinaryText(3, "x y") + attribute + BinaryText(2, "e") + BinaryText(2, "") + right},
      {"the null item gives an empty file", CONullItem::Instance(), ""},
      {"a text ends at its first byte 0", A("n", std::string("ab\0c", 4)),
       attribute + BinaryText(2, "n") + BinaryText(2, "ab")},
  };
  ASSERT_EQ(cases[0].bytes.size(), 55u);
  ScratchDir dir("qiv_io");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    COItemOwner tree(c.tree);
    bool ok = false;
    EXPECT_EQ(Save(c.tree, 1, dir, &ok), c.bytes);
    EXPECT_TRUE(ok);
  }
}

TEST(Writers, SaveThenLoadGivesBackEveryNameAndValue) {
  const std::string long_text(255, 'L');
  struct Case {
    std::string name;
    int encoding;
    COItem* tree;
  };
  const std::vector<Case> cases = {
      {"text", 0,
       C("Root", {A("Width", "640"), A("Title", "Main view"), A("Spaces", "  two  leading "),
                  A("Tab", "a\tb c"), A("Quote", "a\"b"), A("x.y", "1.500000000000000"),
                  A("High\xE9\xFF", "\x80value\xA0"), A(long_text, long_text), C("Empty"),
                  C("Level1", {C("Level2", {A("Deep", "True"), C("Level3", {A("z", "-7")})})}),
                  A("After", "last")})},
      {"binary", 1,
       C("Root name", {A("with space", "a b"), A("", ""), A("Empty value", ""), A("Composite", "{"),
                       A("\"quoted\"", "}"), A("tab\there", "line\nend"),
                       A("High\xE9\xFF", "\x80\x81\xFE"), A(long_text, long_text), C(""),
                       C("Nested", {C("Deeper", {A("k", "v")}), A("after", "x y z")})})},
  };
  ScratchDir dir("qiv_io");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    COItemOwner tree(c.tree);
    const std::string path = dir.File("round." + std::to_string(c.encoding));
    RecordingSink sink;
    COItem* written = c.tree;
    ASSERT_TRUE(COWriteFile(written, path.c_str(), c.encoding));
    COItem* read = nullptr;
    EXPECT_TRUE(COReadFile(read, path.c_str(), c.encoding));
    COItemOwner read_tree(read);
    EXPECT_EQ(Dump(read), Dump(c.tree));
    EXPECT_TRUE(sink.reports.empty());
  }
}

TEST(Writers, AnEmptyTextValueReadsBackAsUndefined) {
  ScratchDir dir("qiv_io");
  const std::string path = dir.File("empty.cfg");
  COItemOwner tree(C("r", {A("e", ""), A("f", "1")}));
  COItem* item = tree.get();
  ASSERT_TRUE(COWriteFile(item, path.c_str(), 0));
  RecordingSink sink;
  COItem* read = nullptr;
  EXPECT_TRUE(COReadFile(read, path.c_str(), 0));
  COItemOwner read_tree(read);
  EXPECT_EQ(Dump(read), "C(r)[A(e=Undefined),A(f=1)]");
  EXPECT_EQ(sink.Messages(), std::vector<std::string>{"expected string"});
}

TEST(COWriteFile, RefusesUnknownEncodingsAndUnopenableFiles) {
  ScratchDir dir("qiv_io");
  COItemOwner tree(ExampleTree());
  COItem* item = tree.get();
  struct Case {
    std::string name;
    std::string path;
    int encoding;
    COWriteMode mode;
    Report report;
  };
  const std::vector<Case> cases = {
      {"encoding 3", dir.File("three.cfg"), 3, COWriteMode::Replace, {4000, 1, 5, "<none>"}},
      {"encoding -1, new file",
       dir.File("minus.cfg"),
       -1,
       COWriteMode::CreateNew,
       {4000, 1, 5, "<none>"}},
      {"a directory that does not exist, text",
       dir.File("no/such.cfg"),
       0,
       COWriteMode::Replace,
       {4000, 1, 10, "such.cfg"}},
      {"a directory that does not exist, binary, new file",
       dir.File("no/such.bin"),
       1,
       COWriteMode::CreateNew,
       {4000, 1, 10, "such.bin"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSink sink;
    EXPECT_FALSE(COWriteFile(item, c.path.c_str(), c.encoding, c.mode));
    EXPECT_EQ(sink.reports, std::vector<Report>{c.report});
    EXPECT_EQ(ReadFile(c.path), "<missing>");
  }
  EXPECT_TRUE(dir.Entries().empty());
}

// A seam that fails one step of a save on demand. Writing fails by handing out a stream on
// /dev/full once the temporary file has been created for real.
class FailingPlatform : public platform::PlatformWrapper {
 public:
  enum class Step { None, Write, Sync, Close, Rename };
  explicit FailingPlatform(Step step) : step_(step) {}

  // The failures are staged on the named temporary file.
  std::FILE* CreateUnnamed(const char*, bool) const override { return nullptr; }
  std::FILE* CreateExclusive(const char* path, bool text) const override {
    std::FILE* stream = PlatformWrapper::CreateExclusive(path, text);
    if (stream == nullptr || step_ != Step::Write) return stream;
    PlatformWrapper::Close(stream);
#ifdef _WIN32
    return std::fopen(path, "r");  // no full device here: a read-only stream refuses writes
#else
    return std::fopen("/dev/full", "w");
#endif
  }
  // The Write step's stream is the full device, whose permissions must stay untouched.
  bool MatchPermissions(std::FILE* stream, const char* reference) const override {
    return step_ == Step::Write || PlatformWrapper::MatchPermissions(stream, reference);
  }
  bool Sync(std::FILE* stream) const override {
    return step_ != Step::Sync && PlatformWrapper::Sync(stream);
  }
  bool Close(std::FILE* stream) const override {
    bool closed = PlatformWrapper::Close(stream);
    return step_ != Step::Close && closed;
  }
  bool Rename(const char* from, const char* to) const override {
    return step_ != Step::Rename && PlatformWrapper::Rename(from, to);
  }

 private:
  Step step_;
};

// A seam whose chosen call fails and tells `reason` as the system would.
class ReasonPlatform : public platform::PlatformWrapper {
 public:
  enum class Call { Rename, MayWrite, CreateExclusive };
  ReasonPlatform(Call call, platform::FailureReason reason) : call_(call), reason_(reason) {}

  std::FILE* CreateUnnamed(const char*, bool) const override { return nullptr; }
  std::FILE* CreateExclusive(const char* path, bool text) const override {
    if (call_ == Call::CreateExclusive) return nullptr;
    return PlatformWrapper::CreateExclusive(path, text);
  }
  bool MayWrite(const char* path) const override {
    return call_ != Call::MayWrite && PlatformWrapper::MayWrite(path);
  }
  bool Rename(const char* from, const char* to) const override {
    return call_ != Call::Rename && PlatformWrapper::Rename(from, to);
  }
  platform::FailureReason LastFailure() const override { return reason_; }

 private:
  Call call_;
  platform::FailureReason reason_;
};

// Why an open, a write test or a rename failed reaches the report's detail, after the name.
TEST(COWriteFile, AFailureTheSystemExplainsIsNamedInTheReport) {
  using Call = ReasonPlatform::Call;
  using platform::FailureReason;
  struct Case {
    const char* name;
    Call call;
    FailureReason reason;
    COWriteMode mode;
    Report report;
  };
  const Case cases[] = {
      {"rename, in use",
       Call::Rename,
       FailureReason::InUse,
       COWriteMode::Replace,
       {4000, 1, 12, "keep.cfg: in use by another program"}},
      {"rename, no reason",
       Call::Rename,
       FailureReason::Unknown,
       COWriteMode::Replace,
       {4000, 1, 12, "keep.cfg"}},
      {"write test, in use",
       Call::MayWrite,
       FailureReason::InUse,
       COWriteMode::Replace,
       {4000, 1, 13, "keep.cfg: is in use by another program; close it there and save again"}},
      {"write test, locked",
       Call::MayWrite,
       FailureReason::Locked,
       COWriteMode::Replace,
       {4000, 1, 13, "keep.cfg: is locked by another program; save again once it lets go"}},
      {"creation, a device",
       Call::CreateExclusive,
       FailureReason::Device,
       COWriteMode::CreateNew,
       {4000, 1, 10, "keep.cfg: names a device, not a file"}},
      {"creation, access denied",
       Call::CreateExclusive,
       FailureReason::AccessDenied,
       COWriteMode::CreateNew,
       {4000, 1, 10, "keep.cfg: access denied"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("qiv_io");
    const std::string path = dir.File("keep.cfg");
    if (c.mode == COWriteMode::Replace) WriteFile(path, "Composite Old\n{\n}\n");
    COItemOwner tree(C("r", {A("a", "1")}));
    COItem* item = tree.get();
    ReasonPlatform platform(c.call, c.reason);
    RecordingSink sink;
    EXPECT_FALSE(COWriteFile(item, path.c_str(), 0, c.mode, platform));
    EXPECT_EQ(sink.reports, std::vector<Report>{c.report});
  }
}

#ifdef _WIN32
// A file another program holds open sharing nothing: the save is refused as in use, a forced
// save fails at the rename and says so, and the file keeps its bytes either way.
TEST(COWriteFile, AFileInUseByAnotherProgramIsNamedSo) {
  ScratchDir dir("qiv_io");
  const std::string path = dir.File("keep.cfg");
  const std::string old_bytes = "Composite Old\r\n{\r\n}\r\n";
  WriteFile(path, old_bytes);
  HANDLE holder = ::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  struct Case {
    bool forced;
    Report report;
  };
  const Case cases[] = {
      {false,
       {4000, 1, 13, "keep.cfg: is in use by another program; close it there and save again"}},
      {true, {4000, 1, 12, "keep.cfg: in use by another program"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.forced ? "forced" : "plain");
    COItemOwner tree(C("r", {A("a", "1")}));
    COItem* item = tree.get();
    COSaveOptions options;
    options.replace_read_only = c.forced;
    RecordingSink sink;
    EXPECT_FALSE(COWriteFile(item, path.c_str(), 0, options));
    EXPECT_EQ(sink.reports, std::vector<Report>{c.report});
  }
  ::CloseHandle(holder);
  EXPECT_EQ(ReadFile(path), old_bytes);
  EXPECT_EQ(SavedEntries(dir), std::vector<std::string>{"keep.cfg"});
}
#endif

TEST(COWriteFile, AFailedSaveLeavesTheOldFileByteIdentical) {
  using Step = FailingPlatform::Step;
  const std::string too_long(256, 'x');
  std::string too_long_quoted(256, 'x');  // a value with a space is written quoted
  too_long_quoted[128] = ' ';
  const Report long_text{4000, 1, 7, "text longer than 255 characters"};
  struct Case {
    std::string name;
    Step step;
    bool long_name;
    bool long_value;
    Report report;
    bool quoted = false;
  };
  const std::vector<Case> cases = {
      {"a name longer than 255 characters", Step::None, true, false, long_text},
      {"a value longer than 255 characters", Step::None, false, true, long_text},
      {"a quoted value longer than 255 characters", Step::None, false, true, long_text, true},
      {"a write fails", Step::Write, false, false, {4000, 1, 12, "keep.cfg"}},
      {"the sync fails", Step::Sync, false, false, {4000, 1, 12, "keep.cfg"}},
      {"the close fails", Step::Close, false, false, {4000, 1, 12, "keep.cfg"}},
      {"the rename fails", Step::Rename, false, false, {4000, 1, 12, "keep.cfg"}},
  };
  const std::string old_bytes = std::string("Composite Old\n{\n}\n") + std::string(3, '\0');
  for (int encoding : {0, 1}) {
    for (COWriteMode mode : {COWriteMode::Replace, COWriteMode::CreateNew}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(c.name + (encoding == 0 ? ", text" : ", binary") +
                     (mode == COWriteMode::Replace ? ", replace" : ", new file"));
        if (mode == COWriteMode::CreateNew && c.step == Step::Rename) continue;
        ScratchDir dir("qiv_io");
        const std::string path = dir.File("keep.cfg");
        if (mode == COWriteMode::Replace) WriteFile(path, old_bytes);
        COItemOwner tree(
            C("r", {A("a", "1"),
                    C("s", {A(c.long_name ? too_long : "n",
                              c.long_value ? (c.quoted ? too_long_quoted : too_long) : "v")}),
                    A("z", "2")}));
        COItem* item = tree.get();
        FailingPlatform platform(c.step);
        RecordingSink sink;
        EXPECT_FALSE(COWriteFile(item, path.c_str(), encoding, mode, platform));
        EXPECT_EQ(sink.reports, std::vector<Report>{c.report});
        if (mode == COWriteMode::Replace) {
          EXPECT_EQ(ReadFile(path), old_bytes);
          EXPECT_EQ(SavedEntries(dir), std::vector<std::string>{"keep.cfg"});
        } else {
          EXPECT_TRUE(dir.Entries().empty());
        }
      }
    }
  }
}

TEST(COWriteFile, ReplacesAndCreatesWithoutLeavingTemporaryFiles) {
  ScratchDir dir("qiv_io");
  const std::string path = dir.File("user.cfg");
  WriteFile(path, "old contents that are longer than the new ones ...............\n");
  COItemOwner tree(C("r", {A("a", "1")}));
  COItem* item = tree.get();
  const std::string expected = "Composite r\n{\n  Attribute a 1\n}\n";
  EXPECT_TRUE(COWriteFile(item, path.c_str(), 0));
  EXPECT_EQ(TextModeContent(ReadFile(path)), expected);
  EXPECT_EQ(SavedEntries(dir), std::vector<std::string>{"user.cfg"});

  // A new file is made once; a second exclusive save finds it there and leaves it alone.
  const std::string fresh = dir.File("fresh.cfg");
  EXPECT_TRUE(COWriteFile(item, fresh.c_str(), 0, COWriteMode::CreateNew));
  EXPECT_EQ(TextModeContent(ReadFile(fresh)), expected);
  COItemOwner other(C("other"));
  COItem* other_item = other.get();
  RecordingSink sink;
  EXPECT_FALSE(COWriteFile(other_item, fresh.c_str(), 1, COWriteMode::CreateNew));
  EXPECT_EQ(sink.reports, (std::vector<Report>{{4000, 1, 10, "fresh.cfg"}}));
  EXPECT_EQ(TextModeContent(ReadFile(fresh)), expected);
  EXPECT_EQ(SavedEntries(dir), (std::vector<std::string>{"fresh.cfg", "user.cfg"}));
}

#ifdef _WIN32
// The read-only attribute is the Windows form of a read-only file: a save refuses it unless
// forced, and a forced save keeps it, as every save keeps the attributes of the file it
// replaces.
TEST(COWriteFile, ASaveRefusesAndKeepsTheReadOnlyAttribute) {
  ScratchDir dir("qiv_io");
  const std::string path = dir.File("ro.cfg");
  WriteFile(path, "old\n");
  ASSERT_TRUE(::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
  COItemOwner tree(C("r", {A("a", "1")}));
  COItem* item = tree.get();
  {
    RecordingSink sink;
    EXPECT_FALSE(COWriteFile(item, path.c_str(), 0));
    ASSERT_EQ(sink.reports.size(), 1u);
    EXPECT_EQ(sink.reports[0].code, 13);
  }
  EXPECT_EQ(ReadFile(path), "old\n");
  EXPECT_NE(::GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);

  COSaveOptions forced;
  forced.replace_read_only = true;
  EXPECT_TRUE(COWriteFile(item, path.c_str(), 0, forced));
  EXPECT_EQ(TextModeContent(ReadFile(path)), "Composite r\n{\n  Attribute a 1\n}\n");
  EXPECT_NE(::GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(SavedEntries(dir), std::vector<std::string>{"ro.cfg"});
  ASSERT_TRUE(::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL));  // for the clean-up
}
#endif  // _WIN32

#ifndef _WIN32
// POSIX permission bits, symbolic links and a full device are POSIX fixtures.
TEST(COWriteFile, ASaveKeepsTheAccessPermissionsOfTheFileItReplaces) {
  ScratchDir dir("qiv_io");
  COItemOwner tree(C("r", {A("a", "1")}));
  COItem* item = tree.get();
  COSaveOptions options;
  options.replace_read_only = true;  // the read-only file too
  for (mode_t mode : {0600, 0640, 0444}) {
    SCOPED_TRACE(mode);
    const std::string path = dir.File("private.cfg");
    WriteFile(path, "old\n");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    EXPECT_TRUE(COWriteFile(item, path.c_str(), 0, options));
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode);
    ::chmod(path.c_str(), 0600);
  }
}

// A save replaces only a regular file: whatever else is at the target is refused and left as
// it was.
// A platform whose sync kills the process: a save killed after all its bytes were written.
class KillingPlatform : public platform::PlatformWrapper {
 public:
  bool Sync(std::FILE*) const override {
    ::raise(SIGKILL);
    return false;
  }
};

// A save killed before its rename leaves the old file and nothing else: the new file has no
// name until it is complete (where the system has unnamed files).
TEST(COWriteFile, AKilledSaveLeavesNoTemporaryFile) {
  ScratchDir dir("qiv_io");
  const std::string path = dir.File("user.cfg");
  WriteFile(path, "old\n");
  std::FILE* probe = platform::Default().CreateUnnamed(dir.path().c_str(), false);
  if (probe == nullptr) GTEST_SKIP() << "no unnamed files on this file system";
  platform::Default().Close(probe);
  COItemOwner tree(C("r", {A("a", "1")}));
  COItem* item = tree.get();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    KillingPlatform killing;
    COWriteFile(item, path.c_str(), 0, COWriteMode::Replace, killing);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(ReadFile(path), "old\n");
  EXPECT_EQ(SavedEntries(dir), std::vector<std::string>{"user.cfg"});
}

// A save removes the temporary files that killed saves of the same target left behind, once
// they are old enough that no save can still be writing them; nothing else is touched.
TEST(COWriteFile, ASaveRemovesStaleTemporaryFilesOfItsTarget) {
  ScratchDir dir("qiv_io");
  const std::string path = dir.File("user.cfg");
  WriteFile(path, "old\n");
  // The short form, for targets whose own name leaves no room: "qiv" and the 32-bit FNV-1a
  // hash of the target's leaf, in lower-case hexadecimal.
  const auto short_stem = [](std::string_view leaf) {
    std::uint32_t hash = 2166136261u;
    for (const char c : leaf) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    char hex[9];
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(hash));
    return std::string(".qiv").append(hex);
  };
  struct Row {
    std::string name;
    bool old;
    bool removed;
  };
  const Row rows[] = {
      {".user.cfg.1a2b3c4d.tmp", true, true},
      {".user.cfg.9.tmp", true, true},
      {".user.cfg.1a2b3c4e.tmp", false, false},  // fresh: a save may be writing it
      {".user.cfg.1a2b3c4d5.tmp", true, false},  // more digits than a temporary name has
      {".user.cfg.1A2B.tmp", true, false},
      {".user.cfg..tmp", true, false},
      {".other.cfg.1a2b.tmp", true, false},
      {".qiv.1a2b.tmp", true, false},
      {"user.cfg.1a2b.tmp", true, false},
      {short_stem("user.cfg") + ".1a2b.tmp", true, true},
      {short_stem("user.cfg") + ".1a2c.tmp", false, false},
      {short_stem("other.cfg") + ".1a2b.tmp", true, false},
  };
  for (const Row& row : rows) {
    WriteFile(dir.File(row.name), "left by a killed save");
    if (row.old) {
      const struct timeval hour_ago[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
      ASSERT_EQ(::utimes(dir.File(row.name).c_str(), hour_ago), 0);
    }
  }
  COItemOwner tree(C("r"));
  COItem* item = tree.get();
  EXPECT_TRUE(COWriteFile(item, path.c_str(), 0));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ReadFile(dir.File(row.name)) == "<missing>", row.removed);
  }
}

// A file with a second name (a hard link) stays one file: both names see what was saved.
TEST(COWriteFile, AFileWithHardLinksIsSavedForEveryName) {
  ScratchDir dir("qiv_io");
  const std::string path = dir.File("user.cfg");
  const std::string other_name = dir.File("linked.cfg");
  WriteFile(path, "old, and longer than what is saved over it ..........\n");
  ASSERT_EQ(::link(path.c_str(), other_name.c_str()), 0);
  COItemOwner tree(C("r", {A("a", "1")}));
  COItem* item = tree.get();
  EXPECT_TRUE(COWriteFile(item, path.c_str(), 0));
  const std::string saved = "Composite r\n{\n  Attribute a 1\n}\n";
  EXPECT_EQ(ReadFile(path), saved);
  EXPECT_EQ(ReadFile(other_name), saved);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 2u);
  EXPECT_EQ(dir.Entries().size(), 2u);  // no temporary file left
}

TEST(COWriteFile, OnlyARegularFileIsReplaced) {
  ScratchDir dir("qiv_io");
  WriteFile(dir.File("real.cfg"), "real\n");
  ASSERT_EQ(::mkfifo(dir.File("fifo.cfg").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(dir.File("dir.cfg").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("real.cfg", dir.File("link.cfg").c_str()), 0);
  ASSERT_EQ(::symlink("none.cfg", dir.File("dangling.cfg").c_str()), 0);
  struct Row {
    const char* leaf;
    const char* reason;
    mode_t type;
  };
  const Row rows[] = {
      {"fifo.cfg", "is not a regular file (a device, a FIFO or a socket)", S_IFIFO},
      {"dir.cfg", "is a directory", S_IFDIR},
      {"link.cfg", "is a symbolic link; save to the file it names instead", S_IFLNK},
      {"dangling.cfg", "is a symbolic link; save to the file it names instead", S_IFLNK},
  };
  COItemOwner tree(C("r"));
  COItem* item = tree.get();
  for (const Row& row : rows) {
    for (int encoding : {0, 1}) {
      SCOPED_TRACE(std::string(row.leaf) + (encoding == 0 ? " text" : " binary"));
      RecordingSink sink;
      EXPECT_FALSE(COWriteFile(item, dir.File(row.leaf).c_str(), encoding));
      EXPECT_EQ(sink.reports,
                (std::vector<Report>{{4000, 1, 13, std::string(row.leaf) + ": " + row.reason}}));
      struct stat st;
      ASSERT_EQ(::lstat(dir.File(row.leaf).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & S_IFMT, row.type);
    }
  }
  EXPECT_EQ(ReadFile(dir.File("real.cfg")), "real\n");
  EXPECT_EQ(ReadFile(dir.File("none.cfg")), "<missing>");
  EXPECT_EQ(dir.Entries().size(), 5u);  // no temporary file left
}

// A save keeps the owner and group of the file it replaces where the saver may give them (root
// saving a user's file leaves it the user's). A user may not take over another user's file
// through a writable folder, nor replace a read-only file unless told to.
TEST(COWriteFile, ASaveKeepsTheOwnerAndRefusesWhatAPlainWriteWould) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own files as two users";
  ScratchDir dir("qiv_io");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  COItemOwner tree(C("r", {A("a", "1")}));
  COItem* item = tree.get();
  const std::string saved = "Composite r\n{\n  Attribute a 1\n}\n";

  const std::string users = dir.File("users.cfg");
  WriteFile(users, "old\n");
  ASSERT_EQ(::chown(users.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(users.c_str(), 0600), 0);
  EXPECT_TRUE(COWriteFile(item, users.c_str(), 0));
  struct stat st;
  ASSERT_EQ(::stat(users.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFile(users), saved);

  const std::string roots = dir.File("roots.cfg");
  WriteFile(roots, "root's\n");
  ASSERT_EQ(::chmod(roots.c_str(), 0666), 0);
  const std::string read_only = dir.File("read-only.cfg");
  WriteFile(read_only, "read-only\n");
  ASSERT_EQ(::chown(read_only.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(read_only.c_str(), 0444), 0);
  const int failed = RunAsAnotherUser([&] {
    int bits = 0;
    RecordingSink sink;
    if (COWriteFile(item, roots.c_str(), 0)) bits |= 1;
    if (COWriteFile(item, read_only.c_str(), 0)) bits |= 2;
    const std::vector<Report> expected = {
        {4000, 1, 13, "roots.cfg: belongs to another user, and a new file cannot be given to them"},
        {4000, 1, 13, "read-only.cfg: the file may not be written (read-only or not yours)"}};
    if (sink.reports != expected) bits |= 4;
    COSaveOptions forced;
    forced.replace_read_only = true;
    if (!COWriteFile(item, read_only.c_str(), 0, forced)) bits |= 8;
    return bits;
  });
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(ReadFile(roots), "root's\n");
  ASSERT_EQ(::stat(roots.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(ReadFile(read_only), saved);
  ASSERT_EQ(::stat(read_only.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_EQ(dir.Entries().size(), 3u);  // no temporary file left
}

// Where no temporary file fits beside the target, the save writes the file in place: a path
// whose directory leaves no room for a temporary name, and (for a user) a writable file in a
// folder they may not write.
TEST(COWriteFile, SavesInPlaceWhereNoTemporaryFileFits) {
  ScratchDir dir("qiv_io");
  COItemOwner tree(C("r", {A("a", "1")}));
  COItem* item = tree.get();
  const std::string saved = "Composite r\n{\n  Attribute a 1\n}\n";

  // The full path fits the 256-character fields; the directory and the shortest temporary name
  // (".qiv." and up to 8 hex digits, ".tmp") do not.
  std::string deep = dir.path();
  while (deep.size() + 1 + 9 < 250) {
    const std::size_t length = std::min<std::size_t>(60, 250 - 10 - deep.size());
    deep.push_back('/');
    deep.append(length, 'd');
    ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0) << deep;
  }
  const std::string near_limit = deep + "/a.cfg";
  ASSERT_LE(near_limit.size(), 256u);
  WriteFile(near_limit, "old, and longer than what is saved over it ..........\n");
  EXPECT_TRUE(COWriteFile(item, near_limit.c_str(), 0));
  EXPECT_EQ(ReadFile(near_limit), saved);

  if (::geteuid() != 0) return;  // the folder case needs a second user
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string folder = dir.File("admin");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string own = folder + "/user.cfg";
  WriteFile(own, "old\n");
  ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
  EXPECT_EQ(RunAsAnotherUser([&] { return COWriteFile(item, own.c_str(), 0) ? 0 : 1; }), 0);
  EXPECT_EQ(ReadFile(own), saved);
}

TEST(COWriteFile, NeverCreatesAFileThroughAPlantedLink) {
  COItemOwner tree(C("r"));
  COItem* item = tree.get();
  for (COWriteMode mode : {COWriteMode::Replace, COWriteMode::CreateNew}) {
    SCOPED_TRACE(mode == COWriteMode::Replace ? "replace" : "new file");
    ScratchDir dir("qiv_io");
    const std::string victim = dir.File("victim");
    const std::string link = dir.File("planted.cfg");
    ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
    RecordingSink sink;
    bool saved = COWriteFile(item, link.c_str(), 0, mode);
    EXPECT_EQ(ReadFile(victim), "<missing>");
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    // Neither replaces the link nor writes through it.
    EXPECT_FALSE(saved);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    if (mode == COWriteMode::Replace) {
      EXPECT_EQ(sink.reports,
                (std::vector<Report>{{4000, 1, 13,
                                      "planted.cfg: is a symbolic link; save to the file it "
                                      "names instead"}}));
    } else {
      EXPECT_EQ(sink.reports, (std::vector<Report>{{4000, 1, 10, "planted.cfg"}}));
    }
  }
}

TEST(Writers, DetectWriteErrorsOnAFullDevice) {
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    RecordingSink sink;
    testing_support::PlainOpenPlatform plain;  // the real platform refuses a device
    std::unique_ptr<COWriter> writer;
    if (binary) {
      writer = std::make_unique<COBinaryWriter>("/dev/full", plain);
    } else {
      writer = std::make_unique<COAsciiWriter>("/dev/full", plain);
    }
    ASSERT_TRUE(writer->good());
    COItemOwner tree(ExampleTree());
    COWriteItem(tree.get(), *writer);
    EXPECT_FALSE(writer->Finish());
    EXPECT_FALSE(writer->good());
    EXPECT_EQ(sink.reports, (std::vector<Report>{{4000, 1, 12, "full"}}));
  }
}

#endif  // _WIN32

TEST(Writers, RefuseTokensThatCannotBeWritten) {
  ScratchDir dir("qiv_io");
  for (COTokenKind kind :
       {COTokenKind::Eof, COTokenKind::Null, COTokenKind::Error, static_cast<COTokenKind>(42)}) {
    for (int binary = 0; binary < 2; ++binary) {
      SCOPED_TRACE(static_cast<int>(kind) * 10 + binary);
      const std::string path = dir.File("kind.out");
      RecordingSink sink;
      std::unique_ptr<COWriter> writer;
      if (binary) {
        writer = std::make_unique<COBinaryWriter>(path.c_str());
      } else {
        writer = std::make_unique<COAsciiWriter>(path.c_str());
      }
      writer->Put(COToken(COTokenKind::Newline, ""));
      writer->Put(COToken(kind, "text"));
      EXPECT_FALSE(writer->good());
      EXPECT_FALSE(writer->Finish());
      EXPECT_EQ(sink.reports, (std::vector<Report>{{4000, 1, 7, "<none>"}}));
      EXPECT_EQ(binary ? ReadFile(path) : TextModeContent(ReadFile(path)), binary ? "" : "\n");
    }
  }
}

TEST(Writers, ReportMessagesAndMissingFiles) {
  RecordingSink sink;
  COAsciiWriter writer(std::unique_ptr<DiskFile>{});
  EXPECT_FALSE(writer.good());
  writer.Error("a message");
  EXPECT_EQ(sink.reports,
            (std::vector<Report>{{4000, 1, 11, "<none>"}, {4000, 1, 7, "a message"}}));
}

// Any depth is written; the indentation stops growing at the cap, so the text stays linear in
// the tree's size (a 5,000-deep tree: about 2 MB instead of 75 MB).
TEST(AsciiWriter, IndentsAnyDepthUpToTheCap) {
  constexpr int kDepth = 5000;
  auto indent = [](int level) {
    return std::string(2 * std::min(level, COAsciiWriter::kMaxIndentLevels), ' ');
  };
  COItem* root = C("n0");
  COItem* inner = root;
  for (int i = 1; i < kDepth; ++i) {
    COItem* next = C(std::string("n").append(std::to_string(i)));
    inner->AddChild(next);
    inner = next;
  }
  inner->AddChild(A("leaf", "v"));
  COItemOwner tree(root);
  std::string expected;
  for (int i = 0; i < kDepth; ++i) {
    expected += indent(i) + "Composite n" + std::to_string(i) + "\n" + indent(i) + "{\n";
  }
  expected += indent(kDepth) + "Attribute leaf v\n";
  for (int i = kDepth - 1; i >= 0; --i) expected += indent(i) + "}\n";
  ScratchDir dir("qiv_io");
  const std::string text = Save(root, 0, dir);
  EXPECT_EQ(text, expected);
  EXPECT_LT(text.size(), 2100000u);
}

TEST(AsciiWriter, WritersOnTwoThreadsDoNotDisturbEachOther) {
  ScratchDir dir("qiv_io");
  auto build = [](const std::string& tag, int depth) {
    COItem* root = C(tag);
    COItem* inner = root;
    for (int i = 0; i < depth; ++i) {
      inner->AddChild(A(tag + std::to_string(i), "v"));
      COItem* next = C(tag);
      inner->AddChild(next);
      inner = next;
    }
    return root;
  };
  COItemOwner first(build("a", 40)), second(build("b", 7));
  const std::string first_expected = Save(first.get(), 0, dir);
  const std::string second_expected = Save(second.get(), 0, dir);
  bool first_ok = true, second_ok = true;
  auto run = [&dir](COItem* tree, const std::string& leaf, const std::string& expected, bool& ok) {
    for (int round = 0; round < 50; ++round) {
      const std::string path = dir.File(leaf);
      COItem* item = tree;
      ok = ok && COWriteFile(item, path.c_str(), 0) && TextModeContent(ReadFile(path)) == expected;
    }
  };
  std::thread one(run, first.get(), "first.cfg", std::cref(first_expected), std::ref(first_ok));
  std::thread two(run, second.get(), "second.cfg", std::cref(second_expected), std::ref(second_ok));
  one.join();
  two.join();
  EXPECT_TRUE(first_ok);
  EXPECT_TRUE(second_ok);
}

// Deep trees: reading, writing and destroying use no stack per nesting level.
struct DeepRun {
  std::string text_path, binary_path;
  int depth = 0;
  bool text_read = false, binary_written = false, binary_read = false;
  int text_depth = 0, binary_depth = 0;
  std::size_t messages = 0;
};

int Depth(const COItem* item) {
  int depth = 0;
  while (item->IsComposite() && item->Count() > 0) {
    ++depth;
    item = item->Child(1);
  }
  return depth + (item->IsComposite() ? 1 : 0);
}

void* RunDeep(void* argument) {
  auto* run = static_cast<DeepRun*>(argument);
  RecordingSink sink;
  COItemOwner tree;
  run->text_read = COReadFile(tree, run->text_path.c_str(), COEncoding::Ascii);
  run->text_depth = Depth(tree.get());
  run->binary_written = COWriteFile(tree.get(), run->binary_path.c_str(), COEncoding::Binary);
  tree.reset();
  COItemOwner again;
  run->binary_read = COReadFile(again, run->binary_path.c_str(), COEncoding::Binary);
  run->binary_depth = Depth(again.get());
  again.reset();
  run->messages = sink.reports.size();
  return nullptr;
}

TEST(Readers, DeeplyNestedFilesLoadSaveAndReleaseOnASmallStack) {
  constexpr int kDepth = 200000;
  ScratchDir dir("qiv_io");
  DeepRun run;
  run.text_path = dir.File("deep.cfg");
  run.binary_path = dir.File("deep.bin");
  std::string text;
  text.reserve(kDepth * 16);
  for (int i = 0; i < kDepth; ++i) text += "Composite n {\n";
  for (int i = 0; i < kDepth; ++i) text += "}\n";
  WriteFile(run.text_path, text);

  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, RunDeep, &run), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attributes);

  EXPECT_TRUE(run.text_read);
  EXPECT_EQ(run.text_depth, kDepth);
  EXPECT_TRUE(run.binary_written);
  EXPECT_TRUE(run.binary_read);
  EXPECT_EQ(run.binary_depth, kDepth);
  EXPECT_EQ(run.messages, 0u);
}

}  // namespace
}  // namespace qiv
