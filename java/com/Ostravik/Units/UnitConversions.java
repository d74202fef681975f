package com.Ostravik.Units;

import java.util.ArrayList;
import java.util.List;

/**
 * Everyday use of the unit catalogue: conversions that return the value and throw on a bad
 * argument, case-sensitive lookup of names per class, and the unit of the user's preferred
 * conversion. Built on the six methods of {@link baseUnit} alone.
 *
 * <pre>{@code
 * double mm = UnitConversions.convert(Units.LENGTH.CLASS, Units.LENGTH.m, Units.LENGTH.mm, 1.5);
 * double shown = UnitConversions.convertToPreferred(Units.LENGTH.CLASS, Units.LENGTH.m, 1.5);
 * String unit = UnitConversions.preferredUnit(Units.LENGTH.CLASS).toString(); // "mm", say
 * }</pre>
 *
 * <p>Every method may be called from any thread. Names are case sensitive and belong to their
 * class: IMPEDANCE has both "mOhm" and "MOhm", and "degC" of TEMPERATURE is not "degC" of DELTAT.
 *
 * <p>{@link #convert} calls the native library for every value; {@link JavaConversions} gives the
 * same bits without leaving Java, for single values and whole arrays.
 */
public final class UnitConversions {
  private UnitConversions() {}

  /**
   * The index of the class of that name.
   *
   * @param className an upper-case class name, e.g. "TEMPERATURE"
   * @return the class index, 0 to 69
   * @throws IllegalArgumentException when no class has that name, compared case-sensitively
   */
  public static int classIndex(String className) {
    for (int c = 0; c < baseUnit.UnitSize(); ++c) {
      if (baseUnit.GetUnitClassName(c).equals(className)) {
        return c;
      }
    }
    throw new IllegalArgumentException("no unit class is named \"" + className + "\"");
  }

  /**
   * The position of the unit of that name in one class.
   *
   * @param unitClass a class index
   * @param unitName a unit name, e.g. "degF", compared case-sensitively
   * @return the unit's position in the class
   * @throws IllegalArgumentException when the class does not exist or has no unit of that name
   */
  public static int unitPosition(int unitClass, String unitName) {
    String className = checkedClassName(unitClass);
    int count = baseUnit.GetNumberOfTypes(unitClass);
    for (int u = 0; u < count; ++u) {
      if (baseUnit.GetUnitTypeName(unitClass, u).equals(unitName)) {
        return u;
      }
    }
    throw new IllegalArgumentException(
        className + " (class " + unitClass + ") has no unit named \"" + unitName + "\"");
  }

  /**
   * Converts a value between two units of one class.
   *
   * @param unitClass the class index
   * @param fromUnit the position of the value's unit
   * @param toUnit the position of the unit wanted
   * @param value the value in {@code fromUnit}
   * @return the value in {@code toUnit}
   * @throws IllegalArgumentException naming the class and both units when one of them does not
   *     exist
   */
  public static double convert(int unitClass, int fromUnit, int toUnit, double value) {
    UnitResult result = new UnitResult();
    if (baseUnit.UnitConvert(unitClass, fromUnit, toUnit, value, result) != 0) {
      throw conversionError(unitClass, fromUnit, toUnit);
    }
    return result.getValue();
  }

  /**
   * The exception of {@link #convert} for arguments it cannot convert with, naming the class and
   * both units.
   */
  static IllegalArgumentException conversionError(int unitClass, int fromUnit, int toUnit) {
    return new IllegalArgumentException("cannot convert in " + describeClass(unitClass) + " from "
        + describeUnit(unitClass, fromUnit) + " to " + describeUnit(unitClass, toUnit));
  }

