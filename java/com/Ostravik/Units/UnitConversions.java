package com.Ostravik.Units;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Objects;

/**
 * Everyday use of the unit catalogue: conversions that return the value and throw on a bad
 * argument, case-sensitive lookup of names per class, listings, and the unit of the user's
 * preferred conversion, for the typed units of {@link Unit} and for the {@code int}s of {@link
 * Units}.
 *
 * <pre>{@code
 * double mm = UnitConversions.convert(Unit.LENGTH.m, Unit.LENGTH.mm, 1.5);
 * double shown = UnitConversions.convertToPreferred(Unit.LENGTH.m, 1.5);
 * Unit.LENGTH unit = UnitConversions.preferredUnit(Unit.LENGTH.class); // Unit.LENGTH.mm, say
 * }</pre>
 *
 * <p>Names are case sensitive and belong to their class: IMPEDANCE has both "mOhm" and "MOhm", and
 * "degC" of TEMPERATURE is not "degC" of DELTAT.
 *
 * <p>Native library: names, lookups, listings and every argument error come from the catalogue's
 * table built into the classes and need no native library. {@link #convert(int, int, int,
 * double)} converts through {@link baseUnit#UnitConvert}, and the preferred-unit methods through
 * {@link baseUnit#UserConvert}, so these load it; {@link JavaConversions} gives the same
 * conversions' bits without it.
 *
 * <p>Threads: every method may be called from any number of threads at once.
 *
 * <p>Preferences: the first method of the process that reads them ({@link #convertToPreferred
 * convertToPreferred}, {@link #preferredUnit preferredUnit}, or {@link baseUnit#UserConvert})
 * reads the user's configuration once for the process and creates the user's file, and the
 * folders above it, when they are missing: {@code <login><hash>.cfg} in the product
 * configuration directory ({@code QIVPRODUCTCONFIG}), or in {@code $HOME/qivconfig/<product>/}
 * without one.
 */
public final class UnitConversions {
  private UnitConversions() {}

