package com.Ostravik.Units.demo;

import com.Ostravik.Units.baseUnit;
import java.io.PrintStream;
import java.util.ArrayList;
import java.util.List;
import java.util.function.Function;

/**
 * Prints the unit catalogue of the native library and a few conversions, as tables.
 *
 * <p>Each section is one method called from {@link #main}; a new section is a new method and one
 * more line there.
 */
public final class UnitsDemo {
  private UnitsDemo() {}

  /** Receives a converted value: any object with {@code void setValue(double)} will do. */
  public static final class Result {
    private double value = Double.NaN;

    public void setValue(double value) {
      this.value = value;
    }

    public double value() {
      return value;
    }
  }

  /** One conversion to show: a value of {@code unitClass} from one unit position to another. */
  public record Conversion(int unitClass, int fromUnit, int toUnit, double value) {}

  /** The conversions shown by {@link #printConversions}. */
  public static final List<Conversion> CONVERSIONS =
      List.of(
          new Conversion(4, 0, 1, 100.0), // degC -> degF
          new Conversion(4, 1, 0, 212.0), // degF -> degC
          new Conversion(4, 2, 0, 0.0), // K -> degC
          new Conversion(4, 0, 3, 0.0), // degC -> R
          new Conversion(4, 1, 2, 98.6), // degF -> K
          new Conversion(0, 4, 5, 12.0), // in -> ft
          new Conversion(0, 0, 7, 1.0), // m -> mil
          new Conversion(1, 0, 2, 70.0), // kg -> lbm
          new Conversion(13, 4, 5, 1.0), // Atm -> psi
          new Conversion(5, 6, 1, 1.0), // kW -> Btu/hr
          new Conversion(10, 4, 0, 100.0), // km/hr -> m/s
          new Conversion(41, 0, 1, 10.0)); // DELTAT degC -> degF

  public static void main(String[] args) {
    PrintStream out = System.out;
    printCatalogue(out);
    out.println();
    printConversions(out, CONVERSIONS);
    out.println();
    printUserConversions(out, USER_CONVERSIONS);
  }

  /** The conversions shown by {@link #printUserConversions}; their toUnit is not used. */
  public static final List<Conversion> USER_CONVERSIONS =
      List.of(
          new Conversion(0, 0, 0, 1.5), // m -> the preferred length unit
          new Conversion(0, 1, 0, 250.0), // cm -> the preferred length unit
          new Conversion(1, 0, 0, 70.0), // kg -> the preferred mass unit
          new Conversion(4, 0, 0, 100.0), // degC -> the preferred temperature unit
          new Conversion(5, 0, 0, 1500.0), // W -> the preferred power unit
          new Conversion(2, 0, 0, 90.0)); // s -> no preference: the base unit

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
          Result result = new Result();
          int code = baseUnit.UserConvert(c.unitClass(), c.fromUnit(), c.value(), result);
          return new Row(code, result.value(), code == 0 ? unitGiving(c, result.value()) : "");
        });
  }

  /** The first unit into which UnitConvert gives {@code value} for the conversion's input. */
  private static String unitGiving(Conversion c, double value) {
    for (int u = 0; u < baseUnit.GetNumberOfTypes(c.unitClass()); ++u) {
      Result result = new Result();
      if (baseUnit.UnitConvert(c.unitClass(), c.fromUnit(), u, c.value(), result) == 0
          && result.value() == value) {
        return baseUnit.GetUnitTypeName(c.unitClass(), u);
      }
    }
    return "?";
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
          Result result = new Result();
          int code =
              baseUnit.UnitConvert(c.unitClass(), c.fromUnit(), c.toUnit(), c.value(), result);
          return new Row(code, result.value(), baseUnit.GetUnitTypeName(c.unitClass(), c.toUnit()));
        });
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
