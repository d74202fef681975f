package com.Ostravik.Units.loading;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeFalse;

import java.io.IOException;
import java.io.InputStream;
import java.lang.reflect.Method;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;
import java.util.stream.Collectors;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

/**
 * The folders the loader makes for its copies of the library are this user's alone, and the
 * copies in them writable by nobody else. Each test loads the jar (system property qiv.jar) in a
 * class loader of its own, with no library on java.library.path, and looks at the folders while
 * the loader writes its copy: the class loader hands the loader the jar's copy through a stream
 * that, at its first read (the copy's file is made by then), notes every private folder
 * ("qivunits-*") in the places watched. Needs XDG_CACHE_HOME set to a scratch folder (the per-user
 * cache folder's base) and a umask of 0, so that only the loader's own choice of permissions
 * keeps anyone else out.
 */
class PrivateCopyFoldersTest {
  private static final String NATIVE = "com/Ostravik/Units/native/";

  private Path scratch;
  private Path cache;
  private UserPrincipal self;

  /** A private folder as it was while the loader wrote its copy there. */
  record Folder(Path path, String permissions, UserPrincipal owner, Map<String, String> files) {}

  /** A class loader of the jar that notes the private folders of {@code watched} (see above). */
  static final class WatchingLoader extends URLClassLoader {
    private final List<Path> watched;
    final List<Folder> seen = new ArrayList<>();
    final List<IOException> failures = new ArrayList<>();

    WatchingLoader(List<Path> watched) throws IOException {
      super(new URL[] {Path.of(System.getProperty("qiv.jar")).toUri().toURL()},
          ClassLoader.getPlatformClassLoader());
      this.watched = watched;
    }

    @Override
    public InputStream getResourceAsStream(String name) {
      InputStream in = super.getResourceAsStream(name);
      if (in == null || !name.startsWith(NATIVE) || name.endsWith(".properties")) {
        return in;
      }
      return new InputStream() {
        private boolean first = true;

        private void noteFolders() {
          if (first) {
            first = false;
            for (Path base : watched) {
              try {
                seen.addAll(privateFolders(base));
              } catch (IOException e) {
                failures.add(e);
              }
            }
          }
        }

        @Override
        public int read() throws IOException {
          noteFolders();
          return in.read();
        }

        @Override
        public int read(byte[] buffer, int offset, int length) throws IOException {
          noteFolders();
          return in.read(buffer, offset, length);
        }

        @Override
        public void close() throws IOException {
          in.close();
        }
      };
    }
  }

  @BeforeEach
  void setUp() throws Exception {
    assumeFalse(Files.exists(Path.of("/usr/lib/x86_64-linux-gnu/jni/libqivunits-"
                    + System.getProperty("qiv.version") + ".so")),
        "the system's copy is installed: it would load before the jar's");
    scratch = Files.createTempDirectory(Path.of(System.getenv("XDG_CACHE_HOME")), "folders-");
    cache = Path.of(System.getenv("XDG_CACHE_HOME"), "qivunits");
    Path probe = Files.createTempFile(scratch, "owner-", ".tmp");
    self = Files.getOwner(probe);
    Files.delete(probe);
    Set<PosixFilePermission> made =
        Files.getPosixFilePermissions(Files.createDirectory(scratch.resolve("umask")));
    assertTrue(made.contains(PosixFilePermission.OTHERS_WRITE),
        "the test runs with a umask that grants everything (0), not "
            + PosixFilePermissions.toString(made) + " for a new folder");
  }

  @AfterEach
  void tearDown() {
    System.clearProperty("qivunits.tmpdir");
  }

