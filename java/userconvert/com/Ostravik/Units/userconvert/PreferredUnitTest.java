package com.Ostravik.Units.userconvert;

import static com.Ostravik.Units.userconvert.Scenario.writeUnitsCfg;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.Ostravik.Units.PreferenceOutOfRangeException;
import com.Ostravik.Units.PreferredUnit;
import com.Ostravik.Units.UnitConversions;
import com.Ostravik.Units.Units;
import java.util.List;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * The facade over configured preferences: it names the preferred unit from probes (also where
 * the value 0 converts alike into every unit), names both units of a pair no conversion tells
 * apart, and tells a preference out of range from a bad argument.
 */
class PreferredUnitTest {
  @BeforeAll
  static void writeUnitsFile() {
    writeUnitsCfg("LENGTH 2", "TEMPERATURE 3", "CONCENTRATION 1", "POWER 99");
  }

  @Test
  void namesTheConfiguredUnit() {
    assertEquals(0.0, UnitConversions.convertToPreferred(Units.LENGTH.CLASS, Units.LENGTH.m, 0.0));
    assertEquals(
        List.of(Units.LENGTH.mm), UnitConversions.preferredUnit(Units.LENGTH.CLASS).positions());
    assertEquals("R", UnitConversions.preferredUnit(Units.TEMPERATURE.CLASS).toString());
    assertEquals("kg", UnitConversions.preferredUnit(Units.MASS.CLASS).toString());
  }

  @Test
  void namesBothUnitsThatNoConversionTellsApart() {
    PreferredUnit concentration = UnitConversions.preferredUnit(Units.CONCENTRATION.CLASS);
    assertTrue(concentration.isAmbiguous());
    assertEquals(List.of("kg/kg", "lb/lb"), concentration.names());
  }

  @Test
  void preferenceOutOfRangeIsItsOwnFault() {
    PreferenceOutOfRangeException e = assertThrows(PreferenceOutOfRangeException.class,
        () -> UnitConversions.convertToPreferred(Units.POWER.CLASS, Units.POWER.W, 1.0));
    assertEquals(Units.POWER.CLASS, e.unitClass());
    assertTrue(e.getMessage().contains("POWER (class 5)"), e.getMessage());
    assertTrue(e.getMessage().contains("qivunits config"), e.getMessage());
    assertThrows(PreferenceOutOfRangeException.class,
        () -> UnitConversions.preferredUnit(Units.POWER.CLASS));
    assertThrows(IllegalArgumentException.class,
        () -> UnitConversions.convertToPreferred(Units.POWER.CLASS, 7, 1.0));
  }
}