  /**
   * Converts a value into the unit the current user prefers for its class (the class's base unit
   * when nothing is configured). The library reads the preferences once per process.
   *
   * @param unitClass the class index
   * @param fromUnit the position of the value's unit
   * @param value the value in {@code fromUnit}
   * @return the value in the preferred unit, which {@link #preferredUnit} names
   * @throws IllegalArgumentException naming the class and unit when one of them does not exist
   * @throws PreferenceOutOfRangeException when the configured preference is not a unit of the
   *     class
   */
  public static double convertToPreferred(int unitClass, int fromUnit, double value) {
    UnitResult result = new UnitResult();
    if (baseUnit.UserConvert(unitClass, fromUnit, value, result) == 0) {
      return result.getValue();
    }
    if (baseUnit.UnitConvert(unitClass, fromUnit, fromUnit, value, new UnitResult()) == 0) {
      throw new PreferenceOutOfRangeException(
          unitClass, baseUnit.GetUnitClassName(unitClass), baseUnit.GetNumberOfTypes(unitClass));
    }
    throw new IllegalArgumentException("cannot convert in " + describeClass(unitClass) + " from "
        + describeUnit(unitClass, fromUnit) + " into the preferred unit");
  }

  /**
   * The unit into which {@link #convertToPreferred} converts values of a class, found through the
   * natives alone.
   *
   * <p>Probes: the value 1 in each unit k of the class. Converted into unit u it becomes
   * factor(u) / factor(k) (with the offsets applied in TEMPERATURE), so two units give the same
   * answers to every probe only when their factors and offsets are the same. The preferred unit
   * is the unit whose answers equal those of the preferred conversion, bit for bit; when several
   * units answer alike, all of them are named.
   *
   * @param unitClass the class index
   * @return the preferred unit, or the indistinguishable units among which it is
   * @throws IllegalArgumentException when the class does not exist
   * @throws PreferenceOutOfRangeException when the configured preference is not a unit of the
   *     class
   */
  public static PreferredUnit preferredUnit(int unitClass) {
    checkedClassName(unitClass);
    int count = baseUnit.GetNumberOfTypes(unitClass);
    List<Integer> candidates = new ArrayList<>();
    for (int u = 0; u < count; ++u) {
      candidates.add(u);
    }
    for (int k = 0; k < count; ++k) {
      long preferred = Double.doubleToRawLongBits(convertToPreferred(unitClass, k, 1.0));
      int from = k;
      candidates.removeIf(
          u -> Double.doubleToRawLongBits(convert(unitClass, from, u, 1.0)) != preferred);
    }
    if (candidates.isEmpty()) {
      throw new IllegalStateException(
          "the preferred conversion of " + describeClass(unitClass) + " matches none of its units");
    }
    return new PreferredUnit(unitClass, candidates);
  }

  /** The class's name, or an IllegalArgumentException when there is no such class. */
  private static String checkedClassName(int unitClass) {
    if (unitClass < 0 || unitClass >= baseUnit.UnitSize()) {
      throw new IllegalArgumentException("no " + describeClass(unitClass));
    }
    return baseUnit.GetUnitClassName(unitClass);
  }

  /** E.g. "LENGTH (class 0)", or "class 75 (classes are 0 to 69)". */
  private static String describeClass(int unitClass) {
    int classes = baseUnit.UnitSize();
    if (unitClass < 0 || unitClass >= classes) {
      return "class " + unitClass + " (classes are 0 to " + (classes - 1) + ")";
    }
    return baseUnit.GetUnitClassName(unitClass) + " (class " + unitClass + ")";
  }

  /** E.g. "\"mm\" (unit 2)", or "unit 9 (LENGTH has units 0 to 7)". */
  private static String describeUnit(int unitClass, int unit) {
    if (unitClass < 0 || unitClass >= baseUnit.UnitSize()) {
      return "unit " + unit;
    }
    int count = baseUnit.GetNumberOfTypes(unitClass);
    if (unit < 0 || unit >= count) {
      return "unit " + unit + " (" + baseUnit.GetUnitClassName(unitClass) + " has units 0 to "
          + (count - 1) + ")";
    }
    return "\"" + baseUnit.GetUnitTypeName(unitClass, unit) + "\" (unit " + unit + ")";
  }
}
