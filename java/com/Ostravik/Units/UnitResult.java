package com.Ostravik.Units;

/**
 * A stock result object for {@link baseUnit#UnitConvert} and {@link baseUnit#UserConvert}: the
 * natives hand the converted value to {@link #setValue}, and {@link #getValue} gives it back.
 *
 * <p>One object serves one thread; give each thread its own.
 */
public final class UnitResult {
  private double value = Double.NaN;
  private boolean set;

  /** Creates a holder with no value yet ({@link #getValue} gives NaN). */
  public UnitResult() {}

  /**
   * Keeps a converted value; called by the native conversion methods.
   *
   * @param value the converted value
   */
  public void setValue(double value) {
    this.value = value;
    this.set = true;
  }

  /**
   * The last value handed to {@link #setValue}.
   *
   * @return the value, or NaN when none was handed over yet
   */
  public double getValue() {
    return value;
  }

  /**
   * Whether a value was handed over, which tells a converted NaN from no value at all.
   *
   * @return true once {@link #setValue} was called
   */
  public boolean hasValue() {
    return set;
  }
}
