package com.Ostravik.Units.loading;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.Ostravik.Units.UnitConversions;
import com.Ostravik.Units.Units;
import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import org.junit.jupiter.api.Test;

/**
 * Run with the jar on the class path and a java.library.path that holds no library: the class
 * loads the copy the jar carries, from a private directory that is gone once it is loaded.
 */
class JarAloneTest {
  @Test
  void loadsTheCopyTheJarCarries() throws IOException {
    for (String directory : System.getProperty("java.library.path").split(File.pathSeparator)) {
      assertFalse(Files.exists(Path.of(directory, System.mapLibraryName("qivunits"))),
          "the library must not be on java.library.path for this test: " + directory);
    }
    assertEquals(212.0,
        UnitConversions.convert(
            Units.TEMPERATURE.CLASS, Units.TEMPERATURE.degC, Units.TEMPERATURE.degF, 100.0));

    List<String> mapped = Files.readAllLines(Path.of("/proc/self/maps"))
                              .stream()
                              .filter(line -> line.contains("libqivunits"))
                              .toList();
    assertFalse(mapped.isEmpty(), "the library is not mapped");
    String tmp = Path.of(System.getProperty("java.io.tmpdir")).toRealPath().toString();
    for (String line : mapped) {
      assertTrue(line.contains(tmp + "/qivunits-"), line);
      assertTrue(line.endsWith("(deleted)"), "the private copy is left behind: " + line);
    }
  }
}
