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
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "co/io/file.h"
#include "co/io/io_test_util.h"
#include "co/io/reader.h"
#include "co/item.h"
#include "fs/disk_file.h"
#include "fs/file_lock.h"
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

// Whether this system makes unnamed files in `folder`.
bool MakesUnnamedFiles(const std::string& folder) {
  platform::DirectoryToken directory;
  if (!platform::Default().OpenDirectory(folder.c_str(), directory)) return false;
  std::FILE* probe = platform::Default().CreateUnnamedIn(directory, false, 0600);
  if (probe != nullptr) platform::Default().Close(probe);
  platform::Default().CloseDirectory(directory);
  return probe != nullptr;
}

// A seam that fails one call of a save and tells `reason` as the system would. `unnamed`
// false refuses unnamed files, so the save goes through a named temporary file.
class FaultPlatform : public platform::PlatformWrapper {
 public:
  enum class Call {
    None,
    CreateTemporary,
    MatchOwner,
    MatchPermissions,
    Write,
    Sync,
    Name,
    Close,
    Rename,
    SyncDirectory,
    MayWrite,
    CreateExclusive,
  };
  FaultPlatform(Call call, platform::FailureReason reason, bool unnamed = true)
      : call_(call), reason_(reason), unnamed_(unnamed) {}

  std::FILE* CreateUnnamedIn(platform::DirectoryToken directory, bool text,
                             std::uint32_t permissions) const override {
    if (!unnamed_ || Fails(Call::CreateTemporary)) return nullptr;
    return PlatformWrapper::CreateUnnamedIn(directory, text, permissions);
  }
  std::FILE* CreateTemporaryIn(platform::DirectoryToken directory, const char* leaf, bool text,
                               std::uint32_t permissions,
                               platform::LockToken& hold) const override {
    if (Fails(Call::CreateTemporary)) return nullptr;
    return PlatformWrapper::CreateTemporaryIn(directory, leaf, text, permissions, hold);
  }
  std::FILE* CreateExclusive(const char* path, bool text) const override {
    if (Fails(Call::CreateExclusive)) return nullptr;
    return PlatformWrapper::CreateExclusive(path, text);
  }
  bool MatchOwner(std::FILE* stream, const platform::FileStatus& reference) const override {
    return !Fails(Call::MatchOwner) && PlatformWrapper::MatchOwner(stream, reference);
  }
  bool MatchPermissions(std::FILE* stream, const platform::FileStatus& reference) const override {
    return !Fails(Call::MatchPermissions) && PlatformWrapper::MatchPermissions(stream, reference);
  }
  bool Write(std::FILE* stream, const void* data, std::size_t size) const override {
    return !Fails(Call::Write) && PlatformWrapper::Write(stream, data, size);
  }
  bool Sync(std::FILE* stream) const override {
    return !Fails(Call::Sync) && PlatformWrapper::Sync(stream);
  }
  bool NameUnnamedIn(std::FILE* stream, platform::DirectoryToken directory, const char* leaf,
                     platform::LockToken& hold) const override {
    return !Fails(Call::Name) && PlatformWrapper::NameUnnamedIn(stream, directory, leaf, hold);
  }
  bool Close(std::FILE* stream) const override {
    const bool closed = PlatformWrapper::Close(stream);  // the stream is released either way
    return !Fails(Call::Close) && closed;
  }
  bool RenameIn(platform::DirectoryToken directory, const char* from, const char* to,
                bool replace) const override {
    return !Fails(Call::Rename) && PlatformWrapper::RenameIn(directory, from, to, replace);
  }
  bool SyncDirectoryIn(platform::DirectoryToken directory) const override {
    return !Fails(Call::SyncDirectory) && PlatformWrapper::SyncDirectoryIn(directory);
  }
  bool MayWrite(const char* path) const override {
    return !Fails(Call::MayWrite) && PlatformWrapper::MayWrite(path);
  }
  platform::FailureReason LastFailure() const override {
    return failed_ ? reason_ : PlatformWrapper::LastFailure();
  }

 private:
  bool Fails(Call call) const {
    if (call != call_) return false;
    failed_ = true;
    return true;
  }

  Call call_;
  platform::FailureReason reason_;
  bool unnamed_;
  mutable bool failed_ = false;
};

