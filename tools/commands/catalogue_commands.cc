// classes, units and convert: the unit catalogue and the library's own conversion.
#include <fmt/core.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "commands/catalogue_lookup.h"
#include "commands/suggest.h"
#include "tool.h"
#include "units/catalogue.h"
#include "units/convert.h"
#include "units/unit_definitions.h"

namespace qiv::tool {
namespace {

int RunClasses(bool json) {
  if (json) {
    fmt::print("[");
    for (int c = 0; c < kUnitClassCount; ++c) {
      fmt::print("{}{{\"index\":{},\"name\":{},\"units\":{}}}", c == 0 ? "" : ",", c,
                 JsonString(UnitClassName(c)), UnitCount(c));
    }
    fmt::print("]\n");
    return kExitOk;
  }
  fmt::print("{:>5}  {:<20}  {}\n", "INDEX", "CLASS", "UNITS");
  for (int c = 0; c < kUnitClassCount; ++c) {
    fmt::print("{:>5}  {:<20}  {:>5}\n", c, UnitClassName(c), UnitCount(c));
  }
  return kExitOk;
}

// Lines of `lines` as a JSON array of strings.
std::string JsonLines(const std::vector<std::string>& lines) {
  std::string out = "[";
  for (const std::string& line : lines) out += (out.size() > 1 ? "," : "") + JsonString(line);
  return out + "]";
}

// `verbose`: also what the class and each unit are (units/unit_definitions.h), the texts of the
// Java documentation.
int RunUnits(const std::string& class_text, bool json, bool verbose) {
  auto found = FindClass(class_text);
  if (!found) return Fail(kExitInvalid, "{}", UnknownClass(class_text));
  const int c = *found;
  if (json) {
    fmt::print("{{\"index\":{},\"name\":{},", c, JsonString(UnitClassName(c)));
    if (verbose) fmt::print("\"description\":{},", JsonLines(ClassDefinitionLines(c)));
    fmt::print("\"units\":[");
    for (int u = 0; u < UnitCount(c); ++u) {
      fmt::print("{}{{\"position\":{},\"name\":{}", u == 0 ? "" : ",", u,
                 JsonString(UnitName(c, u)));
      if (verbose) fmt::print(",\"description\":{}", JsonLines(UnitDefinitionLines(c, u)));
      fmt::print("}}");
    }
    fmt::print("]}}\n");
    return kExitOk;
  }
  if (verbose) {
    for (const std::string& line : ClassDefinitionLines(c)) fmt::print("{}\n", line);
    fmt::print("\n");
  }
  fmt::print("{:>8}  {}\n", "POSITION", "UNIT");
  for (int u = 0; u < UnitCount(c); ++u) {
    fmt::print("{:>8}  {}\n", u, UnitName(c, u));
    if (!verbose) continue;
    for (const std::string& line : UnitDefinitionLines(c, u)) fmt::print("{:>8}    {}\n", "", line);
  }
  return kExitOk;
}

struct ConvertOptions {
  std::string value;
  std::string from;
  std::string to;
  std::string class_text;
  int digits = 0;  // 0: the default of kShownDigits
  bool exact = false;
  bool json = false;
};

// Significant digits of a result by default: enough for any engineering use, few enough that
// the last bits of binary arithmetic (2.5400000000000005) do not show.
constexpr int kShownDigits = 10;

std::string ResultText(const ConvertOptions& options, double value) {
  if (options.exact) return ShortestText(value);
  return PrecisionText(value, options.digits > 0 ? options.digits : kShownDigits);
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsAsciiSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsAsciiSpace(text.back())) text.remove_suffix(1);
  return text;
}

// "1 in cm" typed as the two arguments "1 in" and "cm": when TO is missing and VALUE holds a
// number, white space and more, the rest of VALUE is the unit FROM and FROM becomes TO.
void SplitValueAndUnit(ConvertOptions& options) {
  if (!options.to.empty()) return;
  const std::string_view value = Trimmed(options.value);
  const std::size_t space = std::find_if(value.begin(), value.end(), IsAsciiSpace) - value.begin();
  if (space == value.size()) return;
  options.to = options.from;
  options.from = std::string(Trimmed(value.substr(space)));
  options.value = std::string(value.substr(0, space));
}

// One class in which both units are found, with their positions and the result there.
struct Candidate {
  int class_index;
  int from;
  int to;
  double result;
};

// Resolves one unit inside a known class; prints the error line and gives nullopt on failure.
std::optional<int> UnitOfClass(int c, const std::string& text) {
  auto unit = FindUnitPosition(c, text);
  if (unit && *unit >= 0 && *unit < UnitCount(c)) return unit;
  if (unit) {
    Fail(kExitInvalid, "unit position {} is out of range for class {} (0 to {})", *unit,
         UnitClassName(c), UnitCount(c) - 1);
  } else {
    Fail(kExitInvalid, "unknown unit '{}' in class {}{}", Shown(text), UnitClassName(c),
         UnitHint(text, c));
  }
  return std::nullopt;
}

// The classes that hold both units, in catalogue order, or the class --class names; prints
// the error line and gives an empty list when there is none.
std::vector<Candidate> Candidates(const ConvertOptions& options) {
  if (!options.class_text.empty()) {
    auto found = FindClass(options.class_text);
    if (!found) {
      Fail(kExitInvalid, "{}", UnknownClass(options.class_text));
      return {};
    }
    auto from = UnitOfClass(*found, options.from);
    if (!from) return {};
    auto to = UnitOfClass(*found, options.to);
    if (!to) return {};
    return {{*found, *from, *to, 0}};
  }
  const std::vector<UnitPlace> from_places = FindUnitEverywhere(options.from);
  const std::vector<UnitPlace> to_places = FindUnitEverywhere(options.to);
  for (const std::string* side : {&options.from, &options.to}) {
    if ((side == &options.from ? from_places : to_places).empty()) {
      Fail(kExitInvalid, "unknown unit '{}'{}", Shown(*side), UnitHint(*side));
      return {};
    }
  }
  std::vector<Candidate> list;
  for (const UnitPlace& f : from_places) {
    for (const UnitPlace& t : to_places) {
      if (f.class_index == t.class_index) list.push_back({f.class_index, f.unit, t.unit, 0});
    }
  }
  if (list.empty()) {
    Fail(kExitInvalid, "units '{}' ({}) and '{}' ({}) are not in one class", Shown(options.from),
         ClassList(from_places), Shown(options.to), ClassList(to_places));
  }
  return list;
}

bool SameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// `alternatives`: the other classes whose result differs in its bits from the one used.
void PrintJson(const ConvertOptions& options, double value, const std::vector<Candidate>& list,
               const std::vector<Candidate>& alternatives) {
  std::string others;
  for (const Candidate& other : alternatives) {
    others += fmt::format("{}{{\"class\":{},\"result\":{}}}", others.empty() ? "" : ",",
                          JsonString(UnitClassName(other.class_index)), ShortestText(other.result));
  }
  const Candidate& used = list.front();
  fmt::print(
      "{{\"value\":{},\"from\":{},\"to\":{},\"class\":{},\"result\":{},\"text\":{},"
      "\"alternatives\":[{}]}}\n",
      ShortestText(value), JsonString(UnitName(used.class_index, used.from)),
      JsonString(UnitName(used.class_index, used.to)), JsonString(UnitClassName(used.class_index)),
      ShortestText(used.result), JsonString(ResultText(options, used.result)), others);
}

// VALUE's text as a finite double in `value`. Prints the error line: a usage error for a text
// that is no number or out of the range of a double, an invalid value for infinity and NaN.
// kExitOk to go on.
int ParseValue(std::string_view value_text, double& value) {
  auto parsed = ParseDouble(value_text);
  if (!parsed) {
    if (IsOutOfRangeNumber(value_text)) {
      return Fail(kExitUsage, "VALUE '{}' is out of the range of a double", Shown(value_text));
    }
    return Fail(kExitUsage, "VALUE '{}' is not a number", Shown(value_text));
  }
  if (!std::isfinite(*parsed)) {
    return Fail(kExitInvalid, "VALUE '{}' is not a finite number; only finite values convert",
                Shown(value_text));
  }
  value = *parsed;
  return kExitOk;
}

// Converts `value` in each candidate's class into its result, in order; prints the error line
// and stops at the first that fails. kExitOk when all converted.
int ConvertInEach(std::vector<Candidate>& list, double value) {
  for (Candidate& candidate : list) {
    const int code =
        ConvertUnits(candidate.class_index, candidate.from, candidate.to, value, candidate.result);
    if (code != ConvertOk) {
      return Fail(kExitInvalid, "conversion in class {} failed with code {}",
                  UnitClassName(candidate.class_index), code);
    }
  }
  return kExitOk;
}

// The candidates whose result differs in its bits from the one used, the first.
std::vector<Candidate> Alternatives(const std::vector<Candidate>& list) {
  std::vector<Candidate> alternatives;
  for (const Candidate& other : list) {
    if (!SameBits(other.result, list.front().result)) alternatives.push_back(other);
  }
  return alternatives;
}

// Names on standard error the class `used` and what each of the other classes gives.
void NoteAlternatives(const ConvertOptions& options, const Candidate& used,
                      const std::vector<Candidate>& alternatives) {
  const std::string shown = ResultText(options, used.result);
  std::string others;
  for (const Candidate& other : alternatives) {
    // A result that differs only beyond the digits shown is shown whole, so it differs.
    std::string text = ResultText(options, other.result);
    if (text == shown) text = ShortestText(other.result);
    others += fmt::format("{}{} gives {}", others.empty() ? "" : ", ",
                          UnitClassName(other.class_index), text);
  }
  fmt::print(stderr, "qivunits: note: used class {}; {} (choose with --class)\n",
             UnitClassName(used.class_index), others);
}

int RunConvert(ConvertOptions options) {
  SplitValueAndUnit(options);
  // Blanks around a unit or class are no part of it: the command line puts one before a signed
  // number so that the parser takes it for an argument, and a unit position may be one ("-1").
  options.from = std::string(Trimmed(options.from));
  options.to = std::string(Trimmed(options.to));
  options.class_text = std::string(Trimmed(options.class_text));
  if (options.to.empty()) return Fail(kExitUsage, "TO is required (see convert --help)");
  const std::string_view value_text = Trimmed(options.value);
  double value = 0;
  if (int code = ParseValue(value_text, value)) return code;
  std::vector<Candidate> list = Candidates(options);
  if (list.empty()) return kExitInvalid;
  if (int code = ConvertInEach(list, value)) return code;
  const Candidate& used = list.front();
  if (!std::isfinite(used.result)) {
    return Fail(kExitInvalid, "{} {} is too large to express in {} (the result overflows a double)",
                Shown(value_text), Shown(options.from), Shown(options.to));
  }
  const std::vector<Candidate> alternatives = Alternatives(list);
  if (!alternatives.empty()) NoteAlternatives(options, used, alternatives);
  if (options.json) {
    PrintJson(options, value, list, alternatives);
  } else {
    fmt::print("{}\n", ResultText(options, used.result));
  }
  return kExitOk;
}

}  // namespace

