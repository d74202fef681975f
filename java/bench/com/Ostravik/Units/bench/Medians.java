package com.Ostravik.Units.bench;

import java.util.Arrays;

/** The median of a benchmark's rounds, the statistic every Java benchmark here reports. */
final class Medians {
  private Medians() {}

  static double of(double[] values) {
    double[] sorted = values.clone();
    Arrays.sort(sorted);
    int n = sorted.length;
    return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  }
}
