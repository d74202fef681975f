package com.Ostravik.Units.userconvert;

import static com.Ostravik.Units.userconvert.Scenario.assertConvertsInto;
import static com.Ostravik.Units.userconvert.Scenario.assertRefused;
import static com.Ostravik.Units.userconvert.Scenario.listing;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;

import com.Ostravik.Units.baseUnit;
import com.Ostravik.Units.userconvert.Scenario.Recorder;
import java.nio.file.Paths;
import java.util.List;
import org.junit.jupiter.api.Test;

/**
 * No configuration at all: no product configuration directory, no HOME, no USERPROFILE. Every
 * class converts into its base unit and nothing is created anywhere.
 */
class NoConfigurationTest {
  @Test
  void convertsIntoTheBaseUnitAndCreatesNothing() {
    // The range tests come first: they fail before the store is ever built.
    List<int[]> refusedFirst = Scenario.rangeRows("user convert", "-1 first");
    assertFalse(refusedFirst.isEmpty());
    for (int[] row : refusedFirst) {
      assertRefused(row[0], row[1]);
    }

    Recorder result = new Recorder();
    assertEquals(0, baseUnit.UserConvert(0, 1, 250.0, result));
    assertEquals(List.of(2.5), result.values);
    for (int unitClass = 0; unitClass < baseUnit.UnitSize(); unitClass++) {
      int last = baseUnit.GetNumberOfTypes(unitClass) - 1;
      assertConvertsInto(unitClass, last, 3.5, 0);
    }
    assertEquals(List.of(), listing(Paths.get("").toAbsolutePath()));
    assertEquals(List.of("cwd"), listing(Scenario.scratch()));
  }
}
