package com.Ostravik.Units.userconvert;

import static com.Ostravik.Units.userconvert.Scenario.assertConvertsInto;
import static com.Ostravik.Units.userconvert.Scenario.listing;
import static com.Ostravik.Units.userconvert.Scenario.pathOf;
import static com.Ostravik.Units.userconvert.Scenario.userFileName;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.util.List;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * Paths the library refuses to create at, chosen by QIV_TEST_REFUSED: "link", a dangling link
 * planted at the user file's name in the product configuration directory (nothing is created at
 * its target); "long-home", a HOME of 400 characters whose leading 255 would name a folder that
 * could be made (nothing is created at all). Both still convert into the base unit.
 */
class RefusedPathsTest {
  static Path watched;
  static List<String> before;
  static Path target;

  @BeforeAll
  static void plant() throws Exception {
    switch (System.getenv("QIV_TEST_REFUSED")) {
      case "link" -> {
        Path cfg = pathOf("QIVPRODUCTCONFIG");
        Scenario.makeDirectories(cfg);
        target = Scenario.scratch().resolve("elsewhere").resolve("planted.cfg");
        Scenario.makeDirectories(target.getParent());
        Files.createSymbolicLink(cfg.resolve(userFileName()), target);
      }
      case "long-home" -> {
        Path home = pathOf("HOME");
        assertEquals(400, home.toString().length());
        Scenario.makeDirectories(home);
      }
      default -> throw new IllegalArgumentException(System.getenv("QIV_TEST_REFUSED"));
    }
    watched = Scenario.scratch();
    before = listing(watched);
  }

  @Test
  void convertsAndCreatesNothing() {
    assertConvertsInto(0, 1, 250.0, 0);
    assertEquals(before, listing(watched));
    if (target != null) {
      assertTrue(Files.isSymbolicLink(pathOf("QIVPRODUCTCONFIG").resolve(userFileName())));
      assertTrue(Files.notExists(target, LinkOption.NOFOLLOW_LINKS));
    }
  }
}
