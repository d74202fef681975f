/**
 * The unit catalogue and unit conversions of the native library {@code qivunits}: 70 quantity
 * classes with their units, conversions between the units of one class, and conversion into the
 * unit the current user prefers.
 *
 * <p>Three ways in: the typed units of {@link com.Ostravik.Units.Unit} with {@link
 * com.Ostravik.Units.JavaConversions} and {@link com.Ostravik.Units.UnitConversions} (units of
 * two classes do not compile together); the {@code int} constants of {@link
 * com.Ostravik.Units.Units} with the same classes; and the six native methods of {@link
 * com.Ostravik.Units.baseUnit}. Only the natives, and the facade's methods that call them, load
 * the native library; the preferred-unit methods read the user's files.
 */
module com.Ostravik.Units {
  exports com.Ostravik.Units;
}
