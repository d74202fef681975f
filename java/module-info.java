/**
 * The unit catalogue and unit conversions of the native library {@code qivunits}: the six native
 * methods of {@link com.Ostravik.Units.baseUnit}, the constants of {@link
 * com.Ostravik.Units.Units}, the holder {@link com.Ostravik.Units.UnitResult}, the facade {@link
 * com.Ostravik.Units.UnitConversions} and the conversions in Java {@link
 * com.Ostravik.Units.JavaConversions}.
 */
module com.Ostravik.Units {
  exports com.Ostravik.Units;
}