// Why an open, a write test or a rename failed reaches the report's detail, after the name.
TEST(COWriteFile, AFailureTheSystemExplainsIsNamedInTheReport) {
  using Call = FaultPlatform::Call;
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
    // An empty file is made by one exclusive creation; a file with contents by a rename.
    COItemOwner tree(c.mode == COWriteMode::CreateNew ? COCreateItem(COItemKind::Null)
                                                      : COItemOwner(C("r", {A("a", "1")})));
    COItem* item = tree.get();
    FaultPlatform platform(c.call, c.reason, false);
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

// Every call of a save failing in turn, with each reason the system gives for a full or broken
// disk: the target holds the old bytes (or, for a new file, nothing is there) and no temporary
// is left, except where the folder's sync fails after the rename, which leaves the new bytes
// in place and says the save is not confirmed. The report names the step's reason.
TEST(COWriteFile, EveryFailingStepLeavesTheOldOrTheNewBytesAndSaysWhich) {
  using Call = FaultPlatform::Call;
  using platform::FailureReason;
  const std::string too_long(256, 'x');
  std::string too_long_quoted(256, 'x');  // a value with a space is written quoted
  too_long_quoted[128] = ' ';
  struct Case {
    std::string name;
    Call call;
    int code;  // the report's code; 0: the save succeeds
    bool long_name = false;
    bool long_value = false;
    bool quoted = false;
  };
  const std::vector<Case> cases = {
      {"a name longer than 255 characters", Call::None, 7, true},
      {"a value longer than 255 characters", Call::None, 7, false, true},
      {"a quoted value longer than 255 characters", Call::None, 7, false, true, true},
      {"the temporary cannot be created", Call::CreateTemporary, 10},
      {"the owner cannot be given", Call::MatchOwner, 12},
      {"the permissions cannot be given", Call::MatchPermissions, 12},
      {"a write fails", Call::Write, 12},
      {"the sync fails", Call::Sync, 12},
      {"the unnamed file cannot be named", Call::Name, 12},
      {"the close fails", Call::Close, 12},
      {"the rename fails", Call::Rename, 12},
      {"the folder's sync fails", Call::SyncDirectory, 14},
  };
  const FailureReason reasons[] = {FailureReason::NoSpace, FailureReason::QuotaExceeded,
                                   FailureReason::DeviceError, FailureReason::ReadOnlyFileSystem};
  const std::string old_bytes = std::string("Composite Old\n{\n}\n") + std::string(3, '\0');
  bool unnamed_here = false;
  {
    ScratchDir probe("qiv_io");
    unnamed_here = MakesUnnamedFiles(probe.path());
  }
  for (bool unnamed : {true, false}) {
    for (int encoding : {0, 1}) {
      for (COWriteMode mode : {COWriteMode::Replace, COWriteMode::CreateNew}) {
        for (const Case& c : cases) {
          for (FailureReason reason : reasons) {
            const bool replace = mode == COWriteMode::Replace;
            SCOPED_TRACE(c.name + (encoding == 0 ? ", text" : ", binary") +
                         (replace ? ", replace" : ", new file") +
                         (unnamed ? ", unnamed" : ", named") + ", " +
                         platform::FailureWords(reason));
            // Owner and permissions are only carried from a file that was there; only an
            // unnamed file is named.
            if ((!replace && (c.call == Call::MatchOwner || c.call == Call::MatchPermissions)) ||
                ((!unnamed || !unnamed_here) && c.call == Call::Name)) {
              continue;
            }
            ScratchDir dir("qiv_io");
            const std::string path = dir.File("keep.cfg");
            if (replace) WriteFile(path, old_bytes);
            COItemOwner tree(
                C("r", {A("a", "1"),
                        C("s", {A(c.long_name ? too_long : "n",
                                  c.long_value ? (c.quoted ? too_long_quoted : too_long) : "v")}),
                        A("z", "2")}));
            COItem* item = tree.get();
            FaultPlatform platform(c.call, reason, unnamed);
            RecordingSink sink;
            COSaveOutcome outcome;
            COSaveOptions options;
            options.mode = mode;
            options.outcome = &outcome;
            EXPECT_FALSE(COWriteFile(item, path.c_str(), static_cast<COEncoding>(encoding), options,
                                     platform));
            ASSERT_EQ(sink.reports.size(), 1u);
            // The rename that would give a new file its name is the step that creates it.
            EXPECT_EQ(sink.reports[0].code, !replace && c.call == Call::Rename ? 10 : c.code);
            if (c.code == 7) {
              EXPECT_EQ(sink.reports[0].detail, "text longer than 255 characters");
            } else {
              EXPECT_EQ(sink.reports[0].detail,
                        std::string("keep.cfg: ") + platform::FailureWords(reason));
              EXPECT_EQ(outcome.reason, reason);
            }
            if (c.call == Call::SyncDirectory) {
              EXPECT_EQ(outcome.state, COSaveState::kUnconfirmed);
              COItemOwner back;
              EXPECT_TRUE(COReadFile(back, path.c_str(), static_cast<COEncoding>(encoding)));
              EXPECT_EQ(back->Name(), "r");
              EXPECT_EQ(SavedEntries(dir), std::vector<std::string>{"keep.cfg"});
              continue;
            }
            EXPECT_EQ(outcome.state, COSaveState::kUnchanged);
            if (replace) {
              EXPECT_EQ(ReadFile(path), old_bytes);
              EXPECT_EQ(SavedEntries(dir), std::vector<std::string>{"keep.cfg"});
            } else {
              EXPECT_TRUE(SavedEntries(dir).empty());
            }
          }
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

  // A new file is made once; a second exclusive save finds it there and leaves it alone, and
  // says what it found.
  const std::string fresh = dir.File("fresh.cfg");
  EXPECT_TRUE(COWriteFile(item, fresh.c_str(), 0, COWriteMode::CreateNew));
  EXPECT_EQ(TextModeContent(ReadFile(fresh)), expected);
  COItemOwner other(C("other"));
  COItem* other_item = other.get();
  RecordingSink sink;
  EXPECT_FALSE(COWriteFile(other_item, fresh.c_str(), 1, COWriteMode::CreateNew));
  EXPECT_EQ(
      sink.reports,
      (std::vector<Report>{{4000, 1, 10, "fresh.cfg: something else is already at the name"}}));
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
// A platform whose sync kills the process (a save killed after all its bytes were written);
// `unnamed` false makes the save use a named temporary file.
class KillingPlatform : public platform::PlatformWrapper {
 public:
  explicit KillingPlatform(bool unnamed) : unnamed_(unnamed) {}
  bool Sync(std::FILE*) const override {
    ::raise(SIGKILL);
    return false;
  }
  std::FILE* CreateUnnamedIn(platform::DirectoryToken directory, bool text,
                             std::uint32_t permissions) const override {
    return unnamed_ ? PlatformWrapper::CreateUnnamedIn(directory, text, permissions) : nullptr;
  }

 private:
  bool unnamed_;
};

// Saves through named temporary files only, as on a system without unnamed files.
class NamedTemporariesPlatform : public platform::PlatformWrapper {
 public:
  std::FILE* CreateUnnamedIn(platform::DirectoryToken, bool, std::uint32_t) const override {
    return nullptr;
  }
};

// Runs `save` in a child process, which is killed (by the save itself, or from here after
// `delay_us` microseconds when that is not negative). True when the child died of the kill.
template <typename Save>
bool SaveKilled(Save save, int delay_us) {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    save();
    ::_exit(0);
  }
  if (delay_us >= 0) {
    ::usleep(static_cast<useconds_t>(delay_us));
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFSIGNALED(status);
}

// A save killed before its rename leaves the old file; an unnamed one leaves nothing else, and
// what a named one leaves is removed by the next save.
TEST(COWriteFile, AKilledSaveLeavesTheOldFileAndTheNextSaveClearsUp) {
  ScratchDir dir("qiv_io");
  const std::string path = dir.File("user.cfg");
  COItemOwner tree(C("r", {A("a", "1")}));
  COItem* item = tree.get();
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    if (unnamed && !MakesUnnamedFiles(dir.path())) continue;
    WriteFile(path, "old\n");
    ASSERT_TRUE(SaveKilled(
        [&] {
          KillingPlatform killing(unnamed);
          COWriteFile(item, path.c_str(), 0, COWriteMode::Replace, killing);
        },
        -1));
    EXPECT_EQ(ReadFile(path), "old\n");
    EXPECT_EQ(dir.Entries().size(), unnamed ? 1u : 2u);
    EXPECT_TRUE(COWriteFile(item, path.c_str(), 0));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"user.cfg"});
  }
}

// kill -9 at any moment of saves of a large file: the file always reads as the old text or
// the new one, byte for byte, and after the next save no temporary is left. The number of
// rounds is QIV_KILL_ROUNDS (12 by default; the long form takes hundreds).
TEST(COWriteFile, KillsAtAnyMomentLeaveTheOldOrTheNewBytes) {
  const char* rounds_text = std::getenv("QIV_KILL_ROUNDS");
  const int rounds = rounds_text != nullptr ? std::atoi(rounds_text) : 12;
  ScratchDir dir("qiv_io");
  const std::string path = dir.File("big.cfg");
  // Two trees of about 2 MB whose texts differ from the first item on.
  auto big = [](const std::string& value) {
    COItemOwner root(C("r"));
    for (int i = 0; i < 60000; ++i) root->AddChild(A("item" + std::to_string(i), value));
    return root;
  };
  COItemOwner first = big("first-value");
  COItemOwner second = big("second-value");
  ASSERT_TRUE(COWriteFile(first.get(), path.c_str(), COEncoding::Ascii));
  const std::string first_bytes = ReadFile(path);
  ASSERT_TRUE(COWriteFile(second.get(), path.c_str(), COEncoding::Ascii));
  const std::string second_bytes = ReadFile(path);
  const bool unnamed_here = MakesUnnamedFiles(dir.path());
  std::mt19937 random(12345);
  for (int round = 0; round < rounds; ++round) {
    const bool unnamed = unnamed_here && round % 2 == 0;
    SCOPED_TRACE(std::to_string(round) + (unnamed ? " unnamed" : " named"));
    const COItem* item = (round % 4 < 2 ? first : second).get();
    SaveKilled(
        [&] {
          NamedTemporariesPlatform named;
          const platform::Platform& platform =
              unnamed ? platform::Default() : static_cast<const platform::Platform&>(named);
          for (;;) COWriteFile(item, path.c_str(), COEncoding::Ascii, {}, platform);
        },
        static_cast<int>(random() % 40000));
    const std::string now = ReadFile(path);
    EXPECT_TRUE(now == first_bytes || now == second_bytes) << now.size() << " bytes";
  }
  ASSERT_TRUE(COWriteFile(first.get(), path.c_str(), COEncoding::Ascii));
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"big.cfg"});
}

// A save removes the temporary files that killed saves of the same target left behind,
// however recent, and keeps one a live save holds; nothing else is touched.
TEST(COWriteFile, ASaveRemovesTheTemporaryFilesNoSaveHolds) {
  ScratchDir dir("qiv_io");
  const std::string path = dir.File("user.cfg");
  WriteFile(path, "old\n");
  // The temporaries' stem: "qiv" and the 32-bit FNV-1a hash of the target's leaf, in
  // lower-case hexadecimal; earlier saves used the leaf itself.
  const auto short_stem = [](std::string_view leaf) {
    std::uint32_t hash = 2166136261u;
    for (const char c : leaf) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    char hex[9];
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(hash));
    return std::string(".qiv").append(hex);
  };
  struct Row {
    std::string name;
    bool held;
    bool removed;
  };
  const Row rows[] = {
      {".user.cfg.1a2b3c4d.tmp", false, true},
      {".user.cfg.9.tmp", false, true},
      {".user.cfg.1a2b3c4e.tmp", true, false},    // a live save is writing it
      {".user.cfg.1a2b3c4d5.tmp", false, false},  // more digits than a temporary name has
      {".user.cfg.1A2B.tmp", false, false},
      {".user.cfg..tmp", false, false},
      {".other.cfg.1a2b.tmp", false, false},
      {".qiv.1a2b.tmp", false, false},
      {"user.cfg.1a2b.tmp", false, false},
      {short_stem("user.cfg") + ".1a2b.tmp", false, true},
      {short_stem("user.cfg") + ".1a2c.tmp", true, false},
      {short_stem("other.cfg") + ".1a2b.tmp", false, false},
  };
  platform::DirectoryToken folder;
  ASSERT_TRUE(platform::Default().OpenDirectory(dir.path().c_str(), folder));
  std::vector<platform::LockToken> holds;
  for (const Row& row : rows) {
    if (!row.held) {
      WriteFile(dir.File(row.name), "left by a killed save");
      continue;
    }
    platform::LockToken hold;
    std::FILE* stream =
        platform::Default().CreateTemporaryIn(folder, row.name.c_str(), false, 0600, hold);
    ASSERT_NE(stream, nullptr);
    platform::Default().Close(stream);  // the hold outlives the stream, as in a save
    holds.push_back(hold);
  }
  COItemOwner tree(C("r"));
  COItem* item = tree.get();
  EXPECT_TRUE(COWriteFile(item, path.c_str(), 0));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ReadFile(dir.File(row.name)) == "<missing>", row.removed);
  }
  for (platform::LockToken hold : holds) platform::Default().ReleaseHold(hold);
  platform::Default().CloseDirectory(folder);
}

