package com.Ostravik.Units.loading;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.Set;
import java.util.regex.Pattern;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;

/**
 * Run with the library on java.library.path and the jar (system property qiv.jar) in class
 * loaders of the test's own: the first loads the file there; the second, which the JVM refuses
 * that file, loads a private copy of it from a new folder of qivunits.tmpdir, and copy and folder
 * are gone once it is loaded. Needs XDG_CACHE_HOME set to a scratch folder.
 */
class LibraryPathCopyTest {
  @AfterEach
  void tearDown() {
    System.clearProperty("qivunits.tmpdir");
  }

  @Test
  void theCopyOfAFileAnotherLoaderHoldsIsRemovedOnceLoaded() throws Exception {
    Path tmpdir = Files.createTempDirectory(Path.of(System.getenv("XDG_CACHE_HOME")), "tmpdir-");
    System.setProperty("qivunits.tmpdir", tmpdir.toString());
    String file = System.mapLibraryName("qivunits");
    try (PrivateCopyFoldersTest.WatchingLoader first =
             new PrivateCopyFoldersTest.WatchingLoader(List.of());
         PrivateCopyFoldersTest.WatchingLoader second =
             new PrivateCopyFoldersTest.WatchingLoader(List.of())) {
      Set<String> onPath = PrivateCopyFoldersTest.load(first);
      for (String mapped : onPath) {
        assertTrue(mapped.endsWith("/" + file), "not the file on java.library.path: " + mapped);
      }
      Pattern copy = Pattern.compile(Pattern.quote(tmpdir.toRealPath() + "/qivunits-") + "[^/]+"
          + Pattern.quote("/" + file + " (deleted)"));
      for (String mapped : PrivateCopyFoldersTest.load(second)) {
        assertTrue(copy.matcher(mapped).matches(),
            "not a removed copy in a folder of qivunits.tmpdir: " + mapped);
      }
    }
    try (var left = Files.list(tmpdir)) {
      assertEquals(List.of(), left.toList());
    }
  }
}
