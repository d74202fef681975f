package com.Ostravik.Units;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.io.InputStream;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.CountDownLatch;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvFileSource;

/** The native methods through a real JVM (run with -Xcheck:jni). */
class BaseUnitTest {
  /** A result object: records every value handed to it. */
  static class Recorder {
    final List<Double> values = new ArrayList<>();

    public void setValue(double value) {
      values.add(value);
    }
  }

  /** Inherits its setValue: the lookup finds methods of superclasses too. */
  static class DerivedRecorder extends Recorder {}

  /** Has no setValue at all. */
  static class NoSetValue {}

  /** Has setValue, but not with the descriptor (D)V. */
  static class WrongSetValue {
    public int setValue(double value) {
      return 0;
    }

    public void setValue(float value) {}
  }

  /** Records the value, then throws. */
  static class ThrowingRecorder extends Recorder {
    @Override
    public void setValue(double value) {
      super.setValue(value);
      throw new IllegalStateException("rejected " + value);
    }
  }

  /**
   * Every class with its units, in position order: the published catalogue as the data file that
   * the C++ tests read too lists it (one line per class: index, name, unit names separated by
   * "|").
   */
  static final String[][] CATALOGUE = readCatalogue("/testdata/catalogue.csv");

  /** The rows of the catalogue file {@code resource}: each class's name, then its unit names. */
  static String[][] readCatalogue(String resource) {
    try (InputStream in = BaseUnitTest.class.getResourceAsStream(resource)) {
      if (in == null) {
        throw new IllegalStateException("the tests' jar carries no " + resource);
      }
      List<String[]> rows = new ArrayList<>();
      for (String line : new String(in.readAllBytes(), StandardCharsets.UTF_8).split("\r?\n")) {
        if (line.isEmpty() || line.startsWith("#")) {
          continue;
        }
        String[] fields = line.split(",", -1);
        if (fields.length != 3 || Integer.parseInt(fields[0]) != rows.size()) {
          throw new IllegalStateException(
              resource + ": not the row of class " + rows.size() + ": " + line);
        }
        String[] units = fields[2].split("\\|", -1);
        String[] row = new String[units.length + 1];
        row[0] = fields[1];
        System.arraycopy(units, 0, row, 1, units.length);
        rows.add(row);
      }
      return rows.toArray(new String[0][]);
    } catch (IOException e) {
      throw new UncheckedIOException(e);
    }
  }

  @Test
  void unitSizeIsSeventy() {
    assertEquals(70, baseUnit.UnitSize());
    assertEquals(70, CATALOGUE.length);
  }

  @Test
  void everyClassNameCountAndUnitName() {
    int total = 0;
    for (int c = 0; c < CATALOGUE.length; ++c) {
      String[] row = CATALOGUE[c];
      String where = "class " + c;
      assertEquals(row[0], baseUnit.GetUnitClassName(c), where);
      assertEquals(row.length - 1, baseUnit.GetNumberOfTypes(c), where);
      String[] units = new String[row.length - 1];
      for (int u = 0; u < units.length; ++u) {
        units[u] = baseUnit.GetUnitTypeName(c, u);
      }
      assertArrayEquals(java.util.Arrays.copyOfRange(row, 1, row.length), units, where);
      total += units.length;
    }
    assertEquals(243, total);
  }

  /**
   * The native methods' answers of the data file of ranges that the C++ tests read too: classes
   * and unit positions at and beyond the ends of the catalogue ({@code <null>}: no string).
   * UserConvert is left to the scenarios, which give it an environment of their own: this JVM's
   * is the caller's, with their home.
   */
  @ParameterizedTest(name = "{0} ({1}, {2}, {3}) = {5}")
  @CsvFileSource(resources = "/testdata/ranges.csv")
  void rangesAtTheEndsOfTheCatalogue(
      String query,
      int unitClass,
      Integer unit,
      Integer to,
      String library,
      String nativeAnswer,
      String tool) {
    assumeTrue(nativeAnswer != null, "the native methods are not asked");
    String expectedName = "<null>".equals(nativeAnswer) ? null : nativeAnswer;
    Recorder result = new Recorder();
    switch (query) {
      case "count" ->
          assertEquals(Integer.parseInt(nativeAnswer), baseUnit.GetNumberOfTypes(unitClass));
      case "class name" -> assertEquals(expectedName, baseUnit.GetUnitClassName(unitClass));
      case "unit name" -> assertEquals(expectedName, baseUnit.GetUnitTypeName(unitClass, unit));
      case "convert" -> {
        assertEquals(
            Integer.parseInt(nativeAnswer), baseUnit.UnitConvert(unitClass, unit, to, 1.0, result));
        assertTrue(result.values.isEmpty());
      }
      case "user convert" -> assumeTrue(false, "left to the UserConvert scenarios");
      default -> throw new IllegalArgumentException("unknown query " + query);
    }
  }

