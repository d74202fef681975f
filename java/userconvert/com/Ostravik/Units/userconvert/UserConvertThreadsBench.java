package com.Ostravik.Units.userconvert;

import com.Ostravik.Units.baseUnit;
import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.CountDownLatch;

/**
 * UserConvert against UnitConvert from 1 and 8 Java threads, each thread with its own result
 * object, with "Units" configured in the user's file, with "Units" from units.cfg through the
 * graft (the user's file holding none), with no "Units" anywhere, and with a damaged units.cfg (cut
 * short, so it is grafted as read but never taken for good, and each call compares its identity);
 * and the first UserConvert with a 10 MB user file against an empty one. The library reads its configuration once per process,
 * so each configuration runs in a JVM of its own, started by this one; every figure compared
 * in a ratio comes from the same JVM, with the calls alternating within each round.
 *
 * <p>Every call's return code and result are checked; a failing call stops the benchmark.
 * Run by run_scenario.sh (QIV_TEST_SCRATCH, QIV_TEST_USER_FILE).
 */
public final class UserConvertThreadsBench {
  private UserConvertThreadsBench() {}

  /** A result object that keeps the last value handed to it. */
  public static final class Sink {
    double value = Double.NaN;

    public void setValue(double value) {
      this.value = value;
    }
  }

  interface Call {
    int run(double value, Sink sink);
  }

  /** One kind of call measured: what it is, and the result expected for each of VALUES. */
  record Measured(String name, Call call, double[] expected) {}

  static final int[] THREAD_COUNTS = {1, 8};
  static final int ROUNDS = 11;
  static final int WARM_UP_ROUNDS = 2;
  static final int FIRST_CALL_PAIRS = 5;
  static final long LARGE_FILE_BYTES = 10L << 20;
  // Consecutive calls take different values, so a call that hands nothing over is caught.
  static final double[] VALUES = new double[16];

  static {
    for (int k = 0; k < VALUES.length; k++) VALUES[k] = 0.5 + 1.25 * k;
  }

  static double[] expected(Call reference) {
    double[] results = new double[VALUES.length];
    Sink sink = new Sink();
    for (int k = 0; k < VALUES.length; k++) {
      if (reference.run(VALUES[k], sink) != 0) throw new IllegalStateException("reference failed");
      results[k] = sink.value;
    }
    return results;
  }

  /** Calls per second of `threads` threads each making `callsEach` calls, all checked. */
  static double throughput(Measured measured, int threads, int callsEach)
      throws InterruptedException {
    CountDownLatch ready = new CountDownLatch(threads);
    CountDownLatch start = new CountDownLatch(1);
    long[] failures = new long[threads];
    Thread[] workers = new Thread[threads];
    for (int t = 0; t < threads; t++) {
      final int index = t;
      workers[t] = new Thread(() -> {
        Sink sink = new Sink();
        Call call = measured.call();
        double[] expected = measured.expected();
        ready.countDown();
        try {
          start.await();
        } catch (InterruptedException e) {
          Thread.currentThread().interrupt();
          return;
        }
        long bad = 0;
        for (int i = 0; i < callsEach; i++) {
          int k = i & (VALUES.length - 1);
          if (call.run(VALUES[k], sink) != 0 || sink.value != expected[k]) bad++;
        }
        failures[index] = bad;
      });
      workers[t].start();
    }
    ready.await();
    long begin = System.nanoTime();
    start.countDown();
    for (Thread worker : workers) worker.join();
    long elapsed = System.nanoTime() - begin;
    long bad = Arrays.stream(failures).sum();
    if (bad != 0) {
      throw new IllegalStateException(measured.name() + ": " + bad + " calls failed or gave a"
          + " wrong result");
    }
    return threads * (double) callsEach / (elapsed / 1e9);
  }

  static double median(double[] values) {
    double[] sorted = values.clone();
    Arrays.sort(sorted);
    int n = sorted.length;
    return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  }

  static double[] ratios(double[] numerators, double[] denominators) {
    double[] out = new double[numerators.length];
    for (int i = 0; i < out.length; i++) out[i] = numerators[i] / denominators[i];
    return out;
  }

