/*
 * Runs the tool's classes, units and convert commands and pins down what a person gets back: exit
 * code, printed text, and notes or errors. The tests with literal tables hand each row, with one
 * sandbox per test, to ExpectCase. The range test first builds its rows from the shared CSV table,
 * and the test over every class calls RunTool itself because its expected text is assembled from
 * the definition functions. In these rows exit code 1 goes with a command line or number the tool
 * cannot take, and 2 with a well-formed request that has no answer, such as an unknown class.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testdata/ranges_csv.h"
#include "testing/range_cases.h"
#include "testing/tool_runner.h"
#include "units/catalogue.h"
#include "units/unit_definitions.h"

namespace qiv::tool::testing {
namespace {

TEST(CatalogueCommands, ListsClassesAndUnits) {
  // A row gives its label, the arguments, the exit code, the expected output and, where present,
  // the expected error text. An output starting with '~' holds only part of what is printed: the
  // row for class 69 stands for a listing of 70 classes. The column spacing is part of the
  // contract, so a change of width in the listing breaks these rows. MASS is index 1 with kg, g
  // and lbm at positions 0 to 2, and the table and the JSON must agree on those positions.
  const ToolCase cases[] = {
      {"classes header", {"classes"}, 0, "~INDEX  CLASS                 UNITS\n    0  LENGTH"},
      {"classes last row", {"classes"}, 0, "~   69  ELECRESAREA               4\n"},
      {"classes json",
       {"classes", "--json"},
       0,
       "~[{\"index\":0,\"name\":\"LENGTH\",\"unit_count\":8},{\"index\":1,\"name\":\"MASS\"",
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
      {"missing class", {"units"}, 1, "", "CLASS is required"},
      {"unknown option", {"classes", "--xml"}, 1, "", "--xml"},
  };
  Sandbox sandbox;
  for (const ToolCase& c : cases) ExpectCase(sandbox, c);
}

// --verbose says what the class and each unit are, in the texts of the Java documentation:
// the class's lines first, then each unit's lines below it.
TEST(CatalogueCommands, VerboseUnitsGiveTheDefinitionTexts) {
  // The whole MASS text is spelled out once, so that a change in wording, indentation or blank
  // lines shows up here. Its numbers can be checked by hand: 1 / 0.4535923 gives the factor
  // 2.2046229620740916, and (0.4535923 - 0.45359237) / 0.45359237 is about -1.5e-07. The two
  // DELTAT rows differ only in --verbose, which shows that the description member appears on
  // request and leaves the plain JSON as it was.
  const ToolCase cases[] = {
      {"verbose lists",
       {"units", "MASS", "--verbose"},
       0,
       "MASS is mass.\n"
       "Base unit: kg (position 0); each unit's factor is how many of it make 1 kg.\n\n"
       "POSITION  UNIT\n"
       "       0  kg\n"
       "            kg is the base unit of MASS.\n"
       "       1  g\n"
       "            1 kg = 1000 g.\n"
       "       2  lbm\n"
       "            1 kg = 2.2046229620740916 lbm.\n"
       "            Defined (NIST SP 811): 1 lbm = 0.45359237 kg exactly; so 1 kg = "
       "2.20462262184878 lbm.\n"
       "            The catalogue's 1 lbm is 0.4535923 kg, a relative difference of -1.5e-07 "
       "from the definition. The catalogue's value is kept for compatibility: stored values and "
       "other programs rely on it.\n"},
      {"verbose json",
       {"units", "DELTAT", "--json", "--verbose"},
       0,
       "~{\"index\":41,\"name\":\"DELTAT\",\"description\":[\"DELTAT is temperature "
       "difference.\",\"Base unit: degC (position 0)"},
      {"json without verbose has no description",
       {"units", "DELTAT", "--json"},
       0,
       "{\"index\":41,\"name\":\"DELTAT\",\"units\":[{\"position\":0,\"name\":\"degC\"},"
       "{\"position\":1,\"name\":\"degF\"}]}\n"},
  };
  Sandbox sandbox;
  for (const ToolCase& c : cases) ExpectCase(sandbox, c);
}

// Every class and unit: the tool prints the definition table's lines, each below its unit.
TEST(CatalogueCommands, VerboseUnitsOfEveryClassHoldEveryLine) {
  Sandbox sandbox;
  for (int c = 0; c < kUnitClassCount; ++c) {
    // Puts the class name into any failure message below, since the loop body is the same for all
    // classes.
    SCOPED_TRACE(UnitClassName(c));
    const RunResult run = RunTool(sandbox, {"units", UnitClassName(c), "--verbose"}, DefaultEnv());
    // A failed run ends the whole test here, because comparing its output would only bury the
    // error text.
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::string expected;
    // The expected text comes from the same functions that supply the definitions, so this test
    // checks layout and completeness; whether the texts themselves are right is left to the
    // literal MASS rows above.
    for (const std::string& line : ClassDefinitionLines(c)) expected += line + "\n";
    // The leading newline makes the blank line between the class's lines and the table heading.
    expected += "\nPOSITION  UNIT\n";
    for (int u = 0; u < UnitCount(c); ++u) {
      const std::string position = std::to_string(u);
      // Positions are right-aligned in eight columns under the heading POSITION: "0" gets seven
      // blanks before it and "12" gets six. Two more blanks separate the unit name.
      expected += std::string(8 - position.size(), ' ') + position + "  " + UnitName(c, u) + "\n";
      for (const std::string& line : UnitDefinitionLines(c, u)) {
        // Twelve blanks put a definition line two columns to the right of the unit name, which
        // starts after 8 + 2 columns.
        expected += "            " + line + "\n";
      }
    }
    // The comparison is exact, so a missing, doubled or misplaced line fails. The loop still goes
    // on to the next class and reports each one that differs.
    EXPECT_EQ(run.out, expected);
  }
}

// The tool's refusals of the shared table of ranges: a class by an index outside 0 to 69, a unit
// position outside its class.
TEST(CatalogueCommands, RefusesClassesAndPositionsOutOfRange) {
  // The rows are collected first and run afterwards, so both kinds of query go through the same
  // ExpectCase loop as the literal tables.
  std::vector<ToolCase> cases;
  for (const char* query : {"class name", "convert"}) {
    // Only rows marked for the tool's layer are taken; the query text picks which of the two
    // commands is built below.
    for (const testing_support::RangeCase& c : testing_support::RangeCases(
             testdata::kRangesCsv, query, testing_support::RangeLayer::kTool)) {
      const std::string index = std::to_string(c.unit_class);
      std::vector<std::string> args;
      if (c.query == "class name") {
        args = {"units"};
        if (c.unit_class < 0) args.push_back("--");  // a negative index is no option
        args.push_back(index);
      } else {
        // The class by its name where it has one.
        const bool named = c.unit_class >= 0 && c.unit_class < kUnitClassCount;
        // UnitClassName is called only for an index within the catalogue; any other index is
        // passed as digits, so that --class itself meets the bad value. With index 4 the class is
        // named and a bad position is what gets refused, while with index 70 the text "70" is
        // passed as the class.
        args = {"convert",
                "1",
                std::to_string(c.unit),
                std::to_string(c.to),
                "--class",
                named ? std::string(UnitClassName(c.unit_class)) : index};
      }
      // Each of these must exit with 2 and print no result; the table's own answer serves as the
      // expected error text.
      cases.emplace_back(c.Trace(), args, 2, "", c.answer);
    }
  }
  Sandbox sandbox;
  for (const ToolCase& c : cases) ExpectCase(sandbox, c);
}

TEST(CatalogueCommands, ConvertsWithTheLibrarysArithmetic) {
  // Results are compared as text, so the rows with --exact fix the arithmetic down to the last
  // bit. Converting 0.1 ft to ft gives 0.10000000000000002 because the factors are applied even
  // when both units are the same; a shortcut that returned the input would fail. The row for 'mhz'
  // ends its error text with a newline right after the name, which leaves no room for a hint.
  // Units may also be positions when a class is given: 0 to 2 in LENGTH turns 1 into 1000.
  const ToolCase cases[] = {
      {"unique pair",
       {"convert", "1", "m", "mil", "--class", "LENGTH", "--exact"},
       0,
       "39370.07874015747\n"},
      {"pair unique to one class",
       {"convert", "2", "kg", "lbm", "--exact"},
       0,
       "4.409245924148183\n"},
      {"temperature", {"convert", "100", "degC", "degF", "--class", "temperature"}, 0, "212\n"},
      {"exact inverse", {"convert", "212", "degF", "degC", "--class", "4"}, 0, "100\n"},
      {"negative value", {"convert", "-40", "degC", "degF", "--class", "4"}, 0, "-40\n"},
      {"rankine offset",
       {"convert", "0", "degC", "R", "--class", "4", "--exact"},
       0,
       "491.66999999999996\n"},
      {"same unit keeps the factor steps",
       {"convert", "0.1", "ft", "ft", "--class", "0", "--exact"},
       0,
       "0.10000000000000002\n"},
      {"precision", {"convert", "1", "m", "mil", "--class", "0", "--precision", "5"}, 0, "39370\n"},
      {"precision keeps exponent",
       {"convert", "1", "s", "pico-s", "--precision", "3"},
       0,
       "1e+12\n"},
      {"positions with class", {"convert", "1", "0", "2", "--class", "LENGTH"}, 0, "1000\n"},
      {"exponent input", {"convert", "1.5e3", "g", "kg"}, 0, "1.5\n"},
      {"negative exponent form", {"convert", "-1e3", "g", "kg"}, 0, "-1\n"},
      {"unknown unit", {"convert", "1", "furlong", "m"}, 2, "", "unknown unit 'furlong'"},
      {"a unit in other letter case is taken, with a note",
       {"convert", "1", "DEGC", "K"},
       0,
       "274.15\n",
       "qivunits: note: taking 'DEGC' as 'degC'"},
      {"a case change that changes the magnitude is refused without a hint",
       {"convert", "1", "mhz", "Hz"},
       2,
       "",
       "qivunits: unknown unit 'mhz'\n"},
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
      {"unknown class",
       {"convert", "1", "m", "cm", "--class", "SPEED"},
       2,
       "",
       "unknown class 'SPEED'"},
      {"value not a number", {"convert", "ten", "m", "cm"}, 1, "", "VALUE 'ten' is not a number"},
      {"value with trailing text", {"convert", "1.5x", "m", "cm"}, 1, "", "is not a number"},
      {"digits out of range", {"convert", "1", "kg", "g", "--digits", "0"}, 1, "", "--digits"},
      {"precision out of range",
       {"convert", "1", "kg", "g", "--precision", "18"},
       1,
       "",
       "Value 18 not in range 1 to 17"},
      {"no TO: into the base unit",
       {"convert", "1", "kg"},
       0,
       "1\n",
       "qivunits: note: into kg, the base unit of MASS"},
      {"exact and digits together",
       {"convert", "1", "kg", "g", "--exact", "--digits", "3"},
       1,
       "",
       "excludes"},
  };
  Sandbox sandbox;
  for (const ToolCase& c : cases) ExpectCase(sandbox, c);
}

TEST(CatalogueCommands, ConvertAnswersWithoutAClass) {
  // Without --class several classes may hold both units, and these rows settle when the user is
  // told. For 212 degF, TEMPERATURE gives (212 - 32) / 1.8 = 100 and DELTAT gives 212 / 1.8 =
  // 117.7777778, so the note is needed. For 1 mm in micron, LENGTH gives 1000 and THICKNESS
  // 999.9999999999999: both read 1000 at ten digits, so the note appears only with --exact. In
  // JSON, "result" keeps the full double while "text" is the rounded form.
  const ToolCase cases[] = {
      // LENGTH and LENGTHTIME hold both units with the same factors: one answer, no note.
      {"same bits in every class", {"convert", "1", "in", "cm"}, 0, "2.54\n"},
      {"same bits, json names no alternative",
       {"convert", "1", "in", "cm", "--json"},
       0,
       "{\"value\":1,\"from\":\"in\",\"to\":\"cm\",\"class\":\"LENGTH\","
       "\"result\":2.5400000000000005,\"text\":\"2.54\",\"alternatives\":[]}\n"},
      {"classes differ: the first is used and the others named",
       {"convert", "212", "degF", "degC"},
       0,
       "100\n",
       "qivunits: note: used class TEMPERATURE; DELTAT gives 117.7777778 (choose with --class)"},
      {"classes differ, json",
       {"convert", "212", "degF", "degC", "--json"},
       0,
       "{\"value\":212,\"from\":\"degF\",\"to\":\"degC\",\"class\":\"TEMPERATURE\","
       "\"result\":100,\"text\":\"100\",\"alternatives\":[{\"class\":\"DELTAT\","
       "\"result\":117.77777777777777}]}\n",
       "+used class TEMPERATURE"},
      {"negative class index after --class",
       {"convert", "1", "m", "cm", "--class", "-1"},
       2,
       "",
       "unknown class '-1'"},
      {"class chosen: no note",
       {"convert", "212", "degF", "degC", "--class", "DELTAT"},
       0,
       "117.7777778\n"},
      {"three classes, same bits", {"convert", "1", "mm", "in"}, 0, "0.03937007874\n"},
      {"bits differ beyond the digits shown: no note",
       {"convert", "1", "mm", "micron"},
       0,
       "1000\n"},
      {"bits differ at the digits shown with --exact: the note",
       {"convert", "1", "mm", "micron", "--exact"},
       0,
       "1000\n",
       "qivunits: note: used class LENGTH; THICKNESS gives 999.9999999999999 (choose with "
       "--class)"},
  };
  Sandbox sandbox;
  for (const ToolCase& c : cases) ExpectCase(sandbox, c);
}

TEST(CatalogueCommands, ConvertPrintsWhatPeopleRead) {
  // By default ten significant digits are shown, which hides the noise of double arithmetic: 98.6
  // degF computes to 36.99999999999999 and prints as 37. The digits are significant digits, not
  // decimals, so 39370.07874 at three digits becomes 3.94e+04.
  const ToolCase cases[] = {
      {"no noise digits", {"convert", "1", "in", "cm"}, 0, "2.54\n"},
      {"rounded to ten digits", {"convert", "98.6", "degF", "degC", "--class", "4"}, 0, "37\n"},
      {"exact keeps every digit",
       {"convert", "98.6", "degF", "degC", "--class", "4", "--exact"},
       0,
       "36.99999999999999\n"},
      {"ten digits", {"convert", "1", "m", "mil"}, 0, "39370.07874\n"},
      {"digits", {"convert", "1", "m", "mil", "--digits", "3"}, 0, "3.94e+04\n"},
      {"precision is digits", {"convert", "1", "m", "mil", "--precision", "3"}, 0, "3.94e+04\n"},
      {"large values keep the exponent", {"convert", "1", "s", "pico-s"}, 0, "1e+12\n"},
  };
  Sandbox sandbox;
  for (const ToolCase& c : cases) ExpectCase(sandbox, c);
}

TEST(CatalogueCommands, ConvertTakesValuesAsPeopleTypeThem) {
  // A leading minus must reach the command as a value and not as an option, with or without "--".
  // In "1 in H2O" the number ends at the first blank and the rest is the unit, so the next
  // argument is TO. Text that does not fit a double, such as 1e999 or 1e-400, exits with 1, but
  // 1e308 m is readable and fails only in the conversion, where a million microns to the metre
  // takes it past the largest double, about 1.8e308; that exits with 2.
  const ToolCase cases[] = {
      {"negative fraction without --",
       {"convert", "-.5", "m", "cm", "--class", "LENGTH"},
       0,
       "-50\n"},
      {"negative integer without --",
       {"convert", "-40", "degC", "degF", "--class", "4"},
       0,
       "-40\n"},
      {"-- before the value, options after",
       {"convert", "--", "-40", "degC", "degF", "--class", "TEMPERATURE"},
       0,
       "-40\n"},
      {"negative exponent form", {"convert", "-1e3", "g", "kg"}, 0, "-1\n"},
      {"value and unit as one argument", {"convert", "1 in", "cm"}, 0, "2.54\n"},
      {"value and a unit with blanks as one argument",
       {"convert", "1 in H2O", "Pa"},
       0,
       "249.082\n"},
      {"negative value and unit as one argument", {"convert", "-.5 m", "cm"}, 0, "-50\n"},
      {"plus sign", {"convert", "+2", "kg", "g"}, 0, "2000\n"},
      {"two signs are no number",
       {"convert", "+-1", "m", "cm"},
       1,
       "",
       "VALUE '+-1' is not a number"},
      {"infinite value refused",
       {"convert", "inf", "K", "degC"},
       2,
       "",
       "VALUE 'inf' is not a finite number; only finite values convert"},
      {"negative infinity refused",
       {"convert", "-inf", "K", "degC"},
       2,
       "",
       "VALUE '-inf' is not a finite number"},
      {"NaN refused", {"convert", "nan", "m", "cm"}, 2, "", "VALUE 'nan' is not a finite number"},
      {"overflow to infinity is an error",
       {"convert", "1e308", "m", "micron"},
       2,
       "",
       "1e308 m is too large to express in micron (the result overflows a double)"},
      {"underflowing text is out of range",
       {"convert", "1e-400", "m", "cm"},
       1,
       "",
       "VALUE '1e-400' is out of the range of a double"},
      {"overflowing text is out of range",
       {"convert", "1e999", "m", "cm"},
       1,
       "",
       "VALUE '1e999' is out of the range of a double"},
      {"a huge argument is quoted shortened",
       {"convert", std::string(100000, '7') + "x", "m", "cm"},
       1,
       "",
       "VALUE '" + std::string(60, '7') + "... (100001 bytes)' is not a number"},
  };
  Sandbox sandbox;
  for (const ToolCase& c : cases) ExpectCase(sandbox, c);
}

TEST(CatalogueCommands, SuggestsTheCataloguesSpelling) {
  // A known other spelling is taken and reported in a note, so 'inches' converts as 'in'. A mere
  // near miss is only suggested: 'inchs' exits with 2 and converts nothing. An ambiguous name is
  // refused too, since 'lb' could mean a mass or a force. With --class, the hint stays inside that
  // class, and a mistyped class name is never corrected silently.
  const ToolCase cases[] = {
      {"common spelling", {"convert", "1", "inch", "cm"}, 0, "2.54\n", "taking 'inch' as 'in'"},
      {"plural", {"convert", "1", "inches", "cm"}, 0, "2.54\n", "taking 'inches' as 'in'"},
      {"pound has two meanings",
       {"convert", "1", "lb", "kg"},
       2,
       "",
       "unknown unit 'lb' ('lb' has two meanings: 'lbm' (MASS) or 'lbf' (FORCE))"},
      {"kelvin", {"convert", "1", "kelvin", "degC"}, 0, "-272.15\n", "taking 'kelvin' as 'K'"},
      {"km/h", {"convert", "1", "m/s", "km/h"}, 0, "3.6\n", "taking 'km/h' as 'km/hr'"},
      {"table", {"convert", "1", "kph", "m/s"}, 0, "0.2777777778\n", "taking 'kph' as 'km/hr'"},
      {"one edit away from an alias",
       {"convert", "1", "inchs", "cm"},
       2,
       "",
       "unknown unit 'inchs' (did you mean 'in' (LENGTH, LENGTHTIME)?)"},
      {"not in the catalogue",
       {"convert", "1", "mph", "m/s"},
       2,
       "",
       "unknown unit 'mph' ('mph' is a unit of speed the catalogue does not have; see qivunits "
       "units VELOCITY)"},
      {"letter case",
       {"convert", "1", "CENTIPOISE", "N s/m^2"},
       0,
       "0.001\n",
       "taking 'CENTIPOISE' as 'Centipoise'"},
      {"inside the given class only",
       {"convert", "1", "mils", "m", "--class", "THICKNESS"},
       2,
       "",
       "unknown unit 'mils' in class THICKNESS (did you mean 'mil' (THICKNESS)?)"},
      {"nothing close", {"convert", "1", "furlong", "m"}, 2, "", "unknown unit 'furlong'\n"},
      {"class typo",
       {"units", "temprature"},
       2,
       "",
       "unknown class 'temprature' (did you mean TEMPERATURE?)"},
      {"class typo in --class",
       {"convert", "1", "m", "cm", "--class", "LENGHT"},
       2,
       "",
       "unknown class 'LENGHT' (did you mean LENGTH?)"},
  };
  Sandbox sandbox;
  for (const ToolCase& c : cases) ExpectCase(sandbox, c);
}

}  // namespace
}  // namespace qiv::tool::testing
