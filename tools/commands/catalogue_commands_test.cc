#include <gtest/gtest.h>

#include "testing/tool_runner.h"

namespace qiv::tool::testing {
namespace {

TEST(CatalogueCommands, ListsClassesAndUnits) {
  const ToolCase cases[] = {
      {"classes header", {"classes"}, 0, "~INDEX  CLASS                 UNITS\n    0  LENGTH"},
      {"classes last row", {"classes"}, 0, "~   69  ELECRESAREA               4\n"},
      {"classes json",
       {"classes", "--json"},
       0,
       "~[{\"index\":0,\"name\":\"LENGTH\",\"units\":8},{\"index\":1,\"name\":\"MASS\"",
       ""},
      {"units by name any case",
       {"units", "mass"},
       0,
       "POSITION  UNIT\n       0  kg\n       1  g\n       2  lbm\n"},
      {"units by index", {"units", "4"}, 0, "~       3  R\n"},
      {"units json",
       {"units", "MASS", "--json"},
       0,
       "{\"index\":1,\"name\":\"MASS\",\"units\":[{\"position\":0,\"name\":\"kg\"},"
       "{\"position\":1,\"name\":\"g\"},{\"position\":2,\"name\":\"lbm\"}]}\n"},
      {"unknown class", {"units", "WEIGHT"}, 2, "", "unknown class 'WEIGHT'"},
      {"end marker is no class", {"units", "ENDUNIT"}, 2, "", "unknown class 'ENDUNIT'"},
      {"index past the classes", {"units", "70"}, 2, "", "unknown class '70'"},
      {"negative index", {"units", "--", "-1"}, 2, "", "unknown class '-1'"},
      {"missing class", {"units"}, 1, "", "CLASS is required"},
      {"unknown option", {"classes", "--xml"}, 1, "", "--xml"},
  };
  Sandbox sandbox;
  for (const ToolCase& c : cases) ExpectCase(sandbox, c);
}

TEST(CatalogueCommands, ConvertsWithTheLibrarysArithmetic) {
  const ToolCase cases[] = {
      {"unique pair", {"convert", "1", "m", "mil", "--class", "LENGTH"}, 0, "39370.07874015747\n"},
      {"pair unique to one class", {"convert", "2", "kg", "lbm"}, 0, "4.409245924148183\n"},
      {"temperature", {"convert", "100", "degC", "degF", "--class", "temperature"}, 0, "212\n"},
      {"exact inverse", {"convert", "212", "degF", "degC", "--class", "4"}, 0, "100\n"},
      {"negative value", {"convert", "-40", "degC", "degF", "--class", "4"}, 0, "-40\n"},
      {"rankine offset", {"convert", "0", "degC", "R", "--class", "4"}, 0, "491.66999999999996\n"},
      {"same unit keeps the factor steps",
       {"convert", "0.1", "ft", "ft", "--class", "0"},
       0,
       "0.10000000000000002\n"},
      {"precision", {"convert", "1", "m", "mil", "--class", "0", "--precision", "5"}, 0, "39370\n"},
      {"precision keeps exponent",
       {"convert", "1", "s", "pico-s", "--precision", "3"},
       0,
       "1e+12\n"},
      {"positions with class", {"convert", "1", "0", "2", "--class", "LENGTH"}, 0, "1000\n"},
      {"exponent input", {"convert", "1.5e3", "g", "kg"}, 0, "1.5\n"},
      {"infinity passes", {"convert", "inf", "K", "degC", "--class", "4"}, 0, "inf\n"},
      {"negative value after --",
       {"convert", "--class", "4", "--", "-inf", "K", "degC"},
       0,
       "-inf\n"},
      {"negative exponent form", {"convert", "-1e3", "g", "kg"}, 0, "-1\n"},
      {"ambiguous unit lists candidates",
       {"convert", "1", "degC", "degF"},
       2,
       "",
       "units 'degC' and 'degF' are in several classes: TEMPERATURE, DELTAT; choose one with "
       "--class"},
      {"unknown unit", {"convert", "1", "furlong", "m"}, 2, "", "unknown unit 'furlong'"},
      {"unknown unit with case hint",
       {"convert", "1", "DEGC", "K"},
       2,
       "",
       "unknown unit 'DEGC' (did you mean 'degC'?)"},
      {"units of two classes",
       {"convert", "1", "kg", "s"},
       2,
       "",
       "units 'kg' (MASS) and 's' (TIME, TIMESOLAR) are not in one class"},
      {"unit not in the given class",
       {"convert", "1", "kg", "m", "--class", "LENGTH"},
       2,
       "",
       "unknown unit 'kg' in class LENGTH"},
      {"position out of range",
       {"convert", "1", "8", "0", "--class", "LENGTH"},
       2,
       "",
       "unit position 8 is out of range for class LENGTH (0 to 7)"},
      {"unknown class",
       {"convert", "1", "m", "cm", "--class", "SPEED"},
       2,
       "",
       "unknown class 'SPEED'"},
      {"value not a number", {"convert", "ten", "m", "cm"}, 1, "", "VALUE 'ten' is not a number"},
      {"value with trailing text", {"convert", "1.5x", "m", "cm"}, 1, "", "is not a number"},
      {"precision out of range",
       {"convert", "1", "kg", "g", "--precision", "18"},
       1,
       "",
       "--precision"},
      {"missing unit", {"convert", "1", "kg"}, 1, "", "TO is required"},
  };
  Sandbox sandbox;
  for (const ToolCase& c : cases) ExpectCase(sandbox, c);
}

}  // namespace
}  // namespace qiv::tool::testing
