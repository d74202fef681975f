// classes, units and convert: the unit catalogue and the library's own conversion.
#include <fmt/core.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "commands.h"
#include "commands/catalogue_lookup.h"
#include "commands/convert_batch.h"
#include "commands/suggest.h"
#include "commands/unit_aliases.h"
#include "tool.h"
#include "units/catalogue.h"
#include "units/convert.h"
#include "units/unit_definitions.h"

namespace qiv::tool {
namespace {

// Lines of `lines` as a JSON array of strings.
std::string JsonLines(const std::vector<std::string>& lines) {
  std::string out = "[";
  for (const std::string& line : lines) out += (out.size() > 1 ? "," : "") + JsonString(line);
  return out + "]";
}

// Significant digits of a result by default: enough for any engineering use, few enough that
// the last bits of binary arithmetic (2.5400000000000005) do not show.
constexpr int kShownDigits = 10;

int Digits(const ConvertOptions& options) {
  return options.digits > 0 ? options.digits : kShownDigits;
}

std::string ResultText(const ConvertOptions& options, double value) {
  if (options.exact) return ShortestText(value);
  return PrecisionText(value, Digits(options));
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsAsciiSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsAsciiSpace(text.back())) text.remove_suffix(1);
  return text;
}

// What the words of the command line ask for.
struct Request {
  bool from_input = false;  // values one a line from standard input
  std::string value;        // the value's text otherwise
  std::string from;
  std::string to;  // empty: into the base unit of FROM's class
};

// Whether `text` begins as a number does: a digit, or a point or a sign before one.
bool StartsLikeNumber(std::string_view text) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  if (at < text.size() && text[at] == '.') ++at;
  return at < text.size() && text[at] >= '0' && text[at] <= '9';
}

// The length of the number at the start of `text` ("1.5" of "1.5in"), 0 when there is none.
std::size_t NumberPrefix(std::string_view text) {
  if (!StartsLikeNumber(text)) return 0;
  std::size_t sign = text.front() == '+' ? 1 : 0;
  double value = 0;
  const char* begin = text.data() + sign;
  const auto [ptr, ec] =
      std::from_chars(begin, text.data() + text.size(), value, std::chars_format::general);
  return ptr == begin ? 0 : sign + static_cast<std::size_t>(ptr - begin);
}

// Whether `text` names a unit of the catalogue, by its own spelling or as an alias.
bool IsUnitName(std::string_view text) {
  if (!FindUnitEverywhere(text).empty()) return true;
  const std::optional<std::string> alias = AliasTarget(text);
  return alias && !FindUnitEverywhere(*alias).empty();
}

// Reads the forms of the command line into `request`: "VALUE FROM [TO]", "'VALUE FROM' [TO]",
// "VALUEFROM [TO]" (a number glued to a unit name), "- FROM [TO]" and "FROM [TO]" (values from
// standard input). Gives the usage error's text, or empty.
std::string ReadWords(const std::vector<std::string>& given, Request& request) {
  std::vector<std::string> words;
  for (const std::string& word : given) words.emplace_back(Trimmed(word));
  if (words.empty()) {
    return "FROM is required: qivunits convert VALUE FROM [TO], or FROM [TO] with the values one "
           "a line on standard input";
  }
  const std::string& first = words.front();
  std::size_t next = 1;  // the first word after the value
  const std::size_t space = first.find_first_of(" \t");
  const std::size_t number = NumberPrefix(first);
  if (first == "-") {
    request.from_input = true;
  } else if (ParseDouble(first) || IsOutOfRangeNumber(first)) {
    request.value = first;
  } else if (space != std::string::npos &&
             (ParseDouble(first.substr(0, space)) || IsOutOfRangeNumber(first.substr(0, space)))) {
    request.value = first.substr(0, space);
    request.from = std::string(Trimmed(std::string_view(first).substr(space)));
  } else if (number > 0 && number < first.size() && IsUnitName(first.substr(number))) {
    request.value = first.substr(0, number);
    request.from = first.substr(number);
  } else if (words.size() >= 3 || StartsLikeNumber(first)) {
    request.value = first;  // refused as no number
  } else {
    request.from_input = true;
    next = 0;
  }
  if (request.from.empty() && next < words.size()) request.from = words[next++];
  if (next < words.size()) request.to = words[next++];
  if (next < words.size()) {
    return fmt::format("unexpected argument '{}' (see convert --help)", Shown(words[next]));
  }
  return std::string();
}