void AddCatalogueCommands(CLI::App& app, int* result) {
  auto json = std::make_shared<bool>(false);
  CLI::App* classes = app.add_subcommand("classes", "List the 70 unit classes");
  classes->description(
      "List the unit classes with their index and number of units.\n"
      "Classes are numbered 0 to 69; a class may be named by its index or its name.");
  classes->add_flag("--json", *json, "Print a JSON array");
  classes->callback([json, result] { *result = RunClasses(*json); });

  auto class_text = std::make_shared<std::string>();
  auto units_json = std::make_shared<bool>(false);
  auto units_verbose = std::make_shared<bool>(false);
  CLI::App* units = app.add_subcommand("units", "List the units of one class");
  units->add_option("CLASS", *class_text, "Class name (any letter case) or index 0 to 69")
      ->required();
  units->add_flag("--json", *units_json, "Print a JSON object");
  units->add_flag("--verbose", *units_verbose,
                  "Also say what the class and each unit are: the quantity, the base unit, each "
                  "factor as the catalogue holds it and its present-day definition");
  units->callback([class_text, units_json, units_verbose, result] {
    *result = RunUnits(*class_text, *units_json, *units_verbose);
  });

  auto options = std::make_shared<ConvertOptions>();
  CLI::App* convert = app.add_subcommand("convert", "Convert a value between two units");
  convert->description(
      "Convert VALUE from unit FROM to unit TO with the library's own conversion.\n"
      "Units are spelled as 'qivunits units CLASS' lists them. When both units are in several\n"
      "classes and these give the same result, it is printed; when they differ (degF and\n"
      "degC are in TEMPERATURE and DELTAT), the first class of the catalogue is used and the\n"
      "others' results are named on standard error. --class chooses the class; with it a unit\n"
      "may also be given by its position. The result has 10 significant digits, --digits N\n"
      "gives N, --exact the shortest text that reads back to the same double. Negative values\n"
      "(-40, -.5) need no --; \"1 in\" may be one argument. A result too large for a double\n"
      "is an error (exit 2), and so are infinite and NaN values.");
  convert->add_option("VALUE", options->value, "The number to convert, e.g. 100, -40, 1.5e3")
      ->required();
  convert->add_option("FROM", options->from, "Unit of VALUE")->required();
  convert->add_option("TO", options->to, "Unit of the result");
  convert->add_option("--class", options->class_text, "Class name or index");
  CLI::Option* digits =
      convert->add_option("--digits,--precision", options->digits, "Significant digits, 1 to 17")
          ->check(CLI::Range(1, 17));
  convert->add_flag("--exact", options->exact, "Shortest text that reads back to the same double")
      ->excludes(digits);
  convert->add_flag("--json", options->json, "Print a JSON object");
  convert->callback([options, result] { *result = RunConvert(*options); });
}

}  // namespace qiv::tool
