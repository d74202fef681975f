package com.Ostravik.Units;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.channels.Channels;
import java.nio.file.AccessDeniedException;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.FileSystemException;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.ArrayList;
import java.util.EnumSet;
import java.util.HexFormat;
import java.util.List;
import java.util.Locale;
import java.util.Properties;
import java.util.Set;

/**
 * Loads the native library {@code qivunits} for {@link baseUnit}.
 *
 * <p>Places, in order, until one loads:
 *
 * <ol>
 *   <li>{@code java.library.path} ({@code System.loadLibrary}); when the file there is already
 *       loaded by another class loader, a private copy of it, made as the jar's copy is below;
 *   <li>the system's copy where a package puts it, by absolute path, when it is the jar's version
 *       ({@code /usr/lib/<triplet>/jni/libqivunits-<version>.so}, the package's versioned link);
 *   <li>the jar's copy for the running platform, written into a new owner-only folder of
 *       {@code qivunits.tmpdir} (a system property), else of {@code java.io.tmpdir}, loaded, and
 *       removed at once where the system allows it;
 *   <li>when that fails (a noexec, read-only or missing folder), the jar's copy in the per-user
 *       cache folder ({@code $XDG_CACHE_HOME/qivunits} or {@code ~/.cache/qivunits}, {@code
 *       %LOCALAPPDATA%\qivunits} on Windows), created owner-only, the copy named by its
 *       content's SHA-256 and checked against it before every load.
 * </ol>
 *
 * <p>When every place fails, one {@link UnsatisfiedLinkError} lists each place with its reason.
 * When the JVM refuses native access ({@code --illegal-native-access=deny}), the error names the
 * option that allows it. Only {@link baseUnit} needs the library: the other classes stay usable
 * without it.
 */
final class NativeLibrary {
  private NativeLibrary() {}

  static final String NAME = "qivunits";

  /** Where the jar carries the library of one platform: a directory, then the file name. */
  static final String RESOURCE_DIRECTORY = "/com/Ostravik/Units/native/";

  /**
   * The index of the carried copies, written when the jar is made: {@code version}, {@code
   * platforms} (space-separated) and {@code <platform>.sha256} of each copy.
   */
  static final String INDEX = RESOURCE_DIRECTORY + "index.properties";

  /** The system property naming the folder the jar's copy is written to. */
  static final String TMPDIR_PROPERTY = "qivunits.tmpdir";

  private static final String MODULE_OPTION = "--enable-native-access=com.Ostravik.Units";
  private static final String CLASS_PATH_OPTION = "--enable-native-access=ALL-UNNAMED";

  /** The places tried so far, each with why it did not load. */
  private static final class Attempts {
    final List<String> lines = new ArrayList<>();
    final List<Throwable> causes = new ArrayList<>();

    void failed(String place, String reason, Throwable cause) {
      lines.add(place + ": " + reason);
      if (cause != null) {
        causes.add(cause);
      }
    }
  }

  /** Loads the library for the class loader of {@link baseUnit}, or throws the reason it cannot. */
  static void load() {
    try {
      loadFromSomewhere();
    } catch (IllegalCallerException refused) {
      throw nativeAccessRefused(refused);
    }
  }

  private static void loadFromSomewhere() {
    Attempts attempts = new Attempts();
    Properties index = index();
    String platform = platform();
    String libraryPath = System.getProperty("java.library.path", "");
    try {
      System.loadLibrary(NAME);
      return;
    } catch (UnsatisfiedLinkError onPath) {
      Path installed = installedLibrary();
      if (installed != null && onPath.getMessage() != null
          && onPath.getMessage().contains("another classloader")) {
        // The JVM loads one file into one class loader: this one takes a private copy.
        attempts.failed("java.library.path (" + libraryPath + ")",
            "its " + installed + " is loaded by another class loader", null);
        if (loadCopies(new Source(installed.toString(), installed, null), attempts)) {
          return;
        }
        throw failure(attempts);
      }
      attempts.failed("java.library.path (" + libraryPath + ")", onPath.getMessage(), onPath);
    }

    String version = index.getProperty("version");
    Path system = systemLibrary(platform, version);
    if (system == null) {
      attempts.failed("the system's copy",
          version == null ? "these classes carry no version to match it"
                          : "no place is known for " + describePlatform(),
          null);
    } else if (!Files.isRegularFile(system)) {
      attempts.failed("the system's copy " + system, "not there", null);
    } else {
      try {
        System.load(system.toString());
        return;
      } catch (UnsatisfiedLinkError e) {
        attempts.failed("the system's copy " + system, e.getMessage(), e);
      }
    }

    String carried = platform == null ? null : index.getProperty(platform + ".sha256");
    if (carried == null) {
      List<String> platforms = List.of(index.getProperty("platforms", "").trim().split(" +"));
      attempts.failed("the jar's copy",
          "the jar carries no copy for " + describePlatform() + "; it carries "
              + (platforms.get(0).isEmpty() ? "none" : String.join(", ", platforms)),
          null);
      throw failure(attempts);
    }
    String resource = RESOURCE_DIRECTORY + platform + "/" + System.mapLibraryName(NAME);
    if (loadCopies(new Source("the jar's copy", null, resource), attempts, carried)) {
      return;
    }
    throw failure(attempts);
  }

