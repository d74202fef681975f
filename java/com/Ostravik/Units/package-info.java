/**
 * Units and conversions of the qivunits catalogue.
 *
 * <ul>
 *   <li>{@link com.Ostravik.Units.Unit}: one enum per unit class, whose constants are the class's
 *       units, each documented with its factor and its definition; {@link
 *       com.Ostravik.Units.TypedUnit} is their common type.
 *   <li>{@link com.Ostravik.Units.JavaConversions}: conversions computed in Java with the native
 *       library's bits, typed or by {@code int}s; no native library needed.
 *   <li>{@link com.Ostravik.Units.UnitConversions}: lookups and listings (no native library
 *       needed), native conversions and the preferred-unit conversions, which read the user's
 *       configuration files.
 *   <li>{@link com.Ostravik.Units.Units}: the class indices and unit positions as {@code int}
 *       constants, as the natives take them.
 *   <li>{@link com.Ostravik.Units.baseUnit}: the six native methods; {@link
 *       com.Ostravik.Units.UnitResult} receives their values.
 * </ul>
 *
 * <p>Every class may be used from any number of threads at once, except that one {@link
 * com.Ostravik.Units.UnitResult} serves one thread.
 */
package com.Ostravik.Units;
