package com.Ostravik.Units.loading;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeFalse;

import java.io.InputStream;
import java.lang.reflect.Method;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.security.MessageDigest;
import java.util.HexFormat;
import java.util.List;
import java.util.Set;
import java.util.stream.Collectors;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

/**
 * Where the jar's copy goes: each test loads the jar (system property qiv.jar) in a class loader
 * of its own, with no library on java.library.path, and looks at what the JVM mapped. Needs
 * XDG_CACHE_HOME set to a scratch folder (the per-user cache folder's base).
 */
class LoadPlacesTest {
  private Path scratch;
  private Path cache;

  @BeforeEach
  void setUp() throws Exception {
    assumeFalse(Files.exists(Path.of("/usr/lib/x86_64-linux-gnu/jni/libqivunits-"
                    + System.getProperty("qiv.version") + ".so")),
        "the system's copy is installed: it would load before the jar's");
    scratch = Files.createTempDirectory(Path.of(System.getenv("XDG_CACHE_HOME")), "places-");
    cache = Path.of(System.getenv("XDG_CACHE_HOME"), "qivunits");
  }

  @AfterEach
  void tearDown() {
    System.clearProperty("qivunits.tmpdir");
  }

  private static URLClassLoader newLoader() throws Exception {
    URL jar = Path.of(System.getProperty("qiv.jar")).toUri().toURL();
    return new URLClassLoader(new URL[] {jar}, ClassLoader.getPlatformClassLoader());
  }

  /** 100 degC into degF through the loader's own copy of the classes. */
  private static double convert(ClassLoader loader) throws Exception {
    Class<?> base = Class.forName("com.Ostravik.Units.baseUnit", true, loader);
    Class<?> result = Class.forName("com.Ostravik.Units.UnitResult", true, loader);
    Object holder = result.getConstructor().newInstance();
    Method convert = base.getMethod(
        "UnitConvert", int.class, int.class, int.class, double.class, Object.class);
    assertEquals(0, convert.invoke(null, 4, 0, 1, 100.0, holder));
    return (double) result.getMethod("getValue").invoke(holder);
  }

  /** The files of libqivunits the JVM maps now. */
  private static Set<String> mapped() throws Exception {
    return Files.readAllLines(Path.of("/proc/self/maps"))
        .stream()
        .filter(line -> line.contains("libqivunits"))
        .map(line -> line.substring(line.indexOf('/')))
        .collect(Collectors.toSet());
  }

  /** What a load through a new class loader added to the mapped files. */
  private static Set<String> newlyMapped(URLClassLoader loader) throws Exception {
    Set<String> before = mapped();
    assertEquals(212.0, convert(loader));
    Set<String> after = mapped();
    after.removeAll(before);
    assertFalse(after.isEmpty(), "no new copy is mapped");
    return after;
  }

  private static String sha256(Path file) throws Exception {
    try (InputStream in = Files.newInputStream(file)) {
      return HexFormat.of().formatHex(MessageDigest.getInstance("SHA-256").digest(in.readAllBytes()));
    }
  }

  @Test
  void theCopyGoesToTheFolderOfQivunitsTmpdir() throws Exception {
    Path folder = Files.createDirectory(scratch.resolve("chosen"));
    System.setProperty("qivunits.tmpdir", folder.toString());
    try (URLClassLoader loader = newLoader()) {
      for (String file : newlyMapped(loader)) {
        assertTrue(file.startsWith(folder.toRealPath() + "/qivunits-"), file);
        assertTrue(file.endsWith("(deleted)"), "the private copy is left behind: " + file);
      }
    }
    try (var left = Files.list(folder)) {
      assertEquals(List.of(), left.toList());
    }
  }

  @Test
  void aFolderThatCannotTakeTheCopyFallsBackToTheCacheNamedByHash() throws Exception {
    System.setProperty("qivunits.tmpdir", scratch.resolve("missing").toString());
    try (URLClassLoader loader = newLoader()) {
      for (String file : newlyMapped(loader)) {
        Path copy = Path.of(file.replace(" (deleted)", ""));
        if (copy.getParent().equals(cache)) {
          assertEquals("libqivunits-" + sha256(copy) + ".so", copy.getFileName().toString());
        } else {
          // A copy of the cache already loaded by an earlier loader: a private folder of the cache.
          assertEquals(cache, copy.getParent().getParent(), file);
        }
      }
    }
    assertEquals("rwx------", PosixFilePermissions.toString(Files.getPosixFilePermissions(cache)));
  }

  @Test
  void aCachedCopyWithOtherContentIsReplacedBeforeItLoads() throws Exception {
    System.setProperty("qivunits.tmpdir", scratch.resolve("missing").toString());
    try (URLClassLoader loader = newLoader()) {
      assertEquals(212.0, convert(loader));
    }
    List<Path> copies;
    try (var files = Files.list(cache)) {
      copies = files.filter(f -> f.getFileName().toString().endsWith(".so")).toList();
    }
    assertEquals(1, copies.size(), copies.toString());
    Path copy = copies.get(0);
    String hash = sha256(copy);
    // A new file in its place (the mapped one stays intact): content that is not the jar's copy.
    Files.delete(copy);
    Files.write(copy, new byte[] {0x7f, 'E', 'L', 'F', 0});
    try (URLClassLoader loader = newLoader()) {
      assertEquals(212.0, convert(loader));
    }
    assertEquals(hash, sha256(copy));
  }

  @Test
  void whenEveryPlaceFailsTheErrorListsThemAndWhatToChange() throws Exception {
    Files.createDirectories(cache);
    System.setProperty("qivunits.tmpdir", scratch.resolve("missing").toString());
    Files.setPosixFilePermissions(cache, PosixFilePermissions.fromString("rwxrwxrwx"));
    try (URLClassLoader loader = newLoader()) {
      UnsatisfiedLinkError error = assertThrows(UnsatisfiedLinkError.class,
          () -> Class.forName("com.Ostravik.Units.baseUnit", true, loader));
      String message = error.getMessage();
      for (String expected : List.of("1. java.library.path (", "2. the system's copy",
               "3. the jar's copy in qivunits.tmpdir (" + scratch.resolve("missing") + "): no such",
               "4. the jar's copy in the per-user cache folder (" + cache + "): ",
               "writable by others than its owner", "-Dqivunits.tmpdir=<folder>")) {
        assertTrue(message.contains(expected), "no \"" + expected + "\" in: " + message);
      }
      assertFalse(message.contains("glibc"), message);
      // The classes that need no native code still work in that loader.
      Class<?> java = Class.forName("com.Ostravik.Units.JavaConversions", true, loader);
      assertEquals(212.0, java.getMethod("convert", int.class, int.class, int.class, double.class)
                              .invoke(null, 4, 0, 1, 100.0));
    } finally {
      Files.setPosixFilePermissions(cache, PosixFilePermissions.fromString("rwx------"));
    }
  }
}