  /** ns per call seen by one thread, from a throughput of `threads` threads. */
  static double[] nsPerCall(double[] throughputs, int threads) {
    double[] out = new double[throughputs.length];
    for (int i = 0; i < out.length; i++) out[i] = threads * 1e9 / throughputs[i];
    return out;
  }

  /** A whole units.cfg: LENGTH in mm (2), grafted into a user's file that holds no Units. */
  static final String GRAFTED_UNITS = "Composite Units\n{\n  Attribute LENGTH 2\n}\n";

  /** A units.cfg cut short after its first attribute: LENGTH in mm (2) applies as read. */
  static final String DAMAGED_UNITS = "Composite Units\n{\n  Attribute LENGTH 2\n";

  /**
   * In a JVM of its own: the calls from 1 and 8 threads, in one configuration: "units" (Units in
   * the user's file), "graft" (GRAFTED_UNITS in units.cfg, none in the user's file), "no-units"
   * (no units.cfg) or "damaged" (DAMAGED_UNITS).
   */
  static void measureCalls(String mode) throws InterruptedException {
    boolean grafted = mode.equals("graft");
    boolean unitsConfigured = mode.equals("units") || grafted;
    boolean damaged = mode.equals("damaged");
    Call unitConvert = (value, sink) -> baseUnit.UnitConvert(0, 0, 2, value, sink);
    Call userConvert = (value, sink) -> baseUnit.UserConvert(0, 0, value, sink);
    List<Measured> measured = new ArrayList<>();
    measured.add(new Measured("UnitConvert", unitConvert, expected(unitConvert)));
    // With Units (or the damaged file's LENGTH), LENGTH is converted into mm (2); without, into
    // the base unit m.
    Call reference = unitsConfigured || damaged
        ? unitConvert
        : (value, sink) -> baseUnit.UnitConvert(0, 0, 0, value, sink);
    measured.add(new Measured("UserConvert", userConvert, expected(reference)));
    if (!unitsConfigured && !damaged) {
      String look = System.getenv("QIVPRODUCTCONFIG") + "/units.cfg";
      if (!LookFloor.SetPath(look) || Files.exists(Paths.get(look))) {
        throw new IllegalStateException("the floor's path must name a missing file: " + look);
      }
      Call floor = (value, sink) -> LookFloor.Call(0, 0, value, sink);
      Call query = (value, sink) -> LookFloor.Look(0, 0, value, sink);
      measured.add(new Measured("floor", floor, VALUES.clone()));
      measured.add(new Measured("floor + status query", query, VALUES.clone()));
    }
    int callsEach = unitsConfigured ? 400_000 : 60_000;
    int cores = Runtime.getRuntime().availableProcessors();
    int kinds = measured.size();
    // throughputs[threads][kind][round]
    double[][][] throughputs = new double[THREAD_COUNTS.length][kinds][ROUNDS];
    for (int round = -WARM_UP_ROUNDS; round < ROUNDS; round++) {
      for (int t = 0; t < THREAD_COUNTS.length; t++) {
        for (int j = 0; j < kinds; j++) {
          // Alternate the order round by round, so that no kind always runs first.
          int kind = (round & 1) == 0 ? j : kinds - 1 - j;
          double value = throughput(measured.get(kind), THREAD_COUNTS[t], callsEach);
          if (round >= 0) throughputs[t][kind][round] = value;
        }
      }
    }

    System.out.printf("%s (%d rounds of %d calls per thread, medians; %d cores)%n",
        grafted ? "With Units from units.cfg through the graft (none in the user's file)"
            : unitsConfigured ? "With Units configured in the user's file"
            : damaged ? "With a damaged units.cfg (cut short; identity compared at each call)"
            : "With no Units anywhere (no units.cfg)",
        ROUNDS, callsEach, cores);
    for (int t = 0; t < THREAD_COUNTS.length; t++) {
      int threads = THREAD_COUNTS[t];
      for (int kind = 0; kind < kinds; kind++) {
        double[] tp = throughputs[t][kind];
        System.out.printf("  %d thread%s  %-22s %8.2f M calls/s  %8.1f ns/call%n", threads,
            threads == 1 ? " " : "s", measured.get(kind).name(), median(tp) / 1e6,
            median(nsPerCall(tp, threads)));
      }
      double perCall = median(ratios(throughputs[t][0], throughputs[t][1]));
      System.out.printf("  %d thread%s  per-call ratio UserConvert/UnitConvert: %.3f%s%n",
          threads, threads == 1 ? " " : "s", perCall,
          unitsConfigured ? (threads == 1 ? " (target <= 1.10)" : " (target <= 1.20)") : "");
    }
    int last = THREAD_COUNTS.length - 1;
    double unitScaling = median(ratios(throughputs[last][0], throughputs[0][0]));
    double userScaling = median(ratios(throughputs[last][1], throughputs[0][1]));
    System.out.printf("  8-thread scaling: UnitConvert %.2fx, UserConvert %.2fx (%.0f%% of"
            + " UnitConvert's%s)%n",
        unitScaling, userScaling, 100 * userScaling / unitScaling,
        unitsConfigured ? "; target >= 80%" : damaged ? "" : "; target: UserConvert >= 3x");
    if (!unitsConfigured && !damaged) {
      double[] query = new double[ROUNDS];
      double[] excess = new double[ROUNDS];
      for (int r = 0; r < ROUNDS; r++) {
        query[r] = 1e9 / throughputs[0][3][r] - 1e9 / throughputs[0][2][r];
        excess[r] = 1e9 / throughputs[0][1][r] - 1e9 / throughputs[0][0][r];
      }
      System.out.printf("  1 thread   one failing status query of units.cfg: %.1f ns%n",
          median(query));
      System.out.printf("  1 thread   UserConvert - UnitConvert: %.1f ns = %.2f status queries"
              + " (target <= 1.30)%n",
          median(excess), median(ratios(excess, query)));
    }
  }

