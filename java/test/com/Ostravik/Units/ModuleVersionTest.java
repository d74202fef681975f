package com.Ostravik.Units;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;

import java.io.IOException;
import java.lang.module.ModuleDescriptor;
import java.lang.module.ModuleFinder;
import java.net.URISyntaxException;
import java.nio.file.Path;
import java.util.jar.JarFile;
import org.junit.jupiter.api.Test;

/** The jar is the module com.Ostravik.Units of the release's version. */
class ModuleVersionTest {
  @Test
  void theModuleCarriesTheReleasesVersion() throws IOException, URISyntaxException {
    Path jar =
        Path.of(JavaConversions.class.getProtectionDomain().getCodeSource().getLocation().toURI());
    ModuleDescriptor module = ModuleFinder.of(jar)
                                  .find("com.Ostravik.Units")
                                  .orElseThrow(() -> new AssertionError("no module in " + jar))
                                  .descriptor();
    String release;
    try (JarFile file = new JarFile(jar.toFile())) {
      release = file.getManifest().getMainAttributes().getValue("Implementation-Version");
    }
    assertNotNull(release, "the jar's manifest names no version");
    assertEquals(release, module.rawVersion().orElse("(none)"));
  }
}
