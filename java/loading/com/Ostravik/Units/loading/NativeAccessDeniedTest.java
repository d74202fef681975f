package com.Ostravik.Units.loading;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertInstanceOf;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.Ostravik.Units.JavaConversions;
import com.Ostravik.Units.Units;
import com.Ostravik.Units.baseUnit;
import org.junit.jupiter.api.Test;

/**
 * Run by a JDK 24 or later with --illegal-native-access=deny, the jar on the class path or the
 * module path: the first use of baseUnit says which option allows native access (system property
 * qiv.expected.option), and what needs no native code still works.
 */
class NativeAccessDeniedTest {
  @Test
  void theRefusalNamesTheOptionAndLeavesTheJavaConversions() {
    UnsatisfiedLinkError error = assertThrows(UnsatisfiedLinkError.class, baseUnit::UnitSize);
    String message = error.getMessage();
    String expected = System.getProperty("qiv.expected.option");
    assertTrue(message.contains("start it with " + expected + " (on the "), message);
    assertTrue(message.contains("Enable-Native-Access: ALL-UNNAMED"), message);
    assertInstanceOf(IllegalCallerException.class, error.getCause());

    assertEquals(212.0, JavaConversions.convert(Units.TEMPERATURE.CLASS, Units.TEMPERATURE.degC,
                            Units.TEMPERATURE.degF, 100.0));
  }
}
