package com.Ostravik.Units;

import java.util.Objects;

/**
 * Unit conversions computed in Java, with the same bits as {@link baseUnit#UnitConvert}: for
 * every class, every pair of units and every double, NaNs, infinities, zeros and subnormals
 * included.
 *
 * <p>The factors and the temperature formulas are the native library's, taken from its catalogue
 * when the jar is built, and each conversion applies the same operations to the same doubles in
 * the same order as the library does: a factor class multiplies by the factor of the unit wanted
 * and then divides by the factor of the value's unit (with no shortcut for the same unit, as in
 * the library); TEMPERATURE applies its offset formulas step by step. Java's double arithmetic
 * rounds each operation as the library's build does, so the results agree to the bit; a class
 * the table does not cover is converted by the native library.
 *
 * <pre>{@code
 * double mm = JavaConversions.convert(Unit.LENGTH.m, Unit.LENGTH.mm, 1.5);
 * double[] degF = JavaConversions.convert(Unit.TEMPERATURE.degC, Unit.TEMPERATURE.degF, celsius);
 * double ft = JavaConversions.convert(Units.LENGTH.CLASS, Units.LENGTH.in, Units.LENGTH.ft, 12.0);
 * }</pre>
 *
 * <p>Two forms: typed units of {@link Unit}, two of one class, so that a conversion between
 * classes does not compile; and the natives' arguments (class index and unit positions as {@code
 * int}s, e.g. from {@link Units}), with which a class or unit that does not exist gives the {@link
 * IllegalArgumentException} of {@link UnitConversions#convert(int, int, int, double)}, before any
 * value is touched. Both give the same bits; the typed forms allocate nothing per value.
 *
 * <p>Nothing here needs the native library: the factors, formulas and names are built into the
 * classes, and the table covers every class of the catalogue. Preferred-unit conversion depends on the user's files, which the library reads: it
 * stays with {@link UnitConversions#convertToPreferred(int, int, double)}. Every method may be
 * called from any number of threads at once.
 */
public final class JavaConversions {
  private JavaConversions() {}

  /**
   * Converts a value between two units of one class; units of two classes do not compile.
   *
   * @param <U> the enum of the class, e.g. {@link Unit.LENGTH}
   * @param from the value's unit
   * @param to the unit wanted
   * @param value the value in {@code from}
   * @return the value in {@code to}: the bits of {@link #convert(int, int, int, double)} with the
   *     units' class index and positions
   * @throws NullPointerException when a unit is null, naming it
   * @since 0.1.0
   */
  public static <U extends Enum<U> & TypedUnit<U>> double convert(U from, U to, double value) {
    Objects.requireNonNull(from, "from");
    Objects.requireNonNull(to, "to");
    return convert(from.classIndex(), from.position(), to.position(), value);
  }

  /**
   * Converts every value of an array between two units of one class.
   *
   * @param <U> the enum of the class
   * @param from the values' unit
   * @param to the unit wanted
   * @param values the values in {@code from}; left as they are
   * @return a new array of the same length: each value in {@code to}
   * @throws NullPointerException when an argument is null, naming it
   * @since 0.1.0
   */
  public static <U extends Enum<U> & TypedUnit<U>> double[] convert(
      U from, U to, double[] values) {
    Objects.requireNonNull(from, "from");
    Objects.requireNonNull(to, "to");
    return convert(from.classIndex(), from.position(), to.position(), values);
  }

  /**
   * Converts every value of an array between two units of one class, in place.
   *
   * @param <U> the enum of the class
   * @param from the values' unit
   * @param to the unit wanted
   * @param values the values in {@code from}, replaced by the values in {@code to}
   * @throws NullPointerException when an argument is null, naming it
   * @since 0.1.0
   */
  public static <U extends Enum<U> & TypedUnit<U>> void convertInPlace(
      U from, U to, double[] values) {
    Objects.requireNonNull(from, "from");
    Objects.requireNonNull(to, "to");
    convertInPlace(from.classIndex(), from.position(), to.position(), values);
  }