  /** In a JVM of its own: the first UserConvert of the process, checked. */
  static void measureFirstCall(double expected) throws IOException {
    long peakBefore = peakKilobytes();
    Sink sink = new Sink();
    long begin = System.nanoTime();
    int code = baseUnit.UserConvert(0, 0, 1.0, sink);
    long elapsed = System.nanoTime() - begin;
    if (code != 0 || sink.value != expected) {
      throw new IllegalStateException("first UserConvert gave " + code + ", " + sink.value);
    }
    System.out.printf("first_ms=%.3f peak_added_kb=%d%n", elapsed / 1e6,
        peakKilobytes() - peakBefore);
  }

  /** The process's peak resident set (VmHWM) in kB; 0 where the system does not tell. */
  static long peakKilobytes() throws IOException {
    Path status = Paths.get("/proc/self/status");
    if (!Files.exists(status)) return 0;
    for (String line : Files.readAllLines(status)) {
      if (line.startsWith("VmHWM:")) return Long.parseLong(line.replaceAll("[^0-9]", ""));
    }
    return 0;
  }

  /** A user file of about LARGE_FILE_BYTES whose "Units" (LENGTH mm) comes last. */
  static long writeLargeUserFile(Path path) throws IOException {
    StringBuilder text = new StringBuilder((int) LARGE_FILE_BYTES + (1 << 16));
    text.append("Composite UserConfig\n{\n");
    long attributes = 0;
    for (int c = 0; text.length() < LARGE_FILE_BYTES - 4096; c++) {
      text.append("  Composite Settings").append(c).append("\n  {\n");
      for (int a = 0; a < 50; a++, attributes++) {
        text.append("    Attribute Option").append(a).append(' ').append(c * 7 + a).append('\n');
      }
      text.append("  }\n");
    }
    text.append("  Composite Units\n  {\n    Attribute LENGTH 2\n  }\n}\n");
    Files.write(path, text.toString().getBytes(StandardCharsets.US_ASCII));
    return attributes;
  }

