package com.Ostravik.Units.userconvert;

import static com.Ostravik.Units.userconvert.Scenario.assertConvertsInto;
import static com.Ostravik.Units.userconvert.Scenario.pathOf;
import static com.Ostravik.Units.userconvert.Scenario.read;
import static com.Ostravik.Units.userconvert.Scenario.userFileName;
import static com.Ostravik.Units.userconvert.Scenario.write;
import static com.Ostravik.Units.userconvert.Scenario.writeUnitsCfg;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;

import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * A user file with its own "Units": its preferences apply and "units.cfg" is never read (its
 * MASS preference would show if it were).
 */
class UserUnitsTest {
  static final String USER_FILE =
      "Composite UserConfig\n{\n  Attribute Theme dark\n  Composite Units\n  {\n"
          + "    Attribute LENGTH 4\n    Attribute TEMPERATURE 2\n  }\n}\n";
  static Path userFile;

  @BeforeAll
  static void writeFiles() {
    Path cfg = pathOf("QIVPRODUCTCONFIG");
    userFile = cfg.resolve(userFileName());
    write(userFile, USER_FILE);
    writeUnitsCfg("LENGTH 2", "MASS 1");
  }

  @Test
  void userPreferencesApply() {
    assertConvertsInto(0, 0, 1.0, 4);  // inches
    assertConvertsInto(4, 0, 25.0, 2);  // kelvin
    assertConvertsInto(1, 0, 2.0, 0);  // units.cfg not read: kilograms
    assertArrayEquals(USER_FILE.getBytes(StandardCharsets.ISO_8859_1), read(userFile));

    // The file was read once, by the first call: a change on disk is not seen.
    write(userFile, "Composite UserConfig\n{\n  Composite Units\n  {\n    Attribute LENGTH 1\n"
        + "  }\n}\n");
    assertConvertsInto(0, 0, 1.0, 4);
  }
}
