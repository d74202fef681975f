#include "units/unit_definitions.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "units/catalogue.h"

namespace qiv {
namespace {

int ClassNamed(const std::string& name) {
  for (int c = 0; c < kUnitClassCount; ++c) {
    if (name == UnitClassName(c)) return c;
  }
  ADD_FAILURE() << "no class " << name;
  return -1;
}

int UnitNamed(int c, const std::string& name) {
  for (int u = 0; u < UnitCount(c); ++u) {
    if (name == UnitName(c, u)) return u;
  }
  ADD_FAILURE() << "no unit " << name;
  return -1;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// The factor line gives the catalogue's factor in a decimal that reads back to its very bits.
TEST(UnitDefinitions, FactorLinesHoldTheCataloguesFactorExactly) {
  for (int c = 0; c < kUnitClassCount; ++c) {
    if (ScaleOf(c) == ClassScale::kAbsoluteScale) continue;
    for (int u = 1; u < UnitCount(c); ++u) {
      SCOPED_TRACE(std::string(UnitClassName(c)) + " " + UnitName(c, u));
      const std::string line = FactorLine(c, u);
      // Appended piece by piece: GCC 12 at -O3 misreads "literal" + std::string as overlapping.
      std::string head = "1 ";
      head.append(UnitName(c, 0)).append(" = ");
      std::string tail = " ";
      tail.append(UnitName(c, u)).append(".");
      ASSERT_TRUE(line.starts_with(head) && line.ends_with(tail)) << line;
      const std::string number = line.substr(head.size(), line.size() - head.size() - tail.size());
      double value = 0;
      const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
      ASSERT_EQ(result.ptr, number.data() + number.size()) << line;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(value),
                std::bit_cast<std::uint64_t>(UnitCatalogue[c].units[u].factor));
    }
  }
}

// Units whose catalogue value is off a present-day definition, with the relative difference of
// the catalogue's size of one unit from the defined size, and what the texts must name.
TEST(UnitDefinitions, WeighsTheCataloguesValuesAgainstTheDefinitions) {
  struct Case {
    const char* className;
    const char* unit;
    double relative;    // expected, to 2 significant digits; 0: within the rounding of a double
    const char* named;  // a piece of the definition or comparison sentence
  };
  const Case cases[] = {
      {"LENGTH", "in", 0, "1 in = 0.0254 m exactly"},
      {"LENGTH", "ft", 0, "1 ft = 0.3048 m exactly"},
      {"LENGTH", "U", 6.8e-11, "44.45 mm"},
      {"LENGTH", "U", 6.8e-11, "EIA-310"},
      {"RLENGTH", "1/U", -6.8e-11, "44.45 mm"},
      {"MASS", "lbm", -1.5e-7, "0.45359237 kg exactly"},
      {"MASS", "lbm", -1.5e-7, "The catalogue's 1 lbm is 0.4535923 kg"},
      {"ANGLE", "rad", -1.3e-10, "pi/180"},
      {"ANGVEL", "rpm", 1.3e-10, "2 pi rad/min"},
      {"ENERGY", "Btu", 7.7e-4, "1055.05585262 J (International Table Btu)"},
      {"ENERGY", "Btu", 7.7e-4, "mean Btu of NIST SP 811"},
      {"ENERGY", "Cal", 7.7e-4, "it is the mean calorie of NIST SP 811, 4.19002 J"},
      {"POWER", "Btu/hr", 7.7e-4, "1 W = 3.41214163312794 Btu/hr"},
      {"FORCE", "lbf", -1.4e-7, "4.4482216152605 N exactly"},
      {"PRESSURE", "Atm", 0, "101325 Pa exactly"},
      {"PRESSURE", "in H2O", -2.8e-5, "conventional inch of water"},
      {"PRESSURE", "mm_Hg", -2.9e-6, "133.322387415 Pa"},
      {"CAPACITANCE", "picoF", 0, ""},
      {"LENGTHTIME", "ns", 0, "299792458 m/s exactly"},
      {"CONCENTRATION", "lb/lb", 0, "0.45359237 kg exactly"},
      {"TEMPERATURE", "R", 0, "491.66999999999996"},
      {"DELTAT", "degF", 0, "5/9 K exactly"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.className) + " " + test.unit);
    const int c = ClassNamed(test.className);
    const int u = UnitNamed(c, test.unit);
    const std::optional<UnitDefinition> definition = DefinitionOf(c, u);
    if (*test.named == '\0') {
      EXPECT_FALSE(definition.has_value());
      continue;
    }
    ASSERT_TRUE(definition.has_value());
    const std::string text = Joined(UnitDefinitionLines(c, u));
    EXPECT_NE(text.find(test.named), std::string::npos) << text;
    EXPECT_NE(text.find("NIST SP 811"), std::string::npos) << text;
    const bool kept = text.find("kept for compatibility") != std::string::npos;
    if (test.relative == 0) {
      EXPECT_LE(std::fabs(definition->relativeDifference), kDefinitionTolerance);
      EXPECT_FALSE(kept) << text;
    } else {
      EXPECT_NEAR(definition->relativeDifference, test.relative, std::fabs(test.relative) * 0.05);
      EXPECT_TRUE(kept) << text;
    }
  }
}

// Every difference beyond the rounding of a double carries the sentence that the catalogue's
// value is kept; every unit's name is understood but THICKNESS's "Oz", which has no definition.
TEST(UnitDefinitions, EveryUnitIsWeighedOrHasNoDefinition) {
  std::vector<std::string> unknown;
  int differing = 0;
  for (int c = 0; c < kUnitClassCount; ++c) {
    for (int u = 0; u < UnitCount(c); ++u) {
      SCOPED_TRACE(std::string(UnitClassName(c)) + " " + UnitName(c, u));
      if (!HasKnownSize(c, u))
        unknown.push_back(std::string(UnitClassName(c)) + " " + UnitName(c, u));
      const std::optional<UnitDefinition> definition = DefinitionOf(c, u);
      if (!definition) continue;
      const bool differs = std::fabs(definition->relativeDifference) > kDefinitionTolerance;
      differing += differs;
      EXPECT_EQ(differs,
                definition->comparison.find("kept for compatibility") != std::string::npos);
    }
  }
  EXPECT_EQ(unknown, std::vector<std::string>{"THICKNESS Oz"});
  EXPECT_GT(differing, 40);  // every Btu, calorie, pound and pound-force unit
}

TEST(UnitDefinitions, ClassesSayTheirQuantityBaseUnitAndScale) {
  struct Case {
    const char* className;
    const char* named;
  };
  const Case cases[] = {
      {"LENGTH", "LENGTH is length."},
      {"LENGTH", "Base unit: m (position 0)"},
      {"TEMPERATURE", "An absolute temperature scale"},
      {"TEMPERATURE", "use DELTAT"},
      {"DELTAT", "A temperature difference"},
      {"DELTAT", "use TEMPERATURE"},
      {"COND", "Its degrees are temperature differences"},
      {"POWERDISS", "measured in W/s or (ft lbf)/s^2; the catalogue does not say"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.className);
    const std::string text = Joined(ClassDefinitionLines(ClassNamed(test.className)));
    EXPECT_NE(text.find(test.named), std::string::npos) << text;
  }
  // The farad is no degree: CAPACITANCE says nothing of temperatures.
  EXPECT_EQ(Joined(ClassDefinitionLines(ClassNamed("CAPACITANCE"))).find("degree"),
            std::string::npos);
  EXPECT_TRUE(ClassDefinitionLines(kUnitClassCount).empty());
  EXPECT_TRUE(UnitDefinitionLines(0, UnitCount(0)).empty());
}

}  // namespace
}  // namespace qiv
