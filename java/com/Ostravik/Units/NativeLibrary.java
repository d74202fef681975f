package com.Ostravik.Units;

import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Locale;

/**
 * Loads the native library {@code qivunits} for {@link baseUnit}.
 *
 * <p>In order: the library on {@code java.library.path} ({@code System.loadLibrary}); when it is
 * there but already loaded by another class loader, a private copy of that file; when it is not
 * there, the copy the jar carries for the running system and architecture. A copy goes into a
 * directory made for this process only (random name, owner-only access, never a shared path), is
 * written as a new file and loaded with {@code System.load}; on POSIX systems both are removed as
 * soon as the library is loaded.
 */
final class NativeLibrary {
  private NativeLibrary() {}

  static final String NAME = "qivunits";

  /** Where the jar carries the library of one platform: a directory, then the file name. */
  static final String RESOURCE_DIRECTORY = "/com/Ostravik/Units/native/";

  /** Loads the library for the class loader of {@link baseUnit}, or throws the reason it cannot. */
  static void load() {
    try {
      System.loadLibrary(NAME);
    } catch (UnsatisfiedLinkError onPath) {
      try {
        loadCopy(onPath);
      } catch (UnsatisfiedLinkError copyFailed) {
        if (copyFailed != onPath && copyFailed.getCause() != onPath) {
          copyFailed.addSuppressed(onPath);
        }
        throw copyFailed;
      }
    }
  }

  /**
   * After {@code System.loadLibrary} failed with {@code onPath}: a private copy of the file on
   * the path when another class loader holds it, else the jar's copy.
   */
  private static void loadCopy(UnsatisfiedLinkError onPath) {
    Path installed = installedLibrary();
    try {
      if (installed != null && onPath.getMessage() != null
          && onPath.getMessage().contains("another classloader")) {
        loadPrivateCopy(Files.newInputStream(installed));
      } else {
        loadCarriedCopy(onPath);
      }
    } catch (IOException e) {
      UnsatisfiedLinkError error =
          new UnsatisfiedLinkError(onPath.getMessage() + "; no private copy: " + e);
      error.initCause(e);
      throw error;
    }
  }

  /** The platform's directory in the jar, e.g. "linux-x86_64", or null for an unknown one. */
  static String platform() {
    String os = System.getProperty("os.name", "").toLowerCase(Locale.ROOT);
    String arch = System.getProperty("os.arch", "").toLowerCase(Locale.ROOT);
    String system = os.startsWith("linux") ? "linux" : os.startsWith("windows") ? "windows" : null;
    String machine = switch (arch) {
          case "amd64", "x86_64" -> "x86_64";
          case "x86", "i386", "i486", "i586", "i686" -> "x86";
          case "aarch64", "arm64" -> "aarch64";
          default -> null;
        };
    return system == null || machine == null ? null :
            system + "-" + machine;
    }

    /** The library's file on java.library.path, or null when it is not there. */
    private static Path installedLibrary() {
      String file = System.mapLibraryName(NAME);
      for (String directory :
          System.getProperty("java.library.path", "").split(java.io.File.pathSeparator)) {
        if (directory.isEmpty()) {
          continue;
        }
        Path candidate = Path.of(directory, file);
        if (Files.isRegularFile(candidate)) {
          return candidate;
        }
      }
      return null;
    }

    /** Loads the jar's copy for this platform, or rethrows {@code notOnPath} when there is none. */
    private static void loadCarriedCopy(UnsatisfiedLinkError notOnPath) throws IOException {
      String platform = platform();
      InputStream carried = platform == null
          ? null
          : NativeLibrary.class.getResourceAsStream(
              RESOURCE_DIRECTORY + platform + "/" + System.mapLibraryName(NAME));
      if (carried == null) {
        UnsatisfiedLinkError error =
            new UnsatisfiedLinkError(notOnPath.getMessage() + ", and the jar carries no copy for "
                + System.getProperty("os.name") + " " + System.getProperty("os.arch"));
        error.initCause(notOnPath);
        throw error;
      }
      loadPrivateCopy(carried);
    }

    /** Writes {@code library} into a new private directory and loads it from there. */
    private static void loadPrivateCopy(InputStream library) throws IOException {
      Path directory = Files.createTempDirectory(NAME + "-");
      Path file = directory.resolve(System.mapLibraryName(NAME));
      try (InputStream in = library) {
        Files.copy(in, file); // a new file: refuses to replace anything
      }
      try {
        System.load(file.toAbsolutePath().toString());
      } finally {
        removeCopy(directory, file);
      }
    }

    /**
     * Removes the copy at once where the system allows it (a loaded library stays mapped on POSIX
     * systems), or when the virtual machine exits where it does not.
     */
    private static void removeCopy(Path directory, Path file) {
      try {
        Files.deleteIfExists(file);
        Files.deleteIfExists(directory);
      } catch (IOException stillInUse) {
        directory.toFile().deleteOnExit();
        file.toFile().deleteOnExit();
      }
    }
  }