  /** The conversions and their exact results of the data file that the C++ tests read too. */
  @ParameterizedTest(name = "class {0}: {3} from {1} to {2} = {4}")
  @CsvFileSource(resources = "/testdata/conversions.csv")
  void unitConvertHandsTheExactValueToSetValue(
      int unitClass, int from, int to, double value, double expected) {
    Recorder result = new Recorder();
    assertEquals(0, baseUnit.UnitConvert(unitClass, from, to, value, result));
    assertEquals(1, result.values.size());
    assertEquals(expected, (double) result.values.get(0)); // same bits: equal per doubleToLongBits
  }

  @Test
  void nullResultReturnsMinusOne() {
    assertEquals(-1, baseUnit.UnitConvert(4, 0, 1, 100.0, null));
  }

  @Test
  void inheritedSetValueIsFound() {
    DerivedRecorder result = new DerivedRecorder();
    assertEquals(0, baseUnit.UnitConvert(0, 0, 2, 1.5, result));
    assertEquals(List.of(1500.0), result.values);
  }

  @Test
  void resultWithoutSetValueRaisesNoSuchMethodError() {
    assertThrows(NoSuchMethodError.class, () -> baseUnit.UnitConvert(0, 0, 1, 1.0, new NoSetValue()));
    assertThrows(
        NoSuchMethodError.class, () -> baseUnit.UnitConvert(0, 0, 1, 1.0, new WrongSetValue()));
    assertThrows(NoSuchMethodError.class, () -> baseUnit.UnitConvert(0, 0, 1, 1.0, "a string"));
  }

  @Test
  void exceptionFromSetValueReachesTheCaller() {
    ThrowingRecorder result = new ThrowingRecorder();
    IllegalStateException thrown =
        assertThrows(IllegalStateException.class, () -> baseUnit.UnitConvert(4, 0, 1, 100.0, result));
    assertEquals("rejected 212.0", thrown.getMessage());
    assertEquals(List.of(212.0), result.values);
  }

  @Test
  void thirtyTwoThreadsConvertAtOnce() throws InterruptedException {
    final int threads = 32;
    final int rounds = 2000;
    ConcurrentLinkedQueue<String> failures = new ConcurrentLinkedQueue<>();
    CountDownLatch start = new CountDownLatch(1);
    List<Thread> workers = new ArrayList<>();
    for (int t = 0; t < threads; ++t) {
      final int id = t;
      Thread worker =
          new Thread(
              () -> {
                try {
                  start.await();
                } catch (InterruptedException e) {
                  failures.add("interrupted");
                  return;
                }
                Recorder result = new Recorder();
                for (int i = 0; i < rounds; ++i) {
                  double x = id * 1000.0 + i + 0.25;
                  check(failures, result, 0, 4, 5, x, x * 3.280839895013123 / 39.370078740157474);
                  check(failures, result, 4, 0, 1, x, x * 1.8 + 32.0);
                  check(failures, result, 4, 1, 0, x, (x - 32.0) / 1.8);
                  check(failures, result, 4, 3, 2, x, x / 1.8);
                  if (!"LENGTH".equals(baseUnit.GetUnitClassName(0))
                      || !"degF".equals(baseUnit.GetUnitTypeName(4, 1))) {
                    failures.add("thread " + id + ": wrong name");
                  }
                }
              });
      workers.add(worker);
      worker.start();
    }
    start.countDown();
    for (Thread worker : workers) {
      worker.join();
    }
    assertTrue(failures.isEmpty(), () -> failures.size() + " failures, first: " + failures.peek());
  }

  private static void check(
      ConcurrentLinkedQueue<String> failures,
      Recorder result,
      int unitClass,
      int from,
      int to,
      double value,
      double expected) {
    result.values.clear();
    int code = baseUnit.UnitConvert(unitClass, from, to, value, result);
    if (code != 0
        || result.values.size() != 1
        || Double.doubleToRawLongBits(result.values.get(0))
            != Double.doubleToRawLongBits(expected)) {
      failures.add(
          "class " + unitClass + " " + from + "->" + to + " of " + value + ": code " + code
              + ", got " + result.values + ", expected " + expected);
    }
  }
}
