// Loads qivunits.dll as the Windows JVM does (LoadLibraryA, then GetProcAddress by the plain
// JNI names) and calls the six native methods through the fake JNIEnv, the user configuration
// branch below USERPROFILE included.
//
// The user configuration is read once per process, so the program runs in one of two modes:
//   (no argument)   a fresh profile: the first UserConvert creates the folders and an empty
//                   user file and converts into the base unit;
//   --user-file     a profile whose user file (written in text mode before the library is
//                   used) prefers millimetres for LENGTH.
//   --notepad-folder
//                   a product configuration folder named outside any ANSI code page, set with a
//                   trailing space (the batch-file typo) through the wide environment, holding
//                   a units.cfg as Notepad saves it (a UTF-8 byte-order mark, CR LF line ends)
//                   that prefers millimetres; the user file is made in that folder.
// Tests of the other modes skip.
#include <gtest/gtest.h>
#include <jni.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "co/io/file.h"
#include "co/item.h"
#include "config/user_config.h"
#include "env/user_identity.h"
#include "jni/fake_jni_env.h"
#include "platform/platform.h"
#include "testdata/ranges_csv.h"
#include "testing/conversion_digest.h"
#include "testing/range_cases.h"
#include "testing/test_files.h"
#include "units/convert.h"

namespace qiv {
namespace {

using jni::testing::FakeJniEnv;
using jni::testing::FakeObject;
using testing_support::RangeCase;
using testing_support::ReadFile;

using UnitSizeFn = jint(JNICALL*)(JNIEnv*, jobject);
using GetNumberOfTypesFn = jint(JNICALL*)(JNIEnv*, jobject, jint);
using GetUnitClassNameFn = jstring(JNICALL*)(JNIEnv*, jobject, jint);
using GetUnitTypeNameFn = jstring(JNICALL*)(JNIEnv*, jobject, jint, jint);
using UnitConvertFn = jint(JNICALL*)(JNIEnv*, jobject, jint, jint, jint, jdouble, jobject);
using UserConvertFn = jint(JNICALL*)(JNIEnv*, jobject, jint, jint, jdouble, jobject);

constexpr const char* kPrefix = "Java_com_Ostravik_Units_baseUnit_";

bool g_user_file_mode = false;
bool g_notepad_mode = false;
std::wstring g_wide_folder;  // --notepad-folder: the product configuration folder
std::string g_profile;       // the USERPROFILE directory of this run, with '\' separators

bool IsDirectory(const std::string& path) {
  DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The folder below the profile where the user's file lands when no product configuration
// directory is set (the product name is then "Undefined").
std::string UserFolder() { return g_profile + "\\qivconfig\\Undefined"; }

std::string UserFilePath() {
  UserIdentity identity(platform::Default());
  return UserFolder() + "\\" + QIVUserFileName(identity.Name(), identity.Hash());
}

// The environment the library sees: only USERPROFILE names a home, the scratch directory
// `profile`, and no product directory is configured. Set before the library is loaded, as the
// JVM's process would have it. False when the environment cannot be prepared.
bool PrepareEnvironment(const testing_support::ScratchDir& profile) {
  if (!profile.ok()) return false;
  g_profile = profile.path();
  std::replace(g_profile.begin(), g_profile.end(), '/', '\\');
  for (const char* name : {"HOME", "QIVPRODUCTCONFIG", "QIV_ROOT", "QIVPRODUCTDIR"}) {
    if (::_putenv((std::string(name) + "=").c_str()) != 0) return false;  // removes it
  }
  return ::_putenv(("USERPROFILE=" + g_profile).c_str()) == 0;
}

// In --user-file mode: the user's file, written by the library's own text writer, holds
// Units.LENGTH = 2 (millimetres).
// Units.LENGTH = 2 (millimetres). False (with a message) when the file cannot be written.
bool WriteUserFile() {
  if (!::CreateDirectoryA((g_profile + "\\qivconfig").c_str(), nullptr) ||
      !::CreateDirectoryA(UserFolder().c_str(), nullptr)) {
    std::fprintf(stderr, "cannot create %s\n", UserFolder().c_str());
    return false;
  }
  COItem* tree = COCreateItem(static_cast<int>(COItemKind::Composite));
  tree->SetName("UserConfig");
  const bool written =
      tree->AddPath("Units.LENGTH") && tree->SetInt(2, "Units.LENGTH") &&
      COWriteFile(tree, UserFilePath().c_str(), static_cast<int>(COEncoding::Ascii));
  delete tree;
  if (!written) std::fprintf(stderr, "cannot write %s\n", UserFilePath().c_str());
  return written;
}

// The name of this user's file as the library forms it, in UTF-16 (the login name is ASCII in
// the test environments).
std::wstring WideUserFileName() {
  UserIdentity identity(platform::Default());
  const std::string name = QIVUserFileName(identity.Name(), identity.Hash());
  return std::wstring(name.begin(), name.end());
}

// In --notepad-folder mode: a product configuration folder below the profile whose name holds
// Polish, Cyrillic and CJK letters, with its units.cfg, and QIVPRODUCTCONFIG naming it with a
// trailing space, set in the wide environment as a launcher would. False (with a message) when
// it cannot be prepared.
bool PrepareNotepadFolder() {
  g_wide_folder = std::wstring(g_profile.begin(), g_profile.end()) +
                  L"\\\u0141ukasz-\u0416\u0435\u043d\u044f-\u5c71\u7530";
  if (!::CreateDirectoryW(g_wide_folder.c_str(), nullptr)) {
    std::fprintf(stderr, "cannot create the product configuration folder\n");
    return false;
  }
  std::FILE* units = ::_wfopen((g_wide_folder + L"\\units.cfg").c_str(), L"wb");
  if (units == nullptr) return false;
  std::fputs(
      "\xEF\xBB\xBF"
      "Composite Units\r\n{\r\n  Attribute LENGTH 2\r\n}\r\n",
      units);
  if (std::fclose(units) != 0) return false;
  return ::SetEnvironmentVariableW(L"QIVPRODUCTCONFIG", (g_wide_folder + L" ").c_str()) != 0;
}

// The native methods' answers to `query` in the shared table of ranges.
std::vector<RangeCase> NativeCases(const char* query) {
  return testing_support::RangeCases(testdata::kRangesCsv, query,
                                     testing_support::RangeLayer::kNative);
}

// The value the static library's conversion gives; the DLL must hand over the same bits.
double Reference(int unit_class, int from, int to, double value) {
  double out = 0;
  EXPECT_EQ(ConvertUnits(unit_class, from, to, value, out), 0);
  return out;
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class Library {
 public:
  static Library& Get() {
    static Library* library = new Library();
    return *library;
  }

  HMODULE module() const { return module_; }
  FARPROC Find(const std::string& method) const {
    return module_ == nullptr ? nullptr : ::GetProcAddress(module_, (kPrefix + method).c_str());
  }
  template <typename Fn>
  Fn Method(const char* method) const {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(Find(method)));
  }

 private:
  Library() : module_(::LoadLibraryA("qivunits.dll")) {}
  HMODULE module_;
};

class LoadTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(Library::Get().module(), nullptr) << ::GetLastError(); }
  const Library& library() const { return Library::Get(); }
  FakeJniEnv fake_;
};

TEST_F(LoadTest, FindsTheSixMethodsByTheirPlainNamesOnly) {
  const char* const methods[] = {"UnitSize",        "GetNumberOfTypes", "GetUnitClassName",
                                 "GetUnitTypeName", "UnitConvert",      "UserConvert"};
  for (const char* method : methods) {
    SCOPED_TRACE(method);
    EXPECT_NE(library().Find(method), nullptr);
  }
  // The stdcall decorations (_name@bytes) must not be what the table holds.
  EXPECT_EQ(::GetProcAddress(library().module(), "Java_com_Ostravik_Units_baseUnit_UnitSize@8"),
            nullptr);
  EXPECT_EQ(::GetProcAddress(library().module(), "_Java_com_Ostravik_Units_baseUnit_UnitSize@8"),
            nullptr);
  EXPECT_EQ(::GetProcAddress(library().module(), "JNI_OnLoad"), nullptr);
}

TEST_F(LoadTest, CatalogueMethodsAnswerThroughTheFakeEnvironment) {
  auto unit_size = library().Method<UnitSizeFn>("UnitSize");
  auto count = library().Method<GetNumberOfTypesFn>("GetNumberOfTypes");
  auto class_name = library().Method<GetUnitClassNameFn>("GetUnitClassName");
  auto unit_name = library().Method<GetUnitTypeNameFn>("GetUnitTypeName");
  ASSERT_TRUE(unit_size && count && class_name && unit_name);

  EXPECT_EQ(unit_size(fake_.env(), nullptr), 70);

  // The native methods' answers of the shared table of ranges, through the DLL.
  for (const RangeCase& c : NativeCases("count")) {
    SCOPED_TRACE(c.Trace());
    EXPECT_EQ(count(fake_.env(), nullptr, c.unit_class), c.Number());
  }
  for (const char* query : {"class name", "unit name"}) {
    for (const RangeCase& c : NativeCases(query)) {
      SCOPED_TRACE(c.Trace());
      jstring text = c.query == "class name"
                         ? class_name(fake_.env(), nullptr, c.unit_class)
                         : unit_name(fake_.env(), nullptr, c.unit_class, c.unit);
      if (c.answer == testing_support::kNullAnswer) {
        EXPECT_EQ(text, nullptr);
      } else {
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(fake_.Text(text), c.answer);
      }
    }
  }
  EXPECT_TRUE(fake_.misuses().empty());
}

TEST_F(LoadTest, UnitConvertHandsTheExactValueToSetValue) {
  auto convert = library().Method<UnitConvertFn>("UnitConvert");
  ASSERT_NE(convert, nullptr);
  struct Case {
    jint unit_class, from, to;
    jdouble value;
    bool has_set_value;
    jint result;
    std::vector<double> received;
  };
  std::vector<Case> cases = {
      {4, 0, 1, 100.0, true, 0, {212.0}},
      {0, 1, 0, 250.0, true, 0, {2.5}},
      {4, 0, 1, 100.0, false, -1, {}},
  };
  // The refusals of the shared table of ranges.
  for (const RangeCase& c : NativeCases("convert")) {
    cases.push_back({c.unit_class, c.unit, c.to, 1.0, true, c.Number(), {}});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.unit_class) + "," + std::to_string(c.from) + "," +
                 std::to_string(c.to));
    FakeObject result;
    result.has_set_value = c.has_set_value;
    EXPECT_EQ(
        convert(fake_.env(), nullptr, c.unit_class, c.from, c.to, c.value, FakeJniEnv::Ref(result)),
        c.result);
    ASSERT_EQ(result.received.size(), c.received.size());
    for (std::size_t i = 0; i < c.received.size(); ++i) {
      EXPECT_EQ(std::memcmp(&result.received[i], &c.received[i], sizeof(double)), 0)
          << result.received[i];
    }
  }
  EXPECT_TRUE(fake_.misuses().empty());
}