  /**
   * Converts a value between two units of one class.
   *
   * @param unitClass the class index
   * @param fromUnit the position of the value's unit
   * @param toUnit the position of the unit wanted
   * @param value the value in {@code fromUnit}
   * @return the value in {@code toUnit}, the double {@link baseUnit#UnitConvert} gives
   * @throws IllegalArgumentException naming the class and both units when one of them does not
   *     exist
   */
  public static double convert(int unitClass, int fromUnit, int toUnit, double value) {
    double[] factors = factors(unitClass, fromUnit, toUnit);
    switch (ConversionTable.CONVERTERS[unitClass]) {
      case ConversionTable.LINEAR:
        return value * factors[toUnit] / factors[fromUnit];
      case ConversionTable.TEMPERATURE:
        return ConversionTable.temperature(fromUnit, toUnit, value);
      default:
        return UnitConversions.convert(unitClass, fromUnit, toUnit, value);
    }
  }

  /**
   * Converts every value of an array between two units of one class.
   *
   * @param unitClass the class index
   * @param fromUnit the position of the values' unit
   * @param toUnit the position of the unit wanted
   * @param values the values in {@code fromUnit}; left as they are
   * @return a new array of the same length: each value in {@code toUnit}, as {@link #convert(int,
   *     int, int, double)} gives it
   * @throws IllegalArgumentException naming the class and both units when one of them does not
   *     exist
   * @throws NullPointerException when {@code values} is null
   */
  public static double[] convert(int unitClass, int fromUnit, int toUnit, double[] values) {
    Objects.requireNonNull(values, "values");
    double[] converted = new double[values.length];
    apply(unitClass, fromUnit, toUnit, values, converted);
    return converted;
  }

  /**
   * Converts every value of an array between two units of one class, in place. With an argument
   * that does not exist the array is left as it was.
   *
   * @param unitClass the class index
   * @param fromUnit the position of the values' unit
   * @param toUnit the position of the unit wanted
   * @param values the values in {@code fromUnit}, replaced by the values in {@code toUnit}
   * @throws IllegalArgumentException naming the class and both units when one of them does not
   *     exist
   * @throws NullPointerException when {@code values} is null
   */
  public static void convertInPlace(int unitClass, int fromUnit, int toUnit, double[] values) {
    Objects.requireNonNull(values, "values");
    apply(unitClass, fromUnit, toUnit, values, values);
  }

  /** Converts each value of {@code in} into the same place of {@code out}, which may be in. */
  private static void apply(int unitClass, int fromUnit, int toUnit, double[] in, double[] out) {
    double[] factors = factors(unitClass, fromUnit, toUnit);
    switch (ConversionTable.CONVERTERS[unitClass]) {
      case ConversionTable.LINEAR:
        scale(in, out, factors[toUnit], factors[fromUnit]);
        return;
      case ConversionTable.TEMPERATURE:
        ConversionTable.temperature(fromUnit, toUnit, in, out);
        return;
      default:
        for (int i = 0; i < in.length; ++i) {
          out[i] = UnitConversions.convert(unitClass, fromUnit, toUnit, in[i]);
        }
    }
  }

  /** out[i] = in[i] * to / from for each value: first the product, then the quotient. */
  private static void scale(double[] in, double[] out, double to, double from) {
    for (int i = 0; i < in.length; ++i) {
      out[i] = in[i] * to / from;
    }
  }

  /**
   * The factors of the class's units, once the class and both units are known to exist;
   * otherwise the exception of {@link UnitConversions#convert}.
   */
  private static double[] factors(int unitClass, int fromUnit, int toUnit) {
    double[][] table = ConversionTable.FACTORS;
    if (unitClass >= 0 && unitClass < table.length) {
      double[] factors = table[unitClass];
      if (fromUnit >= 0 && fromUnit < factors.length && toUnit >= 0 && toUnit < factors.length) {
        return factors;
      }
    }
    throw UnitConversions.conversionError(unitClass, fromUnit, toUnit);
  }
}
