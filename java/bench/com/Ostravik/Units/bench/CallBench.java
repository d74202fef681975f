package com.Ostravik.Units.bench;

import com.Ostravik.Units.baseUnit;

/**
 * Measures UnitConvert called from Java against a floor: a native method that only hands the
 * value to setValue. Both run in this JVM, interleaved, after a warm-up; prints ns per call of
 * each and their ratio.
 */
public final class CallBench {
  private CallBench() {}

  /** The result object of both: keeps a running sum so no call can be dropped. */
  static final class Sink {
    double sum;

    public void setValue(double value) {
      sum += value;
    }
  }

  interface Call {
    int run(double value, Sink sink);
  }

  static final Call FLOOR = (value, sink) -> CallFloor.Call(0, 4, 5, value, sink);
  static final Call UNITS = (value, sink) -> baseUnit.UnitConvert(0, 4, 5, value, sink);

  static double nsPerCall(Call call, int calls, Sink sink) {
    int failures = 0;
    long start = System.nanoTime();
    for (int i = 0; i < calls; ++i) {
      failures += call.run(i, sink);
    }
    long elapsed = System.nanoTime() - start;
    if (failures != 0) {
      throw new IllegalStateException("calls failed: " + failures);
    }
    return (double) elapsed / calls;
  }

  public static void main(String[] args) {
    int calls = args.length > 0 ? Integer.parseInt(args[0]) : 1_000_000;
    int rounds = args.length > 1 ? Integer.parseInt(args[1]) : 21;
    Sink sink = new Sink();
    for (int i = 0; i < 5; ++i) {
      nsPerCall(FLOOR, calls, sink);
      nsPerCall(UNITS, calls, sink);
    }
    double[] floor = new double[rounds];
    double[] units = new double[rounds];
    double[] ratios = new double[rounds];
    for (int r = 0; r < rounds; ++r) {
      // Alternate the order so that neither side always runs first.
      if (r % 2 == 0) {
        floor[r] = nsPerCall(FLOOR, calls, sink);
        units[r] = nsPerCall(UNITS, calls, sink);
      } else {
        units[r] = nsPerCall(UNITS, calls, sink);
        floor[r] = nsPerCall(FLOOR, calls, sink);
      }
      ratios[r] = units[r] / floor[r];
    }
    System.out.printf("Java call benchmark: %d paired rounds of %d calls each (medians)%n",
        rounds, calls);
    System.out.printf("  floor (GetObjectClass + GetMethodID + CallVoidMethod): %8.1f ns/call%n",
        Medians.of(floor));
    System.out.printf("  baseUnit.UnitConvert:                                  %8.1f ns/call%n",
        Medians.of(units));
    System.out.printf("  ratio UnitConvert / floor: %.3f (target <= 1.10)%n", Medians.of(ratios));
    System.out.printf("  (checksum %.1f)%n", sink.sum);
  }
}
