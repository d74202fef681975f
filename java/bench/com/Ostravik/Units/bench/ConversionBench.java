package com.Ostravik.Units.bench;

import com.Ostravik.Units.JavaConversions;
import com.Ostravik.Units.Units;
import com.Ostravik.Units.baseUnit;
import java.util.Random;

/**
 * Measures the conversions in Java against the native call, in one JVM, after a warm-up: the
 * native UnitConvert per value, JavaConversions per value (one unit pair, and a pair that changes
 * with every value), and JavaConversions over a whole array. Every form converts the same values;
 * each round checks that all of them gave the native bits before it counts. Prints ns per value
 * of each and how many times faster than the native call each Java form is (medians of paired
 * rounds; the native call costs the same for every pair, so the changing pairs are set against it
 * too). Arguments: the number of values (1000000) and of rounds (9).
 *
 * <p>The new-array form allocates its results; where the heap has not yet been committed and
 * touched, the system's first touch of those pages costs more than the conversions (run with
 * -Xms and -XX:+AlwaysPreTouch to see the conversions alone, as the build's target does).
 */
public final class ConversionBench {
  private ConversionBench() {}

  static final int CLASS = Units.LENGTH.CLASS;
  static final int FROM = Units.LENGTH.in;
  static final int TO = Units.LENGTH.ft;

  /** The result object of the native call: keeps each value in the next place of an array. */
  static final class Sink {
    double[] out;
    int next;

    public void setValue(double value) {
      out[next++] = value;
    }
  }

  /**
   * Converts the values `in` by one of the forms measured, into `out` (which holds a copy of
   * them) or a new array; gives the array of the results.
   */
  interface Form {
    double[] run(double[] in, double[] out);
  }

  static final Sink SINK = new Sink();

  static double[] nativeCalls(double[] in, double[] out) {
    SINK.out = out;
    SINK.next = 0;
    int failures = 0;
    for (double value : in) {
      failures += baseUnit.UnitConvert(CLASS, FROM, TO, value, SINK);
    }
    if (failures != 0) {
      throw new IllegalStateException("native calls failed: " + failures);
    }
    return out;
  }

  static double[] javaValues(double[] in, double[] out) {
    for (int i = 0; i < in.length; ++i) {
      out[i] = JavaConversions.convert(CLASS, FROM, TO, in[i]);
    }
    return out;
  }

  /** The unit pair of value i when it changes with every value: all 64 pairs of LENGTH. */
  static int from(int i) {
    return i & 7;
  }

  static int to(int i) {
    return (i >>> 3) & 7;
  }

  static double[] javaValuesChangingPair(double[] in, double[] out) {
    for (int i = 0; i < in.length; ++i) {
      out[i] = JavaConversions.convert(CLASS, from(i), to(i), in[i]);
    }
    return out;
  }

  /** The native results of the changing pairs, for the check. */
  static double[] nativeCallsChangingPair(double[] in) {
    double[] out = new double[in.length];
    ValueSink sink = new ValueSink();
    for (int i = 0; i < in.length; ++i) {
      if (baseUnit.UnitConvert(CLASS, from(i), to(i), in[i], sink) != 0) {
        throw new IllegalStateException("a native call failed");
      }
      out[i] = sink.value;
    }
    return out;
  }

  /** A result object that keeps the last value. */
  static final class ValueSink {
    double value;

    public void setValue(double value) {
      this.value = value;
    }
  }

  static double[] javaArray(double[] in, double[] out) {
    return JavaConversions.convert(CLASS, FROM, TO, in);
  }

  static double[] javaArrayInPlace(double[] in, double[] out) {
    JavaConversions.convertInPlace(CLASS, FROM, TO, out);
    return out;
  }

  /** ns per value of one run of `form`; fails unless its results are `expected`, bit for bit. */
  static double nsPerValue(Form form, double[] in, double[] out, double[] expected) {
    System.arraycopy(in, 0, out, 0, in.length);
    long start = System.nanoTime();
    double[] results = form.run(in, out);
    long elapsed = System.nanoTime() - start;
    for (int i = 0; i < in.length; ++i) {
      if (Double.doubleToRawLongBits(results[i]) != Double.doubleToRawLongBits(expected[i])) {
        throw new IllegalStateException("value " + i + " differs from the native: " + results[i]
            + " instead of " + expected[i]);
      }
    }
    return (double) elapsed / in.length;
  }

  public static void main(String[] args) {
    int count = args.length > 0 ? Integer.parseInt(args[0]) : 1_000_000;
    int rounds = args.length > 1 ? Integer.parseInt(args[1]) : 9;
    Random random = new Random(18);
    double[] in = new double[count];
    for (int i = 0; i < count; ++i) {
      in[i] = (random.nextDouble() - 0.5) * 1e4;
    }
    double[] out = new double[count];
    double[] expected = nativeCalls(in, new double[count]);
    double[] expectedChanging = nativeCallsChangingPair(in);

    String[] names = {"native UnitConvert per value", "Java per value",
        "Java per value, changing pair", "Java array (new array)", "Java array (in place)"};
    Form[] forms = {ConversionBench::nativeCalls, ConversionBench::javaValues,
        ConversionBench::javaValuesChangingPair, ConversionBench::javaArray,
        ConversionBench::javaArrayInPlace};
    double[][] expectations = {expected, expected, expectedChanging, expected, expected};
    for (int w = 0; w < 5; ++w) {
      for (int f = 0; f < forms.length; ++f) {
        nsPerValue(forms[f], in, out, expectations[f]);
      }
    }
    double[][] ns = new double[forms.length][rounds];
    double[][] speedups = new double[forms.length][rounds];
    for (int r = 0; r < rounds; ++r) {
      // Rotate the order so that no form always runs first.
      for (int k = 0; k < forms.length; ++k) {
        int f = (k + r) % forms.length;
        ns[f][r] = nsPerValue(forms[f], in, out, expectations[f]);
      }
      for (int f = 0; f < forms.length; ++f) {
        speedups[f][r] = ns[0][r] / ns[f][r];
      }
    }
    System.out.printf("Java conversion benchmark: %d paired rounds over %d values, LENGTH"
            + " \"in\" to \"ft\" (medians; every result checked against the native bits)%n",
        rounds, count);
    String[] targets = {
        "", " (target >= 30)", " (target >= 30)", " (target >= 100)", " (target >= 100)"};
    for (int f = 0; f < forms.length; ++f) {
      System.out.printf("  %-32s %8.2f ns/value", names[f], Medians.of(ns[f]));
      if (f > 0) {
        System.out.printf("   %7.1fx faster than native%s", Medians.of(speedups[f]), targets[f]);
      }
      System.out.println();
    }
  }
}
