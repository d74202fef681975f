package com.Ostravik.Units.nonative;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.Ostravik.Units.JavaConversions;
import com.Ostravik.Units.PreferenceOutOfRangeException;
import com.Ostravik.Units.PreferredUnit;
import com.Ostravik.Units.Unit;
import com.Ostravik.Units.UnitConversions;
import com.Ostravik.Units.UnitIdentifiers;
import com.Ostravik.Units.UnitResult;
import com.Ostravik.Units.Units;
import com.Ostravik.Units.baseUnit;
import java.io.File;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;

/**
 * Run in a JVM where the native library cannot load: nothing on java.library.path and classes
 * that carry no copy of it. Names, lookups, listings, the typed units, the Java conversions and
 * every argument error work, before and after a use of the natives has failed to load them.
 */
class NoNativeLibraryTest {
  /** Everything that needs no native library, with its answers. */
  static void workWithoutTheLibrary() {
    assertEquals(Units.DELTAT.CLASS, UnitConversions.classIndex("DELTAT"));
    assertEquals(Units.IMPEDANCE.MOhm, UnitConversions.unitPosition(Units.IMPEDANCE.CLASS, "MOhm"));
    assertEquals("LENGTH", UnitConversions.classNames().get(0));
    assertEquals(List.of("kg", "g", "lbm"), UnitConversions.unitNames(Units.MASS.CLASS));
    assertEquals(List.of(Unit.MASS.values()), UnitConversions.units(Unit.MASS.class));
    assertSame(Unit.POWERA.Btu_per__o_hr__ft_pow_2_c_,
        UnitConversions.unit(Unit.POWERA.class, "Btu/(hr ft^2)"));
    assertEquals("Btu/(hr ft^2)", Unit.POWERA.Btu_per__o_hr__ft_pow_2_c_.unitName());
    assertEquals(39.370078740157474, Unit.LENGTH.in.factor());
    assertEquals("mm", new PreferredUnit(Units.LENGTH.CLASS, List.of(Units.LENGTH.mm)).toString());
    assertEquals("in__H2O", UnitIdentifiers.identifier("in H2O"));
    assertTrue(Double.isNaN(new UnitResult().getValue()));

    assertEquals(1.0 * 1000.0 / 39.370078740157474, JavaConversions.convert(Unit.LENGTH.in, Unit.LENGTH.mm, 1.0));
    assertEquals(212.0, JavaConversions.convert(Unit.TEMPERATURE.degC, Unit.TEMPERATURE.degF, 100));
    assertEquals(1000.0, JavaConversions.convert(0, 0, 2, 1.0));
    double[] values = {0.0, 100.0};
    JavaConversions.convertInPlace(Unit.TEMPERATURE.degC, Unit.TEMPERATURE.K, values);
    assertEquals(373.15, values[1]);

    List<Executable> argumentErrors = List.of(()
                                                  -> JavaConversions.convert(0, 0, 42, 1.0),
        ()
            -> JavaConversions.convert(70, 0, 0, new double[1]),
        ()
            -> UnitConversions.convert(0, 0, 42, 1.0),
        ()
            -> UnitConversions.convertToPreferred(0, 8, 1.0),
        ()
            -> UnitConversions.convertToPreferred(-1, 0, 1.0),
        ()
            -> UnitConversions.preferredUnit(70),
        ()
            -> UnitConversions.classIndex("WEIGHT"),
        ()
            -> UnitConversions.unitPosition(0, "degC"),
        () -> UnitConversions.unitNames(70), () -> new PreferredUnit(0, List.of(99)));
    for (Executable call : argumentErrors) {
      assertThrows(IllegalArgumentException.class, call);
    }
    assertEquals("cannot convert in LENGTH (class 0) from \"m\" (unit 0) to unit 42 (LENGTH has "
            + "units 0 to 7)",
        assertThrows(IllegalArgumentException.class, () -> JavaConversions.convert(0, 0, 42, 1.0))
            .getMessage());
    assertThrows(NullPointerException.class, () -> UnitConversions.classIndex(null));
  }

  @Test
  void everythingButTheNativesWorksWhenTheLibraryCannotLoad() {
    for (String directory : System.getProperty("java.library.path").split(File.pathSeparator)) {
      assertFalse(Files.exists(Path.of(directory, System.mapLibraryName("qivunits"))),
          "the library must not be on java.library.path for this test: " + directory);
    }
    for (String platform : List.of("linux-x86_64", "linux-aarch64", "windows-x86", "windows-x86_64")) {
      String copy = "native/" + platform + "/" + System.mapLibraryName("qivunits");
      assertNull(baseUnit.class.getResource(copy), "the classes must carry no library: " + copy);
    }

    workWithoutTheLibrary();
    // The preferred-unit methods need the library, and say so.
    assertThrows(UnsatisfiedLinkError.class,
        () -> UnitConversions.convertToPreferred(Unit.LENGTH.m, 1.0));
    assertThrows(
        LinkageError.class, () -> UnitConversions.preferredUnit(Unit.LENGTH.class));
    assertThrows(LinkageError.class, baseUnit::UnitSize);
    // Not PreferenceOutOfRangeException: the failed load is no configuration fault.
    assertFalse(PreferenceOutOfRangeException.class.isAssignableFrom(LinkageError.class));
    workWithoutTheLibrary();
  }
}
