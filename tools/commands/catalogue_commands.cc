// classes, units and convert: the unit catalogue and the library's own conversion.
#include <fmt/core.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "commands/catalogue_lookup.h"
#include "tool.h"
#include "units/catalogue.h"
#include "units/convert.h"

namespace qiv::tool {
namespace {

// Names of the units that equal `name` but for letter case, for a hint in an error line.
std::string CaseHints(std::string_view name, int only_class = -1) {
  std::vector<std::string> hints;
  for (int c = 0; c < kUnitClassCount; ++c) {
    if (only_class >= 0 && c != only_class) continue;
    for (int u = 0; u < UnitCount(c); ++u) {
      std::string unit = UnitName(c, u);
      if (EqualsIgnoreCase(unit, name) &&
          std::find(hints.begin(), hints.end(), unit) == hints.end()) {
        hints.push_back(unit);
      }
    }
  }
  std::string text;
  for (const std::string& hint : hints)
    text += text.empty() ? "'" + hint + "'" : ", '" + hint + "'";
  return text.empty() ? std::string() : " (did you mean " + text + "?)";
}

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

int RunUnits(const std::string& class_text, bool json) {
  auto found = FindClass(class_text);
  if (!found) return Fail(kExitInvalid, "unknown class '{}'", Printable(class_text));
  const int c = *found;
  if (json) {
    fmt::print("{{\"index\":{},\"name\":{},\"units\":[", c, JsonString(UnitClassName(c)));
    for (int u = 0; u < UnitCount(c); ++u) {
      fmt::print("{}{{\"position\":{},\"name\":{}}}", u == 0 ? "" : ",", u,
                 JsonString(UnitName(c, u)));
    }
    fmt::print("]}}\n");
    return kExitOk;
  }
  fmt::print("{:>8}  {}\n", "POSITION", "UNIT");
  for (int u = 0; u < UnitCount(c); ++u) fmt::print("{:>8}  {}\n", u, UnitName(c, u));
  return kExitOk;
}

struct ConvertOptions {
  std::string value;
  std::string from;
  std::string to;
  std::string class_text;
  int precision = 0;  // 0: shortest text that reads back to the same double
};

// Resolves one unit inside a known class; prints the error line and gives nullopt on failure.
std::optional<int> UnitOfClass(int c, const std::string& text) {
  auto unit = FindUnitPosition(c, text);
  if (unit && *unit >= 0 && *unit < UnitCount(c)) return unit;
  if (unit) {
    Fail(kExitInvalid, "unit position {} is out of range for class {} (0 to {})", *unit,
         UnitClassName(c), UnitCount(c) - 1);
  } else {
    Fail(kExitInvalid, "unknown unit '{}' in class {}{}", Printable(text), UnitClassName(c),
         CaseHints(text, c));
  }
  return std::nullopt;
}

int RunConvert(const ConvertOptions& options) {
  auto value = ParseDouble(options.value);
  if (!value) return Fail(kExitUsage, "VALUE '{}' is not a number", Printable(options.value));

  int c = 0;
  int from = 0;
  int to = 0;
  if (!options.class_text.empty()) {
    auto found = FindClass(options.class_text);
    if (!found) return Fail(kExitInvalid, "unknown class '{}'", Printable(options.class_text));
    c = *found;
    auto from_unit = UnitOfClass(c, options.from);
    if (!from_unit) return kExitInvalid;
    auto to_unit = UnitOfClass(c, options.to);
    if (!to_unit) return kExitInvalid;
    from = *from_unit;
    to = *to_unit;
  } else {
    const std::vector<UnitPlace> from_places = FindUnitEverywhere(options.from);
    const std::vector<UnitPlace> to_places = FindUnitEverywhere(options.to);
    for (const auto* side : {&options.from, &options.to}) {
      if ((side == &options.from ? from_places : to_places).empty()) {
        return Fail(kExitInvalid, "unknown unit '{}'{}", Printable(*side), CaseHints(*side));
      }
    }
    std::vector<UnitPlace> common;  // entries of from_places whose class also holds `to`
    std::vector<int> to_positions;
    for (const UnitPlace& f : from_places) {
      for (const UnitPlace& t : to_places) {
        if (f.class_index == t.class_index) {
          common.push_back(f);
          to_positions.push_back(t.unit);
        }
      }
    }
    if (common.empty()) {
      return Fail(kExitInvalid, "units '{}' ({}) and '{}' ({}) are not in one class",
                  Printable(options.from), ClassList(from_places), Printable(options.to),
                  ClassList(to_places));
    }
    if (common.size() > 1) {
      return Fail(kExitInvalid,
                  "units '{}' and '{}' are in several classes: {}; choose one with --class",
                  Printable(options.from), Printable(options.to), ClassList(common));
    }
    c = common[0].class_index;
    from = common[0].unit;
    to = to_positions[0];
  }

  double out = 0;
  const int code = ConvertUnits(c, from, to, *value, out);
  if (code != ConvertOk) {
    return Fail(kExitInvalid, "conversion in class {} failed with code {}", UnitClassName(c), code);
  }
  fmt::print("{}\n",
             options.precision > 0 ? PrecisionText(out, options.precision) : ShortestText(out));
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
  CLI::App* units = app.add_subcommand("units", "List the units of one class");
  units->add_option("CLASS", *class_text, "Class name (any letter case) or index 0 to 69")
      ->required();
  units->add_flag("--json", *units_json, "Print a JSON object");
  units->callback(
      [class_text, units_json, result] { *result = RunUnits(*class_text, *units_json); });

  auto options = std::make_shared<ConvertOptions>();
  CLI::App* convert = app.add_subcommand("convert", "Convert a value between two units");
  convert->description(
      "Convert VALUE from unit FROM to unit TO with the library's own conversion.\n"
      "Units are spelled as 'qivunits units CLASS' lists them. A pair of units found in\n"
      "several classes (degC and degF are in TEMPERATURE and DELTAT) needs --class; with\n"
      "--class a unit may also be given by its position. The result is printed as the\n"
      "shortest text that reads back to the same double, or with --precision N\n"
      "significant digits. A negative VALUE that does not begin with a digit (-.5, -inf)\n"
      "needs -- before the arguments.");
  convert->add_option("VALUE", options->value, "The number to convert, e.g. 100, -40, 1.5e3")
      ->required();
  convert->add_option("FROM", options->from, "Unit of VALUE")->required();
  convert->add_option("TO", options->to, "Unit of the result")->required();
  convert->add_option("--class", options->class_text, "Class name or index");
  convert->add_option("--precision", options->precision, "Significant digits, 1 to 17")
      ->check(CLI::Range(1, 17));
  convert->callback([options, result] { *result = RunConvert(*options); });
}

}  // namespace qiv::tool
