// Writes the Java sources of com.Ostravik.Units.Units and com.Ostravik.Units.ConversionTable
// from the library's unit catalogue, so that nothing of the catalogue is typed again in Java.
// Units: one nested class per unit class, named as the class, holding CLASS (the class index) and
// one constant per unit (its position), named by the rule of java_identifier.h. ConversionTable:
// the factors and the temperature formulas, bit for bit (conversion_table.h).
//   qiv_generate_units_java <Units.java> <ConversionTable.java>
// Fails, writing nothing, when a name cannot become a constant or the table cannot be written
// faithfully.
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "conversion_table.h"
#include "java_identifier.h"
#include "units/catalogue.h"

namespace {

// The member of every nested class that holds the class index; no unit constant may take it.
constexpr std::string_view kClassMember = "CLASS";

// `text` made safe inside a javadoc comment: no HTML markup, no end of comment, no tag.
std::string JavadocText(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '@':
        out += "&#64;";
        break;
      case '*':
        out += "&#42;";
        break;
      case '{':
        out += "&#123;";
        break;
      case '}':
        out += "&#125;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool IsUpperCaseIdentifier(std::string_view name) {
  if (name.empty() || name.front() < 'A' || name.front() > 'Z') return false;
  for (char c : name) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// Appends the nested class of catalogue row `c`; false, with `error` set, when a name cannot
// become a constant.
bool WriteClass(std::ostringstream& out, int c, std::string& error) {
  const qiv::UnitClassRecord& record = qiv::UnitCatalogue[c];
  const std::string_view className = record.className;
  if (!IsUpperCaseIdentifier(className) || className == kClassMember) {
    error = "class " + std::to_string(c) + " \"" + std::string(className) +
            "\" is not an upper-case identifier";
    return false;
  }
  out << "\n  /** Class " << c << " \"" << className << "\", " << record.unitCount
      << (record.unitCount == 1 ? " unit" : " units") << ". */\n"
      << "  public static final class " << className << " {\n"
      << "    private " << className << "() {}\n\n"
      << "    /** The class index of " << className << ": " << c << ". */\n"
      << "    public static final int " << kClassMember << " = " << c << ";\n";
  std::set<std::string> taken{std::string(kClassMember)};
  for (int u = 0; u < record.unitCount; ++u) {
    const std::string_view name = record.units[u].name;
    const std::string identifier = name.empty() ? "" : qiv::JavaIdentifier(name);
    if (identifier.empty() || qiv::IsJavaReservedWord(identifier) ||
        !taken.insert(identifier).second) {
      error = std::string(className) + " unit " + std::to_string(u) + " \"" + std::string(name) +
              "\" gives no free identifier";
      return false;
    }
    out << "\n    /** \"" << JavadocText(name) << "\", position " << u
        << (u == 0 ? ", the base unit" : "") << ". */\n"
        << "    public static final int " << identifier << " = " << u << ";\n";
  }
  out << "  }\n";
  return true;
}

// Writes `text` to the file `path`; false when it cannot.
bool WriteFile(const char* path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  return static_cast<bool>(file);
}

constexpr std::string_view kHeader =
    R"java(// Generated from the unit catalogue of the native library when the jar is built; do not edit.
package com.Ostravik.Units;

/**
 * Compile-time constants for every unit class and unit of the catalogue.
 *
 * <p>Each unit class is a nested class of the same name; its {@code CLASS} is the class index and
 * each of its units is a constant holding the unit's position, ready for the methods of {@link
 * baseUnit}, {@link UnitConversions} and {@link JavaConversions}:
 *
 * <pre>{@code
 * double f = UnitConversions.convert(Units.TEMPERATURE.CLASS, Units.TEMPERATURE.degC,
 *     Units.TEMPERATURE.degF, 100.0); // 212.0
 * }</pre>
 *
 * <p>Unit constants belong to their class: {@code Units.TEMPERATURE.degC} (a temperature) and
 * {@code Units.DELTAT.degC} (a difference of temperatures) are different constants, and a position
 * is only meaningful with the {@code CLASS} it came from. Unit names become identifiers by the
 * reversible rule of {@link UnitIdentifiers}: letters and digits are kept in their case ({@code
 * Units.IMPEDANCE.mOhm} is milli, {@code Units.IMPEDANCE.MOhm} mega), other characters become
 * underscored words ({@code "Btu/(hr ft^2)"} is {@code Btu_per__o_hr__ft_pow_2_c_}).
 */
public final class Units {
  private Units() {}
)java";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <Units.java> <ConversionTable.java>\n", argv[0]);
    return 2;
  }
  std::ostringstream out;
  out << kHeader;
  std::string error;
  for (int c = 0; c < qiv::kUnitClassCount; ++c) {
    if (!WriteClass(out, c, error)) {
      std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
      return 1;
    }
  }
  out << "}\n";
  std::string table;
  if (!qiv::WriteConversionTable(table, error)) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    return 1;
  }
  for (const auto& [path, text] : {std::pair{argv[1], out.str()}, std::pair{argv[2], table}}) {
    if (!WriteFile(path, text)) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path);
      return 1;
    }
  }
  return 0;
}