// Every unit pair of every class, through the DLL and through the library code it was built
// from: the same bits.
TEST_F(LoadTest, UnitConvertAgreesWithTheLibraryOnEveryUnitPair) {
  auto convert = library().Method<UnitConvertFn>("UnitConvert");
  auto count = library().Method<GetNumberOfTypesFn>("GetNumberOfTypes");
  ASSERT_TRUE(convert && count);
  const double values[] = {-40.0, 0.1, 1.0, 123.456, 6.02214076e23};
  int compared = 0;
  for (jint unit_class = 0; unit_class < 70; ++unit_class) {
    const jint units = count(fake_.env(), nullptr, unit_class);
    for (jint from = 0; from < units; ++from) {
      for (jint to = 0; to < units; ++to) {
        for (double value : values) {
          FakeObject result;
          ASSERT_EQ(
              convert(fake_.env(), nullptr, unit_class, from, to, value, FakeJniEnv::Ref(result)),
              0);
          ASSERT_EQ(result.received.size(), 1u);
          ASSERT_TRUE(SameBits(result.received[0], Reference(unit_class, from, to, value)))
              << unit_class << " " << from << " " << to << " " << value;
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 70 * 5);
}

// Through the DLL, every unit pair gives the bits recorded on Linux x86-64.
TEST_F(LoadTest, UnitConvertGivesTheRecordedBits) {
  auto convert = library().Method<UnitConvertFn>("UnitConvert");
  ASSERT_NE(convert, nullptr);
  const auto digest = testing_support::DigestConversions(
      [&](int unit_class, int from, int to, double value, double& out) {
        FakeObject result;
        const jint code =
            convert(fake_.env(), nullptr, unit_class, from, to, value, FakeJniEnv::Ref(result));
        out = result.received.size() == 1 ? result.received[0] : -1.0;
        return code;
      });
  EXPECT_EQ(digest.hash, testing_support::kRecordedConversionDigest);
}

TEST_F(LoadTest, UserConvertWithAFreshProfileCreatesTheUserFile) {
  if (g_user_file_mode || g_notepad_mode) GTEST_SKIP() << "runs without --user-file";
  auto user_convert = library().Method<UserConvertFn>("UserConvert");
  ASSERT_NE(user_convert, nullptr);

  // Range failures return before the store is built: nothing is created yet.
  FakeObject unused;
  EXPECT_EQ(user_convert(fake_.env(), nullptr, 70, 0, 1.0, FakeJniEnv::Ref(unused)), -1);
  EXPECT_EQ(user_convert(fake_.env(), nullptr, 0, 8, 1.0, FakeJniEnv::Ref(unused)), -1);
  EXPECT_TRUE(unused.received.empty());
  EXPECT_FALSE(IsDirectory(g_profile + "\\qivconfig"));

  // No preference anywhere: 250 cm into the base unit, metres.
  FakeObject result;
  EXPECT_EQ(user_convert(fake_.env(), nullptr, 0, 1, 250.0, FakeJniEnv::Ref(result)), 0);
  ASSERT_EQ(result.received.size(), 1u);
  EXPECT_EQ(result.received[0], 2.5);

  EXPECT_TRUE(IsDirectory(g_profile + "\\qivconfig"));
  EXPECT_TRUE(IsDirectory(UserFolder()));
  EXPECT_EQ(ReadFile(UserFilePath()), "");  // created empty from the empty tree
  EXPECT_TRUE(fake_.misuses().empty());
}

TEST_F(LoadTest, UserConvertReadsTheTextModeUserFile) {
  if (!g_user_file_mode) GTEST_SKIP() << "runs with --user-file";
  auto user_convert = library().Method<UserConvertFn>("UserConvert");
  ASSERT_NE(user_convert, nullptr);

  // The text writer's line ends are stored as CR LF on Windows.
  const std::string stored = ReadFile(UserFilePath());
  ASSERT_NE(stored.find("\r\n"), std::string::npos) << stored;
  for (std::size_t at = stored.find('\n'); at != std::string::npos;
       at = stored.find('\n', at + 1)) {
    EXPECT_TRUE(at > 0 && stored[at - 1] == '\r') << "bare line feed at " << at;
  }

  const struct {
    jint unit_class, from;
    jdouble value;
    int to;  // the preferred unit
  } cases[] = {
      {0, 0, 1.0, 2},  // LENGTH prefers mm
      {0, 1, 250.0, 2},
      {0, 7, 3.25, 2},
      {1, 1, 3.0, 0},  // MASS has no preference: its base unit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.unit_class) + "," + std::to_string(c.from));
    FakeObject result;
    EXPECT_EQ(
        user_convert(fake_.env(), nullptr, c.unit_class, c.from, c.value, FakeJniEnv::Ref(result)),
        0);
    ASSERT_EQ(result.received.size(), 1u);
    EXPECT_TRUE(SameBits(result.received[0], Reference(c.unit_class, c.from, c.to, c.value)))
        << result.received[0];
  }
  FakeObject millimetres;
  ASSERT_EQ(user_convert(fake_.env(), nullptr, 0, 0, 1.0, FakeJniEnv::Ref(millimetres)), 0);
  EXPECT_EQ(millimetres.received, std::vector<double>{1000.0});
  EXPECT_EQ(ReadFile(UserFilePath()), stored);  // read, never rewritten
  EXPECT_TRUE(fake_.misuses().empty());
}

// The folder is found under its real name, its units.cfg read past the byte-order mark, and the
// user file made beside it; nothing is made below the profile.
TEST_F(LoadTest, UserConvertFindsANotepadUnitsFileInAFolderOfAnyName) {
  if (!g_notepad_mode) GTEST_SKIP() << "runs with --notepad-folder";
  auto user_convert = library().Method<UserConvertFn>("UserConvert");
  ASSERT_NE(user_convert, nullptr);
  FakeObject result;
  EXPECT_EQ(user_convert(fake_.env(), nullptr, 0, 0, 1.0, FakeJniEnv::Ref(result)), 0);
  EXPECT_EQ(result.received, std::vector<double>{1000.0});  // LENGTH prefers mm
  EXPECT_NE(::GetFileAttributesW((g_wide_folder + L"\\" + WideUserFileName()).c_str()),
            INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(IsDirectory(g_profile + "\\qivconfig"));
  EXPECT_TRUE(fake_.misuses().empty());
}

}  // namespace
}  // namespace qiv

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--user-file") == 0) qiv::g_user_file_mode = true;
    if (std::strcmp(argv[i], "--notepad-folder") == 0) qiv::g_notepad_mode = true;
  }
  int result = 1;
  {
    // The profile, with everything the run makes below it, is removed on every way out.
    const qiv::testing_support::ScratchDir profile("qiv_profile");
    if (qiv::PrepareEnvironment(profile) && (!qiv::g_user_file_mode || qiv::WriteUserFile()) &&
        (!qiv::g_notepad_mode || qiv::PrepareNotepadFolder())) {
      result = RUN_ALL_TESTS();
    }
  }
  // A profile that could not be made or removed fails the run (a failure outside any test).
  if (::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed()) result = 1;
  return result;
}