// A save that takes its own lock refuses, and writes nothing, while another editor holds the
// lock past the wait: saving anyway could lose that editor's change.
TEST(COWriteFile, ASaveRefusesWhileAnotherEditorHoldsTheLock) {
  ScratchDir dir("qiv_io");
  const std::string path = dir.File("user.cfg");
  WriteFile(path, "old\n");
  FileLockOptions no_wait;
  no_wait.wait = std::chrono::milliseconds(0);
  const FileLock editor(path.c_str(), no_wait);
  ASSERT_TRUE(editor.Held());
  COItemOwner tree(C("r"));
  COSaveOptions options;
  options.lock_wait = std::chrono::milliseconds(0);
  RecordingSink sink;
  EXPECT_FALSE(COWriteFile(tree.get(), path.c_str(), COEncoding::Ascii, options));
  ASSERT_EQ(sink.reports.size(), 1u);
  EXPECT_EQ(sink.reports[0].code, 13);
  EXPECT_EQ(sink.reports[0].detail.rfind("user.cfg: is locked for editing by ", 0), 0u)
      << sink.reports[0].detail;
  EXPECT_EQ(ReadFile(path), "old\n");
}

// A file with further names (hard links) is not saved: a rename would give only this name the
// new text. Forced, this name gets the new file and the other names keep the old one.
TEST(COWriteFile, AFileWithHardLinksIsRefusedUnlessForced) {
  ScratchDir dir("qiv_io");
  const std::string path = dir.File("user.cfg");
  const std::string other_name = dir.File("linked.cfg");
  const std::string old_bytes = "old, and longer than what is saved over it ..........\n";
  WriteFile(path, old_bytes);
  ASSERT_EQ(::link(path.c_str(), other_name.c_str()), 0);
  COItemOwner tree(C("r", {A("a", "1")}));
  COItem* item = tree.get();
  {
    RecordingSink sink;
    EXPECT_FALSE(COWriteFile(item, path.c_str(), 0));
    ASSERT_EQ(sink.reports.size(), 1u);
    EXPECT_EQ(sink.reports[0].code, 13);
    EXPECT_NE(sink.reports[0].detail.find("has 2 names (hard links)"), std::string::npos);
    EXPECT_NE(sink.reports[0].detail.find("cp -p"), std::string::npos);
    EXPECT_EQ(ReadFile(path), old_bytes);
  }
  COSaveOptions forced;
  forced.replace_linked = true;
  EXPECT_TRUE(COWriteFile(item, path.c_str(), 0, forced));
  EXPECT_EQ(ReadFile(path), "Composite r\n{\n  Attribute a 1\n}\n");
  EXPECT_EQ(ReadFile(other_name), old_bytes);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u);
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
        {4000, 1, 13,
         "roots.cfg: belongs to another user or group, and a new file cannot be given to them"},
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

