package com.Ostravik.Units;

/**
 * The unit catalogue and unit conversions of the native library {@code qivunits}.
 *
 * <p>There are {@link #UnitSize()} unit classes (0 to 69), each with its units at positions 0
 * to {@code GetNumberOfTypes(unitClass) - 1}; position 0 is the class's base unit. The two
 * conversion methods hand their result to {@code result.setValue(double)}: {@code result} may
 * be of any class with a method {@code void setValue(double)}. Every method may be called from
 * any number of threads at once. {@link #UserConvert} reads the user's configuration once per
 * process, on its first call (which creates the user's file and its folders when they are
 * missing); the library serialises that reading and any later reading of "units.cfg" with a lock
 * of its own, and once a class's preferred unit is settled it is read without a lock.
 *
 * <p>The library is taken from {@code java.library.path} when it is there, else from the system's
 * copy of this version where a package put it, else from the copy this jar carries for the running
 * system, written to the folder named by the system property {@code qivunits.tmpdir} (else {@code
 * java.io.tmpdir}) or, when that folder cannot run it, to a per-user cache folder; a class loader
 * that finds it already loaded by another one loads a private copy. When no place loads it, or the
 * JVM refuses native access, the first use of this class throws an {@link UnsatisfiedLinkError}
 * that says why and what to change; the classes that need no native code stay usable.
 *
 * <p>{@link Unit} gives every unit as a type of its class and {@link Units} as an {@code int},
 * {@link UnitResult} receives values, {@link UnitConversions} wraps these methods for everyday
 * use, and {@link JavaConversions} gives the same conversions' bits without a native call. The
 * typed units, the constants, the Java conversions and the names and lookups of the facade need
 * no native library: they do not touch this class.
 */
public class baseUnit {
  static {
    NativeLibrary.load();
  }

  /**
   * Creates an instance; every method is static, so none is needed, but callers may make one, and
   * making one loads the library like any first use of the class.
   */
  public baseUnit() {}

  /**
   * The number of unit classes.
   *
   * @return 70
   */
  public static native int UnitSize();

  /**
   * The number of units of a class.
   *
   * @param unitClass the class index
   * @return the count; 0 for a class outside 0 to 69
   */
  public static native int GetNumberOfTypes(int unitClass);

  /**
   * The name of a class.
   *
   * @param unitClass the class index
   * @return the name, e.g. "TEMPERATURE"; null for a class of 70 or more, "UnitClassOutofrange"
   *     for a negative class
   */
  public static native String GetUnitClassName(int unitClass);

  /**
   * The name of a unit.
   *
   * @param unitClass the class index
   * @param unit the unit's position in the class
   * @return the name, e.g. "degF"; null when the class is 70 or more or the unit is not below the
   *     class's unit count; "TypeOutofrange" for a negative unit of a valid class
   */
  public static native String GetUnitTypeName(int unitClass, int unit);

  /**
   * Converts {@code value} from unit {@code fromUnit} to unit {@code toUnit} of {@code unitClass}
   * and calls {@code result.setValue} with it. When the class or a unit is out of range or {@code
   * result} is null nothing is called; when {@code result} has no {@code setValue(double)} the
   * lookup's {@link NoSuchMethodError} is thrown. An exception thrown by {@code setValue} reaches
   * the caller.
   *
   * @param unitClass the class index
   * @param fromUnit the position of the value's unit
   * @param toUnit the position of the unit wanted
   * @param value the value in {@code fromUnit}
   * @param result any object with {@code void setValue(double)}, e.g. a {@link UnitResult}
   * @return 0, or -1 when nothing was converted
   */
  public static native int UnitConvert(
      int unitClass, int fromUnit, int toUnit, double value, Object result);

  /**
   * Converts {@code value} from unit {@code fromUnit} into the current user's preferred unit of
   * {@code unitClass} (the base unit when none is configured) and calls {@code result.setValue}
   * with it. Also -1 when the configured preference is not a unit of the class; {@link
   * UnitConversions#convertToPreferred} tells that case apart.
   *
   * <p>The first call of the process reads the user's configuration, once for the process, and
   * creates the user's file and the folders above it when they are missing: {@code
   * <login><hash>.cfg} in the product configuration directory ({@code QIVPRODUCTCONFIG}), or in
   * {@code $HOME/qivconfig/<product>/} without one.
   *
   * @param unitClass the class index
   * @param fromUnit the position of the value's unit
   * @param value the value in {@code fromUnit}
   * @param result any object with {@code void setValue(double)}, e.g. a {@link UnitResult}
   * @return 0, or -1 as {@link #UnitConvert} gives it
   */
  public static native int UserConvert(int unitClass, int fromUnit, double value, Object result);
}
