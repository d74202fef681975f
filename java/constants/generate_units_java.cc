// Writes the Java sources of com.Ostravik.Units.Units, Unit, TypedUnit and ConversionTable from
// the library's unit catalogue, so that nothing of the catalogue is typed again in Java.
// Units: one nested class per unit class, named as the class, holding CLASS (the class index) and
// one constant per unit (its position), named by the rule of java_identifier.h. Unit: one enum
// per unit class, of the same name, whose constants are the class's units, named by the same
// rule and documented from units/unit_definitions.h. TypedUnit: the sealed interface of those
// enums. ConversionTable: the factors, the names and the temperature formulas, bit for bit
// (conversion_table.h).
//   qiv_generate_units_java <Units.java> <ConversionTable.java> <Unit.java> <TypedUnit.java>
//                           <version>
// <version> is the release that brings the typed units, for their @since tags. Fails, writing
// nothing, when a name cannot become a constant or the table cannot be written faithfully.
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conversion_table.h"
#include "java_identifier.h"
#include "javadoc_text.h"
#include "units/catalogue.h"
#include "units/unit_definitions.h"

namespace {

// The member of every nested class that holds the class index; no unit constant may take it.
constexpr std::string_view kClassMember = "CLASS";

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
      << (record.unitCount == 1 ? " unit" : " units") << "; as a type, {@link Unit." << className
      << "}. */\n"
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
    out << "\n    /** \"" << qiv::JavadocText(name) << "\", position " << u
        << (u == 0 ? ", the base unit" : "") << ". */\n"
        << "    public static final int " << identifier << " = " << u << ";\n";
  }
  out << "  }\n";
  return true;
}

// The identifiers of the units of catalogue row `c`, or an error when one cannot be a constant.
bool UnitIdentifiers(int c, std::vector<std::string>& identifiers, std::string& error) {
  const qiv::UnitClassRecord& record = qiv::UnitCatalogue[c];
  std::set<std::string> taken{std::string(kClassMember)};
  for (int u = 0; u < record.unitCount; ++u) {
    const std::string_view name = record.units[u].name;
    const std::string identifier = name.empty() ? "" : qiv::JavaIdentifier(name);
    if (identifier.empty() || qiv::IsJavaReservedWord(identifier) ||
        !taken.insert(identifier).second) {
      error = std::string(record.className) + " unit " + std::to_string(u) + " \"" +
              std::string(name) + "\" gives no free identifier";
      return false;
    }
    identifiers.push_back(identifier);
  }
  return true;
}

// Appends `lines` to a javadoc comment at `indent`, one paragraph each.
void WriteParagraphs(std::ostringstream& out, std::string_view indent,
                     const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    out << indent << " *\n" << indent << " * <p>" << qiv::JavadocText(line) << "\n";
  }
}

// Appends the enum of catalogue row `c` to Unit.java.
bool WriteTypedClass(std::ostringstream& out, int c, std::string_view since, std::string& error) {
  const qiv::UnitClassRecord& record = qiv::UnitCatalogue[c];
  const std::string className = record.className;
  std::vector<std::string> identifiers;
  if (!UnitIdentifiers(c, identifiers, error)) return false;
  out << "\n  /**\n   * The units of class " << c << " \"" << className << "\" ("
      << record.unitCount << (record.unitCount == 1 ? " unit" : " units")
      << "), for conversions that cannot mix classes.\n";
  WriteParagraphs(out, "  ", qiv::ClassDefinitionLines(c));
  out << "   *\n   * @since " << since << "\n   */\n"
      << "  public enum " << className << " implements TypedUnit<" << className << "> {";
  for (int u = 0; u < record.unitCount; ++u) {
    out << "\n    /**\n     * \"" << qiv::JavadocText(record.units[u].name) << "\", position " << u
        << (u == 0 ? ", the base unit" : "") << ".\n";
    WriteParagraphs(out, "    ", qiv::UnitDefinitionLines(c, u));
    out << "     */\n    " << identifiers[u] << (u + 1 == record.unitCount ? ";\n" : ",\n");
  }
  out << "\n    /** The class index of " << className << ": " << c << ", as {@link Units."
      << className << "#CLASS}. */\n"
      << "    public static final int " << kClassMember << " = " << c << ";\n\n"
      << "    @Override\n    public int classIndex() {\n      return " << kClassMember
      << ";\n    }\n\n"
      << "    @Override\n    public int position() {\n      return ordinal();\n    }\n\n"
      << "    @Override\n    public Class<" << className << "> unitClass() {\n      return "
      << className << ".class;\n    }\n\n"
      << "    /**\n     * The unit's name in the catalogue, as {@link #unitName}.\n     *\n"
      << "     * @return the name, e.g. \"" << qiv::JavadocText(record.units[0].name)
      << "\"\n     */\n"
      << "    @Override\n    public String toString() {\n      return unitName();\n    }\n"
      << "  }\n";
  return true;
}

constexpr std::string_view kTypedHeader =
    R"java(// Generated from the unit catalogue of the native library when the jar is built; do not edit.
package com.Ostravik.Units;