  /** What a copy is made of: a file, or a resource of the jar. */
  private record Source(String name, Path file, String resource) {
    InputStream open() throws IOException {
      if (file != null) {
        return Files.newInputStream(file);
      }
      InputStream in = NativeLibrary.class.getResourceAsStream(resource);
      if (in == null) {
        throw new NoSuchFileException(resource, null, "not in the jar");
      }
      return in;
    }
  }

  private static boolean loadCopies(Source source, Attempts attempts) {
    String hash;
    try (InputStream in = source.open()) {
      hash = sha256(in);
    } catch (IOException e) {
      attempts.failed(source.name(), "cannot be read: " + e, e);
      return false;
    }
    return loadCopies(source, attempts, hash);
  }

  /**
   * Loads a copy of {@code source}, whose content has the SHA-256 {@code hash}: in the temporary
   * folder, then in the per-user cache folder. False when neither loads (each reason recorded).
   */
  private static boolean loadCopies(Source source, Attempts attempts, String hash) {
    String tmpdir = System.getProperty(TMPDIR_PROPERTY);
    String tmpdirName = TMPDIR_PROPERTY;
    if (tmpdir == null || tmpdir.isEmpty()) {
      tmpdir = System.getProperty("java.io.tmpdir", "");
      tmpdirName = "java.io.tmpdir";
    }
    String place = source.name() + " in " + tmpdirName + " (" + tmpdir + ")";
    try {
      loadPrivateCopy(source, Path.of(tmpdir), hash);
      return true;
    } catch (IOException e) {
      attempts.failed(place, reason(e), e);
    } catch (UnsatisfiedLinkError e) {
      attempts.failed(place, e.getMessage(), e);
    }

    Path cache = cacheFolder();
    place = source.name() + " in the per-user cache folder"
        + (cache == null ? "" : " (" + cache + ")");
    if (cache == null) {
      attempts.failed(place, "neither LOCALAPPDATA nor a home folder is known", null);
      return false;
    }
    try {
      loadCachedCopy(source, cache, hash);
      return true;
    } catch (IOException e) {
      attempts.failed(place, reason(e), e);
    } catch (UnsatisfiedLinkError e) {
      attempts.failed(place, e.getMessage(), e);
    }
    return false;
  }

  /** The error when every place failed: each place with its reason, then what to change. */
  private static UnsatisfiedLinkError failure(Attempts attempts) {
    StringBuilder message =
        new StringBuilder("the native library " + NAME + " cannot be loaded; tried, in order:");
    boolean glibc = false;
    for (int i = 0; i < attempts.lines.size(); i++) {
      String line = attempts.lines.get(i);
      message.append("\n  ").append(i + 1).append(". ").append(line);
      glibc |= line.matches("(?s).*GLIBC(XX)?_[0-9.]+' not found.*");
    }
    if (glibc) {
      message.append("\nThe Linux libraries need at least glibc 2.28 and the libstdc++ of GCC 8")
          .append(" (GLIBCXX_3.4.25).");
    }
    message.append("\nName a folder where this user may write and run files with -D")
        .append(TMPDIR_PROPERTY)
        .append("=<folder>, or put the library's folder on java.library.path.");
    UnsatisfiedLinkError error = new UnsatisfiedLinkError(message.toString());
    for (Throwable cause : attempts.causes) {
      error.addSuppressed(cause);
    }
    return error;
  }