// The temporary is named by a short leaf relative to the target's folder, so a target whose
// path is near the length limit saves by rename like any other. A folder the saver may not
// create files in is refused: nothing is ever written into the old file itself.
TEST(COWriteFile, SavesNearThePathLimitAndRefusesAFolderItMayNotWrite) {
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
  WriteFile(near_limit, "old\n");
  EXPECT_TRUE(COWriteFile(item, near_limit.c_str(), 0));
  EXPECT_EQ(ReadFile(near_limit), saved);

  if (::geteuid() != 0) return;  // the folder case needs a second user
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string folder = dir.File("admin");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string own = folder + "/user.cfg";
  WriteFile(own, "old\n");
  ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
  EXPECT_EQ(RunAsAnotherUser([&] {
              RecordingSink sink;
              const bool wrote = COWriteFile(item, own.c_str(), 0);
              const bool named =
                  sink.reports.size() == 1 && sink.reports[0].code == 13 &&
                  sink.reports[0].detail.find("its folder may not be written") != std::string::npos;
              return wrote || !named ? 1 : 0;
            }),
            0);
  EXPECT_EQ(ReadFile(own), "old\n");
}

// A user who owns the entry at root's save target (their own file in a sticky shared folder)
// swaps it over and over between a second name of that file and a symbolic link to a file of
// root's: root's saves, forced past the second name or not, never write through the link and
// make nothing outside the folder. QIV_RACE_ROUNDS sets the number of saves (the long form
// takes thousands).
TEST(COWriteFile, ASwappedEntryNeverRedirectsRootsSave) {
  const long other = testing_support::OtherAccountId();
  if (::geteuid() != 0 || other < 0) GTEST_SKIP() << "needs root and a second account";
  const char* rounds_text = std::getenv("QIV_RACE_ROUNDS");
  const int rounds = rounds_text != nullptr ? std::atoi(rounds_text) : 300;
  ScratchDir dir("qiv_io");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string shared = dir.File("shared");
  ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string victim = dir.File("victim");
  WriteFile(victim, "root's\n");
  const std::string target = shared + "/units.cfg";
  const pid_t attacker = ::fork();
  ASSERT_GE(attacker, 0);
  if (attacker == 0) {
    if (::setgid(static_cast<gid_t>(other)) != 0 || ::setuid(static_cast<uid_t>(other)) != 0) {
      ::_exit(1);
    }
    const std::string own = shared + "/own";
    const std::string hard = shared + "/hard";
    const std::string soft = shared + "/soft";
    if (std::FILE* f = std::fopen(own.c_str(), "w")) {
      std::fputs("Composite Units\n{\n}\n", f);
      std::fclose(f);
    }
    for (;;) {
      // Each step may fail while root's save holds the name; the loop just goes on.
      ::unlink(hard.c_str());
      if (::link(own.c_str(), hard.c_str()) == 0) ::rename(hard.c_str(), target.c_str());
      ::unlink(soft.c_str());
      if (::symlink(victim.c_str(), soft.c_str()) == 0) ::rename(soft.c_str(), target.c_str());
    }
  }
  // The attacker's entry is there first (in a sticky folder only its owner may replace it).
  struct stat planted;
  for (int wait = 0; wait < 2000 && ::lstat(target.c_str(), &planted) != 0; ++wait) ::usleep(1000);
  COItemOwner tree(C("Units", {A("LENGTH", "2")}));
  int saved = 0;
  for (int round = 0; round < rounds; ++round) {
    COSaveOptions options;
    options.replace_linked = round % 2 == 0;
    options.lock_wait = std::chrono::milliseconds(0);
    RecordingSink quiet;
    if (COWriteFile(tree.get(), target.c_str(), COEncoding::Ascii, options)) ++saved;
  }
  int status = 0;
  EXPECT_EQ(::waitpid(attacker, &status, WNOHANG), 0) << "the attacker stopped early";
  ::kill(attacker, SIGKILL);
  ::waitpid(attacker, nullptr, 0);
  EXPECT_EQ(ReadFile(victim), "root's\n");
  std::vector<std::string> outside = dir.Entries();
  std::sort(outside.begin(), outside.end());
  EXPECT_EQ(outside, (std::vector<std::string>{"shared", "victim"}));
  std::cout << "[  INFO    ] " << saved << " of " << rounds << " saves went through\n";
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
      EXPECT_EQ(sink.reports,
                (std::vector<Report>{
                    {4000, 1, 10, "planted.cfg: something else is already at the name"}}));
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
    EXPECT_EQ(sink.reports,
              (std::vector<Report>{{4000, 1, 12, "full: no space left on the device"}}));
  }
}

