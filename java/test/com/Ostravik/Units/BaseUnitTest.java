package com.Ostravik.Units;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.CountDownLatch;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;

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

  /** Every class with its units, in position order. */
  static final String[][] CATALOGUE = {
      {"LENGTH", "m", "cm", "mm", "micron", "in", "ft", "U", "mil"},
      {"MASS", "kg", "g", "lbm"},
      {"TIME", "s", "ms", "min", "hr", "day", "micro-s", "nano-s", "pico-s"},
      {"ANGLE", "deg", "rad"},
      {"TEMPERATURE", "degC", "degF", "K", "R"},
      {"POWER", "W", "Btu/hr", "Btu/s", "Cal/s", "(ft lbf)/s", "mW", "kW"},
      {"POWERA", "W/m^2", "Btu/(hr ft^2)", "W/in^2"},
      {"POWERV", "W/m^3", "Btu/(hr ft^3)", "mW/mm^3"},
      {"AREA", "m^2", "in^2", "ft^2", "mm^2"},
      {"VOLUME", "m^3", "cm^3", "mm^3", "in^3", "ft^3"},
      {"VELOCITY", "m/s", "cm/s", "ft/s", "ft/min", "km/hr"},
      {"VOLRATE", "m^3/s", "m^3/hr", "l/s", "cfm"},
      {"FORCE", "N", "lbf"},
      {"PRESSURE", "Pa", "in H2O", "mm_Hg", "in Hg", "Atm", "psi"},
      {"MDOT", "kg/s", "lb/s"},
      {"MDOTA", "kg/(m^2s)", "lb/(ft^2s)"},
      {"DVISC", "N s/m^2", "Centipoise", "gmf s/cm^2", "lbf s/ft^2"},
      {"DENSITY", "kg/m^3", "gm/cm^3", "lb/ft^3", "lb/in^3"},
      {"COND", "W/(m K)", "Btu/(hr ft F)", "Cal/(s cm C)", "Btu/(hr ft R)"},
      {"HTC", "W/(m^2 K)", "Btu/(hr ft^2 F)"},
      {"CP", "J/(kg K)", "Cal/(gm C)", "Btu/(lb F)"},
      {"ENERGY", "J", "kJ", "Cal", "erg", "Therm", "Btu"},
      {"EXPAND", "1/K", "1/C", "1/F", "1/R"},
      {"STEFAN", "W/(m^2 K^4)", "Btu/(hr ft^2 R^4)"},
      {"DIFF", "m^2/s", "in^2/s"},
      {"ANGVEL", "rad/s", "rpm"},
      {"DKDT", "W/(m K^2)", "Btu/(hr ft F^2)", "Cal/(s cm C^2)", "Btu/(hr ft R^2)"},
      {"DVISDT", "(N s)/(m^2 K)", "Centipoise/C", "(gmf s)/(cm^2 C)", "(lbf s)/(ft^2 F)"},
      {"RESIST", "K/W", "(F hr)/Btu", "K/mW", "mK/W"},
      {"ACCELERATION", "m/s^2", "ft/s^2"},
      {"SPENERGY", "J/kg", "kJ/kg", "Btu/lb", "Cal/gm"},
      {"SPDISP", "W/kg", "(ft lbf)/(lb s)"},
      {"RTIME", "1/s", "1/ms", "1/min", "1/hr", "1/day", "1/micro-s", "1/nano-s", "1/pico-s"},
      {"POWERDISS", "W/s", "(ft lbf)/s^2"},
      {"HTCA", "W/K", "BTU/(hr F)"},
      {"RHTC", "(K m^2)/W", "(F ft^2 hr)/Btu", "(C in^2)/W"},
      {"PCOEFF", "m s", "ft s"},
      {"FORCEV", "N/m^3", "lbf/ft^3"},
      {"POWDISSA", "W/(s m^2)", "ft lbf/(s^2 ft^2)"},
      {"POWDISSV", "W/(m^3 s)", "ft lbf/(ft^3 s^2)"},
      {"MDOTV", "kg/(m^3 s)", "lb/(ft^3 s)"},
      {"DELTAT", "degC", "degF"},
      {"RLENGTH", "1/m", "1/cm", "1/mm", "1/micron", "1/in", "1/ft", "1/U", "1/mil"},
      {"DIMENSIONLESS", "Dimensionless"},
      {"CONCENTRATION", "kg/kg", "lb/lb", "ppm"},
      {"PCOEFFVOL", "s/m^2", "s/ft^2"},
      {"PCOEFFAREA", "s/m", "s/ft"},
      {"TCOEFFVOL", "W/(K m^3)", "Btu/(hr F m^3)"},
      {"FREQUENCY", "Hz", "KHz", "MHz", "GHz"},
      {"ECONDUCT", "Siemens/m", "mhos/m"},
      {"MCONDUCT", "ohms/m"},
      {"VOLTAGE", "V", "mV", "KV"},
      {"IMPEDANCE", "Ohm", "mOhm", "KOhm", "MOhm"},
      {"INDUCTANCE", "H", "milliH", "microH", "nanoH"},
      {"CAPACITANCE", "F", "milliF", "microF", "nanoF", "picoF"},
      {"EFIELD", "V/m", "mV/m", "KV/m"},
      {"HFIELD", "A/m"},
      {"CURRENT", "A", "mA"},
      {"LENGTHTIME", "m", "cm", "mm", "micron", "in", "ps", "ns", "us", "ms"},
      {"ELECRESISTIVITY", "Ohm m", "micro-Ohm cm"},
      {"ELECRESISTIVITYCOEFF", "OhmMetre/K", "MicroOhmCMetre/K"},
      {"THICKNESS", "Oz", "mm", "micron", "mil"},
      {"THERMALCAPACITANCE", "J/K", "mJ/K"},
      {"TEMPERATUREL", "degC/m", "degC/mm", "degC/in", "degC/ft", "degC/mil", "degF/m", "degF/mm", "degF/in", "degF/ft", "degF/mil"},
      {"VOLRATEOVERPOWER", "(m^3/s)/W", "(m^3/s)/kW", "(l/s)/kW", "cfm/kW"},
      {"SPECEXTCOEFF", "m^2/kg", "m^2/g"},
      {"TIMESOLAR", "hr", "s"},
      {"CURRENTA", "Amps/m^2", "Amps/cm^2", "Amps/mm^2", "milliAmps/mm^2", "milliAmps/mil^2"},
      {"CURRENTV", "Amps/m^3", "mAmps/m^3"},
      {"ELECRESAREA", "Ohm m^2", "Ohm cm^2", "Ohm mm^2", "mOhm cm^2"}
  };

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

  @ParameterizedTest(name = "GetNumberOfTypes({0}) = {1}")
  @CsvSource({"0, 8", "4, 4", "69, 4", "70, 0", "71, 0", "-1, 0", "-2147483648, 0"})
  void numberOfTypes(int unitClass, int expected) {
    assertEquals(expected, baseUnit.GetNumberOfTypes(unitClass));
  }

  @ParameterizedTest(name = "GetUnitClassName({0}) = {1}")
  @CsvSource(
      value = {"0, LENGTH", "69, ELECRESAREA", "70, NULL", "71, NULL", "-1, UnitClassOutofrange"},
      nullValues = "NULL")
  void unitClassName(int unitClass, String expected) {
    assertEquals(expected, baseUnit.GetUnitClassName(unitClass));
  }

  @ParameterizedTest(name = "GetUnitTypeName({0}, {1}) = {2}")
  @CsvSource(
      value = {
        "0, 7, mil",
        "0, 8, NULL",
        "0, -1, TypeOutofrange",
        "4, 3, R",
        "70, 0, NULL",
        "-1, 0, NULL",
        "-1, -1, UnitClassOutofrange",
        "63, 9, degF/mil",
        "63, 10, NULL"
      },
      nullValues = "NULL")
  void unitTypeName(int unitClass, int unit, String expected) {
    assertEquals(expected, baseUnit.GetUnitTypeName(unitClass, unit));
  }

  static Stream<Arguments> conversions() {
    double rankine = Double.longBitsToDouble(0x407EBAB851EB851EL);
    return Stream.of(
        // Linear: multiply by the to-factor, then divide by the from-factor.
        Arguments.of(0, 0, 7, 1.0, 39370.07874015747),
        Arguments.of(0, 4, 5, 12.0, 12.0 * 3.280839895013123 / 39.370078740157474),
        Arguments.of(0, 5, 5, 0.1, Math.nextUp(0.1)),
        Arguments.of(0, 1, 0, 250.0, 2.5),
        Arguments.of(41, 0, 1, 100.0, 180.0),
        Arguments.of(69, 3, 0, 1.0e7, 1.0),
        Arguments.of(0, 0, 1, Double.POSITIVE_INFINITY, Double.POSITIVE_INFINITY),
        Arguments.of(0, 0, 1, Double.NaN, Double.NaN),
        // Temperature, both directions of every pair.
        Arguments.of(4, 0, 1, 100.0, 212.0),
        Arguments.of(4, 1, 0, 212.0, 100.0),
        Arguments.of(4, 0, 2, 100.0, 373.15),
        Arguments.of(4, 2, 0, 0.0, -273.15),
        Arguments.of(4, 0, 3, 0.0, rankine),
        Arguments.of(4, 3, 0, 671.67, 100.0),
        Arguments.of(4, 1, 2, 212.0, 373.15),
        Arguments.of(4, 2, 1, 373.15, 212.0),
        Arguments.of(4, 1, 3, 32.0, rankine),
        Arguments.of(4, 3, 1, 491.67, 32.000000000000114),
        Arguments.of(4, 2, 3, 300.0, 540.0),
        Arguments.of(4, 3, 2, 491.67, 273.15),
        Arguments.of(4, 1, 1, -0.0, -0.0),
        Arguments.of(4, 0, 1, Double.NEGATIVE_INFINITY, Double.NEGATIVE_INFINITY));
  }

  @ParameterizedTest(name = "class {0}: {3} from {1} to {2} = {4}")
  @MethodSource("conversions")
  void unitConvertHandsTheExactValueToSetValue(
      int unitClass, int from, int to, double value, double expected) {
    Recorder result = new Recorder();
    assertEquals(0, baseUnit.UnitConvert(unitClass, from, to, value, result));
    assertEquals(1, result.values.size());
    assertEquals(expected, (double) result.values.get(0)); // same bits: equal per doubleToLongBits
  }

  @ParameterizedTest(name = "UnitConvert({0}, {1}, {2}) = -1")
  @CsvSource({"70, 0, 0", "-1, 0, 0", "71, 0, 0", "0, -1, 0", "0, 0, -1", "0, 8, 0", "0, 0, 8",
      "4, 4, 0", "43, 0, 1"})
  void rangeFailuresReturnMinusOneAndCallNothing(int unitClass, int from, int to) {
    Recorder result = new Recorder();
    assertEquals(-1, baseUnit.UnitConvert(unitClass, from, to, 1.0, result));
    assertTrue(result.values.isEmpty());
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