// One class in which both units are found, with their positions and the result there.
struct Candidate {
  int class_index;
  int from;
  int to;
  double result;
};

// One way of reading a typed unit name: the catalogue's spelling and the classes holding it.
struct Reading {
  std::string name;
  std::vector<UnitPlace> places;
  bool alias;  // not the typed spelling
};

// The readings of `typed`: its own spelling when the catalogue has it, then the unit it is an
// alias of.
std::vector<Reading> Readings(const std::string& typed) {
  std::vector<Reading> readings;
  std::vector<UnitPlace> places = FindUnitEverywhere(typed);
  if (!places.empty()) readings.push_back({typed, std::move(places), false});
  if (const std::optional<std::string> alias = AliasTarget(typed); alias && *alias != typed) {
    places = FindUnitEverywhere(*alias);
    if (!places.empty()) readings.push_back({*alias, std::move(places), true});
  }
  return readings;
}

void NoteAlias(const std::string& typed, const std::string& name) {
  fmt::print(stderr, "qivunits: note: taking '{}' as '{}'\n", Printable(typed), name);
}

// Resolves one unit inside a known class, by name, position or alias; prints the error line
// and gives nullopt on failure.
std::optional<int> UnitOfClass(int c, const std::string& text) {
  auto unit = FindUnitPosition(c, text);
  if (unit && *unit >= 0 && *unit < UnitCount(c)) return unit;
  if (unit) {
    Fail(kExitInvalid, "unit position {} is out of range for class {} (0 to {})", *unit,
         UnitClassName(c), UnitCount(c) - 1);
    return std::nullopt;
  }
  if (const std::optional<std::string> alias = AliasTarget(text)) {
    if (auto found = FindUnitInClass(c, *alias); found && *alias != text) {
      NoteAlias(text, *alias);
      return found;
    }
  }
  Fail(kExitInvalid, "unknown unit '{}' in class {}{}", Shown(text), UnitClassName(c),
       UnitHint(text, c));
  return std::nullopt;
}