#endif  // _WIN32

// A writer of encoding `Base` that hands over each item as its tokens, one Put each: the
// reference for the writers' own item encoding.
template <typename Base>
class TokenByTokenWriter : public Base {
 public:
  explicit TokenByTokenWriter(const char* path) : Base(path) {}
  void PutCompositeHead(std::string_view name) override { COWriter::PutCompositeHead(name); }
  void PutCompositeTail() override { COWriter::PutCompositeTail(); }
  void PutAttribute(std::string_view name, std::string_view value) override {
    COWriter::PutAttribute(name, value);
  }
};

// The real system, keeping the size of each write that reaches it.
class WriteSizes : public platform::PlatformWrapper {
 public:
  bool Write(std::FILE* stream, const void* data, std::size_t size) const override {
    sizes.push_back(size);
    return PlatformWrapper::Write(stream, data, size);
  }
  mutable std::vector<std::size_t> sizes;
};

// Each writer encodes an item into its buffer exactly as the item's tokens put one by one would
// (bytes and reports alike), and hands the file whole blocks: a tree larger than a few blocks,
// with texts cut at a byte 0, quoted values, empty values, nesting and refused long texts.
TEST(Writers, ItemsEncodeAsTheirTokensAndReachTheFileInWholeBlocks) {
  const std::string long_text(300, 'L');
  auto make_tree = [&](bool with_long) {
    std::vector<COItem*> groups;
    for (int g = 0; g < 40; ++g) {
      std::vector<COItem*> children;
      for (int a = 0; a < 120; ++a) {
        children.push_back(A("Setting" + std::to_string(a), a % 3 == 0   ? "with space"
                                                            : a % 3 == 1 ? std::string("v\0 w", 4)
                                                                         : std::to_string(a * g)));
      }
      children.push_back(A("Empty", ""));
      children.push_back(C("Inner", {C("Deeper", {A(std::string("n\0x", 3), "1")})}));
      groups.push_back(C("Group" + std::to_string(g), children));
    }
    if (with_long) groups.push_back(C("Bad", {A(long_text, long_text), A("after", "x")}));
    return C("Root", groups);
  };
  ScratchDir dir("qiv_io");
  for (const bool with_long : {false, true}) {
    for (const int encoding : {0, 1}) {
      SCOPED_TRACE(std::string(encoding == 0 ? "text" : "binary") +
                   (with_long ? ", with a text too long" : ""));
      COItemOwner tree(make_tree(with_long));
      const std::string direct = dir.File("direct"), tokens = dir.File("tokens");
      std::vector<Report> direct_reports, token_reports;
      {
        RecordingSink sink;
        std::unique_ptr<COWriter> writer;
        if (encoding == 0)
          writer = std::make_unique<COAsciiWriter>(direct.c_str());
        else
          writer = std::make_unique<COBinaryWriter>(direct.c_str());
        COWriteItem(tree.get(), *writer);
        EXPECT_EQ(writer->Finish(), !with_long);
        direct_reports = sink.reports;
      }
      {
        RecordingSink sink;
        std::unique_ptr<COWriter> writer;
        if (encoding == 0) {
          writer = std::make_unique<TokenByTokenWriter<COAsciiWriter>>(tokens.c_str());
        } else {
          writer = std::make_unique<TokenByTokenWriter<COBinaryWriter>>(tokens.c_str());
        }
        COWriteItem(tree.get(), *writer);
        EXPECT_EQ(writer->Finish(), !with_long);
        token_reports = sink.reports;
      }
      const std::string bytes = ReadFile(direct);
      EXPECT_GT(bytes.size(), 2u * 64 * 1024);
      EXPECT_EQ(bytes, ReadFile(tokens));
      ASSERT_EQ(direct_reports.size(), token_reports.size());
      EXPECT_EQ(direct_reports.size(), with_long ? 2u : 0u);  // the long name and value
      for (std::size_t i = 0; i < direct_reports.size(); ++i) {
        EXPECT_EQ(direct_reports[i].code, token_reports[i].code);
        EXPECT_EQ(direct_reports[i].detail, token_reports[i].detail);
      }
      if (with_long) continue;
      // A save hands the same bytes over in whole blocks, the last one excepted.
      const WriteSizes platform;
      const std::string saved = dir.File(encoding == 0 ? "saved.cfg" : "saved.bin");
      ASSERT_TRUE(
          COWriteFile(tree.get(), saved.c_str(), static_cast<COEncoding>(encoding), {}, platform));
      EXPECT_EQ(ReadFile(saved), bytes);
      ASSERT_EQ(platform.sizes.size(), bytes.size() / (64 * 1024) + 1);
      for (std::size_t i = 0; i + 1 < platform.sizes.size(); ++i) {
        EXPECT_EQ(platform.sizes[i], 64u * 1024) << i;
      }
    }
  }
}