  private static UnsatisfiedLinkError nativeAccessRefused(IllegalCallerException refused) {
    boolean named = NativeLibrary.class.getModule().isNamed();
    UnsatisfiedLinkError error = new UnsatisfiedLinkError("the JVM refuses native access to "
        + (named ? "the module com.Ostravik.Units" : "the class path") + ", so the native library "
        + NAME + " cannot be loaded: start it with "
        + (named ? MODULE_OPTION + " (on the module path; " + CLASS_PATH_OPTION
                       + " on the class path)"
                 : CLASS_PATH_OPTION + " (on the class path; " + MODULE_OPTION
                       + " on the module path)")
        + ", or give an executable jar the manifest attribute \"Enable-Native-Access: ALL-UNNAMED\""
        + "; only the native methods of baseUnit need it (" + refused.getMessage() + ")");
    error.initCause(refused);
    return error;
  }

  /** A reason for a failed file operation, with what usually causes it. */
  private static String reason(IOException e) {
    if (e instanceof NoSuchFileException) {
      return "no such folder or file: " + e.getMessage();
    }
    if (e instanceof FileAlreadyExistsException) {
      return "not a folder: " + e.getMessage();
    }
    if (e instanceof AccessDeniedException) {
      return "not writable by this user: " + e.getMessage();
    }
    if (e instanceof FileSystemException fs && fs.getReason() != null) {
      return fs.getReason() + ": " + fs.getFile();
    }
    return e.toString();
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
    return system == null || machine == null ? null : system + "-" + machine;
  }

  private static String describePlatform() {
    return System.getProperty("os.name") + " " + System.getProperty("os.arch");
  }

  /** The jar's index of carried copies; empty for classes without one. */
  private static Properties index() {
    Properties index = new Properties();
    try (InputStream in = NativeLibrary.class.getResourceAsStream(INDEX)) {
      if (in != null) {
        index.load(in);
      }
    } catch (IOException e) {
      index.clear();
    }
    return index;
  }

  /**
   * Where a package of this version puts the library on this platform, or null where none is
   * known: the Debian layout's versioned link in the JNI folder of the architecture's triplet.
   */
  private static Path systemLibrary(String platform, String version) {
    if (platform == null || version == null) {
      return null;
    }
    String triplet = switch (platform) {
      case "linux-x86_64" -> "x86_64-linux-gnu";
      case "linux-aarch64" -> "aarch64-linux-gnu";
      case "linux-x86" -> "i386-linux-gnu";
      default -> null;
    };
    return triplet == null ? null
                           : Path.of("/usr/lib", triplet, "jni", versionedName(version));
  }

  /** The library's file name with {@code tag} before its suffix: libqivunits-tag.so. */
  static String versionedName(String tag) {
    String file = System.mapLibraryName(NAME);
    int end = file.indexOf(NAME) + NAME.length();
    return file.substring(0, end) + "-" + tag + file.substring(end);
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

  private static boolean posix() {
    return FileSystems.getDefault().supportedFileAttributeViews().contains("posix");
  }

  private static FileAttribute<?>[] ownerOnly(String permissions) {
    return posix() ? new FileAttribute<?>[] {
        PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString(permissions))}
                   : new FileAttribute<?>[0];
  }

  /**
   * Writes the copy into a new private folder of {@code base}, checks it, loads it and removes
   * folder and copy.
   */
  private static void loadPrivateCopy(Source source, Path base, String hash) throws IOException {
    Path directory = Files.createTempDirectory(base, NAME + "-", ownerOnly("rwx------"));
    Path file = directory.resolve(System.mapLibraryName(NAME));
    try {
      write(source, file, hash);
      System.load(file.toAbsolutePath().toString());
    } finally {
      removeCopy(directory, file);
    }
  }

  /**
   * The per-user cache folder: %LOCALAPPDATA%\qivunits on Windows; elsewhere
   * $XDG_CACHE_HOME/qivunits when that is an absolute path, else ~/.cache/qivunits. Null when
   * no base is known.
   */
  private static Path cacheFolder() {
    if (System.getProperty("os.name", "").startsWith("Windows")) {
      String local = System.getenv("LOCALAPPDATA");
      return local == null || local.isEmpty() ? null : Path.of(local, NAME);
    }
    String xdg = System.getenv("XDG_CACHE_HOME");
    if (xdg != null && !xdg.isEmpty() && Path.of(xdg).isAbsolute()) {
      return Path.of(xdg, NAME);
    }
    String home = System.getProperty("user.home", "");
    return home.isEmpty() || home.equals("?") ? null : Path.of(home, ".cache", NAME);
  }

