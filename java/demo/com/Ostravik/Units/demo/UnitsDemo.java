package com.Ostravik.Units.demo;

import com.Ostravik.Units.JavaConversions;
import com.Ostravik.Units.PreferenceOutOfRangeException;
import com.Ostravik.Units.TypedUnit;
import com.Ostravik.Units.Unit;
import com.Ostravik.Units.UnitConversions;
import com.Ostravik.Units.Units;
import com.Ostravik.Units.Units.TEMPERATURE;
import com.Ostravik.Units.baseUnit;
import java.io.PrintStream;
import java.util.ArrayList;
import java.util.List;
import java.util.function.Function;

/**
 * Prints the unit catalogue of the native library and a few conversions, as tables.
 *
 * <p>Names come from the generated constants of {@link Units} and conversions go through {@link
 * UnitConversions}, which also names the unit each preferred conversion went to; one section
 * converts with the typed units of {@link Unit} through {@link JavaConversions}.
 *
 * <p>Each section is one method called from {@link #main}; a new section is a new method and one
 * more line there.
 */
public final class UnitsDemo {
  private UnitsDemo() {}

  /** One conversion to show: a value of {@code unitClass} from one unit position to another. */
  public record Conversion(int unitClass, int fromUnit, int toUnit, double value) {}

  /** The conversions shown by {@link #printConversions}. */
  public static final List<Conversion> CONVERSIONS =
      List.of(
          new Conversion(TEMPERATURE.CLASS, TEMPERATURE.degC, TEMPERATURE.degF, 100.0),
          new Conversion(TEMPERATURE.CLASS, TEMPERATURE.degF, TEMPERATURE.degC, 212.0),
          new Conversion(TEMPERATURE.CLASS, TEMPERATURE.K, TEMPERATURE.degC, 0.0),
          new Conversion(TEMPERATURE.CLASS, TEMPERATURE.degC, TEMPERATURE.R, 0.0),
          new Conversion(TEMPERATURE.CLASS, TEMPERATURE.degF, TEMPERATURE.K, 98.6),
          new Conversion(Units.LENGTH.CLASS, Units.LENGTH.in, Units.LENGTH.ft, 12.0),
          new Conversion(Units.LENGTH.CLASS, Units.LENGTH.m, Units.LENGTH.mil, 1.0),
          new Conversion(Units.MASS.CLASS, Units.MASS.kg, Units.MASS.lbm, 70.0),
          new Conversion(Units.PRESSURE.CLASS, Units.PRESSURE.Atm, Units.PRESSURE.psi, 1.0),
          new Conversion(Units.POWER.CLASS, Units.POWER.kW, Units.POWER.Btu_per_hr, 1.0),
          new Conversion(Units.VELOCITY.CLASS, Units.VELOCITY.km_per_hr, Units.VELOCITY.m_per_s, 100.0),
          new Conversion(Units.DELTAT.CLASS, Units.DELTAT.degC, Units.DELTAT.degF, 10.0));

  public static void main(String[] args) {
    PrintStream out = System.out;
    printCatalogue(out);
    out.println();
    printConversions(out, CONVERSIONS);
    out.println();
    printTypedConversions(out);
    out.println();
    printUserConversions(out, USER_CONVERSIONS);
  }

  /** The conversions shown by {@link #printUserConversions}; their toUnit is not used. */
  public static final List<Conversion> USER_CONVERSIONS =
      List.of(
          new Conversion(Units.LENGTH.CLASS, Units.LENGTH.m, 0, 1.5),
          new Conversion(Units.LENGTH.CLASS, Units.LENGTH.cm, 0, 250.0),
          new Conversion(Units.LENGTH.CLASS, Units.LENGTH.m, 0, 0.0),
          new Conversion(Units.MASS.CLASS, Units.MASS.kg, 0, 70.0),
          new Conversion(TEMPERATURE.CLASS, TEMPERATURE.degC, 0, 100.0),
          new Conversion(Units.POWER.CLASS, Units.POWER.W, 0, 1500.0),
          new Conversion(Units.CONCENTRATION.CLASS, Units.CONCENTRATION.ppm, 0, 250.0),
          new Conversion(Units.TIME.CLASS, Units.TIME.s, 0, 90.0));

  /**
   * One line per conversion into the user's preferred unit (UserConvert), with the product
   * configuration directory the preferences came from.
   */
  public static void printUserConversions(PrintStream out, List<Conversion> conversions) {
    String directory = System.getenv("QIVPRODUCTCONFIG");
    out.println("Conversions into the preferred units (UserConvert)");
    out.println("Product configuration directory: " + (directory == null ? "(none)" : directory));
    out.println();
    printTable(
        out,
        "Preferred",
        conversions,
        c -> {
          try {
            double value = UnitConversions.convertToPreferred(c.unitClass(), c.fromUnit(), c.value());
            return new Row(0, value, UnitConversions.preferredUnit(c.unitClass()).toString());
          } catch (PreferenceOutOfRangeException e) {
            return new Row(-1, Double.NaN, e.getMessage());
          }
        });
  }

