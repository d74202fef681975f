package com.Ostravik.Units;

/**
 * Thrown when {@link baseUnit#UserConvert} refuses arguments that {@link baseUnit#UnitConvert}
 * accepts: the preferred unit configured for the class (in the user's file or the product's
 * "units.cfg") is not a unit position of the class, for example {@code Attribute LENGTH 99}.
 *
 * <p>The library reads the preferences once per process and reports configuration mistakes to no
 * one; {@code qivunits config} and {@code qivunits preferred <CLASS>} show what it reads and where
 * from.
 */
public final class PreferenceOutOfRangeException extends IllegalStateException {
  private static final long serialVersionUID = 1L;

  /** The class whose preference is out of range. */
  private final int unitClass;

  PreferenceOutOfRangeException(int unitClass, String className, int unitCount) {
    super("the preferred unit configured for " + className + " (class " + unitClass
        + ") is not one of its units 0 to " + (unitCount - 1)
        + "; run `qivunits config` and `qivunits preferred " + className
        + "` to see the configuration files and their values");
    this.unitClass = unitClass;
  }

  /**
   * The class whose preference is out of range.
   *
   * @return the class index
   */
  public int unitClass() {
    return unitClass;
  }
}
