#include "conversion_table.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string_view>
#include <vector>

#include "units/catalogue.h"
#include "units/convert.h"

namespace qiv {
namespace {

// One step of a temperature formula: the running value `op` a named constant.
struct Step {
  char op;  // '+', '-', '*' or '/'
  double constant;
  std::string_view javaName;
};

// A temperature formula as a chain of steps applied left to right to the value, which is how
// every formula of ConvertTemperature reads. No steps: the value is kept exactly as it is.
struct Formula {
  int from;
  int to;
  std::vector<Step> steps;
};

constexpr Step Plus(double constant, std::string_view name) { return {'+', constant, name}; }
constexpr Step Minus(double constant, std::string_view name) { return {'-', constant, name}; }
constexpr Step Times(double constant, std::string_view name) { return {'*', constant, name}; }
constexpr Step Over(double constant, std::string_view name) { return {'/', constant, name}; }

// The Java names of the four temperature constants, declared in the generated class.
constexpr std::string_view kScaleName = "SCALE";
constexpr std::string_view kFahrenheitName = "FAHRENHEIT_OFFSET";
constexpr std::string_view kKelvinName = "KELVIN_OFFSET";
constexpr std::string_view kRankineName = "RANKINE_OFFSET";

struct NamedConstant {
  std::string_view javaName;
  double value;
  std::string_view meaning;
};
const NamedConstant kTemperatureConstants[] = {
    {kScaleName, kTemperatureScale, "degrees F or R per degree C or K"},
    {kFahrenheitName, kFahrenheitOffset, "degF at 0 degC"},
    {kKelvinName, kKelvinOffset, "K at 0 degC"},
    {kRankineName, kRankineOffset, "R at 0 degC, as 273.15 * 1.8 rounds"},
};

// The formulas of every pair of distinct temperature units, as ConvertTemperature has them.
// WriteConversionTable checks each against the library before it writes a line.
const std::vector<Formula>& TemperatureFormulas() {
  const Step s = Times(kTemperatureScale, kScaleName);
  const Step sDiv = Over(kTemperatureScale, kScaleName);
  const double f = kFahrenheitOffset;
  const double k = kKelvinOffset;
  const double r = kRankineOffset;
  using internal::kDegC, internal::kDegF, internal::kKelvin, internal::kRankine;
  static const std::vector<Formula> formulas = {
      {kDegC, kDegF, {s, Plus(f, kFahrenheitName)}},
      {kDegC, kKelvin, {Plus(k, kKelvinName)}},
      {kDegC, kRankine, {Plus(k, kKelvinName), s}},
      {kDegF, kDegC, {Minus(f, kFahrenheitName), sDiv}},
      {kDegF, kKelvin, {Minus(f, kFahrenheitName), sDiv, Plus(k, kKelvinName)}},
      {kDegF, kRankine, {Minus(f, kFahrenheitName), Plus(r, kRankineName)}},
      {kKelvin, kDegC, {Minus(k, kKelvinName)}},
      {kKelvin, kDegF, {Minus(k, kKelvinName), s, Plus(f, kFahrenheitName)}},
      {kKelvin, kRankine, {s}},
      {kRankine, kDegC, {sDiv, Minus(k, kKelvinName)}},
      {kRankine, kDegF, {Plus(f, kFahrenheitName), Minus(r, kRankineName)}},
      {kRankine, kKelvin, {sDiv}},
  };
  return formulas;
}

double Apply(const Formula& formula, double x) {
  for (const Step& step : formula.steps) {
    switch (step.op) {
      case '+':
        x = x + step.constant;
        break;
      case '-':
        x = x - step.constant;
        break;
      case '*':
        x = x * step.constant;
        break;
      default:
        x = x / step.constant;
    }
  }
  return x;
}

// The formula as a Java expression of `x`, evaluated in the same order: a product or quotient
// after a sum or difference puts the latter in parentheses.
std::string JavaExpression(const Formula& formula) {
  std::string expression = "x";
  bool additive = false;
  for (const Step& step : formula.steps) {
    const bool multiplicative = step.op == '*' || step.op == '/';
    if (multiplicative && additive) expression = "(" + expression + ")";
    expression += ' ';
    expression += step.op;
    expression += ' ';
    expression += step.javaName;
    additive = !multiplicative;
  }
  return expression;
}

// Values on which every formula must give the library's bits: zeros, the smallest and largest
// magnitudes, infinities, quiet and signalling NaNs with payloads and signs, values near the
// offsets, and a fixed pseudo-random spread of bit patterns.
std::vector<double> ProbeValues() {
  using limits = std::numeric_limits<double>;
  std::vector<double> probes = {0.0,
                                -0.0,
                                1.0,
                                -1.0,
                                100.0,
                                -40.0,
                                -273.15,
                                491.67,
                                32.0,
                                limits::denorm_min(),
                                -limits::denorm_min(),
                                limits::min(),
                                limits::max(),
                                -limits::max(),
                                limits::infinity(),
                                -limits::infinity(),
                                std::bit_cast<double>(std::uint64_t{0x7ff8000000000000}),
                                std::bit_cast<double>(std::uint64_t{0xfff8000000000123}),
                                std::bit_cast<double>(std::uint64_t{0x7ff0000000000001}),
                                std::bit_cast<double>(std::uint64_t{0xfff4000000abcdef})};
  std::uint64_t state = 0x9e3779b97f4a7c15;
  for (int i = 0; i < 4096; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;  // a 64-bit LCG
    probes.push_back(std::bit_cast<double>(state));
    probes.push_back(static_cast<double>(static_cast<std::int64_t>(state >> 11)) * 0x1p-40);
  }
  return probes;
}

// Empty when every formula gives the library's bits on every probe; else which one does not.
std::string CheckTemperatureFormulas() {
  const std::vector<double> probes = ProbeValues();
  for (const Formula& formula : TemperatureFormulas()) {
    const auto pair = static_cast<unsigned>(formula.from * 4 + formula.to);
    for (double x : probes) {
      const double expected = internal::TemperatureFormula(pair, x);
      if (std::bit_cast<std::uint64_t>(Apply(formula, x)) !=
          std::bit_cast<std::uint64_t>(expected)) {
        std::ostringstream error;
        error << "the temperature formula " << formula.from << " -> " << formula.to << " ("
              << JavaExpression(formula) << ") differs from the library's at the value bits 0x"
              << std::hex << std::bit_cast<std::uint64_t>(x);
        return error.str();
      }
    }
  }
  return "";
}

// The shortest decimal of `value`, for comments.
std::string Decimal(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// A unit name safe inside a Java line comment: printable ASCII, no backslash (which could open
// a Unicode escape, read even in comments).
std::string CommentText(std::string_view text) {
  std::string out;
  for (char c : text) out += (c >= ' ' && c <= '~' && c != '\\') ? c : '?';
  return out;
}

// The double a literal of JavaDoubleLiteral denotes; NaN when it is not one.
double ReadLiteral(std::string_view literal) {
  const bool negative = literal.starts_with('-');
  if (negative) literal.remove_prefix(1);
  if (!literal.starts_with("0x")) return std::numeric_limits<double>::quiet_NaN();
  literal.remove_prefix(2);
  double value = std::numeric_limits<double>::quiet_NaN();
  const auto result = std::from_chars(literal.data(), literal.data() + literal.size(), value,
                                      std::chars_format::hex);
  if (result.ec != std::errc() || result.ptr != literal.data() + literal.size()) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  return negative ? -value : value;
}

// A literal for `value` that reads back to its very bits, or an error naming `what`.
bool Literal(double value, std::string_view what, std::string& literal, std::string& error) {
  literal = JavaDoubleLiteral(value);
  if (literal.empty() ||
      std::bit_cast<std::uint64_t>(ReadLiteral(literal)) != std::bit_cast<std::uint64_t>(value)) {
    error = std::string(what) + " is " + Decimal(value) + ", which has no exact literal";
    return false;
  }
  return true;
}

// The row converted by the temperature formulas, or -1 when there is none.
int TemperatureRow() {
  for (int c = 0; c < kUnitClassCount; ++c) {
    if (UnitCatalogue[c].converter == ConvertTemperature) return c;
  }
  return -1;
}

// The name of temperature unit `u` for comments: the catalogue's, or its position.
std::string TemperatureUnitName(int u) {
  const int row = TemperatureRow();
  return row < 0 ? "unit " + std::to_string(u) : CommentText(UnitName(row, u));
}

// True when the row's stored class id and unit indices equal their positions, which
// ConvertUnits needs before it converts.
bool IsConsistentRow(int c) {
  const UnitClassRecord& record = UnitCatalogue[c];
  if (record.classId != c) return false;
  for (int u = 0; u < record.unitCount; ++u) {
    if (record.units[u].index != u) return false;
  }
  return true;
}

constexpr std::string_view kHeader =
    R"java(// Generated from the unit catalogue of the native library when the jar is built; do not edit.
package com.Ostravik.Units;

/**
 * The catalogue's factors, names and temperature formulas of the native library, for {@link
 * JavaConversions}, {@link UnitConversions} and the typed units of {@link Unit}, which need no
 * native library for them. Every double is written as a hexadecimal literal, exactly the library's bits;
 * every formula is the library's, step for step in the same order.
 */
final class ConversionTable {
  private ConversionTable() {}

  /** The class converts by factor: value * factor[to] / factor[from], in that order. */
  static final int LINEAR = 0;

  /** The class converts by the temperature formulas. */
  static final int TEMPERATURE = 1;

  /** The class converts in the native library only. */
  static final int NATIVE = 2;

  /** The number of temperature units, 0 "degC", 1 "degF", 2 "K", 3 "R". */
  static final int TEMPERATURE_UNITS = 4;
)java";

// Appends the converter of each class and the factors of each class's units.
bool WriteClasses(std::ostringstream& out, std::string& error) {
  out << "\n  /** The converter of each class: LINEAR, TEMPERATURE or NATIVE. */\n"
      << "  static final int[] CONVERTERS = {";
  for (int c = 0; c < kUnitClassCount; ++c) {
    const UnitClassRecord& record = UnitCatalogue[c];
    std::string_view kind = "NATIVE";
    if (IsConsistentRow(c) && record.converter == ConvertLinear) {
      kind = "LINEAR";
    } else if (IsConsistentRow(c) && record.converter == ConvertTemperature) {
      if (record.unitCount != 4) {
        error = std::string(record.className) + " converts by temperature but has not 4 units";
        return false;
      }
      kind = "TEMPERATURE";
    }
    out << (c % 4 == 0 ? "\n    " : " ") << kind << ',';
  }
  out << "\n  };\n\n"
      << "  /** The factor of each unit of each class, by class index and unit position. */\n"
      << "  static final double[][] FACTORS = {";
  for (int c = 0; c < kUnitClassCount; ++c) {
    const UnitClassRecord& record = UnitCatalogue[c];
    out << "\n    // " << c << ' ' << record.className << "\n    {";
    for (int u = 0; u < record.unitCount; ++u) {
      const double factor = record.units[u].factor;
      std::string literal;
      if (!Literal(factor, std::string(record.className) + " unit " + std::to_string(u), literal,
                   error)) {
        return false;
      }
      out << "\n      " << literal << ", // " << u << " \"" << CommentText(record.units[u].name)
          << "\" " << Decimal(factor);
    }
    out << "\n    },";
  }
  out << "\n  };\n";
  return true;
}

// `text` as the body of a Java string literal.
std::string JavaStringBody(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c >= ' ' && c <= '~') {
      out += c;
    } else {
      // An octal escape: a Unicode escape would be read before the literal is.
      const auto byte = static_cast<unsigned char>(c);
      out += '\\';
      out += static_cast<char>('0' + (byte >> 6));
      out += static_cast<char>('0' + ((byte >> 3) & 7));
      out += static_cast<char>('0' + (byte & 7));
    }
  }
  return out;
}

// Appends the name of each class and of each class's units, so that names are known in Java
// without the native library.
void WriteNames(std::ostringstream& out) {
  out << "\n  /** The name of each class, by class index. */\n"
      << "  static final String[] CLASS_NAMES = {";
  for (int c = 0; c < kUnitClassCount; ++c) {
    out << "\n    \"" << JavaStringBody(UnitClassName(c)) << "\",";
  }
  out << "\n  };\n\n"
      << "  /** The name of each unit of each class, by class index and unit position. */\n"
      << "  static final String[][] UNIT_NAMES = {";
  for (int c = 0; c < kUnitClassCount; ++c) {
    out << "\n    {";
    for (int u = 0; u < UnitCount(c); ++u) {
      out << (u == 0 ? "" : ", ") << '"' << JavaStringBody(UnitName(c, u)) << '"';
    }
    out << "},";
  }
  out << "\n  };\n";
}

// Appends the temperature constants and the formulas, for one value and for arrays.
bool WriteTemperature(std::ostringstream& out, std::string& error) {
  for (const NamedConstant& constant : kTemperatureConstants) {
    std::string literal;
    if (!Literal(constant.value, constant.javaName, literal, error)) return false;
    out << "\n  /** " << constant.meaning << ": " << Decimal(constant.value) << ". */\n"
        << "  static final double " << constant.javaName << " = " << literal << ";\n";
  }
  const auto caseLine = [](const Formula& formula) {
    return "      case " + std::to_string(formula.from * 4 + formula.to) + ": // " +
           TemperatureUnitName(formula.from) + " to " + TemperatureUnitName(formula.to) + "\n";
  };
  out << "\n  /**\n"
      << "   * The formula from temperature unit {@code from} to {@code to}, both 0 to 3.\n"
      << "   *\n   * @param from the position of the value's unit\n"
      << "   * @param to the position of the unit wanted\n   * @param x the value\n"
      << "   * @return the converted value; x itself for the same unit\n   */\n"
      << "  static double temperature(int from, int to, double x) {\n"
      << "    switch (from * TEMPERATURE_UNITS + to) {\n";
  for (const Formula& formula : TemperatureFormulas()) {
    out << caseLine(formula) << "        return " << JavaExpression(formula) << ";\n";
  }
  out << "      default: // the same unit\n        return x;\n    }\n  }\n";
  out << "\n  /**\n"
      << "   * Applies the formula from temperature unit {@code from} to {@code to} to each value "
         "of\n"
      << "   * {@code in}, into the same places of {@code out} (which may be {@code in}).\n"
      << "   *\n   * @param from the position of the values' unit, 0 to 3\n"
      << "   * @param to the position of the unit wanted, 0 to 3\n"
      << "   * @param in the values\n   * @param out at least as long as {@code in}\n   */\n"
      << "  static void temperature(int from, int to, double[] in, double[] out) {\n"
      << "    int n = in.length;\n"
      << "    switch (from * TEMPERATURE_UNITS + to) {\n";
  for (const Formula& formula : TemperatureFormulas()) {
    out << caseLine(formula) << "        for (int i = 0; i < n; ++i) {\n"
        << "          double x = in[i];\n"
        << "          out[i] = " << JavaExpression(formula) << ";\n"
        << "        }\n        return;\n";
  }
  out << "      default: // the same unit\n"
      << "        if (in != out) {\n          System.arraycopy(in, 0, out, 0, n);\n        }\n"
      << "    }\n  }\n";
  return true;
}

}  // namespace

std::string JavaDoubleLiteral(double value) {
  if (!std::isfinite(value)) return "";
  char digits[40];
  const auto result =
      std::to_chars(digits, digits + sizeof digits, std::fabs(value), std::chars_format::hex);
  return std::string(std::signbit(value) ? "-0x" : "0x") + std::string(digits, result.ptr);
}

bool WriteConversionTable(std::string& source, std::string& error) {
  error = CheckTemperatureFormulas();
  if (!error.empty()) return false;
  std::ostringstream out;
  out << kHeader;
  if (!WriteClasses(out, error) || !WriteTemperature(out, error)) return false;
  WriteNames(out);
  out << "}\n";
  source = out.str();
  return true;
}

}  // namespace qiv
