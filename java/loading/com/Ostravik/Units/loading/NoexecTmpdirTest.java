package com.Ostravik.Units.loading;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.Ostravik.Units.UnitConversions;
import com.Ostravik.Units.Units;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import org.junit.jupiter.api.Test;

/**
 * Run with java.io.tmpdir on a file system mounted noexec, no library on java.library.path and
 * XDG_CACHE_HOME in a scratch folder: the copy the jar carries cannot run from java.io.tmpdir, so
 * it loads from the per-user cache folder.
 */
class NoexecTmpdirTest {
  @Test
  void loadsFromTheCacheWhenJavaIoTmpdirIsNoexec() throws Exception {
    String tmp = Path.of(System.getProperty("java.io.tmpdir")).toRealPath().toString();
    boolean noexec = Files.readAllLines(Path.of("/proc/self/mountinfo"))
                         .stream()
                         .map(line -> line.split(" "))
                         .anyMatch(f -> f[4].equals(tmp) && f[5].contains("noexec"));
    assertTrue(noexec, "java.io.tmpdir is not a noexec mount: " + tmp);

    assertEquals(212.0,
        UnitConversions.convert(
            Units.TEMPERATURE.CLASS, Units.TEMPERATURE.degC, Units.TEMPERATURE.degF, 100.0));
    Path cache = Path.of(System.getenv("XDG_CACHE_HOME"), "qivunits").toRealPath();
    // The code of the library: its executable mappings (a refused load may leave a read-only
    // mapping of the file it tried behind).
    List<String> mapped = Files.readAllLines(Path.of("/proc/self/maps"))
                              .stream()
                              .filter(line -> line.contains("libqivunits"))
                              .filter(line -> line.split(" +")[1].contains("x"))
                              .toList();
    assertFalse(mapped.isEmpty(), "the library's code is not mapped");
    for (String line : mapped) {
      assertTrue(line.contains(cache + "/libqivunits-"), line);
    }
    try (var left = Files.list(Path.of(tmp))) {
      assertEquals(List.of(), left.toList(), "the failed copy is left in java.io.tmpdir");
    }
  }
}