  /**
   * The index of the class of that name.
   *
   * @param className an upper-case class name, e.g. "TEMPERATURE"
   * @return the class index, 0 to 69
   * @throws NullPointerException when {@code className} is null
   * @throws IllegalArgumentException when no class has that name, compared case-sensitively
   */
  public static int classIndex(String className) {
    Objects.requireNonNull(className, "className");
    String[] names = ConversionTable.CLASS_NAMES;
    for (int c = 0; c < names.length; ++c) {
      if (names[c].equals(className)) {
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
   * @throws NullPointerException when {@code unitName} is null
   * @throws IllegalArgumentException when the class does not exist or has no unit of that name
   */
  public static int unitPosition(int unitClass, String unitName) {
    Objects.requireNonNull(unitName, "unitName");
    String className = checkedClassName(unitClass);
    String[] names = ConversionTable.UNIT_NAMES[unitClass];
    for (int u = 0; u < names.length; ++u) {
      if (names[u].equals(unitName)) {
        return u;
      }
    }
    throw new IllegalArgumentException(
        className + " (class " + unitClass + ") has no unit named \"" + unitName + "\"");
  }

  /**
   * The unit of that name in one class, as its type.
   *
   * @param <U> the enum of the class
   * @param unitClass the class's enum, e.g. {@code Unit.LENGTH.class}
   * @param unitName a unit name, e.g. "in", compared case-sensitively
   * @return the unit, e.g. {@code Unit.LENGTH.in}
   * @throws NullPointerException when an argument is null, naming it
   * @throws IllegalArgumentException when the class has no unit of that name
   * @since 0.1.0
   */
  public static <U extends Enum<U> & TypedUnit<U>> U unit(Class<U> unitClass, String unitName) {
    List<U> units = units(unitClass);
    return units.get(unitPosition(units.get(0).classIndex(), unitName));
  }

  /**
   * The names of the classes, by class index.
   *
   * @return an immutable list of 70 names, "LENGTH" first
   * @since 0.1.0
   */
  public static List<String> classNames() {
    return CLASS_NAMES;
  }

  /**
   * The names of one class's units, by position.
   *
   * @param unitClass a class index
   * @return an immutable list, the base unit's name first
   * @throws IllegalArgumentException when the class does not exist
   * @since 0.1.0
   */
  public static List<String> unitNames(int unitClass) {
    checkedClassName(unitClass);
    return UNIT_NAMES.get(unitClass);
  }

  /**
   * The units of one class as its type, by position.
   *
   * @param <U> the enum of the class
   * @param unitClass the class's enum, e.g. {@code Unit.LENGTH.class}
   * @return an immutable list of the enum's constants, the base unit first
   * @throws NullPointerException when {@code unitClass} is null
   * @since 0.1.0
   */
  public static <U extends Enum<U> & TypedUnit<U>> List<U> units(Class<U> unitClass) {
    Objects.requireNonNull(unitClass, "unitClass");
    return List.of(unitClass.getEnumConstants());
  }

  private static final List<String> CLASS_NAMES = List.of(ConversionTable.CLASS_NAMES);

  private static final List<List<String>> UNIT_NAMES =
      Arrays.stream(ConversionTable.UNIT_NAMES).map(names -> List.of(names)).toList();

  /**
   * Converts a value between two units of one class, through the native library.
   *
   * @param unitClass the class index
   * @param fromUnit the position of the value's unit
   * @param toUnit the position of the unit wanted
   * @param value the value in {@code fromUnit}
   * @return the value in {@code toUnit}
   * @throws IllegalArgumentException naming the class and both units when one of them does not
   *     exist; then the native library is not needed
   */
  public static double convert(int unitClass, int fromUnit, int toUnit, double value) {
    checkConversion(unitClass, fromUnit, toUnit);
    UnitResult result = new UnitResult();
    if (baseUnit.UnitConvert(unitClass, fromUnit, toUnit, value, result) != 0) {
      throw conversionError(unitClass, fromUnit, toUnit);
    }
    return result.getValue();
  }

  /**
   * Converts a value between two units of one class, through the native library; units of two
   * classes do not compile.
   *
   * @param <U> the enum of the class
   * @param from the value's unit
   * @param to the unit wanted
   * @param value the value in {@code from}
   * @return the value in {@code to}, the double of {@link #convert(int, int, int, double)}
   * @throws NullPointerException when a unit is null, naming it
   * @since 0.1.0
   */
  public static <U extends Enum<U> & TypedUnit<U>> double convert(U from, U to, double value) {
    Objects.requireNonNull(from, "from");
    Objects.requireNonNull(to, "to");
    return convert(from.classIndex(), from.position(), to.position(), value);
  }

  /** Throws the exception of {@link #convert} unless the class and both units exist. */
  static void checkConversion(int unitClass, int fromUnit, int toUnit) {
    if (!isUnit(unitClass, fromUnit) || !isUnit(unitClass, toUnit)) {
      throw conversionError(unitClass, fromUnit, toUnit);
    }
  }

  /** Whether the class exists and has a unit at that position. */
  static boolean isUnit(int unitClass, int unit) {
    String[][] names = ConversionTable.UNIT_NAMES;
    return unitClass >= 0 && unitClass < names.length && unit >= 0
        && unit < names[unitClass].length;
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
   * when nothing is configured).
   *
   * <p>Reads preferences: loads the native library, and the first such call of the process reads
   * the user's configuration once and creates the user's file and its folders when they are
   * missing (see the class description).
   *
   * @param unitClass the class index
   * @param fromUnit the position of the value's unit
   * @param value the value in {@code fromUnit}
   * @return the value in the preferred unit, which {@link #preferredUnit} names
   * @throws IllegalArgumentException naming the class and unit when one of them does not exist;
   *     then the native library is not needed
   * @throws PreferenceOutOfRangeException when the configured preference is not a unit of the
   *     class
   */
  public static double convertToPreferred(int unitClass, int fromUnit, double value) {
    if (!isUnit(unitClass, fromUnit)) {
      throw new IllegalArgumentException("cannot convert in " + describeClass(unitClass)
          + " from " + describeUnit(unitClass, fromUnit) + " into the preferred unit");
    }
    UnitResult result = new UnitResult();
    if (baseUnit.UserConvert(unitClass, fromUnit, value, result) != 0) {
      // The class and unit exist and the holder takes the value: only the preference is left.
      throw new PreferenceOutOfRangeException(unitClass, ConversionTable.CLASS_NAMES[unitClass],
          ConversionTable.UNIT_NAMES[unitClass].length);
    }
    return result.getValue();
  }

  /**
   * Converts a value into the unit the current user prefers for the value's class.
   *
   * <p>Reads preferences: loads the native library, and the first such call of the process reads
   * the user's configuration once and creates the user's file and its folders when they are
   * missing (see the class description).
   *
   * @param <U> the enum of the class
   * @param from the value's unit
   * @param value the value in {@code from}
   * @return the value in the preferred unit, which {@link #preferredUnit(Class)} gives
   * @throws NullPointerException when {@code from} is null
   * @throws PreferenceOutOfRangeException when the configured preference is not a unit of the
   *     class
   * @since 0.1.0
   */
  public static <U extends Enum<U> & TypedUnit<U>> double convertToPreferred(U from, double value) {
    Objects.requireNonNull(from, "from");
    return convertToPreferred(from.classIndex(), from.position(), value);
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
   * <p>Reads preferences: loads the native library, and the first such call of the process reads
   * the user's configuration once and creates the user's file and its folders when they are
   * missing (see the class description).
   *
   * @param unitClass the class index
   * @return the preferred unit, or the indistinguishable units among which it is
   * @throws IllegalArgumentException when the class does not exist; then the native library is
   *     not needed
   * @throws PreferenceOutOfRangeException when the configured preference is not a unit of the
   *     class
   */
  public static PreferredUnit preferredUnit(int unitClass) {
    checkedClassName(unitClass);
    int count = ConversionTable.UNIT_NAMES[unitClass].length;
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

  /**
   * The unit into which {@link #convertToPreferred(Enum, double)} converts values of a
   * class, as its type. When several units of the class convert alike (CONCENTRATION's "kg/kg"
   * and "lb/lb"), the first of them: any of them gives the same values; {@link
   * #preferredUnit(int)} names them all.
   *
   * <p>Reads preferences: loads the native library, and the first such call of the process reads
   * the user's configuration once and creates the user's file and its folders when they are
   * missing (see the class description).
   *
   * @param <U> the enum of the class
   * @param unitClass the class's enum, e.g. {@code Unit.LENGTH.class}
   * @return the preferred unit
   * @throws NullPointerException when {@code unitClass} is null
   * @throws PreferenceOutOfRangeException when the configured preference is not a unit of the
   *     class
   * @since 0.1.0
   */
  public static <U extends Enum<U> & TypedUnit<U>> U preferredUnit(Class<U> unitClass) {
    List<U> units = units(unitClass);
    return units.get(preferredUnit(units.get(0).classIndex()).position());
  }

  /** The class's name, or an IllegalArgumentException when there is no such class. */
  private static String checkedClassName(int unitClass) {
    if (unitClass < 0 || unitClass >= ConversionTable.CLASS_NAMES.length) {
      throw new IllegalArgumentException("no " + describeClass(unitClass));
    }
    return ConversionTable.CLASS_NAMES[unitClass];
  }

  /** E.g. "LENGTH (class 0)", or "class 75 (classes are 0 to 69)". */
  private static String describeClass(int unitClass) {
    int classes = ConversionTable.CLASS_NAMES.length;
    if (unitClass < 0 || unitClass >= classes) {
      return "class " + unitClass + " (classes are 0 to " + (classes - 1) + ")";
    }
    return ConversionTable.CLASS_NAMES[unitClass] + " (class " + unitClass + ")";
  }

  /** E.g. "\"mm\" (unit 2)", or "unit 9 (LENGTH has units 0 to 7)". */
  private static String describeUnit(int unitClass, int unit) {
    if (unitClass < 0 || unitClass >= ConversionTable.CLASS_NAMES.length) {
      return "unit " + unit;
    }
    String[] names = ConversionTable.UNIT_NAMES[unitClass];
    if (unit < 0 || unit >= names.length) {
      return "unit " + unit + " (" + ConversionTable.CLASS_NAMES[unitClass] + " has units 0 to "
          + (names.length - 1) + ")";
    }
    return "\"" + names[unit] + "\" (unit " + unit + ")";
  }
}