// The classes that hold both units (TO empty: FROM and its class's base unit), in catalogue
// order, or the class --class names; prints the notes of aliases taken, or the error line and
// gives an empty list when there is none. Of the readings of the two names, the first pair
// found in one class is taken: the typed spellings before aliases.
std::vector<Candidate> Candidates(const ConvertOptions& options, const Request& request) {
  const bool to_base = request.to.empty();
  if (!options.class_text.empty()) {
    auto found = FindClass(options.class_text);
    if (!found) {
      Fail(kExitInvalid, "{}", UnknownClass(options.class_text));
      return {};
    }
    auto from = UnitOfClass(*found, request.from);
    if (!from) return {};
    auto to = to_base ? std::optional<int>(0) : UnitOfClass(*found, request.to);
    if (!to) return {};
    return {{*found, *from, *to, 0}};
  }
  const std::vector<Reading> from_readings = Readings(request.from);
  const std::vector<Reading> to_readings = to_base ? std::vector<Reading>() : Readings(request.to);
  for (const std::string* side : {&request.from, &request.to}) {
    if (side == &request.to && to_base) continue;
    if ((side == &request.from ? from_readings : to_readings).empty()) {
      Fail(kExitInvalid, "unknown unit '{}'{}", Shown(*side), UnitHint(*side));
      return {};
    }
  }
  if (to_base) {
    const Reading& from = from_readings.front();
    if (from.alias) NoteAlias(request.from, from.name);
    std::vector<Candidate> list;
    for (const UnitPlace& f : from.places) list.push_back({f.class_index, f.unit, 0, 0});
    return list;
  }
  for (const Reading& from : from_readings) {
    for (const Reading& to : to_readings) {
      std::vector<Candidate> list;
      for (const UnitPlace& f : from.places) {
        for (const UnitPlace& t : to.places) {
          if (f.class_index == t.class_index) list.push_back({f.class_index, f.unit, t.unit, 0});
        }
      }
      if (list.empty()) continue;
      if (from.alias) NoteAlias(request.from, from.name);
      if (to.alias) NoteAlias(request.to, to.name);
      return list;
    }
  }
  Fail(kExitInvalid, "units '{}' ({}) and '{}' ({}) are not in one class", Shown(request.from),
       ClassList(from_readings.front().places), Shown(request.to),
       ClassList(to_readings.front().places));
  return {};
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
  const ValueFault fault = ReadValue(value_text, value);
  if (fault == ValueFault::kNone) return kExitOk;
  return Fail(fault == ValueFault::kNotFinite ? kExitInvalid : kExitUsage, "{}",
              ValueFaultText(fault, value_text));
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

// Names on standard error the class `used` and what each other class of `alternatives` gives,
// leaving out those whose result reads the same at the digits shown; nothing when none is left.
void NoteAlternatives(const ConvertOptions& options, const Candidate& used,
                      const std::vector<Candidate>& alternatives) {
  const std::string shown = ResultText(options, used.result);
  const std::string_view used_unit = UnitName(used.class_index, used.to);
  std::string others;
  for (const Candidate& other : alternatives) {
    std::string text = ResultText(options, other.result);
    const std::string_view unit = UnitName(other.class_index, other.to);
    if (text == shown && unit == used_unit) continue;
    if (unit != used_unit) text += fmt::format(" {}", unit);
    others += fmt::format("{}{} gives {}", others.empty() ? "" : ", ",
                          UnitClassName(other.class_index), text);
  }
  if (others.empty()) return;
  fmt::print(stderr, "qivunits: note: used class {}; {} (choose with --class)\n",
             UnitClassName(used.class_index), others);
}

void NoteBaseUnit(const Candidate& used) {
  fmt::print(stderr, "qivunits: note: into {}, the base unit of {}\n",
             UnitName(used.class_index, used.to), UnitClassName(used.class_index));
}

// The values one a line from standard input, converted as the candidates' first class says.
int ConvertInput(const ConvertOptions& options, const Request& request,
                 const std::vector<Candidate>& list) {
  BatchConversion conversion;
  conversion.used = {list.front().class_index, list.front().from, list.front().to};
  for (std::size_t i = 1; i < list.size(); ++i) {
    conversion.others.push_back({list[i].class_index, list[i].from, list[i].to});
  }
  conversion.digits = Digits(options);
  conversion.exact = options.exact;
  if (request.to.empty()) NoteBaseUnit(list.front());
  return ConvertLines(stdin, stdout, conversion);
}

}  // namespace

int RunClasses(bool json) {
  if (json) {
    fmt::print("[");
    for (int c = 0; c < kUnitClassCount; ++c) {
      fmt::print("{}{{\"index\":{},\"name\":{},\"unit_count\":{}}}", c == 0 ? "" : ",", c,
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

int RunConvert(const ConvertOptions& given) {
  ConvertOptions options = given;
  options.class_text = std::string(Trimmed(options.class_text));
  Request request;
  if (const std::string problem = ReadWords(options.words, request); !problem.empty()) {
    return Fail(kExitUsage, "{}", problem);
  }
  if (request.from_input && options.json) {
    return Fail(kExitUsage, "--json is not taken with values from standard input");
  }
  double value = 0;
  if (!request.from_input) {
    if (int code = ParseValue(request.value, value)) return code;
  }
  if (request.from.empty()) return Fail(kExitUsage, "FROM is required (see convert --help)");
  std::vector<Candidate> list = Candidates(options, request);
  if (list.empty()) return kExitInvalid;
  if (request.from_input) return ConvertInput(options, request, list);
  if (int code = ConvertInEach(list, value)) return code;
  const Candidate& used = list.front();
  if (!std::isfinite(used.result)) {
    return Fail(kExitInvalid, "{} {} is too large to express in {} (the result overflows a double)",
                Shown(request.value), Shown(request.from), UnitName(used.class_index, used.to));
  }
  if (request.to.empty()) NoteBaseUnit(used);
  const std::vector<Candidate> alternatives = Alternatives(list);
  if (!alternatives.empty()) NoteAlternatives(options, used, alternatives);
  if (options.json) {
    PrintJson(options, value, list, alternatives);
  } else {
    fmt::print("{}\n", ResultText(options, used.result));
  }
  return kExitOk;
}

}  // namespace qiv::tool