  /** The folders named qivunits-* in {@code base}, with their files. */
  static List<Folder> privateFolders(Path base) throws IOException {
    List<Folder> folders = new ArrayList<>();
    if (!Files.isDirectory(base)) {
      return folders;
    }
    List<Path> candidates;
    try (var entries = Files.list(base)) {
      candidates = entries.filter(p -> p.getFileName().toString().startsWith("qivunits-"))
                       .filter(p -> Files.isDirectory(p, LinkOption.NOFOLLOW_LINKS))
                       .toList();
    }
    for (Path folder : candidates) {
      Map<String, String> files = new TreeMap<>();
      try (var entries = Files.list(folder)) {
        for (Path file : entries.toList()) {
          files.put(file.getFileName().toString(), permissions(file));
        }
      }
      PosixFileAttributes attributes =
          Files.readAttributes(folder, PosixFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
      folders.add(new Folder(folder, PosixFilePermissions.toString(attributes.permissions()),
          attributes.owner(), files));
    }
    return folders;
  }

  private static String permissions(Path file) throws IOException {
    return PosixFilePermissions.toString(
        Files.getPosixFilePermissions(file, LinkOption.NOFOLLOW_LINKS));
  }

  /** 100 degC into degF through the loader's own copy of the classes. */
  static double convert(ClassLoader loader) throws Exception {
    Class<?> base = Class.forName("com.Ostravik.Units.baseUnit", true, loader);
    Class<?> result = Class.forName("com.Ostravik.Units.UnitResult", true, loader);
    Object holder = result.getConstructor().newInstance();
    Method convert = base.getMethod(
        "UnitConvert", int.class, int.class, int.class, double.class, Object.class);
    assertEquals(0, convert.invoke(null, 4, 0, 1, 100.0, holder));
    return (double) result.getMethod("getValue").invoke(holder);
  }

  /** The files of libqivunits the JVM maps now. */
  static Set<String> mapped() throws IOException {
    return Files.readAllLines(Path.of("/proc/self/maps"))
        .stream()
        .filter(line -> line.contains("libqivunits"))
        .map(line -> line.substring(line.indexOf('/')))
        .collect(Collectors.toSet());
  }

  /** Loads through {@code loader}; the files this load added to the mapped ones. */
  static Set<String> load(URLClassLoader loader) throws Exception {
    Set<String> before = mapped();
    assertEquals(212.0, convert(loader));
    Set<String> after = mapped();
    after.removeAll(before);
    assertFalse(after.isEmpty(), "no new copy is mapped");
    return after;
  }

  /** The one private folder the load saw in {@code base}: owner-only, this user's, its copy too. */
  private void assertOnePrivateFolder(WatchingLoader loader, Path base) {
    assertEquals(List.of(), loader.failures);
    assertEquals(1, loader.seen.size(), "private folders seen: " + loader.seen);
    Folder folder = loader.seen.get(0);
    assertEquals(base, folder.path().getParent(), folder.toString());
    assertEquals("rwx------", folder.permissions(), folder.toString());
    assertEquals(self, folder.owner(), folder.toString());
    assertEquals(Set.of(System.mapLibraryName("qivunits")), folder.files().keySet(),
        folder.toString());
    assertNotWritableByOthers(folder.files().values().iterator().next(), folder.toString());
  }

  private static void assertNotWritableByOthers(String permissions, String what) {
    // rwxrwxrwx: the group's write permission is the fifth letter, the others' the eighth.
    assertEquals('-', permissions.charAt(4), "writable by the group: " + what);
    assertEquals('-', permissions.charAt(7), "writable by others: " + what);
  }

  /** Each mapped file is the copy in {@code folder}, already removed. */
  private static void assertRemovedCopyIn(Set<String> mapped, Folder folder) throws IOException {
    Path real = folder.path().getParent().toRealPath().resolve(folder.path().getFileName());
    for (String file : mapped) {
      assertEquals(real.resolve(System.mapLibraryName("qivunits")) + " (deleted)", file,
          "the private copy is left behind");
    }
    assertFalse(Files.exists(folder.path(), LinkOption.NOFOLLOW_LINKS),
        "the private folder is left behind: " + folder.path());
  }

  @Test
  void theCopyInQivunitsTmpdirIsPrivateAndRemovedOnceLoaded() throws Exception {
    Path tmpdir = Files.createDirectory(scratch.resolve("tmpdir"));
    System.setProperty("qivunits.tmpdir", tmpdir.toString());
    try (WatchingLoader loader = new WatchingLoader(List.of(tmpdir))) {
      Set<String> copies = load(loader);
      assertOnePrivateFolder(loader, tmpdir);
      assertRemovedCopyIn(copies, loader.seen.get(0));
    }
    try (var left = Files.list(tmpdir)) {
      assertEquals(List.of(), left.toList());
    }
  }

  @Test
  void theCacheFolderItsCopyAndItsPrivateFoldersAreThisUsersAlone() throws Exception {
    // No folder of qivunits.tmpdir can take the copy, so it goes to the per-user cache folder.
    System.setProperty("qivunits.tmpdir", scratch.resolve("missing").toString());
    try (WatchingLoader first = new WatchingLoader(List.of(cache));
         WatchingLoader second = new WatchingLoader(List.of(cache))) {
      // The first load writes the cached copy (no other test of this JVM loads it).
      Set<String> cached = load(first);
      assertEquals(List.of(), first.failures);
      assertEquals(List.of(), first.seen, "a private folder for a copy the cache can take");
      PosixFileAttributes folder =
          Files.readAttributes(cache, PosixFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
      assertEquals("rwx------", PosixFilePermissions.toString(folder.permissions()));
      assertEquals(self, folder.owner());
      assertEquals(1, cached.size(), cached.toString());
      Path copy = Path.of(cached.iterator().next());
      assertEquals(cache.toRealPath(), copy.getParent());
      assertNotWritableByOthers(permissions(copy), copy.toString());
      assertEquals(self, Files.getOwner(copy, LinkOption.NOFOLLOW_LINKS));

      // The second finds that copy held by the first: a private folder of the cache, removed
      // once loaded; the cached copy stays.
      Set<String> copies = load(second);
      assertOnePrivateFolder(second, cache);
      assertRemovedCopyIn(copies, second.seen.get(0));
      assertEquals(List.of(), privateFolders(cache));
      assertTrue(Files.isRegularFile(copy, LinkOption.NOFOLLOW_LINKS), copy.toString());
    }
  }
}