  /**
   * Loads the copy named by its hash in {@code cache}, writing it first when it is missing or its
   * content is not that hash. The folder is created owner-only, and refused when it is a link,
   * another user's, or writable by others. A copy already loaded by another class loader is
   * loaded from a private folder of the cache instead.
   */
  private static void loadCachedCopy(Source source, Path cache, String hash) throws IOException {
    Files.createDirectories(cache.getParent());
    try {
      Files.createDirectory(cache, ownerOnly("rwx------"));
    } catch (FileAlreadyExistsException exists) {
      // checked below
    }
    checkOwnFolder(cache);
    Path file = cache.resolve(versionedName(hash));
    if (!hasContent(file, hash)) {
      Path temporary = Files.createTempFile(cache, ".write-", ".tmp", ownerOnly("rw-------"));
      try {
        Files.delete(temporary);
        write(source, temporary, hash);
        Files.move(temporary, file, StandardCopyOption.ATOMIC_MOVE,
            StandardCopyOption.REPLACE_EXISTING);
      } finally {
        Files.deleteIfExists(temporary);
      }
    }
    if (!hasContent(file, hash)) {
      throw new FileSystemException(file.toString(), null, "its content is not the jar's copy");
    }
    try {
      System.load(file.toString());
    } catch (UnsatisfiedLinkError e) {
      if (e.getMessage() == null || !e.getMessage().contains("another classloader")) {
        throw e;
      }
      loadPrivateCopy(source, cache, hash);
    }
  }

  /** Refuses a folder that is a link, another user's, or writable by its group or others. */
  private static void checkOwnFolder(Path folder) throws IOException {
    if (!Files.isDirectory(folder, LinkOption.NOFOLLOW_LINKS)) {
      throw new FileSystemException(folder.toString(), null, "not a folder");
    }
    if (!posix()) {
      return;
    }
    PosixFileAttributes attributes =
        Files.readAttributes(folder, PosixFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
    Path probe = Files.createTempFile(folder, ".owner-", ".tmp");
    UserPrincipal self;
    try {
      self = Files.getOwner(probe, LinkOption.NOFOLLOW_LINKS);
    } finally {
      Files.deleteIfExists(probe);
    }
    if (!attributes.owner().equals(self)) {
      throw new FileSystemException(folder.toString(), null,
          "owned by " + attributes.owner().getName() + ", not by this user");
    }
    Set<PosixFilePermission> others = EnumSet.of(
        PosixFilePermission.GROUP_WRITE, PosixFilePermission.OTHERS_WRITE);
    others.retainAll(attributes.permissions());
    if (!others.isEmpty()) {
      throw new FileSystemException(folder.toString(), null, "writable by others than its owner");
    }
  }

  /** Whether {@code file} is a regular file (not a link) whose content has SHA-256 {@code hash}. */
  private static boolean hasContent(Path file, String hash) throws IOException {
    if (!Files.isRegularFile(file, LinkOption.NOFOLLOW_LINKS)) {
      return false;
    }
    try (InputStream in = Files.newInputStream(file, LinkOption.NOFOLLOW_LINKS)) {
      return sha256(in).equals(hash);
    }
  }

  /** Writes the source into the new file {@code file} and checks that it holds {@code hash}. */
  private static void write(Source source, Path file, String hash) throws IOException {
    try (InputStream in = source.open();
         OutputStream out = Channels.newOutputStream(Files.newByteChannel(file,
             Set.of(StandardOpenOption.CREATE_NEW, StandardOpenOption.WRITE),
             ownerOnly("rw-------")))) {
      in.transferTo(out);
    }
    if (!hasContent(file, hash)) {
      throw new FileSystemException(file.toString(), null,
          "the copy written is not " + source.name() + " (SHA-256 " + hash + ")");
    }
  }

  private static String sha256(InputStream in) throws IOException {
    MessageDigest digest;
    try {
      digest = MessageDigest.getInstance("SHA-256");
    } catch (NoSuchAlgorithmException e) {
      throw new IOException("no SHA-256 in this JVM", e);
    }
    byte[] buffer = new byte[65536];
    for (int n; (n = in.read(buffer)) > 0;) {
      digest.update(buffer, 0, n);
    }
    return HexFormat.of().formatHex(digest.digest());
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
