package com.Ostravik.Units;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.util.ArrayList;
import java.util.List;
import java.util.Random;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** The conversions in Java against the natives, bit for bit. */
class JavaConversionsTest {
  /** Random values per unit pair, half of them random bit patterns, half moderate magnitudes. */
  static final int RANDOM_VALUES = 2000;

  /**
   * Values where IEEE 754 arithmetic has its edges: zeros, subnormals, the largest finite values,
   * infinities, and quiet and signalling NaNs of both signs with payloads; then values near the
   * temperature offsets.
   */
  static final long[] EDGE_BITS = {
      0x0000000000000000L, // 0
      0x8000000000000000L, // -0
      0x0000000000000001L, // the smallest subnormal
      0x8000000000000001L,
      0x000fffffffffffffL, // the largest subnormal
      0x800ffffffffffffeL,
      0x0010000000000000L, // the smallest normal
      0x7fefffffffffffffL, // the largest finite value
      0xffefffffffffffffL,
      0x7ff0000000000000L, // infinity
      0xfff0000000000000L,
      0x7ff8000000000000L, // the canonical quiet NaN
      0xfff8000000000000L,
      0x7ff80000deadbeefL, // quiet NaNs with payloads
      0xfffc000000000001L,
      0x7ff0000000000001L, // signalling NaNs with payloads
      0xfff4000000012345L,
      0x7ff7ffffffffffffL,
  };

  static final double[] EDGE_VALUES = {
      1, -1, 100, -40, 32, -273.15, 273.15, 491.67, 1e300, -1e-300};

  /** The edge values and the pair's own random values, from a seed fixed per pair. */
  static double[] values(int unitClass, int from, int to) {
    Random random = new Random(0x5EED_0000_0000L + (unitClass << 16) + (from << 8) + to);
    double[] values = new double[EDGE_BITS.length + EDGE_VALUES.length + RANDOM_VALUES];
    int n = 0;
    for (long bits : EDGE_BITS) {
      values[n++] = Double.longBitsToDouble(bits);
    }
    for (double value : EDGE_VALUES) {
      values[n++] = value;
    }
    while (n < values.length) {
      values[n++] = Double.longBitsToDouble(random.nextLong());
      values[n++] = (random.nextDouble() - 0.5) * Math.scalb(1.0, random.nextInt(80) - 40);
    }
    return values;
  }

  static long nativeBits(int unitClass, int from, int to, double value) {
    UnitResult result = new UnitResult();
    assertEquals(0, baseUnit.UnitConvert(unitClass, from, to, value, result));
    return Double.doubleToRawLongBits(result.getValue());
  }

  static long[] rawBits(double[] values) {
    long[] bits = new long[values.length];
    for (int i = 0; i < values.length; ++i) {
      bits[i] = Double.doubleToRawLongBits(values[i]);
    }
    return bits;
  }

  /** Where the three Java forms differ from the native for one value, or null. */
  static String difference(long expected, double value, double single, double array, double in) {
    long[] got = {Double.doubleToRawLongBits(single), Double.doubleToRawLongBits(array),
        Double.doubleToRawLongBits(in)};
    String[] forms = {"value", "array", "in place"};
    for (int f = 0; f < forms.length; ++f) {
      if (got[f] != expected) {
        return String.format("%s at 0x%016x: native 0x%016x, Java (%s) 0x%016x", forms[f],
            Double.doubleToRawLongBits(value), expected, forms[f], got[f]);
      }
    }
    return null;
  }

  /**
   * Every pair of units of every class, over the edge values and the pair's random values: the
   * single value, the new array and the array in place have the native bits, and the array given
   * to convert is left as it was. Names each pair that differs, with its first differing value.
   */
  @Test
  void everyPairHasTheNativeBits() {
    List<String> differing = new ArrayList<>();
    int pairs = 0;
    for (int c = 0; c < baseUnit.UnitSize(); ++c) {
      int count = baseUnit.GetNumberOfTypes(c);
      for (int from = 0; from < count; ++from) {
        for (int to = 0; to < count; ++to) {
          double[] values = values(c, from, to);
          long[] before = rawBits(values);
          double[] array = JavaConversions.convert(c, from, to, values);
          assertArrayEquals(before, rawBits(values), "convert changed its argument");
          double[] inPlace = values.clone();
          JavaConversions.convertInPlace(c, from, to, inPlace);
          for (int i = 0; i < values.length; ++i) {
            String difference = difference(nativeBits(c, from, to, values[i]), values[i],
                JavaConversions.convert(c, from, to, values[i]), array[i], inPlace[i]);
            if (difference != null) {
              differing.add(baseUnit.GetUnitClassName(c) + " \"" + baseUnit.GetUnitTypeName(c, from)
                  + "\" to \"" + baseUnit.GetUnitTypeName(c, to) + "\": " + difference);
              break;
            }
          }
          ++pairs;
        }
      }
    }
    assertEquals(List.of(), differing, "pairs with other bits than the natives'");
    assertEquals(1121, pairs, "every pair of every class was compared");
  }

  @ParameterizedTest
  @CsvSource({"0, 9, 2", "0, 2, -1", "0, 8, 0", "0, 0, 8", "4, 0, 4", "70, 0, 0", "-1, 0, 0",
      "-2147483648, 0, 0", "43, 0, 1"})
  void
  badArgumentsGiveTheFacadesExceptionAndTouchNothing(int unitClass, int from, int to) {
    String expected = assertThrows(
        IllegalArgumentException.class, () -> UnitConversions.convert(unitClass, from, to, 1.0))
                          .getMessage();
    double[] values = {1.0, 2.0};
    List<Runnable> calls = List.of(()
                                       -> JavaConversions.convert(unitClass, from, to, 1.0),
        ()
            -> JavaConversions.convert(unitClass, from, to, values),
        () -> JavaConversions.convertInPlace(unitClass, from, to, values));
    for (Runnable call : calls) {
      assertEquals(expected, assertThrows(IllegalArgumentException.class, call::run).getMessage());
    }
    assertArrayEquals(new double[] {1.0, 2.0}, values);
  }

  @Test
  void aNullArrayIsRefused() {
    assertThrows(NullPointerException.class,
        () -> JavaConversions.convert(Units.LENGTH.CLASS, Units.LENGTH.m, Units.LENGTH.mm, null));
    assertThrows(NullPointerException.class,
        ()
            -> JavaConversions.convertInPlace(
                Units.LENGTH.CLASS, Units.LENGTH.m, Units.LENGTH.mm, null));
  }
}
