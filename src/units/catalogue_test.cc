#include "units/catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qiv {
namespace {

struct ClassRow {
  int index;
  const char* name;
  std::vector<std::string> units;
};

// The published catalogue: every class name and every unit name, in position order.
const std::vector<ClassRow> kExpectedCatalogue = {
    {0, "LENGTH", {"m", "cm", "mm", "micron", "in", "ft", "U", "mil"}},
    {1, "MASS", {"kg", "g", "lbm"}},
    {2, "TIME", {"s", "ms", "min", "hr", "day", "micro-s", "nano-s", "pico-s"}},
    {3, "ANGLE", {"deg", "rad"}},
    {4, "TEMPERATURE", {"degC", "degF", "K", "R"}},
    {5, "POWER", {"W", "Btu/hr", "Btu/s", "Cal/s", "(ft lbf)/s", "mW", "kW"}},
    {6, "POWERA", {"W/m^2", "Btu/(hr ft^2)", "W/in^2"}},
    {7, "POWERV", {"W/m^3", "Btu/(hr ft^3)", "mW/mm^3"}},
    {8, "AREA", {"m^2", "in^2", "ft^2", "mm^2"}},
    {9, "VOLUME", {"m^3", "cm^3", "mm^3", "in^3", "ft^3"}},
    {10, "VELOCITY", {"m/s", "cm/s", "ft/s", "ft/min", "km/hr"}},
    {11, "VOLRATE", {"m^3/s", "m^3/hr", "l/s", "cfm"}},
    {12, "FORCE", {"N", "lbf"}},
    {13, "PRESSURE", {"Pa", "in H2O", "mm_Hg", "in Hg", "Atm", "psi"}},
    {14, "MDOT", {"kg/s", "lb/s"}},
    {15, "MDOTA", {"kg/(m^2s)", "lb/(ft^2s)"}},
    {16, "DVISC", {"N s/m^2", "Centipoise", "gmf s/cm^2", "lbf s/ft^2"}},
    {17, "DENSITY", {"kg/m^3", "gm/cm^3", "lb/ft^3", "lb/in^3"}},
    {18, "COND", {"W/(m K)", "Btu/(hr ft F)", "Cal/(s cm C)", "Btu/(hr ft R)"}},
    {19, "HTC", {"W/(m^2 K)", "Btu/(hr ft^2 F)"}},
    {20, "CP", {"J/(kg K)", "Cal/(gm C)", "Btu/(lb F)"}},
    {21, "ENERGY", {"J", "kJ", "Cal", "erg", "Therm", "Btu"}},
    {22, "EXPAND", {"1/K", "1/C", "1/F", "1/R"}},
    {23, "STEFAN", {"W/(m^2 K^4)", "Btu/(hr ft^2 R^4)"}},
    {24, "DIFF", {"m^2/s", "in^2/s"}},
    {25, "ANGVEL", {"rad/s", "rpm"}},
    {26, "DKDT", {"W/(m K^2)", "Btu/(hr ft F^2)", "Cal/(s cm C^2)", "Btu/(hr ft R^2)"}},
    {27, "DVISDT", {"(N s)/(m^2 K)", "Centipoise/C", "(gmf s)/(cm^2 C)", "(lbf s)/(ft^2 F)"}},
    {28, "RESIST", {"K/W", "(F hr)/Btu", "K/mW", "mK/W"}},
    {29, "ACCELERATION", {"m/s^2", "ft/s^2"}},
    {30, "SPENERGY", {"J/kg", "kJ/kg", "Btu/lb", "Cal/gm"}},
    {31, "SPDISP", {"W/kg", "(ft lbf)/(lb s)"}},
    {32, "RTIME", {"1/s", "1/ms", "1/min", "1/hr", "1/day", "1/micro-s", "1/nano-s", "1/pico-s"}},
    {33, "POWERDISS", {"W/s", "(ft lbf)/s^2"}},
    {34, "HTCA", {"W/K", "BTU/(hr F)"}},
    {35, "RHTC", {"(K m^2)/W", "(F ft^2 hr)/Btu", "(C in^2)/W"}},
    {36, "PCOEFF", {"m s", "ft s"}},
    {37, "FORCEV", {"N/m^3", "lbf/ft^3"}},
    {38, "POWDISSA", {"W/(s m^2)", "ft lbf/(s^2 ft^2)"}},
    {39, "POWDISSV", {"W/(m^3 s)", "ft lbf/(ft^3 s^2)"}},
    {40, "MDOTV", {"kg/(m^3 s)", "lb/(ft^3 s)"}},
    {41, "DELTAT", {"degC", "degF"}},
    {42, "RLENGTH", {"1/m", "1/cm", "1/mm", "1/micron", "1/in", "1/ft", "1/U", "1/mil"}},
    {43, "DIMENSIONLESS", {"Dimensionless"}},
    {44, "CONCENTRATION", {"kg/kg", "lb/lb", "ppm"}},
    {45, "PCOEFFVOL", {"s/m^2", "s/ft^2"}},
    {46, "PCOEFFAREA", {"s/m", "s/ft"}},
    {47, "TCOEFFVOL", {"W/(K m^3)", "Btu/(hr F m^3)"}},
    {48, "FREQUENCY", {"Hz", "KHz", "MHz", "GHz"}},
    {49, "ECONDUCT", {"Siemens/m", "mhos/m"}},
    {50, "MCONDUCT", {"ohms/m"}},
    {51, "VOLTAGE", {"V", "mV", "KV"}},
    {52, "IMPEDANCE", {"Ohm", "mOhm", "KOhm", "MOhm"}},
    {53, "INDUCTANCE", {"H", "milliH", "microH", "nanoH"}},
    {54, "CAPACITANCE", {"F", "milliF", "microF", "nanoF", "picoF"}},
    {55, "EFIELD", {"V/m", "mV/m", "KV/m"}},
    {56, "HFIELD", {"A/m"}},
    {57, "CURRENT", {"A", "mA"}},
    {58, "LENGTHTIME", {"m", "cm", "mm", "micron", "in", "ps", "ns", "us", "ms"}},
    {59, "ELECRESISTIVITY", {"Ohm m", "micro-Ohm cm"}},
    {60, "ELECRESISTIVITYCOEFF", {"OhmMetre/K", "MicroOhmCMetre/K"}},
    {61, "THICKNESS", {"Oz", "mm", "micron", "mil"}},
    {62, "THERMALCAPACITANCE", {"J/K", "mJ/K"}},
    {63,
     "TEMPERATUREL",
     {"degC/m", "degC/mm", "degC/in", "degC/ft", "degC/mil", "degF/m", "degF/mm", "degF/in",
      "degF/ft", "degF/mil"}},
    {64, "VOLRATEOVERPOWER", {"(m^3/s)/W", "(m^3/s)/kW", "(l/s)/kW", "cfm/kW"}},
    {65, "SPECEXTCOEFF", {"m^2/kg", "m^2/g"}},
    {66, "TIMESOLAR", {"hr", "s"}},
    {67, "CURRENTA", {"Amps/m^2", "Amps/cm^2", "Amps/mm^2", "milliAmps/mm^2", "milliAmps/mil^2"}},
    {68, "CURRENTV", {"Amps/m^3", "mAmps/m^3"}},
    {69, "ELECRESAREA", {"Ohm m^2", "Ohm cm^2", "Ohm mm^2", "mOhm cm^2"}},
    {70, "ENDUNIT", {"ENDUNIT"}},
};

TEST(UnitCatalogueTest, EveryClassNameCountAndUnitName) {
  ASSERT_EQ(kExpectedCatalogue.size(), static_cast<std::size_t>(kUnitCatalogueRows));
  int total = 0;
  for (const ClassRow& row : kExpectedCatalogue) {
    SCOPED_TRACE(row.name);
    EXPECT_STREQ(UnitClassName(row.index), row.name);
    EXPECT_EQ(UnitCount(row.index), static_cast<int>(row.units.size()));
    for (int unit = 0; unit < static_cast<int>(row.units.size()); ++unit) {
      SCOPED_TRACE(unit);
      EXPECT_EQ(UnitName(row.index, unit), row.units[unit]);
    }
    if (row.index < kUnitClassCount) total += static_cast<int>(row.units.size());
  }
  EXPECT_EQ(total, 243);
}

TEST(UnitCatalogueTest, CountAndClassNameOutsideTheTable) {
  struct Case {
    int class_index;
    int count;
    const char* name;
  };
  const Case cases[] = {
      {70, 1, "ENDUNIT"},
      {71, 0, "UnitClassOutofrange"},
      {-1, 0, "UnitClassOutofrange"},
      {-2147483647 - 1, 0, "UnitClassOutofrange"},
      {2147483647, 0, "UnitClassOutofrange"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.class_index);
    EXPECT_EQ(UnitCount(c.class_index), c.count);
    EXPECT_STREQ(UnitClassName(c.class_index), c.name);
  }
}

TEST(UnitCatalogueTest, UnitNameTestsTheClassFirstThenTheUnit) {
  struct Case {
    int class_index;
    int unit_index;
    const char* name;
  };
  const Case cases[] = {
      {4, 3, "R"},
      {4, 4, "TypeOutofrange"},
      {4, -1, "TypeOutofrange"},
      {0, 8, "TypeOutofrange"},
      {71, 0, "UnitClassOutofrange"},
      {-5, -5, "UnitClassOutofrange"},
      {-1, 0, "UnitClassOutofrange"},
      {70, 0, "ENDUNIT"},
      {70, 1, "TypeOutofrange"},
      {63, 9, "degF/mil"},
      {63, 10, "TypeOutofrange"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.class_index) + "," + std::to_string(c.unit_index));
    EXPECT_STREQ(UnitName(c.class_index, c.unit_index), c.name);
  }
}

}  // namespace
}  // namespace qiv
