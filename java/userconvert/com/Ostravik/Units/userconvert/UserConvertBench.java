package com.Ostravik.Units.userconvert;

import com.Ostravik.Units.baseUnit;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Arrays;

/**
 * UserConvert against UnitConvert, from Java in one run after warm-up. The user's file holds
 * 100,000 attributes in 2,000 composites, with its "Units" composite last, so every lookup by
 * path that is not kept would walk the whole tree. Prints ns/call of both and their ratio.
 * Run by run_scenario.sh with QIVPRODUCTCONFIG naming a scratch directory.
 */
public final class UserConvertBench {
  /** A result object that costs as little as possible. */
  public static final class Sink {
    double sum;
    double last;

    public void setValue(double value) {
      sum += value;
      last = value;
    }

    /** Whether the last value handed over is i metres in millimetres. */
    boolean gotMillimetres(int i) {
      return Math.abs(last - i * 1000.0) <= 1e-12 * i * 1000.0;
    }
  }

  static final int COMPOSITES = 2000;
  static final int ATTRIBUTES_EACH = 50;
  static final int CALLS = 2_000_000;
  static final int ROUNDS = 15;

  static void writeUserFile(Path path) throws IOException {
    StringBuilder text = new StringBuilder(4 << 20);
    text.append("Composite UserConfig\n{\n");
    for (int c = 0; c < COMPOSITES; c++) {
      text.append("  Composite Settings").append(c).append("\n  {\n");
      for (int a = 0; a < ATTRIBUTES_EACH; a++) {
        text.append("    Attribute Option").append(a).append(' ').append(c * 7 + a).append('\n');
      }
      text.append("  }\n");
    }
    text.append("  Composite Units\n  {\n    Attribute LENGTH 2\n    Attribute TEMPERATURE 1\n"
        + "  }\n}\n");
    Files.createDirectories(path.getParent());
    Files.write(path, text.toString().getBytes(StandardCharsets.US_ASCII));
  }

  // Both convert i metres into millimetres; every return code and result is checked, so a call
  // that starts failing cannot look faster.
  static double unitConvertRound(Sink sink) {
    long failures = 0;
    long start = System.nanoTime();
    for (int i = 0; i < CALLS; i++) {
      sink.last = Double.NaN;
      if (baseUnit.UnitConvert(0, 0, 2, i, sink) != 0 || !sink.gotMillimetres(i)) {
        failures++;
      }
    }
    return checked("UnitConvert", failures, System.nanoTime() - start);
  }

  static double userConvertRound(Sink sink) {
    long failures = 0;
    long start = System.nanoTime();
    for (int i = 0; i < CALLS; i++) {
      sink.last = Double.NaN;
      if (baseUnit.UserConvert(0, 0, i, sink) != 0 || !sink.gotMillimetres(i)) {
        failures++;
      }
    }
    return checked("UserConvert", failures, System.nanoTime() - start);
  }

  static double checked(String name, long failures, long elapsed) {
    if (failures != 0) throw new IllegalStateException(name + ": " + failures + " calls failed");
    return elapsed / (double) CALLS;
  }

  static double median(double[] values) {
    double[] sorted = values.clone();
    Arrays.sort(sorted);
    return sorted[sorted.length / 2];
  }

  public static void main(String[] args) throws IOException {
    Path cfg = Paths.get(System.getenv("QIVPRODUCTCONFIG"));
    writeUserFile(cfg.resolve(System.getenv("QIV_TEST_USER_FILE")));

    Sink sink = new Sink();
    long firstStart = System.nanoTime();
    int code = baseUnit.UserConvert(0, 0, 1.0, sink);
    double firstMs = (System.nanoTime() - firstStart) / 1e6;
    if (code != 0 || sink.sum != 1000.0) {
      throw new IllegalStateException("UserConvert did not convert into mm: " + code);
    }

    for (int i = 0; i < 3; i++) {  // warm-up
      unitConvertRound(sink);
      userConvertRound(sink);
    }
    double[] unit = new double[ROUNDS];
    double[] user = new double[ROUNDS];
    for (int r = 0; r < ROUNDS; r++) {  // interleaved, so drifts of the machine hit both
      unit[r] = unitConvertRound(sink);
      user[r] = userConvertRound(sink);
    }
    double unitNs = median(unit);
    double userNs = median(user);
    System.out.printf("user file: %d attributes in %d composites, Units last%n",
        COMPOSITES * ATTRIBUTES_EACH, COMPOSITES);
    System.out.printf("first UserConvert (loads the file): %.1f ms%n", firstMs);
    System.out.printf("UnitConvert  %8.1f ns/call (median of %d rounds of %d calls)%n", unitNs,
        ROUNDS, CALLS);
    System.out.printf("UserConvert  %8.1f ns/call%n", userNs);
    System.out.printf("ratio UserConvert/UnitConvert: %.3f (target <= 1.25)%n", userNs / unitNs);
    if (sink.sum == 0) System.out.println();  // keeps the results alive
  }
}
