/*
 * Runs the command-line tool on tables of typed commands and checks what a user would get back:
 * the exit code, the result and the message. Each row gives a label, the arguments, the exit code,
 * the expected output and, where needed, the expected message and the text fed to standard input;
 * ExpectCase runs it in the test's Sandbox. Two tests walk the alias table itself, so a new alias
 * is covered without a new row. The help test calls RunTool directly, because it compares the
 * output of several runs with each other.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "commands/unit_aliases.h"
#include "testing/tool_runner.h"
#include "units/catalogue.h"

namespace qiv::tool::testing {
namespace {

// What a newcomer types first, with the habits of other unit tools: each is answered, or refused
// with a message that says what to do; none is answered with a unit of another magnitude.
TEST(ConvertForms, FirstTriesAreAnsweredOrRefusedPlainly) {
  // In these rows exit code 1 goes with a command line that cannot be used, such as 'ten' for a
  // value, and 2 with units that are unknown or do not fit together. An alias succeeds but is
  // announced in a note, so the user sees which unit was taken. Results show 10 significant digits
  // unless told otherwise: 1 atm is 14.69595081 psi. The temperature rows name their class because
  // degF and degC are also together in DELTAT, where the results differ.
  const ToolCase cases[] = {
      {"the documented form", {"convert", "1", "in", "cm"}, 0, "2.54\n"},
      {"no command", {"1", "in", "cm"}, 0, "2.54\n"},
      {"value and unit as one word, no command", {"1 in", "cm"}, 0, "2.54\n"},
      {"value glued to its unit, no command", {"1in", "cm"}, 0, "2.54\n"},
      {"value glued to its unit", {"convert", "1in", "cm"}, 0, "2.54\n"},
      {"glued to an alias", {"convert", "3feet", "m"}, 0, "0.9144\n", "taking 'feet' as 'ft'"},
      {"negative value, no command", {"-40", "degC", "degF", "--class", "TEMPERATURE"}, 0, "-40\n"},
      {"no unit to convert into: the base unit",
       {"convert", "250", "cm"},
       0,
       "2.5\n",
       "qivunits: note: into m, the base unit of LENGTH"},
      {"base unit, glued", {"5ft"}, 0, "1.524\n", "into m, the base unit of LENGTH"},
      {"-V", {"-V"}, 0, "~qivunits 0."},
      {"--version", {"--version"}, 0, "~qivunits 0."},
      {"inch",
       {"convert", "1", "inch", "cm"},
       0,
       "2.54\n",
       "qivunits: note: taking 'inch' as 'in'"},
      {"inches", {"convert", "12", "inches", "ft"}, 0, "1\n", "taking 'inches' as 'in'"},
      {"feet", {"convert", "3", "feet", "m"}, 0, "0.9144\n", "taking 'feet' as 'ft'"},
      {"capitals", {"convert", "1", "IN", "CM"}, 0, "2.54\n", "+taking 'CM' as 'cm'"},
      {"C and F", {"convert", "100", "C", "F"}, 0, "212\n", "+taking 'F' as 'degF'"},
      {"pound has two meanings",
       {"convert", "1", "lb", "kg"},
       2,
       "",
       "qivunits: unknown unit 'lb' ('lb' has two meanings: 'lbm' (MASS) or 'lbf' (FORCE))"},
      {"psi", {"convert", "1", "psi", "Pa"}, 0, "6894.75634\n"},
      {"atm", {"convert", "1", "atm", "psi"}, 0, "14.69595081\n", "taking 'atm' as 'Atm'"},
      {"um", {"convert", "1", "um", "mm"}, 0, "0.001\n", "taking 'um' as 'micron'"},
      {"micro sign", {"convert", "1", "\xC2\xB5m", "mm"}, 0, "0.001\n", "as 'micron'"},
      {"kHz", {"convert", "1", "kHz", "Hz"}, 0, "1000\n", "taking 'kHz' as 'KHz'"},
      {"m/s into km/h", {"convert", "1", "m/s", "km/h"}, 0, "3.6\n", "taking 'km/h' as 'km/hr'"},
      {"mile is no mil",
       {"convert", "1", "mile", "km"},
       2,
       "",
       "qivunits: unknown unit 'mile' ('mile' is a unit of length the catalogue does not have; "
       "see qivunits units LENGTH)"},
      {"mile into a catalogue unit",
       {"convert", "1", "mile", "m"},
       2,
       "",
       "unknown unit 'mile' ('mile' is a unit of length"},
      {"mph", {"convert", "60", "mph", "km/h"}, 2, "", "'mph' is a unit of speed"},
      {"bar", {"convert", "1", "bar", "psi"}, 2, "", "'bar' is a unit of pressure"},
      {"litre", {"convert", "1", "l", "m^3"}, 2, "", "'l' is a unit of volume"},
      {"classes", {"classes"}, 0, "~    0  LENGTH"},
      {"units of a class", {"units", "length"}, 0, "~       4  in\n"},
      {"temperature", {"convert", "100", "degC", "degF", "--class", "TEMPERATURE"}, 0, "212\n"},
      {"body temperature",
       {"convert", "98.6", "degF", "degC", "--class", "TEMPERATURE"},
       0,
       "37\n"},
      {"feet into inches", {"convert", "1", "ft", "in"}, 0, "12\n"},
      {"kilograms into pounds", {"convert", "1", "kg", "lbm"}, 0, "2.204622962\n"},
      {"hours", {"convert", "2", "hours", "min"}, 0, "120\n", "taking 'hours' as 'hr'"},
      {"degrees into radians", {"convert", "180", "deg", "rad"}, 0, "3.141592654\n"},
      {"help", {"--help"}, 0, "~Usage: qivunits~A number in place of COMMAND is a conversion"},
      {"help of convert",
       {"help", "convert"},
       0,
       "~Usage: qivunits convert [OPTIONS] VALUE FROM TO\n"},
      {"a word that is no number",
       {"convert", "ten", "m", "cm"},
       1,
       "",
       "VALUE 'ten' is not a number"},
      {"units of two classes",
       {"convert", "1", "kg", "m"},
       2,
       "",
       "units 'kg' (MASS) and 'm' (LENGTH, LENGTHTIME) are not in one class"},
  };
  // Adding or removing a row stops the build until this number is changed with it, so no row can
  // drop out of the table unnoticed.
  static_assert(std::size(cases) == 40);
  Sandbox sandbox;
  for (const ToolCase& c : cases) ExpectCase(sandbox, c);
}

// Every alias is answered as the unit it stands for, wherever the typed name is also another
// class's unit ("F" is a farad, "us" a LENGTHTIME unit), when the other unit is in no class
// with that one.
TEST(ConvertForms, EveryAliasIsItsUnit) {
  Sandbox sandbox;
  // Converting one of the alias into the unit it stands for must give exactly 1. If 'F' were taken
  // as the farad here, the two units would share no class and the row would fail instead of
  // printing a result.
  for (const UnitAlias& alias : UnitAliases()) {
    const ToolCase c{
        alias.typed,
        {"convert", "1", alias.typed, alias.unit},
        0,
        "1\n",
        std::string("qivunits: note: taking '") + alias.typed + "' as '" + alias.unit + "'"};
    ExpectCase(sandbox, c);
  }
}

// An alias is never also a name the catalogue lacks or one with two meanings.
TEST(ConvertForms, NoAliasIsAlsoAMissingName) {
  for (const UnitAlias& alias : UnitAliases()) {
    SCOPED_TRACE(alias.typed);
    // A name with a note is one the tool refuses with an explanation, as it does 'mile' or 'lb'. A
    // name both refused and accepted as an alias would make the answer depend on which table is
    // asked first.
    EXPECT_EQ(KnownNameNote(alias.typed), "");
    // An alias equal to its unit would announce a replacement that changes nothing. The
    // std::string on one side makes this a comparison of text.
    EXPECT_NE(std::string(alias.typed), alias.unit);
  }
}

// Guards the order in which a typed name is resolved, and the cases where guessing must stop. A
// catalogue name wins over an alias when it fits the other unit, and a change of letter case is
// accepted only where it cannot turn one magnitude or quantity into another.
TEST(ConvertForms, AliasesAndLettersCaseKeepTheMagnitude) {
  // Three pairs of rows mark the boundaries. 'MM' is read as 'mm', but 'Mm' is refused, since it
  // could mean a unit a billion times larger. 'F' into 'nanoF' stays the farad and gives
  // 1000000000, although 'F' beside 'degC' or 'degF' is an alias. 'mils' gets the hint 'mil',
  // while 'mol' gets none, because a near spelling that measures something else would mislead. The
  // row with 'in H2O' and no value supplies no input lines, so success with empty output is the
  // right answer there.
  const ToolCase cases[] = {
      {"H is a henry, never an hour",
       {"convert", "1", "H", "s"},
       2,
       "",
       "units 'H' (INDUCTANCE) and 's' (TIME, TIMESOLAR) are not in one class"},
      {"a catalogue name is taken before an alias",
       {"convert", "1", "F", "nanoF"},
       0,
       "1000000000\n"},
      {"mega is no milli", {"convert", "1", "MV", "V"}, 2, "", "qivunits: unknown unit 'MV'\n"},
      {"capitals for a small name", {"convert", "1", "MM", "m"}, 0, "0.001\n", "'MM' as 'mm'"},
      {"a capitalized word for a small name",
       {"convert", "1", "Micron", "mm"},
       0,
       "0.001\n",
       "'Micron' as 'micron'"},
      {"a capitalized symbol keeps its magnitude",
       {"convert", "1", "Mm", "m"},
       2,
       "",
       "qivunits: unknown unit 'Mm'\n"},
      {"two names differ only in case: neither is taken",
       {"convert", "1", "MOHM", "Ohm"},
       2,
       "",
       "qivunits: unknown unit 'MOHM'\n"},
      {"a known unit the catalogue lacks is not its case-twin",
       {"convert", "1", "oz", "g"},
       2,
       "",
       "'oz' is a unit of mass the catalogue does not have"},
      {"one letter keeps its case", {"convert", "1", "S", "ms"}, 2, "", "unknown unit 'S'"},
      {"an alias inside the class named",
       {"convert", "1", "inch", "mm", "--class", "LENGTH"},
       0,
       "25.4\n",
       "taking 'inch' as 'in'"},
      {"a short name one edit from a unit of another quantity gets no hint",
       {"convert", "1", "mol", "m"},
       2,
       "",
       "qivunits: unknown unit 'mol'\n"},
      {"a plural of a unit gets its hint",
       {"convert", "1", "mils", "m"},
       2,
       "",
       "unknown unit 'mils' (did you mean 'mil' (LENGTH, THICKNESS)?)"},
      {"a glued rest that is no unit is no split",
       {"convert", "1x", "m"},
       1,
       "",
       "VALUE '1x' is not a number"},
      {"a unit with a blank as FROM of values from input", {"convert", "in H2O", "Pa"}, 0, "", ""},
      {"extra argument", {"convert", "1", "in", "cm", "mm"}, 1, "", "unexpected argument 'mm'"},
      {"prefer takes the catalogue's spelling only, and names the alias's unit",
       {"prefer", "LENGTH", "inch"},
       2,
       "",
       "qivunits: unknown unit 'inch' in class LENGTH (did you mean 'in' (LENGTH)?)"},
      {"a value glued to a unit with a blank", {"1in H2O", "Pa"}, 0, "249.082\n"},
  };
  Sandbox sandbox;
  for (const ToolCase& c : cases) ExpectCase(sandbox, c);
}

// Covers the form without a VALUE, or with '-' in its place, where the numbers come from standard
// input. Output must keep one line per input line, blank or failed ones included, so that a column
// of results still lines up with its source.
TEST(ConvertForms, ValuesFromStandardInput) {
  const ToolCase cases[] = {
      {"one a line", {"convert", "in", "cm"}, 0, "2.54\n5.08\n-0.254\n", "", "1\n2\n-0.1\n"},
      {"- as the value", {"convert", "-", "in", "cm"}, 0, "2.54\n", "", "1\n"},
      {"blank lines stay blank, blanks around values ignored",
       {"convert", "in", "cm"},
       0,
       "2.54\n\n\n5.08\n",
       "",
       "  1 \n\n \t\n2\r\n"},
      {"a last line without its line feed", {"convert", "in", "cm"}, 0, "2.54\n5.08\n", "", "1\n2"},
      {"a bad line: its number and reason, an empty line, the rest go on",
       {"convert", "in", "cm"},
       2,
       "2.54\n\n7.62\n\n",
       "+qivunits: line 2: VALUE 'two' is not a number",
       "1\ntwo\n3\ninf\n"},
      {"the last bad line is named too",
       {"convert", "in", "cm"},
       2,
       "2.54\n\n7.62\n\n",
       "+qivunits: line 4: VALUE 'inf' is not a finite number",
       "1\ntwo\n3\ninf\n"},
      {"a line too long",
       {"convert", "in", "cm"},
       2,
       "\n2.54\n",
       "qivunits: line 1: longer than 1024 bytes",
       std::string(5000, '1') + "\n1\n"},
      {"a line too long across the blocks of input, then more lines",
       {"convert", "in", "cm"},
       2,
       "\n5.08\n\n7.62\n",
       "+qivunits: line 3: longer than 1024 bytes",
       std::string(200000, '1') + "\n2\n" + std::string(70000, 'x') + "\n3"},
      {"into the base unit",
       {"convert", "-", "cm"},
       0,
       "0.01\n",
       "into m, the base unit of LENGTH",
       "1\n"},
      {"aliases", {"convert", "inch", "cm"}, 0, "2.54\n", "taking 'inch' as 'in'", "1\n"},
      {"digits", {"convert", "m", "mil", "--digits", "3"}, 0, "3.94e+04\n", "", "1\n"},
      {"exact", {"convert", "in", "cm", "--exact"}, 0, "2.5400000000000005\n", "", "1\n"},
      {"other classes named once, at the first line they differ",
       {"convert", "degF", "degC"},
       0,
       "-17.77777778\n100\n",
       "qivunits: note: used class TEMPERATURE; DELTAT gives 0 at line 1"
       " (choose with --class)",
       "0\n212\n"},
      {"an unknown unit fails before any line is read",
       {"convert", "furlong", "m"},
       2,
       "",
       "qivunits: unknown unit 'furlong'\n",
       "1\n"},
      {"no json for values from input",
       {"convert", "in", "cm", "--json"},
       1,
       "{\"error\":{\"code\":\"usage\",\"message\":\"--json is not taken with values from "
       "standard input\"}}\n",
       "--json is not taken with values from standard input",
       "1\n"},
      {"no unit at all",
       {"convert"},
       1,
       "",
       "FROM is required: qivunits convert VALUE FROM [TO], or FROM [TO] with the values one a "
       "line on standard input",
       "1 in cm\n"},
  };
  Sandbox sandbox;
  for (const ToolCase& c : cases) ExpectCase(sandbox, c);
}

// The words of a text, in order, whatever its line breaks.
std::vector<std::string> Words(const std::string& text) {
  // Extraction with >> skips any run of blanks and line feeds, so wrapping and indentation leave
  // no trace in the list. An empty text gives an empty list.
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Every help text fits the terminal's width (80 columns without COLUMNS, COLUMNS otherwise)
// and says the same words at every width.
TEST(ConvertForms, HelpFitsTheTerminal) {
  const std::vector<std::vector<std::string>> commands = {{"--help"},
                                                          {"classes", "--help"},
                                                          {"units", "--help"},
                                                          {"convert", "--help"},
                                                          {"preferred", "--help"},
                                                          {"prefer", "--help"},
                                                          {"config", "--help"},
                                                          {"co", "--help"},
                                                          {"co", "show", "--help"},
                                                          {"co", "check", "--help"},
                                                          {"co", "get", "--help"},
                                                          {"co", "set", "--help"},
                                                          {"co", "convert", "--help"}};
  Sandbox sandbox;
  // Each command runs once at a very large width for the reference words, then at four settings:
  // COLUMNS not added, 60, 100, and a value that is no number.
  for (const std::vector<std::string>& args : commands) {
    std::vector<std::string> wide_env = DefaultEnv();
    wide_env.push_back("COLUMNS=100000");
    // At 100000 columns wrapping should hardly matter, so these words serve as the reference. A
    // word lost, doubled or split at a narrower width shows up as a difference from them.
    const std::vector<std::string> words = Words(RunTool(sandbox, args, wide_env).out);
    for (const char* columns : {"", "60", "100", "abc"}) {
      std::vector<std::string> env = DefaultEnv();
      if (*columns != '\0') env.push_back(std::string("COLUMNS=") + columns);
      // Only a setting that begins with a digit is a width to expect. For the empty string, which
      // adds no COLUMNS, and for 'abc' the tool must fall back to 80.
      const std::size_t width =
          *columns >= '0' && *columns <= '9' ? std::stoul(columns) : std::size_t{80};
      SCOPED_TRACE(std::string("COLUMNS=") + columns + " qivunits " + args.front() + " " +
                   args.back());
      const RunResult result = RunTool(sandbox, args, env);
      EXPECT_EQ(result.exit_code, 0) << result.err;
      std::istringstream lines(result.out);
      std::size_t count = 0;
      for (std::string line; std::getline(lines, line); ++count) {
        // The size is in bytes, which equals columns as long as the help text is plain ASCII.
        EXPECT_LE(line.size(), width) << line;
      }
      // Without this, empty output would pass the width check, as the loop would have no line to
      // look at, and would also match an equally empty reference.
      EXPECT_GT(count, 3u);
      EXPECT_EQ(Words(result.out), words);
    }
  }
}

TEST(ConvertForms, UsageAndDashedPaths) {
  // An unknown word with a leading '-' is refused with the exact command to type instead, '--'
  // included, so a file called '-notes.cfg' can still be reached. '--json' is a known option, so
  // it gets no such advice: it takes effect, the error appears as JSON on standard output as well,
  // and what is reported is the missing FILE. All three refusals are usage errors with exit code
  // 1.
  const ToolCase cases[] = {
      {"convert's usage lines show what each form requires",
       {"convert", "--help"},
       0,
       "~Usage: qivunits convert [OPTIONS] VALUE FROM TO\n"
       "   or: qivunits convert [OPTIONS] VALUE FROM ~"
       "   or: qivunits convert [OPTIONS] FROM TO < FILE"},
      {"a path that begins with '-'",
       {"co", "show", "-notes.cfg"},
       1,
       "",
       "qivunits: '-notes.cfg' is taken for an option; put -- before an argument that begins "
       "with '-' (qivunits co show -- -notes.cfg)"},
      {"a class that begins with '-'",
       {"units", "-x"},
       1,
       "",
       "put -- before an argument that begins with '-' (qivunits units -- -x)"},
      {"a known option is no path",
       {"co", "show", "--json"},
       1,
       "{\"error\":{\"code\":\"usage\",\"message\":\"FILE is required (see --help)\"}}\n",
       "FILE is required"},
  };
  Sandbox sandbox;
  for (const ToolCase& c : cases) ExpectCase(sandbox, c);
}

}  // namespace
}  // namespace qiv::tool::testing
