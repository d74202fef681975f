package com.Ostravik.Units;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * The facade and the stock holder, with no configuration at all (every preference is the base
 * unit). Preferences that are configured are covered by the userconvert scenarios.
 */
class UnitConversionsTest {
  @Test
  void holderKeepsTheValueTheNativesHandOver() {
    UnitResult result = new UnitResult();
    assertFalse(result.hasValue());
    assertTrue(Double.isNaN(result.getValue()));
    assertEquals(0,
        baseUnit.UnitConvert(Units.TEMPERATURE.CLASS, Units.TEMPERATURE.degC,
            Units.TEMPERATURE.degF, 100.0, result));
    assertTrue(result.hasValue());
    assertEquals(212.0, result.getValue());
  }

  @Test
  void convertGivesWhatUnitConvertGives() {
    assertEquals(212.0,
        UnitConversions.convert(
            Units.TEMPERATURE.CLASS, Units.TEMPERATURE.degC, Units.TEMPERATURE.degF, 100.0));
    assertEquals(12 * 3.280839895013123 / 39.370078740157474,
        UnitConversions.convert(Units.LENGTH.CLASS, Units.LENGTH.in, Units.LENGTH.ft, 12.0));
    assertEquals(2.5, UnitConversions.convertToPreferred(Units.LENGTH.CLASS, Units.LENGTH.cm, 250));
  }

  @ParameterizedTest
  @CsvSource(delimiter = '|',
      value =
          {
              "0|9|2|LENGTH (class 0) from unit 9 (LENGTH has units 0 to 7) to \"mm\" (unit 2)",
              "0|2|-1|LENGTH (class 0) from \"mm\" (unit 2) to unit -1 (LENGTH has units 0 to 7)",
              "70|0|0|class 70 (classes are 0 to 69) from unit 0 to unit 0",
              "-1|0|0|class -1 (classes are 0 to 69) from unit 0 to unit 0",
          })
  void
  badArgumentsAreNamedInTheException(int unitClass, int from, int to, String named) {
    IllegalArgumentException e = assertThrows(
        IllegalArgumentException.class, () -> UnitConversions.convert(unitClass, from, to, 1.0));
    assertEquals("cannot convert in " + named, e.getMessage());
  }

  @ParameterizedTest
  @CsvSource({"0, 8", "0, -1", "70, 0", "-1, 0"})
  void badArgumentsToThePreferredConversionAreNotAPreferenceFault(int unitClass, int from) {
    IllegalArgumentException e = assertThrows(IllegalArgumentException.class,
        () -> UnitConversions.convertToPreferred(unitClass, from, 1.0));
    assertTrue(e.getMessage().endsWith("into the preferred unit"), e.getMessage());
  }

  @Test
  void lookupsAreCaseSensitiveAndPerClass() {
    assertEquals(Units.IMPEDANCE.mOhm, UnitConversions.unitPosition(Units.IMPEDANCE.CLASS, "mOhm"));
    assertEquals(Units.IMPEDANCE.MOhm, UnitConversions.unitPosition(Units.IMPEDANCE.CLASS, "MOhm"));
    assertThrows(IllegalArgumentException.class,
        () -> UnitConversions.unitPosition(Units.IMPEDANCE.CLASS, "mohm"));
    assertThrows(IllegalArgumentException.class,
        () -> UnitConversions.unitPosition(Units.LENGTH.CLASS, "degC"));
    assertEquals(Units.DELTAT.CLASS, UnitConversions.classIndex("DELTAT"));
    assertThrows(IllegalArgumentException.class, () -> UnitConversions.classIndex("deltat"));
    assertThrows(IllegalArgumentException.class, () -> UnitConversions.unitPosition(70, "m"));
  }

  /**
   * With nothing configured every class converts into its base unit; only the classes whose base
   * unit has the same factor as another unit say that they cannot tell which.
   */
  @Test
  void preferredUnitOfEveryClassIsItsBaseUnit() {
    List<String> ambiguous = new ArrayList<>();
    for (int c = 0; c < baseUnit.UnitSize(); ++c) {
      PreferredUnit preferred = UnitConversions.preferredUnit(c);
      assertEquals(0, preferred.position(), baseUnit.GetUnitClassName(c));
      if (preferred.isAmbiguous()) {
        ambiguous.add(baseUnit.GetUnitClassName(c) + " " + preferred.positions());
      }
    }
    assertEquals(List.of("EXPAND [0, 1]", "CONCENTRATION [0, 1]", "ECONDUCT [0, 1]"), ambiguous);
    assertEquals("kg/kg or lb/lb (indistinguishable: same factor and offset)",
        UnitConversions.preferredUnit(Units.CONCENTRATION.CLASS).toString());
    assertEquals("m", UnitConversions.preferredUnit(Units.LENGTH.CLASS).toString());
  }
}