  /** Every class with its units, wrapped to fit a terminal. */
  public static void printCatalogue(PrintStream out) {
    int classes = baseUnit.UnitSize();
    out.printf("Unit classes: %d%n%n", classes);
    out.printf("%3s  %-20s  %s%n", "#", "Class", "Units (position name)");
    out.printf("%3s  %-20s  %s%n", "---", "-".repeat(20), "-".repeat(60));
    for (int c = 0; c < classes; ++c) {
      List<String> lines = wrap(unitsOf(c), 72);
      for (int i = 0; i < lines.size(); ++i) {
        if (i == 0) {
          out.printf("%3d  %-20s  %s%n", c, baseUnit.GetUnitClassName(c), lines.get(i));
        } else {
          out.printf("%3s  %-20s  %s%n", "", "", lines.get(i));
        }
      }
    }
  }

  /** One line per conversion: class, value and unit, result and unit. */
  public static void printConversions(PrintStream out, List<Conversion> conversions) {
    out.println("Conversions (UnitConvert)");
    out.println();
    printTable(
        out,
        "To",
        conversions,
        c -> {
          double value = UnitConversions.convert(c.unitClass(), c.fromUnit(), c.toUnit(), c.value());
          return new Row(0, value, baseUnit.GetUnitTypeName(c.unitClass(), c.toUnit()));
        });
  }

  /**
   * A few conversions with the typed units of {@link Unit}, computed in Java: two units of one
   * class each, since units of two classes do not compile together.
   */
  public static void printTypedConversions(PrintStream out) {
    out.println("Conversions with typed units (JavaConversions, in Java)");
    out.println();
    String row = "%-14s %12s %-12s -> %22s %s%n";
    out.printf(row, "Class", "Value", "From", "Result", "To");
    out.printf(row, "-".repeat(14), "-".repeat(12), "-".repeat(12), "-".repeat(22), "-".repeat(12));
    printTyped(out, row, Unit.LENGTH.in, Unit.LENGTH.mm, 1.0);
    printTyped(out, row, Unit.TEMPERATURE.degC, Unit.TEMPERATURE.degF, 100.0);
    printTyped(out, row, Unit.DELTAT.degC, Unit.DELTAT.degF, 100.0);
    printTyped(out, row, Unit.ENERGY.Btu, Unit.ENERGY.J, 1.0);
    printTyped(out, row, Unit.MASS.lbm, Unit.MASS.kg, 1.0);
  }

  private static <U extends Enum<U> & TypedUnit<U>> void printTyped(
      PrintStream out, String row, U from, U to, double value) {
    out.printf(row, from.className(), Double.toString(value), from,
        Double.toString(JavaConversions.convert(from, to, value)), to);
  }

  /** What one conversion gave: the method's code, the value and the name of its unit. */
  private record Row(int code, double value, String unit) {}

  /** A table of conversions, one line each, the last column headed {@code unitHeader}. */
  private static void printTable(
      PrintStream out,
      String unitHeader,
      List<Conversion> conversions,
      Function<Conversion, Row> convert) {
    String row = "%-14s %12s %-12s -> %22s %s%n";
    out.printf(row, "Class", "Value", "From", "Result", unitHeader);
    out.printf(row, "-".repeat(14), "-".repeat(12), "-".repeat(12), "-".repeat(22), "-".repeat(12));
    for (Conversion c : conversions) {
      Row r = convert.apply(c);
      out.printf(
          row,
          baseUnit.GetUnitClassName(c.unitClass()),
          Double.toString(c.value()),
          baseUnit.GetUnitTypeName(c.unitClass(), c.fromUnit()),
          r.code() == 0 ? Double.toString(r.value()) : "failed (" + r.code() + ")",
          r.unit());
    }
  }

  private static List<String> unitsOf(int unitClass) {
    List<String> units = new ArrayList<>();
    int count = baseUnit.GetNumberOfTypes(unitClass);
    for (int u = 0; u < count; ++u) {
      units.add(u + " " + baseUnit.GetUnitTypeName(unitClass, u));
    }
    return units;
  }

  private static List<String> wrap(List<String> items, int width) {
    List<String> lines = new ArrayList<>();
    StringBuilder line = new StringBuilder();
    for (String item : items) {
      if (line.length() > 0 && line.length() + 2 + item.length() > width) {
        lines.add(line.append(",").toString());
        line.setLength(0);
      }
      if (line.length() > 0) {
        line.append(", ");
      }
      line.append(item);
    }
    lines.add(line.toString());
    return lines;
  }
}
