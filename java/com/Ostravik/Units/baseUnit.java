package com.Ostravik.Units;

/**
 * The unit catalogue and unit conversions of the native library {@code qivunits}.
 *
 * <p>There are {@link #UnitSize()} unit classes (0 to 69), each with its units at positions 0
 * to {@code GetNumberOfTypes(unitClass) - 1}; position 0 is the class's base unit. The two
 * conversion methods hand their result to {@code result.setValue(double)}: {@code result} may
 * be of any class with a method {@code void setValue(double)}. Every method may be called from
 * any number of threads at once; calls of {@link #UserConvert} are serialised inside the
 * library while they look up the preferred unit.
 */
public class baseUnit {
  static {
    System.loadLibrary("qivunits");
  }

  /** The number of unit classes: 70. */
  public static native int UnitSize();

  /** The number of units of a class; 0 for a class outside 0 to 69. */
  public static native int GetNumberOfTypes(int unitClass);

  /**
   * The name of a class, e.g. "TEMPERATURE"; null for a class of 70 or more,
   * "UnitClassOutofrange" for a negative class.
   */
  public static native String GetUnitClassName(int unitClass);

  /**
   * The name of a unit, e.g. "degF"; null when the class is 70 or more or the unit is not below
   * the class's unit count; "TypeOutofrange" for a negative unit of a valid class.
   */
  public static native String GetUnitTypeName(int unitClass, int unit);

  /**
   * Converts {@code value} from unit {@code fromUnit} to unit {@code toUnit} of {@code
   * unitClass} and calls {@code result.setValue} with it. Returns 0; -1 when the class or a unit
   * is out of range or {@code result} is null (then nothing is called), or when {@code result}
   * has no {@code setValue(double)} (then the lookup's {@link NoSuchMethodError} is thrown).
   * An exception thrown by {@code setValue} reaches the caller.
   */
  public static native int UnitConvert(
      int unitClass, int fromUnit, int toUnit, double value, Object result);

  /**
   * Converts {@code value} from unit {@code fromUnit} into the current user's preferred unit of
   * {@code unitClass} (the base unit when none is configured) and calls {@code
   * result.setValue} with it. Returns 0, or -1 as {@link #UnitConvert} does.
   */
  public static native int UserConvert(int unitClass, int fromUnit, double value, Object result);
}
