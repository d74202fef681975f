package com.Ostravik.Units.userconvert;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;

import com.Ostravik.Units.baseUnit;
import java.io.IOException;
import java.io.InputStream;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;

/**
 * What every scenario shares. Each scenario runs in a JVM of its own, started by the scenario
 * runner with a fresh scratch directory, its own environment variables and an empty working
 * directory; the library captures its environment at its first preferred-unit conversion, so a
 * scenario writes its files before its first UserConvert.
 */
final class Scenario {
  private Scenario() {}

  /** A result object: records every value handed to it. */
  static final class Recorder {
    final List<Double> values = new ArrayList<>();

    public void setValue(double value) {
      values.add(value);
    }
  }

  /** The path in the environment variable {@code name}, which the runner must have set. */
  static Path pathOf(String name) {
    String value = System.getenv(name);
    assertNotNull(value, name + " is not set");
    return Paths.get(value);
  }

  /** The scratch directory of this run. */
  static Path scratch() {
    return pathOf("QIV_TEST_SCRATCH");
  }

  /** The name of the user's configuration file for this process's user. */
  static String userFileName() {
    String name = System.getenv("QIV_TEST_USER_FILE");
    assertNotNull(name, "QIV_TEST_USER_FILE is not set");
    return name;
  }

  /**
   * Writes "units.cfg" in the product configuration directory (QIVPRODUCTCONFIG, created when
   * missing) as a "Units" composite with one attribute per preference given ("LENGTH 2": the
   * class LENGTH prefers unit 2), in that order; gives the directory.
   */
  static Path writeUnitsCfg(String... preferences) {
    Path cfg = pathOf("QIVPRODUCTCONFIG");
    StringBuilder text = new StringBuilder("Composite Units\n{\n");
    for (String preference : preferences) {
      text.append("  Attribute ").append(preference).append('\n');
    }
    write(cfg.resolve("units.cfg"), text.append("}\n").toString());
    return cfg;
  }

  static void write(Path path, String text) {
    write(path, text.getBytes(StandardCharsets.ISO_8859_1));
  }

  static void write(Path path, byte[] bytes) {
    try {
      Files.createDirectories(path.getParent());
      Files.write(path, bytes);
    } catch (IOException e) {
      throw new UncheckedIOException(e);
    }
  }

  static byte[] read(Path path) {
    try {
      return Files.readAllBytes(path);
    } catch (IOException e) {
      throw new UncheckedIOException(e);
    }
  }

  static void makeDirectories(Path path) {
    try {
      Files.createDirectories(path);
    } catch (IOException e) {
      throw new UncheckedIOException(e);
    }
  }

  /** Every entry below {@code dir}, relative to it, sorted; empty when it does not exist. */
  static List<String> listing(Path dir) {
    if (!Files.exists(dir)) return List.of();
    try (Stream<Path> entries = Files.walk(dir)) {
      return entries
          .filter(p -> !p.equals(dir))
          .map(p -> dir.relativize(p).toString())
          .sorted()
          .toList();
    } catch (IOException e) {
      throw new UncheckedIOException(e);
    }
  }

  /**
   * The rows of the data file of ranges that the C++ tests read too (a resource of this jar)
   * that ask {@code query} and that the native methods answer with {@code answer}: each row's
   * class, unit and second unit (0 where the row has none).
   */
  static List<int[]> rangeRows(String query, String answer) {
    String resource = "/testdata/ranges.csv";
    try (InputStream in = Scenario.class.getResourceAsStream(resource)) {
      assertNotNull(in, "the tests' jar carries no " + resource);
      List<int[]> rows = new ArrayList<>();
      for (String line : new String(in.readAllBytes(), StandardCharsets.UTF_8).split("\r?\n")) {
        if (line.isEmpty() || line.startsWith("#")) continue;
        String[] fields = line.split(",", -1);
        assertEquals(7, fields.length, resource + ": " + line);
        if (!fields[0].equals(query) || !fields[5].equals(answer)) continue;
        int[] row = new int[3];
        for (int i = 0; i < 3; i++) {
          row[i] = fields[i + 1].isEmpty() ? 0 : Integer.parseInt(fields[i + 1]);
        }
        rows.add(row);
      }
      return rows;
    } catch (IOException e) {
      throw new UncheckedIOException(e);
    }
  }

  /** What UnitConvert gives for the same value into {@code toUnit}. */
  static double unitConverted(int unitClass, int fromUnit, int toUnit, double value) {
    Recorder expected = new Recorder();
    assertEquals(0, baseUnit.UnitConvert(unitClass, fromUnit, toUnit, value, expected));
    assertEquals(1, expected.values.size());
    return expected.values.get(0);
  }

  /**
   * Asserts that UserConvert converts {@code value} into unit {@code preferred}: it returns 0
   * and hands over exactly what UnitConvert gives into that unit.
   */
  static void assertConvertsInto(int unitClass, int fromUnit, double value, int preferred) {
    Recorder result = new Recorder();
    assertEquals(0, baseUnit.UserConvert(unitClass, fromUnit, value, result),
        "UserConvert(" + unitClass + ", " + fromUnit + ", " + value + ")");
    assertEquals(List.of(unitConverted(unitClass, fromUnit, preferred, value)), result.values,
        "class " + unitClass + " into unit " + preferred);
  }

  /** Asserts that UserConvert refuses and calls nothing on the result object. */
  static void assertRefused(int unitClass, int fromUnit) {
    Recorder result = new Recorder();
    assertEquals(-1, baseUnit.UserConvert(unitClass, fromUnit, 1.0, result));
    assertEquals(List.of(), result.values);
  }
}
