package com.Ostravik.Units;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.lang.reflect.Field;
import java.lang.reflect.Modifier;
import java.util.Arrays;
import java.util.HashMap;
import java.util.Map;
import java.util.stream.Collectors;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** The generated constants of {@link Units} against the natives' names and counts. */
class UnitsConstantsTest {
  /** The constants of one nested class of Units, by field name. */
  private static Map<String, Integer> constantsOf(Class<?> nested) throws IllegalAccessException {
    Map<String, Integer> constants = new HashMap<>();
    for (Field field : nested.getDeclaredFields()) {
      int modifiers = field.getModifiers();
      assertTrue(Modifier.isPublic(modifiers) && Modifier.isStatic(modifiers)
              && Modifier.isFinal(modifiers) && field.getType() == int.class,
          field.toString());
      constants.put(field.getName(), field.getInt(null));
    }
    return constants;
  }

  @Test
  void oneNestedClassPerUnitClassAndOneConstantPerUnit() throws Exception {
    Map<String, Class<?>> nested = Arrays.stream(Units.class.getDeclaredClasses())
                                       .collect(Collectors.toMap(Class::getSimpleName, c -> c));
    assertEquals(baseUnit.UnitSize(), nested.size());
    int units = 0;
    for (int c = 0; c < baseUnit.UnitSize(); ++c) {
      String className = baseUnit.GetUnitClassName(c);
      Class<?> type = nested.get(className);
      assertTrue(type != null, "no nested class for " + className);
      Map<String, Integer> constants = constantsOf(type);
      assertEquals(c, constants.remove("CLASS"), className);
      int count = baseUnit.GetNumberOfTypes(c);
      assertEquals(count, constants.size(), className);
      for (int u = 0; u < count; ++u) {
        String name = baseUnit.GetUnitTypeName(c, u);
        String identifier = UnitIdentifiers.identifier(name);
        assertEquals(u, constants.get(identifier), className + " " + name);
        assertEquals(name, UnitIdentifiers.unitName(identifier), className + " " + name);
      }
      units += count;
    }
    assertEquals(243, units);
  }

  @Test
  void namesThatDifferInCaseOrClassAreDifferentConstants() {
    assertEquals(1, Units.IMPEDANCE.mOhm);
    assertEquals(3, Units.IMPEDANCE.MOhm);
    assertEquals(4, Units.TEMPERATURE.CLASS);
    assertEquals(41, Units.DELTAT.CLASS);
    assertEquals(0, Units.TEMPERATURE.degC);
    assertEquals(0, Units.DELTAT.degC);
    assertEquals(1, Units.POWERA.Btu_per__o_hr__ft_pow_2_c_);
    assertEquals(0, Units.EXPAND._1_per_K);
  }

  @ParameterizedTest
  @CsvSource(delimiter = '|',
      value =
          {
              "Btu/(hr ft^2)|Btu_per__o_hr__ft_pow_2_c_",
              "1/K|_1_per_K",
              "in H2O|in__H2O",
              "mm_Hg|mm_u_Hg",
              "micro-s|micro_dash_s",
              "a.b*c|a_dot_b_times_c",
              "%|_x25_",
              "mOhm|mOhm",
          })
  void
  identifiersFollowTheRuleBothWays(String name, String identifier) {
    assertEquals(identifier, UnitIdentifiers.identifier(name));
    assertEquals(name, UnitIdentifiers.unitName(identifier));
  }

  @ParameterizedTest
  @CsvSource({"_x41_", "_nope_", "m_per", "_", "_x4_", "1_per_K", "''"})
  void identifiersTheRuleDoesNotMakeAreRefused(String identifier) {
    assertThrows(IllegalArgumentException.class, () -> UnitIdentifiers.unitName(identifier));
  }
}
