package com.Ostravik.Units.userconvert;

import static com.Ostravik.Units.userconvert.Scenario.assertConvertsInto;
import static com.Ostravik.Units.userconvert.Scenario.assertRefused;
import static com.Ostravik.Units.userconvert.Scenario.listing;
import static com.Ostravik.Units.userconvert.Scenario.pathOf;
import static com.Ostravik.Units.userconvert.Scenario.read;
import static com.Ostravik.Units.userconvert.Scenario.userFileName;
import static com.Ostravik.Units.userconvert.Scenario.writeUnitsCfg;
import static org.junit.jupiter.api.Assertions.assertEquals;

import com.Ostravik.Units.baseUnit;
import com.Ostravik.Units.userconvert.Scenario.Recorder;
import java.nio.file.Path;
import java.util.List;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * A writable product configuration directory holding "units.cfg" and no user file: the user
 * file is created there (empty), the home directory is not touched, and the product's units
 * apply; "units.cfg" is read once.
 */
class UnitsFileTest {
  static Path cfg;

  @BeforeAll
  static void writeUnitsFile() {
    cfg = writeUnitsCfg("LENGTH 2", "TEMPERATURE 1", "POWER 99");
    Scenario.makeDirectories(pathOf("HOME"));
  }

  @Test
  void productUnitsApply() {
    Recorder result = new Recorder();
    assertEquals(0, baseUnit.UserConvert(0, 0, 1.0, result));
    assertEquals(List.of(1000.0), result.values);
    assertConvertsInto(4, 0, 100.0, 1);  // degC into degF
    assertConvertsInto(1, 2, 7.0, 0);  // MASS: no preference, kg
    assertRefused(5, 0);  // POWER 99 is beyond the class

    assertEquals(List.of(userFileName(), "units.cfg"), listing(cfg));
    assertEquals(0, read(cfg.resolve(userFileName())).length);
    assertEquals(List.of(), listing(pathOf("HOME")));

    // The grafted units stay: a changed file on disk is not seen.
    writeUnitsCfg("LENGTH 5");
    assertConvertsInto(0, 0, 1.0, 2);
  }
}
