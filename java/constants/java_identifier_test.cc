/*
 * Checks the naming rule first on hand-picked pairs, then over the whole unit catalogue, class by
 * class, where the names must come out distinct and usable in Java. The reserved-word check is
 * sampled from both sides, with words it must accept and near misses it must turn down.
 */
#include "java_identifier.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "units/catalogue.h"

namespace qiv {
namespace {

TEST(JavaIdentifier, FollowsTheRule) {
  struct Case {
    const char* name;
    const char* identifier;
  };
  // Neighbouring replacements keep both underscores: "/(" gives "_per_" and "_o_", hence "per__o".
  // The byte 0x80 is negative where char is signed, so its row shows that the two digits come from
  // the unsigned value.
  const Case cases[] = {
      {"m", "m"},
      {"mOhm", "mOhm"},
      {"MOhm", "MOhm"},
      {"Btu/(hr ft^2)", "Btu_per__o_hr__ft_pow_2_c_"},
      {"1/K", "_1_per_K"},
      {"in H2O", "in__H2O"},
      {"mm_Hg", "mm_u_Hg"},
      {"micro-s", "micro_dash_s"},
      {"a.b*c", "a_dot_b_times_c"},
      {"%", "_x25_"},
      {"\x80", "_x80_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JavaIdentifier(c.name), c.identifier);
  }
}

// Within a class no two units share an identifier and none is a reserved word, so every unit
// of the catalogue has a constant.
TEST(JavaIdentifier, EveryClassGetsDistinctUsableIdentifiers) {
  for (int c = 0; c < kUnitClassCount; ++c) {
    SCOPED_TRACE(UnitClassName(c));
    std::set<std::string> seen;
    for (int u = 0; u < UnitCount(c); ++u) {
      const std::string identifier = JavaIdentifier(UnitName(c, u));
      EXPECT_FALSE(IsJavaReservedWord(identifier)) << identifier;
      EXPECT_TRUE(seen.insert(identifier).second) << identifier;
    }
  }
}

TEST(JavaIdentifier, ReservedWords) {
  for (const char* word : {"int", "class", "true", "null", "_", "goto"}) {
    SCOPED_TRACE(word);
    EXPECT_TRUE(IsJavaReservedWord(word));
  }
  // The match is case-sensitive.
  for (const char* word : {"in", "Class", "CLASS", "degC"}) {
    SCOPED_TRACE(word);
    EXPECT_FALSE(IsJavaReservedWord(word));
  }
}

}  // namespace
}  // namespace qiv
