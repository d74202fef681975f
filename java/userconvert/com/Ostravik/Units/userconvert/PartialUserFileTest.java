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
 * A user file with a byte 0 after its first complete attribute line: the tree read before the
 * byte is used (its "Units" holds LENGTH but not MASS, so "units.cfg" is not read either) and
 * the file on disk is left exactly as it was.
 */
class PartialUserFileTest {
  static final byte[] USER_FILE =
      ("Composite UserConfig\n{\n  Composite Units\n  {\n    Attribute LENGTH 2\n\0"
              + "    Attribute MASS 2\n  }\n}\n")
          .getBytes(StandardCharsets.ISO_8859_1);
  static Path userFile;

  @BeforeAll
  static void writeFiles() {
    Path cfg = pathOf("QIVPRODUCTCONFIG");
    userFile = cfg.resolve(userFileName());
    write(userFile, USER_FILE);
    writeUnitsCfg("MASS 1");
  }

  @Test
  void partialTreeIsUsedAndTheFileIsUnchanged() {
    assertConvertsInto(0, 0, 1.0, 2);
    assertConvertsInto(1, 0, 1.0, 0);
    assertArrayEquals(USER_FILE, read(userFile));
  }
}