/**
 * The units of the catalogue as types: one enum per unit class, named as the class, whose
 * constants are the class's units in position order.
 *
 * <p>A conversion takes two units of one enum, so units of two classes cannot be mixed: {@code
 * JavaConversions.convert(Unit.LENGTH.in, Unit.LENGTH.mm, 1.0)} compiles, {@code
 * JavaConversions.convert(Unit.LENGTH.in, Unit.TEMPERATURE.degF, 1.0)} does not.
 *
 * <pre>{@code
 * double mm = JavaConversions.convert(Unit.LENGTH.m, Unit.LENGTH.mm, 1.5);      // 1500.0
 * double f = JavaConversions.convert(Unit.TEMPERATURE.degC, Unit.TEMPERATURE.degF, 100.0);
 * Unit.LENGTH shown = UnitConversions.preferredUnit(Unit.LENGTH.class);        // reads preferences
 * }</pre>
 *
 * <p>Names follow {@link Units}: each enum is named as its class ({@code Unit.DELTAT} is a
 * difference of temperatures, {@code Unit.TEMPERATURE} a temperature), and each constant as its
 * unit by the reversible rule of {@link UnitIdentifiers} ({@code "Btu/(hr ft^2)"} is {@code
 * Unit.POWERA.Btu_per__o_hr__ft_pow_2_c_}; {@code Unit.IMPEDANCE.mOhm} is milli, {@code
 * Unit.IMPEDANCE.MOhm} mega). Each constant's {@link TypedUnit#position} is the {@code int} of
 * {@link Units} and of the natives, and each enum's {@code CLASS} the class index.
 *
 * <p>Each constant is documented from the catalogue: its factor against the class's base unit as
 * the catalogue holds it, and where the unit has a present-day exact or conventional definition
 * (NIST SP 811), that definition and how far the catalogue's factor is from it. Where they
 * differ beyond the rounding of a double (pound, pound-force, Btu, calorie, rack unit, degree),
 * the catalogue's value is kept for compatibility: stored values and other programs rely on it,
 * and every conversion of the library and of this package uses it.
 *
 * <p>Everything here is constant data and needs no native library.
 *
 * @since )java";

// Writes Unit.java and TypedUnit.java into `unit` and `typed`.
bool WriteTyped(std::string_view since, std::string& unit, std::string& typed, std::string& error) {
  std::ostringstream out;
  out << kTypedHeader << since << "\n */\npublic final class Unit {\n  private Unit() {}\n";
  for (int c = 0; c < qiv::kUnitClassCount; ++c) {
    if (!WriteTypedClass(out, c, since, error)) return false;
  }
  out << "}\n";
  unit = out.str();
  std::ostringstream sealed;
  sealed
      << R"java(// Generated from the unit catalogue of the native library when the jar is built; do not edit.
package com.Ostravik.Units;

/**
 * A unit of one class of the catalogue: a constant of one of the enums of {@link Unit}, and no
 * other type. A method that takes two {@code U}s takes two units of one class, so that
 * conversions between classes do not compile.
 *
 * <p>The answers come from the catalogue's table, built into the classes; none needs the native
 * library.
 *
 * @param <U> the enum of the unit's class, e.g. {@link Unit.LENGTH}
 * @since )java"
      << since << R"java(
 */
public sealed interface TypedUnit<U extends Enum<U> & TypedUnit<U>>
    permits )java";
  for (int c = 0; c < qiv::kUnitClassCount; ++c) {
    sealed << (c == 0 ? "" : (c % 4 == 0 ? ",\n        " : ", ")) << "Unit."
           << qiv::UnitCatalogue[c].className;
  }
  sealed << R"java( {
  /**
   * The index of the unit's class, as the natives and {@link Units} number classes.
   *
   * @return 0 to 69
   */
  int classIndex();

  /**
   * The unit's position in its class, as the natives and {@link Units} number units.
   *
   * @return 0 for the base unit, up to the class's unit count - 1
   */
  int position();

  /**
   * The enum of the unit's class.
   *
   * @return e.g. {@code Unit.LENGTH.class}
   */
  Class<U> unitClass();

  /**
   * The unit's name in the catalogue, e.g. {@code "Btu/(hr ft^2)"}.
   *
   * @return the name the natives give for it
   */
  default String unitName() {
    return ConversionTable.UNIT_NAMES[classIndex()][position()];
  }

  /**
   * The name of the unit's class, e.g. {@code "LENGTH"}.
   *
   * @return the name the natives give for the class
   */
  default String className() {
    return ConversionTable.CLASS_NAMES[classIndex()];
  }

  /**
   * The unit's factor as the catalogue holds it: how many of this unit make one base unit of the
   * class (1 for the base unit). TEMPERATURE stores factors that its conversions do not use.
   *
   * @return the catalogue's double, bit for bit
   */
  default double factor() {
    return ConversionTable.FACTORS[classIndex()][position()];
  }
}
)java";
  typed = sealed.str();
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
 *
 * <p>The same units as types, so that units of two classes cannot be mixed, are the enums of
 * {@link Unit}, documented with each unit's factor and definition. Nothing here needs the native
 * library.
 */
public final class Units {
  private Units() {}
)java";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr,
                 "usage: %s <Units.java> <ConversionTable.java> <Unit.java> <TypedUnit.java> "
                 "<version>\n",
                 argv[0]);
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
  std::string unit;
  std::string typed;
  if (!qiv::WriteConversionTable(table, error) || !WriteTyped(argv[5], unit, typed, error)) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    return 1;
  }
  for (const auto& [path, text] : {std::pair{argv[1], out.str()}, std::pair{argv[2], table},
                                   std::pair{argv[3], unit}, std::pair{argv[4], typed}}) {
    if (!WriteFile(path, text)) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path);
      return 1;
    }
  }
  return 0;
}
