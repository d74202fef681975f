package com.Ostravik.Units.userconvert;

import static com.Ostravik.Units.userconvert.Scenario.assertConvertsInto;
import static com.Ostravik.Units.userconvert.Scenario.listing;
import static com.Ostravik.Units.userconvert.Scenario.pathOf;
import static com.Ostravik.Units.userconvert.Scenario.read;
import static com.Ostravik.Units.userconvert.Scenario.userFileName;
import static com.Ostravik.Units.userconvert.Scenario.writeUnitsCfg;
import static org.junit.jupiter.api.Assertions.assertEquals;

import java.nio.file.Path;
import java.util.List;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * The home branch. The runner sets the variable named by QIV_TEST_HOME_VARIABLE (HOME, or
 * USERPROFILE with HOME unset) and, optionally, a product configuration directory that cannot
 * be used (read-only) holding the example "product.cfg" and a "units.cfg". The folders
 * "qivconfig" and the product's folder are created below the home directory, with an empty
 * user file in the latter; nothing is created in the product configuration directory.
 */
class HomeBranchTest {
  static Path home;
  static String product = "Undefined";
  static Path cfg;
  static List<String> cfgBefore;

  @BeforeAll
  static void prepare() throws Exception {
    home = pathOf(System.getenv("QIV_TEST_HOME_VARIABLE"));
    Scenario.makeDirectories(home);
    if (System.getenv("QIVPRODUCTCONFIG") != null) {
      cfg = pathOf("QIVPRODUCTCONFIG");
      Scenario.makeDirectories(cfg);
      java.nio.file.Files.copy(pathOf("QIV_TEST_PRODUCT_CFG"), cfg.resolve("product.cfg"));
      writeUnitsCfg("LENGTH 2");
      // The system decides for the user who runs the library; the scenario runs unprivileged,
      // since root may create files in any folder.
      java.nio.file.Files.setPosixFilePermissions(
          cfg, java.nio.file.attribute.PosixFilePermissions.fromString("r-xr-xr-x"));
      cfgBefore = listing(cfg);
      product = System.getenv("QIV_TEST_PRODUCT_NAME");
    }
  }

  @Test
  void fileAndFoldersBelowHome() {
    assertConvertsInto(0, 1, 250.0, cfg == null ? 0 : 2);
    String folder = "qivconfig/" + product;
    assertEquals(List.of("qivconfig", folder, folder + "/" + userFileName()), listing(home));
    assertEquals(0, read(home.resolve(folder).resolve(userFileName())).length);
    if (cfg != null) assertEquals(cfgBefore, listing(cfg));
  }
}