// `length` bytes cycling through 'a' .. 'z': no byte 0 and no space.
std::string Letters(std::size_t length) {
  std::string text(length, 'a');
  for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

// Letters(length) with `byte` at `position`.
std::string LettersWith(std::size_t length, std::size_t position, char byte) {
  std::string text = Letters(length);
  text[position] = byte;
  return text;
}

// The attribute encodings against their plain rules (a text ends at its first byte 0; a value
// whose kept part holds a space is quoted, or a String record; payload byte i is XORed with i),
// for names and values whose lengths, and the places of a byte 0 or a space in them, fall on
// each side of every piece size the writers copy and look at (4, 8, 16 bytes), up to the
// longest text, with every byte value, at depths on either side of where the indentation stops.
TEST(Writers, AttributesOfAnyLengthAndBytesEncodeByTheRules) {
  struct Case {
    std::string what, name, value;
  };
  std::vector<Case> cases;
  for (std::size_t length : {0,  1,  2,  3,  4,  5,  7,  8,   9,   12,  15,  16,  17, 24,
                             31, 32, 33, 47, 48, 49, 64, 100, 127, 128, 200, 254, 255}) {
    const std::string n = std::to_string(length);
    cases.push_back({"name and value of " + n, Letters(length), Letters(length)});
    cases.push_back({"name of " + n + ", value of 3", Letters(length), "abc"});
    for (const std::size_t position : {std::size_t{0}, length / 2, length - 1}) {
      if (length == 0) break;
      const std::string at = " at " + std::to_string(position) + " of " + n;
      cases.push_back({"space in the value" + at, "v", LettersWith(length, position, ' ')});
      cases.push_back({"space in the name" + at, LettersWith(length, position, ' '), "v"});
      cases.push_back({"byte 0 in the value" + at, "v", LettersWith(length, position, '\0')});
      cases.push_back({"byte 0 in the name" + at, LettersWith(length, position, '\0'), "v"});
      cases.push_back({"byte 0 then a space" + at, "n",
                       LettersWith(length, position, '\0') + std::string(" after")});
    }
  }
  std::string every_byte, every_byte_but_space;
  for (int byte = 1; byte < 256; ++byte) {
    every_byte += static_cast<char>(byte);
    if (byte != ' ') every_byte_but_space += static_cast<char>(byte);
  }
  cases.push_back({"every byte but 0", every_byte, every_byte});
  cases.push_back({"every byte but 0 and the space", every_byte_but_space, every_byte_but_space});
  for (const std::size_t width : {4, 8, 16}) {
    // (not named "near": the Windows headers define that word away)
    for (const char close_by : {'\x01', '\x1F', '\x21', '\x7F', '\x80', '\xA0', '\xFF'}) {
      cases.push_back({"a byte near 0 or the space, " + std::to_string(width) + " wide",
                       std::string(width, close_by), std::string(width, close_by)});
    }
  }
  cases.push_back({"a space beside bytes with the high bit", "n", "\xFF\x80 \xA0\xFF\x80\xA0\xFF"});
  cases.push_back(
      {"longer than a text, cut to fit", LettersWith(300, 255, '\0'), LettersWith(400, 10, '\0')});
  cases.push_back({"a quote and a tab", "q\"uo\tte", "\"a\tb\""});

  // Composites named "c" nested `depth` deep, the innermost holding every case's attribute.
  auto build = [&](int depth) {
    std::vector<COItem*> attributes;
    for (const Case& c : cases) attributes.push_back(A(c.name, c.value));
    COItem* tree = C("c", attributes);
    for (int level = 1; level < depth; ++level) tree = C("c", {tree});
    return tree;
  };
  auto cut = [](const std::string& text) { return text.substr(0, text.find('\0')); };
  auto indent = [](int level) {
    return std::string(2 * std::min(level, COAsciiWriter::kMaxIndentLevels), ' ');
  };
  ScratchDir dir("qiv_io");
  for (const int depth : {1, 2, 6, 13, 64, 65, 70}) {
    for (const int encoding : {0, 1}) {
      SCOPED_TRACE((encoding == 0 ? "text, depth " : "binary, depth ") + std::to_string(depth));
      COItemOwner tree(build(depth));
      const std::string path = dir.File("rules");
      RecordingSink sink;
      {
        std::unique_ptr<COWriter> writer;
        if (encoding == 0) {
          writer = std::make_unique<COAsciiWriter>(path.c_str());
        } else {
          writer = std::make_unique<COBinaryWriter>(path.c_str());
        }
        COWriteItem(tree.get(), *writer);
        EXPECT_TRUE(writer->Finish());
      }
      EXPECT_TRUE(sink.reports.empty());
      const std::string bytes = ReadFile(path);
      // The file as what each composite and each attribute must give, in order, as the bytes
      // reach the disk: a Windows text-mode stream writes each line feed, a value's own included,
      // as a carriage return and a line feed (and reads them back as one line feed).
      auto as_written = [encoding](const std::string& text) {
#ifdef _WIN32
        if (encoding == 0) {
          std::string written;
          for (const char byte : text) {
            if (byte == '\n') written += '\r';
            written += byte;
          }
          return written;
        }
#else
        (void)encoding;
#endif
        return text;
      };
      std::vector<std::pair<std::string, std::string>> parts;  // what, bytes
      for (int level = 0; level < depth; ++level) {
        parts.emplace_back("composite head",
                           encoding == 0 ? indent(level) + "Composite c\n" + indent(level) + "{\n"
                                         : BinaryTag(0) + BinaryText(2, "c") + BinaryTag(5));
      }
      for (const Case& c : cases) {
        const std::string name = cut(c.name), value = cut(c.value);
        const bool spaced = value.find(' ') != std::string::npos;
        if (encoding == 0) {
          parts.emplace_back(c.what, indent(depth) + "Attribute " + name + " " +
                                         (spaced ? "\"" + value + "\"" : value) + "\n");
        } else {
          parts.emplace_back(
              c.what, BinaryTag(1) + BinaryText(2, name) + BinaryText(spaced ? 3 : 2, value));
        }
      }
      for (int level = depth - 1; level >= 0; --level) {
        parts.emplace_back("composite tail", encoding == 0 ? indent(level) + "}\n" : BinaryTag(4));
      }
      std::size_t at = 0;
      for (const auto& [what, text] : parts) {
        SCOPED_TRACE(what);
        const std::string expected = as_written(text);
        ASSERT_EQ(bytes.substr(at, expected.size()), expected);
        at += expected.size();
      }
      EXPECT_EQ(at, bytes.size());
    }
  }
}

// A writer of encoding `Base` that counts the item calls it is given.
template <typename Base>
class CountingWriter : public Base {
 public:
  explicit CountingWriter(const char* path) : Base(path) {}
  void PutCompositeHead(std::string_view name) override {
    ++heads;
    Base::PutCompositeHead(name);
  }
  void PutCompositeTail() override {
    ++tails;
    Base::PutCompositeTail();
  }
  void PutAttribute(std::string_view name, std::string_view value) override {
    ++attributes;
    Base::PutAttribute(name, value);
  }
  int heads = 0, tails = 0, attributes = 0;
};

// The library's own writers are walked with their item encoding compiled in; a writer derived
// from one of them still gets every item through its own calls.
TEST(Writers, AWriterDerivedFromTheLibrarysGetsEveryItemThroughItsOwnCalls) {
  ScratchDir dir("qiv_io");
  COItemOwner tree(C("r", {A("a", "1"), C("s", {A("b", "2 3"), C("t")}), A("c", "4")}));
  for (const int encoding : {0, 1}) {
    SCOPED_TRACE(encoding == 0 ? "text" : "binary");
    const std::string path = dir.File("counted");
    const std::string expected = Save(tree.get(), encoding, dir);
    int heads = 0, tails = 0, attributes = 0;
    {
      std::unique_ptr<COWriter> writer;
      if (encoding == 0) {
        auto counting = std::make_unique<CountingWriter<COAsciiWriter>>(path.c_str());
        COWriteItem(tree.get(), *counting);
        EXPECT_TRUE(counting->Finish());
        heads = counting->heads, tails = counting->tails, attributes = counting->attributes;
      } else {
        auto counting = std::make_unique<CountingWriter<COBinaryWriter>>(path.c_str());
        COWriteItem(tree.get(), *counting);
        EXPECT_TRUE(counting->Finish());
        heads = counting->heads, tails = counting->tails, attributes = counting->attributes;
      }
    }
    EXPECT_EQ(heads, 3);
    EXPECT_EQ(tails, 3);
    EXPECT_EQ(attributes, 3);
    EXPECT_EQ(encoding == 0 ? TextModeContent(ReadFile(path)) : ReadFile(path), expected);
  }
}

#ifdef __linux__
// The write system calls this process has made, as the kernel counts them; -1 when it does
// not tell.
long WriteCalls() {
  std::FILE* io = std::fopen("/proc/self/io", "r");
  if (io == nullptr) return -1;
  long calls = -1;
  char line[128];
  while (std::fgets(line, sizeof line, io) != nullptr) {
    if (std::strncmp(line, "syscw: ", 7) == 0) calls = std::strtol(line + 7, nullptr, 10);
  }
  std::fclose(io);
  return calls;
}

// A save hands each block to the system in one write: the stream adds no buffer of its own
// that would split it.
TEST(COWriteFile, EachBlockReachesTheSystemInOneWrite) {
  std::vector<COItem*> children;
  for (int i = 0; i < 6000; ++i) children.push_back(A("Setting" + std::to_string(i), "value"));
  COItemOwner tree(C("Root", children));
  ScratchDir dir("qiv_io");
  for (const int encoding : {0, 1}) {
    SCOPED_TRACE(encoding == 0 ? "text" : "binary");
    const std::string path = dir.File("blocks");
    RecordingSink sink;
    const long before = WriteCalls();
    if (before < 0) GTEST_SKIP() << "the system does not count write calls";
    ASSERT_TRUE(COWriteFile(tree.get(), path.c_str(), static_cast<COEncoding>(encoding)));
    const long calls = WriteCalls() - before;
    const std::size_t bytes = ReadFile(path).size();
    ASSERT_GT(bytes, 2u * 64 * 1024);
    EXPECT_EQ(calls, static_cast<long>(bytes / (64 * 1024) + 1));
    EXPECT_TRUE(sink.reports.empty());
  }
}
#endif  // __linux__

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