  /** Runs this class in a new JVM with QIVPRODUCTCONFIG = `directory`; its output lines. */
  static List<String> child(Path directory, boolean echo, String... args)
      throws IOException, InterruptedException {
    List<String> command = new ArrayList<>();
    command.add(ProcessHandle.current().info().command().orElse("java"));
    command.add("-Djava.library.path=" + System.getProperty("java.library.path"));
    command.add("-cp");
    command.add(System.getProperty("java.class.path"));
    command.add(UserConvertThreadsBench.class.getName());
    command.addAll(Arrays.asList(args));
    ProcessBuilder builder = new ProcessBuilder(command).redirectErrorStream(true);
    builder.environment().put("QIVPRODUCTCONFIG", directory.toString());
    Process process = builder.start();
    List<String> lines = new ArrayList<>();
    try (BufferedReader out = new BufferedReader(
             new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8))) {
      for (String line; (line = out.readLine()) != null;) {
        lines.add(line);
        if (echo) System.out.println(line);
      }
    }
    int status = process.waitFor();
    if (status != 0) {
      if (!echo) lines.forEach(System.out::println);
      throw new IllegalStateException("benchmark JVM " + args[0] + " exited with " + status);
    }
    return lines;
  }

  static double[] firstCall(Path directory, double expected) throws IOException,
      InterruptedException {
    for (String line : child(directory, false, "first", Double.toString(expected))) {
      if (line.startsWith("first_ms=")) {
        String[] fields = line.split("[ =]");
        return new double[] {Double.parseDouble(fields[1]), Double.parseDouble(fields[3])};
      }
    }
    throw new IllegalStateException("no first-call figure");
  }

  public static void main(String[] args) throws Exception {
    if (args.length > 0 && args[0].equals("calls")) {
      measureCalls(args[1]);
      return;
    }
    if (args.length > 0 && args[0].equals("first")) {
      measureFirstCall(Double.parseDouble(args[1]));
      return;
    }
    Path scratch = Paths.get(System.getenv("QIV_TEST_SCRATCH"));
    String userFile = System.getenv("QIV_TEST_USER_FILE");
    Path units = Files.createDirectories(scratch.resolve("units"));
    Path noUnits = Files.createDirectories(scratch.resolve("no-units"));
    Path large = Files.createDirectories(scratch.resolve("large"));
    Path empty = Files.createDirectories(scratch.resolve("empty"));
    Path damagedUnits = Files.createDirectories(scratch.resolve("damaged"));
    Files.writeString(damagedUnits.resolve("units.cfg"), DAMAGED_UNITS);
    Path graft = Files.createDirectories(scratch.resolve("graft"));
    Files.writeString(graft.resolve("units.cfg"), GRAFTED_UNITS);
    Files.writeString(graft.resolve(userFile), "Composite UserConfig\n{\n}\n");
    Files.writeString(units.resolve(userFile),
        "Composite UserConfig\n{\n  Composite Units\n  {\n    Attribute LENGTH 2\n  }\n}\n");
    long attributes = writeLargeUserFile(large.resolve(userFile));
    Files.write(empty.resolve(userFile), new byte[0]);

    child(units, true, "calls", "units");
    child(graft, true, "calls", "graft");
    child(noUnits, true, "calls", "no-units");
    child(damagedUnits, true, "calls", "damaged");

    double[] largeMs = new double[FIRST_CALL_PAIRS];
    double[] emptyMs = new double[FIRST_CALL_PAIRS];
    double[] largeKb = new double[FIRST_CALL_PAIRS];
    for (int i = 0; i < FIRST_CALL_PAIRS; i++) {
      double[] big = firstCall(large, 1000.0);
      double[] none = firstCall(empty, 1.0);
      largeMs[i] = big[0];
      largeKb[i] = big[1];
      emptyMs[i] = none[0];
    }
    long bytes = Files.size(large.resolve(userFile));
    System.out.printf("First UserConvert of a JVM (median of %d alternating pairs of JVMs)%n",
        FIRST_CALL_PAIRS);
    System.out.printf("  user file of %.1f MB (%d attributes, Units last): %8.1f ms"
            + " (target <= 100 ms)%n",
        bytes / 1e6, attributes, median(largeMs));
    System.out.printf("  empty user file:                               %8.1f ms%n",
        median(emptyMs));
    System.out.printf("  ratio large/empty: %.1f; loading speed %.1f MB/s%n",
        median(largeMs) / median(emptyMs), bytes / 1e6 / ((median(largeMs) - median(emptyMs))
            / 1e3));
    System.out.printf("  peak resident memory added by the first call: %.1f MB (%.2f bytes per"
            + " input byte)%n",
        median(largeKb) / 1024, median(largeKb) * 1024 / bytes);
  }
}
