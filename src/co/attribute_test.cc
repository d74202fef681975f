/*
 * Pins down the text an attribute stores and what the typed getters read from it. The tables put a
 * value in through a setter, or a text through SetValue, and compare the stored text or the
 * results of the getters; further tests cover refused paths, the bounded copy and number texts
 * under a locale with a decimal comma. Number variables start from values that differ from the
 * expected results, so a getter that returns true without writing is noticed.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "co/item.h"
#include "testing/test_files.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace qiv {
namespace {

TEST(COAttribute, NewAttributeReadsAsUndefined) {
  COAttribute attribute;
  EXPECT_EQ(attribute.Value(), "Undefined");
  char text[16] = "garbage";
  int b = 9;
  int i = 9;
  double d = 9;
  EXPECT_TRUE(attribute.GetString(text, sizeof text, nullptr));
  EXPECT_STREQ(text, "Undefined");
  // "Undefined" is neither "True" nor a number, so the typed getters answer 0 and still return
  // true.
  EXPECT_TRUE(attribute.GetBool(b, nullptr));
  EXPECT_EQ(b, 0);
  EXPECT_TRUE(attribute.GetInt(i, nullptr));
  EXPECT_EQ(i, 0);
  EXPECT_TRUE(attribute.GetDouble(d, nullptr));
  EXPECT_EQ(d, 0.0);
}

TEST(COAttribute, SettersStoreTheFixedTextForms) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, since the lambdas below capture nothing.
    bool (*store)(COAttribute&);
    const char* text;
  };
  const Case cases[] = {
      {"bool 5", [](COAttribute& a) { return a.SetBool(5, nullptr); }, "True"},
      {"bool -1", [](COAttribute& a) { return a.SetBool(-1, nullptr); }, "True"},
      {"bool 0", [](COAttribute& a) { return a.SetBool(0, nullptr); }, "False"},
      {"double 1.5", [](COAttribute& a) { return a.SetDouble(1.5, nullptr); }, "1.500000000000000"},
      {"double 0", [](COAttribute& a) { return a.SetDouble(0.0, nullptr); }, "0.000000000000000"},
      {"double 0.1", [](COAttribute& a) { return a.SetDouble(0.1, nullptr); },
       "0.1000000000000000"},
      {"double 1e300", [](COAttribute& a) { return a.SetDouble(1e300, nullptr); },
       "1.000000000000000e+300"},
      {"double inf",
       [](COAttribute& a) {
         // An infinity has no digits to pad, so its text is just "-inf".
         return a.SetDouble(-std::numeric_limits<double>::infinity(), nullptr);
       },
       "-inf"},
      {"float 1.5", [](COAttribute& a) { return a.SetFloat(1.5f, nullptr); }, "1.5000000"},
      {"float 0.1", [](COAttribute& a) { return a.SetFloat(0.1f, nullptr); }, "0.10000000"},
      {"int -7", [](COAttribute& a) { return a.SetInt(-7, nullptr); }, "-7"},
      {"int min", [](COAttribute& a) { return a.SetInt(std::numeric_limits<int>::min(), nullptr); },
       "-2147483648"},
      {"short -7", [](COAttribute& a) { return a.SetShort(-7, nullptr); }, "-7"},
      {"short min", [](COAttribute& a) { return a.SetShort(-32768, nullptr); }, "-32768"},
      {"string", [](COAttribute& a) { return a.SetString("degC", nullptr); }, "degC"},
      {"empty string", [](COAttribute& a) { return a.SetString("", nullptr); }, ""},
      {"no string", [](COAttribute& a) { return a.SetString(nullptr, nullptr); }, "Undefined"},
      {"SetValue none",
       [](COAttribute& a) {
         a.SetValue(static_cast<const char*>(nullptr));
         return true;
       },
       "Undefined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    COAttribute attribute;
    // An earlier text shows that the setter replaces it; a new attribute already reads
    // "Undefined", which would hide a null-string setter that did nothing.
    attribute.SetValue("previous");
    EXPECT_TRUE(c.store(attribute));
    EXPECT_EQ(attribute.Value(), c.text);
  }
}

TEST(COAttribute, GettersConvertTheText) {
  struct Case {
    const char* text;
    int as_bool;
    int as_int;
    short as_short;
    double as_double;
    float as_float;
  };
  const float float_inf = std::numeric_limits<float>::infinity();
  // The integer reading stops at the first character that cannot belong to it, so "1e39" is 1 as
  // an int but 1e39 as a double. The short is cut from that int: "4294967298" saturates to
  // 2147483647, whose low 16 bits are all ones, hence -1. The two texts near 3.4028235677973e38
  // test the rounding limit: the upper one is the halfway point itself and goes to infinity, the
  // lower one goes to the largest float.
  const Case cases[] = {
      {"True", 1, 0, 0, 0.0, 0.0f},
      {"true", 0, 0, 0, 0.0, 0.0f},
      {"TRUE", 0, 0, 0, 0.0, 0.0f},
      {"True ", 0, 0, 0, 0.0, 0.0f},
      {" True", 0, 0, 0, 0.0, 0.0f},
      {"1", 0, 1, 1, 1.0, 1.0f},
      {"False", 0, 0, 0, 0.0, 0.0f},
      {"2.500000000000000", 0, 2, 2, 2.5, 2.5f},
      {"0.1000000000000000", 0, 0, 0, 0.1, 0.1f},
      {"1.5000000", 0, 1, 1, 1.5, 1.5f},
      {"40000", 0, 40000, -25536, 40000.0, 40000.0f},
      {"-40000", 0, -40000, 25536, -40000.0, -40000.0f},
      {"12abc", 0, 12, 12, 12.0, 12.0f},
      {"abc", 0, 0, 0, 0.0, 0.0f},
      {"  -3e2", 0, -3, -3, -300.0, -300.0f},
      // Beyond 32 bits: saturated, never wrapped into a small valid number.
      {"4294967298", 0, 2147483647, -1, 4294967298.0, 4294967296.0f},
      {"-4294967298", 0, -2147483647 - 1, 0, -4294967298.0, -4294967296.0f},
      // Beyond the float range: IEEE rounding.
      {"1e39", 0, 1, 1, 1e39, float_inf},
      {"-1e300", 0, -1, -1, -1e300, -float_inf},
      {"3.4028235677973366e38", 0, 3, 3, 3.4028235677973366e38, float_inf},
      {"3.4028235677973362e38", 0, 3, 3, 3.4028235677973362e38, std::numeric_limits<float>::max()},
      {"1e-50", 0, 1, 1, 1e-50, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    COAttribute attribute;
    attribute.SetValue(c.text);
    int b = -9;
    int i = -9;
    short s = -9;
    double d = -9;
    float f = -9;
    EXPECT_TRUE(attribute.GetBool(b, nullptr));
    EXPECT_TRUE(attribute.GetInt(i, nullptr));
    EXPECT_TRUE(attribute.GetShort(s, nullptr));
    EXPECT_TRUE(attribute.GetDouble(d, nullptr));
    EXPECT_TRUE(attribute.GetFloat(f, nullptr));
    EXPECT_EQ(b, c.as_bool);
    EXPECT_EQ(i, c.as_int);
    EXPECT_EQ(s, c.as_short);
    EXPECT_EQ(d, c.as_double);
    EXPECT_EQ(f, c.as_float);
  }
}

TEST(COAttribute, TypedValuesReadBack) {
  COAttribute attribute;
  int b = 0;
  ASSERT_TRUE(attribute.SetBool(1, nullptr));
  ASSERT_TRUE(attribute.GetBool(b, nullptr));
  EXPECT_EQ(b, 1);
  int i = 9;
  ASSERT_TRUE(attribute.GetInt(i, nullptr));
  EXPECT_EQ(i, 0);  // "True" has no leading integer

  const double doubles[] = {0.1, 1.0 / 3.0, -2.5e-300, 123456789.125, 1e300};
  for (double value : doubles) {
    SCOPED_TRACE(value);
    double back = 0;
    ASSERT_TRUE(attribute.SetDouble(value, nullptr));
    ASSERT_TRUE(attribute.GetDouble(back, nullptr));
    // Sixteen digits do not always carry all 53 bits; the reading is within one part in 1e15.
    EXPECT_NEAR(back, value, std::fabs(value) * 1e-15);
  }
  // For 0.1 sixteen digits do suffice, so equality is exact here.
  EXPECT_TRUE(attribute.SetDouble(0.1, nullptr));
  double back = 0;
  EXPECT_TRUE(attribute.GetDouble(back, nullptr));
  EXPECT_EQ(back, 0.1);

  // Eight digits are not enough for every float, nine are; these values do come back exactly.
  const float floats[] = {1.5f, 0.1f, -3.4e38f, 1e-38f, 7.0f};
  for (float value : floats) {
    SCOPED_TRACE(value);
    float read = 0;
    ASSERT_TRUE(attribute.SetFloat(value, nullptr));
    ASSERT_TRUE(attribute.GetFloat(read, nullptr));
    EXPECT_EQ(read, value);
  }
}

TEST(COAttribute, AnyPathIsRefusedAndChangesNothing) {
  // The empty text counts as a path too; null is the one value that is accepted.
  const char* paths[] = {"", "x", "a.b"};
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    COAttribute attribute;
    attribute.SetValue("12");
    int i = -1;
    short s = -1;
    double d = -1;
    float f = -1;
    char text[8] = "keep";
    // i also serves as GetBool's output, which is an int.
    EXPECT_FALSE(attribute.GetBool(i, path));
    EXPECT_FALSE(attribute.GetInt(i, path));
    EXPECT_FALSE(attribute.GetShort(s, path));
    EXPECT_FALSE(attribute.GetDouble(d, path));
    EXPECT_FALSE(attribute.GetFloat(f, path));
    EXPECT_FALSE(attribute.GetString(text, sizeof text, path));
    // The form without a capacity refuses a path as well.
    EXPECT_FALSE(attribute.GetString(text, path));
    EXPECT_EQ(i, -1);
    EXPECT_EQ(s, -1);
    EXPECT_EQ(d, -1);
    EXPECT_EQ(f, -1);
    EXPECT_STREQ(text, "keep");
    // The setters must refuse before storing: the text is still "12" after all six calls.
    EXPECT_FALSE(attribute.SetBool(1, path));
    EXPECT_FALSE(attribute.SetDouble(1.0, path));
    EXPECT_FALSE(attribute.SetFloat(1.0f, path));
    EXPECT_FALSE(attribute.SetInt(1, path));
    EXPECT_FALSE(attribute.SetShort(1, path));
    EXPECT_FALSE(attribute.SetString("x", path));
    EXPECT_EQ(attribute.Value(), "12");
  }
}

TEST(COAttribute, BoundedGetStringCutsAndAlwaysTerminates) {
  struct Case {
    const char* value;
    std::size_t capacity;
    bool fits;
    const char* copied;
  };
  // A text fits when its length is below the capacity, because the terminator needs a byte: four
  // characters fit in 5, while 4 leaves room for "deg".
  const Case cases[] = {
      {"degC", 5, true, "degC"}, {"degC", 100, true, "degC"}, {"degC", 4, false, "deg"},
      {"degC", 1, false, ""},    {"", 1, true, ""},           {"Undefined", 3, false, "Un"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " in " + std::to_string(c.capacity));
    COAttribute attribute;
    attribute.SetValue(c.value);
    // Larger than the largest capacity in the table, 100, so the byte at index capacity is still
    // inside the buffer.
    char buffer[128];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(attribute.GetString(buffer, c.capacity, nullptr), c.fits);
    EXPECT_STREQ(buffer, c.copied);
    EXPECT_EQ(buffer[c.capacity], '#');  // nothing written beyond the capacity
  }
  COAttribute attribute;
  // With capacity 0 not even the terminator is written, so a single char can stand in for the
  // buffer.
  char untouched = '#';
  EXPECT_FALSE(attribute.GetString(&untouched, 0, nullptr));
  EXPECT_EQ(untouched, '#');
  char whole[16];
  EXPECT_TRUE(attribute.GetString(whole, nullptr));
  EXPECT_STREQ(whole, "Undefined");
}

// Makes a locale whose decimal separator is a comma the process locale for its lifetime, and
// puts the "C" locale back afterwards. Uses an installed one, or compiles one into a scratch
// directory, removed with the object, when the system tools for that are present.
class CommaLocale {
 public:
  CommaLocale() {
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8",
                           "de_DE",       "fr_FR",      "nl_NL.UTF-8", "it_IT.UTF-8"};
    for (const char* name : names) {
      // TryLocale leaves the locale in force when it returns true.
      if (TryLocale(name)) return;
    }
#ifndef _WIN32
    // The directory belongs to a member and not to this constructor, because the locale is loaded
    // from it and it must outlast the calls below. An empty path means there is none, and the
    // object stays inactive.
    const std::string& directory = scratch_.emplace("co_locale").path();
    if (directory.empty()) return;
    std::string command =
        "localedef -i de_DE -f UTF-8 '" + directory + "/de_DE.UTF-8' >/dev/null 2>&1";
    // A missing localedef gives a non-zero status like a failed one, and the test is then skipped.
    if (std::system(command.c_str()) != 0) return;
    const char* old = std::getenv("LOCPATH");
    had_locpath_ = old != nullptr;
    // Copied at once, since setenv may invalidate the pointer getenv gave.
    if (had_locpath_) old_locpath_ = old;
    setenv("LOCPATH", directory.c_str(), 1);
    // Set before the locale is tried, so the variable is restored even when that fails.
    changed_locpath_ = true;
    TryLocale("de_DE.UTF-8");
#endif
  }
  ~CommaLocale() {
    std::setlocale(LC_ALL, "C");
#ifndef _WIN32
    if (changed_locpath_) {
      // An unset variable and an empty one are different, so the old state is put back exactly.
      if (had_locpath_) {
        setenv("LOCPATH", old_locpath_.c_str(), 1);
      } else {
        unsetenv("LOCPATH");
      }
    }
#endif
  }
  bool active() const { return active_; }

 private:
  bool TryLocale(const char* name) {
    if (std::setlocale(LC_ALL, name) == nullptr) return false;
    // localeconv describes the locale in force, so a candidate has to be installed before its
    // separator can be looked at.
    if (std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
      active_ = true;
      return true;
    }
    // An unsuitable locale must not stay behind, or a later failure would leave the process in it.
    std::setlocale(LC_ALL, "C");
    return false;
  }
  bool active_ = false;
  bool changed_locpath_ = false;
  bool had_locpath_ = false;
  std::string old_locpath_;
  // The compiled locale's directory; destroyed after the destructor has left that locale.
  std::optional<testing_support::ScratchDir> scratch_;
};

TEST(COAttribute, NumberTextsIgnoreACommaLocale) {
  CommaLocale locale;
  if (!locale.active()) GTEST_SKIP() << "no locale with a decimal comma available";
  // The C library itself now uses the comma.
  char c_text[32];
  // Proves that the locale took effect; without this the checks below could pass for the wrong
  // reason.
  std::snprintf(c_text, sizeof c_text, "%#.16g", 1.5);
  EXPECT_STREQ(c_text, "1,500000000000000");

  COAttribute attribute;
  ASSERT_TRUE(attribute.SetDouble(1.5, nullptr));
  EXPECT_EQ(attribute.Value(), "1.500000000000000");
  ASSERT_TRUE(attribute.SetFloat(0.25f, nullptr));
  EXPECT_EQ(attribute.Value(), "0.25000000");

  struct Case {
    const char* text;
    double value;
  };
  // "2,5" reads as 2 because the comma ends the number even where the C library would accept it.
  const Case cases[] = {
      {"2.5", 2.5}, {"2,5", 2.0}, {"1.5e3", 1500.0}, {" -0.125", -0.125}, {"1.25e-30", 1.25e-30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    attribute.SetValue(c.text);
    double d = 0;
    float f = 0;
    ASSERT_TRUE(attribute.GetDouble(d, nullptr));
    ASSERT_TRUE(attribute.GetFloat(f, nullptr));
    EXPECT_EQ(d, c.value);
    EXPECT_EQ(f, static_cast<float>(c.value));
  }
}

}  // namespace
}  // namespace qiv
