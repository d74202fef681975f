/*
 * Calls the exported native methods directly, without a Java machine: a fake JNIEnv records the
 * slot of each JNI function used, and a fake object stores the values handed to setValue. Range
 * answers come from a shared table cut down to the native layer; conversions are checked by sample
 * values and by a digest over the unit pairs. The remaining tests cover a null result, a missing
 * setValue, a pending Java exception and thrown C++ exceptions. Tests that expect particular calls
 * build a new fake for each case, so the recorded list belongs to that case alone.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "jni/base_unit.h"
#include "jni/fake_jni_env.h"
#include "testdata/ranges_csv.h"
#include "testing/conversion_digest.h"
#include "testing/range_cases.h"

namespace qiv::jni {
namespace {

using testing::FakeJniEnv;
using testing::FakeObject;
using testing::kGetMethodIDSlot;
using testing::kGetObjectClassSlot;
using testing::kNewStringUTFSlot;
using testing::kResultStepCalls;

using testing_support::kNullAnswer;
using testing_support::RangeCase;

std::string Trace(int a, int b) { return std::to_string(a) + ", " + std::to_string(b); }

// The native methods' answers to `query` in the shared table of ranges.
std::vector<RangeCase> NativeCases(const char* query) {
  return testing_support::RangeCases(testdata::kRangesCsv, query,
                                     testing_support::RangeLayer::kNative);
}

// EXPECT_DEATH runs its statement in a child process, so the trap does not end the test run. The
// numbers are positions in the JNI function table. Because of the trap, a native method that
// starts to use a further JNI function fails loudly here until the fake learns that slot.
TEST(FakeJniEnvDeathTest, EveryOtherSlotTraps) {
  FakeJniEnv fake;
  JNIEnv* env = fake.env();
  EXPECT_DEATH(env->FindClass("java/lang/Object"), "unexpected JNI function slot 6");
  EXPECT_DEATH(env->ExceptionCheck(), "unexpected JNI function slot 228");
  EXPECT_DEATH(env->DeleteLocalRef(nullptr), "unexpected JNI function slot 23");
}

TEST(BaseUnitQueriesTest, CountsCallNoJniFunction) {
  FakeJniEnv fake;
  EXPECT_EQ(Java_com_Ostravik_Units_baseUnit_UnitSize(fake.env(), nullptr), 70);
  // One fake can serve the whole loop, because no row is expected to add a call.
  for (const RangeCase& c : NativeCases("count")) {
    SCOPED_TRACE(c.Trace());
    EXPECT_EQ(Java_com_Ostravik_Units_baseUnit_GetNumberOfTypes(fake.env(), nullptr, c.unit_class),
              c.Number());
  }
  EXPECT_TRUE(fake.calls().empty());
}

// A name is one NewStringUTF call; no string ("<null>" in the table) is no call at all.
void ExpectName(const FakeJniEnv& fake, jstring name, const std::string& expected) {
  if (expected == kNullAnswer) {
    EXPECT_EQ(name, nullptr);
    EXPECT_TRUE(fake.calls().empty());
  } else {
    // The assertion keeps a null name away from Text. It leaves this helper only, and the calling
    // test goes on to its next row.
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(fake.Text(name), expected);
    EXPECT_EQ(fake.calls(), std::vector<int>{kNewStringUTFSlot});
  }
}

TEST(BaseUnitQueriesTest, ClassNameIsNullFromSeventyOn) {
  for (const RangeCase& c : NativeCases("class name")) {
    SCOPED_TRACE(c.Trace());
    FakeJniEnv fake;
    ExpectName(fake,
               Java_com_Ostravik_Units_baseUnit_GetUnitClassName(fake.env(), nullptr, c.unit_class),
               c.answer);
    EXPECT_TRUE(fake.misuses().empty());
  }
}

TEST(BaseUnitQueriesTest, UnitNameTestsClassThenUnitCount) {
  for (const RangeCase& c : NativeCases("unit name")) {
    SCOPED_TRACE(c.Trace());
    FakeJniEnv fake;
    ExpectName(
        fake,
        Java_com_Ostravik_Units_baseUnit_GetUnitTypeName(fake.env(), nullptr, c.unit_class, c.unit),
        c.answer);
  }
}

TEST(UnitConvertTest, HandsTheConvertedValueToSetValue) {
  struct Case {
    int unit_class, from, to;
    double value, expected;
  };
  // The class 4 rows need an offset as well as a factor: 100 gives 212, 212 gives 100 back, and 0
  // in unit 2 gives -273.15. In class 0, 250 in unit 1 gives 2.5 in unit 0, a plain factor of 100.
  // The row {69, 3, 3} has the same unit on both sides and the highest usable class, and its value
  // comes back unchanged.
  const Case cases[] = {
      {4, 0, 1, 100.0, 212.0},
      {4, 1, 0, 212.0, 100.0},
      {4, 2, 0, 0.0, -273.15},
      {0, 1, 0, 250.0, 2.5},
      {0, 0, 7, 1.0, 39370.07874015747},
      {69, 3, 3, 2.0, 2.0},
      {63, 9, 0, 4.572000000000001e-05, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Trace(c.unit_class, c.from) + " -> " + std::to_string(c.to));
    FakeJniEnv fake;
    FakeObject result;
    EXPECT_EQ(
        Java_com_Ostravik_Units_baseUnit_UnitConvert(fake.env(), nullptr, c.unit_class, c.from,
                                                     c.to, c.value, FakeJniEnv::Ref(result)),
        0);
    // The comparison is exact, without a tolerance, and against a list of one, so a second
    // setValue call would fail it too.
    EXPECT_EQ(result.received, std::vector<double>{c.expected});
    EXPECT_EQ(fake.calls(), kResultStepCalls);
    EXPECT_TRUE(fake.misuses().empty());
  }
}

// Through the native method, every unit pair gives the bits recorded on the reference build.
TEST(UnitConvertTest, EveryUnitPairGivesTheRecordedBits) {
  FakeJniEnv fake;
  const auto digest = qiv::testing_support::DigestConversions(
      [&fake](int unit_class, int from, int to, double value, double& out) {
        // A new object per conversion keeps `received` to that conversion's value, while the fake
        // environment is shared by the whole run.
        FakeObject result;
        const jint code = Java_com_Ostravik_Units_baseUnit_UnitConvert(
            fake.env(), nullptr, unit_class, from, to, value, FakeJniEnv::Ref(result));
        // Without exactly one setValue call the digest gets -1.0, a defined number, and no element
        // of an empty list is read.
        out = result.received.size() == 1 ? result.received[0] : -1.0;
        return code;
      });
  // One hash covers the whole run, so a mismatch tells that some result changed but not which
  // pair; the sample rows above help to narrow it down.
  EXPECT_EQ(digest.hash, qiv::testing_support::kRecordedConversionDigest);
  EXPECT_TRUE(fake.misuses().empty());
}

TEST(UnitConvertTest, RangeFailuresAndNullResultCallNothing) {
  struct Case {
    int unit_class, from, to;
    bool null_result;
  };
  // These two rows have valid classes and units, so their -1 can come from the null result alone.
  // The table's rows pass a real object, so theirs comes from the ranges.
  std::vector<Case> cases = {{0, 0, 1, true}, {4, 0, 1, true}};
  for (const RangeCase& c : NativeCases("convert")) {
    // Checks the table itself: a convert row with another answer would not fit this test, which
    // expects -1 from each call.
    EXPECT_EQ(c.Number(), -1) << c.Trace();
    cases.push_back({c.unit_class, c.unit, c.to, false});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(Trace(c.unit_class, c.from) + " -> " + std::to_string(c.to));
    FakeJniEnv fake;
    FakeObject result;
    jobject target = c.null_result ? nullptr : FakeJniEnv::Ref(result);
    EXPECT_EQ(Java_com_Ostravik_Units_baseUnit_UnitConvert(fake.env(), nullptr, c.unit_class,
                                                           c.from, c.to, 1.0, target),
              -1);
    // For the null rows the empty list also shows that `result` is tested before GetObjectClass
    // would be called on it.
    EXPECT_TRUE(fake.calls().empty());
    EXPECT_TRUE(result.received.empty());
  }
}

TEST(UnitConvertTest, MissingSetValueGivesMinusOneWithTheLookupErrorPending) {
  FakeJniEnv fake;
  FakeObject result;
  result.has_set_value = false;
  EXPECT_EQ(Java_com_Ostravik_Units_baseUnit_UnitConvert(fake.env(), nullptr, 0, 0, 1, 1.0,
                                                         FakeJniEnv::Ref(result)),
            -1);
  // The list ends at the failed look-up, so setValue is not called. Most JNI functions must not be
  // called while an exception is pending, hence the count of 0 below.
  EXPECT_EQ(fake.calls(), (std::vector<int>{kGetObjectClassSlot, kGetMethodIDSlot}));
  EXPECT_TRUE(fake.exception_pending());
  EXPECT_EQ(fake.calls_with_exception_pending(), 0);
}

TEST(UnitConvertTest, JavaExceptionFromSetValueStaysPendingAndTheCodeIsReturned) {
  FakeJniEnv fake;
  FakeObject result;
  // The exception is raised from within the setValue call, after the value has arrived. Delivery
  // therefore counts as done and the conversion's 0 is returned.
  result.on_set_value = [&fake](double) { fake.RaiseJavaException(); };
  EXPECT_EQ(Java_com_Ostravik_Units_baseUnit_UnitConvert(fake.env(), nullptr, 4, 0, 1, 100.0,
                                                         FakeJniEnv::Ref(result)),
            0);
  EXPECT_EQ(result.received, std::vector<double>{212.0});
  EXPECT_EQ(fake.calls(), kResultStepCalls);
  EXPECT_TRUE(fake.exception_pending());
  EXPECT_EQ(fake.calls_with_exception_pending(), 0);
}

// A C++ exception raised inside a JNI call never leaves a native method: it becomes one line
// on standard error and the method's failure value.
TEST(NativeExceptionGuardTest, ExceptionsBecomeTheErrorLineAndTheFailureValue) {
  struct Case {
    const char* name;
    bool standard;  // std::runtime_error("setValue broke") or a thrown int
    bool in_new_string;
    // Compared exactly, including the name inside the line, which is the same for the three native
    // methods called here.
    const char* expected_line;
  };
  const Case cases[] = {
      {"setValue std", true, false, "jni generateFilterList threw exception setValue broke\n"},
      {"setValue other", false, false,
       "jni generateFilterList threw exception unknown exception\n"},
      {"NewStringUTF std", true, true, "jni generateFilterList threw exception setValue broke\n"},
      {"NewStringUTF other", false, true,
       "jni generateFilterList threw exception unknown exception\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeJniEnv fake;
    FakeObject result;
    // A thrown int does not derive from std::exception and carries no message, so its line ends in
    // "unknown exception".
    auto thrower = [standard = c.standard] {
      if (standard) throw std::runtime_error("setValue broke");
      throw 7;
    };
    result.on_set_value = [thrower](double) { thrower(); };
    fake.on_new_string = [thrower](const char*) { thrower(); };
    ::testing::internal::CaptureStderr();
    // Both hooks throw in each row; this flag chooses the native methods to call and so which hook
    // fires.
    if (c.in_new_string) {
      EXPECT_EQ(Java_com_Ostravik_Units_baseUnit_GetUnitClassName(fake.env(), nullptr, 0), nullptr);
      EXPECT_EQ(Java_com_Ostravik_Units_baseUnit_GetUnitTypeName(fake.env(), nullptr, 0, 0),
                nullptr);
      const std::string written = ::testing::internal::GetCapturedStderr();
      // Two failing calls ran under one capture, so the line is expected twice in a row.
      EXPECT_EQ(written, std::string(c.expected_line) + c.expected_line);
    } else {
      EXPECT_EQ(Java_com_Ostravik_Units_baseUnit_UnitConvert(fake.env(), nullptr, 4, 0, 1, 100.0,
                                                             FakeJniEnv::Ref(result)),
                -1);
      const std::string written = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(written, c.expected_line);
      // The value had arrived before the hook threw, yet the method gives -1. A Java exception at
      // the same point leaves the code at 0.
      EXPECT_EQ(result.received, std::vector<double>{212.0});
    }
  }
}

}  // namespace
}  // namespace qiv::jni
