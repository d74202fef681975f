package com.Ostravik.Units;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.lang.reflect.Field;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.stream.Collectors;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;

/** The typed units of {@link Unit} against the natives and the int forms. */
class TypedUnitsTest {
  /** The enums of Unit by class name. */
  static Map<String, Class<?>> enums() {
    return Arrays.stream(Unit.class.getDeclaredClasses())
        .collect(Collectors.toMap(Class::getSimpleName, c -> c));
  }

  /** The units of class {@code c}, as its enum's constants, in declaration order. */
  static List<TypedUnit<?>> unitsOf(int c) {
    Class<?> type = enums().get(baseUnit.GetUnitClassName(c));
    List<TypedUnit<?>> units = new ArrayList<>();
    for (Object constant : type.getEnumConstants()) {
      units.add((TypedUnit<?>) constant);
    }
    return units;
  }

  /**
   * One enum per class, named as the class; one constant per unit, in position order, named as
   * the int constant of Units; each knows its class, position, name and factor as the natives
   * and the table give them.
   */
  @Test
  void everyUnitKnowsItsClassPositionNameAndFactor() throws Exception {
    Map<String, Class<?>> enums = enums();
    assertEquals(baseUnit.UnitSize(), enums.size());
    int units = 0;
    for (int c = 0; c < baseUnit.UnitSize(); ++c) {
      String className = baseUnit.GetUnitClassName(c);
      Class<?> type = enums.get(className);
      assertTrue(type != null && type.isEnum(), className);
      assertEquals(c, type.getField("CLASS").getInt(null), className);
      List<TypedUnit<?>> constants = unitsOf(c);
      assertEquals(baseUnit.GetNumberOfTypes(c), constants.size(), className);
      for (int u = 0; u < constants.size(); ++u) {
        TypedUnit<?> unit = constants.get(u);
        String name = baseUnit.GetUnitTypeName(c, u);
        String where = className + " " + name;
        assertEquals(UnitIdentifiers.identifier(name), ((Enum<?>) unit).name(), where);
        Field intConstant = Units.class.getClassLoader()
                                .loadClass(Units.class.getName() + "$" + className)
                                .getField(((Enum<?>) unit).name());
        assertEquals(u, intConstant.getInt(null), where);
        assertEquals(c, unit.classIndex(), where);
        assertEquals(u, unit.position(), where);
        assertEquals(name, unit.unitName(), where);
        assertEquals(name, unit.toString(), where);
        assertEquals(className, unit.className(), where);
        assertSame(type, unit.unitClass(), where);
        assertEquals(ConversionTable.FACTORS[c][u], unit.factor(), where);
      }
      units += constants.size();
    }
    assertEquals(243, units);
    assertEquals(1.0, Unit.LENGTH.m.factor());
    assertEquals(39.370078740157474, Unit.LENGTH.in.factor());
  }

  /**
   * The pairs of units of one class whose typed forms differ from the int forms in a bit, for
   * one value, a new array or an array in place, over edges, NaNs and random values.
   */
  static <U extends Enum<U> & TypedUnit<U>> List<String> differingPairs(Class<U> type) {
    List<String> differing = new ArrayList<>();
    for (U from : type.getEnumConstants()) {
      for (U to : type.getEnumConstants()) {
        int c = from.classIndex();
        double[] values = JavaConversionsTest.values(c, from.position(), to.position());
        long[] expected = JavaConversionsTest.rawBits(
            JavaConversions.convert(c, from.position(), to.position(), values));
        double[] single = new double[values.length];
        for (int i = 0; i < values.length; ++i) {
          single[i] = JavaConversions.convert(from, to, values[i]);
        }
        double[] inPlace = values.clone();
        JavaConversions.convertInPlace(from, to, inPlace);
        if (!Arrays.equals(expected, JavaConversionsTest.rawBits(single))
            || !Arrays.equals(
                expected, JavaConversionsTest.rawBits(JavaConversions.convert(from, to, values)))
            || !Arrays.equals(expected, JavaConversionsTest.rawBits(inPlace))) {
          differing.add(from.className() + " " + from + " to " + to);
        }
      }
    }
    return differing;
  }

  /** For every pair of units of every class, the typed forms give the int forms' bits. */
  @Test
  void everyPairGivesTheIntFormsBits() {
    List<String> differing = new ArrayList<>();
    int pairs = 0;
    for (int c = 0; c < baseUnit.UnitSize(); ++c) {
      differing.addAll(differingPairs(unitsOf(c).get(0).unitClass()));
      pairs += baseUnit.GetNumberOfTypes(c) * baseUnit.GetNumberOfTypes(c);
    }
    assertEquals(List.of(), differing);
    assertEquals(1121, pairs);
  }

  /**
   * The typed forms allocate nothing per conversion: a run of them allocates less than a byte
   * per call on this thread (one object per call would be 16 bytes or more).
   */
  @Test
  void typedConversionsAllocateNothingPerCall() {
    com.sun.management.ThreadMXBean threads =
        (com.sun.management.ThreadMXBean) java.lang.management.ManagementFactory.getThreadMXBean();
    long thread = Thread.currentThread().getId();
    final int calls = 200_000;
    double[] values = new double[64];
    double sink = 0;
    for (int round = 0; round < 2; ++round) { // the first round runs first-use code
      long before = threads.getThreadAllocatedBytes(thread);
      for (int i = 0; i < calls; ++i) {
        sink += JavaConversions.convert(Unit.LENGTH.in, Unit.LENGTH.mm, i);
        sink += JavaConversions.convert(Unit.TEMPERATURE.degC, Unit.TEMPERATURE.K, i);
        if (i % 1024 == 0) {
          JavaConversions.convertInPlace(Unit.MASS.lbm, Unit.MASS.kg, values);
        }
      }
      long allocated = threads.getThreadAllocatedBytes(thread) - before;
      if (round == 1) {
        assertTrue(allocated < calls, allocated + " bytes allocated by " + calls + " calls");
      }
    }
    assertTrue(sink != 0);
  }

  @Test
  void typedFormsOfTheFacadeGiveTheIntForms() {
    assertEquals(UnitConversions.convert(Units.LENGTH.CLASS, Units.LENGTH.in, Units.LENGTH.ft, 12),
        UnitConversions.convert(Unit.LENGTH.in, Unit.LENGTH.ft, 12));
    assertEquals(212.0, UnitConversions.convert(Unit.TEMPERATURE.degC, Unit.TEMPERATURE.degF, 100));
    assertEquals(2.5, UnitConversions.convertToPreferred(Unit.LENGTH.cm, 250));
    // Nothing is configured in this JVM: every preference is the base unit, and of two units
    // that convert alike the first is given.
    assertSame(Unit.LENGTH.m, UnitConversions.preferredUnit(Unit.LENGTH.class));
    assertSame(
        Unit.CONCENTRATION.kg_per_kg, UnitConversions.preferredUnit(Unit.CONCENTRATION.class));
    assertSame(Unit.IMPEDANCE.MOhm, UnitConversions.unit(Unit.IMPEDANCE.class, "MOhm"));
    assertThrows(
        IllegalArgumentException.class, () -> UnitConversions.unit(Unit.IMPEDANCE.class, "mohm"));
  }

  @Test
  void listingsAreImmutableAndComplete() {
    List<String> classes = UnitConversions.classNames();
    assertEquals(70, classes.size());
    assertEquals("LENGTH", classes.get(0));
    assertEquals("ELECRESAREA", classes.get(69));
    assertEquals(List.of("kg", "g", "lbm"), UnitConversions.unitNames(Units.MASS.CLASS));
    assertEquals(List.of(Unit.MASS.values()), UnitConversions.units(Unit.MASS.class));
    for (int c = 0; c < classes.size(); ++c) {
      assertEquals(baseUnit.GetUnitClassName(c), classes.get(c));
      assertEquals(baseUnit.GetNumberOfTypes(c), UnitConversions.unitNames(c).size());
    }
    List<Executable> changes = List.of(()
                                           -> classes.set(0, "X"),
        () -> UnitConversions.unitNames(0).add("X"),
        () -> UnitConversions.units(Unit.MASS.class).remove(0));
    for (Executable change : changes) {
      assertThrows(UnsupportedOperationException.class, change);
    }
    assertThrows(IllegalArgumentException.class, () -> UnitConversions.unitNames(70));
    assertThrows(IllegalArgumentException.class, () -> UnitConversions.unitNames(-1));
  }

  /** Every null argument is refused with a NullPointerException that names the parameter. */
  @Test
  void nullArgumentsNameTheParameter() {
    double[] values = {1.0};
    Map<String, Executable> calls = new HashMap<>();
    calls.put("className", () -> UnitConversions.classIndex(null));
    calls.put("unitName", () -> UnitConversions.unitPosition(0, null));
    calls.put("unitClass", () -> UnitConversions.units(null));
    calls.put("from", () -> JavaConversions.convert(null, Unit.LENGTH.m, 1.0));
    calls.put("to", () -> JavaConversions.convert(Unit.LENGTH.m, null, values));
    calls.put("values", () -> JavaConversions.convertInPlace(Unit.LENGTH.m, Unit.LENGTH.mm, null));
    calls.put("positions", () -> new PreferredUnit(0, null));
    calls.put("identifier", () -> UnitIdentifiers.unitName(null));
    for (Map.Entry<String, Executable> call : calls.entrySet()) {
      NullPointerException e = assertThrows(NullPointerException.class, call.getValue());
      assertEquals(call.getKey(), e.getMessage());
    }
    assertThrows(NullPointerException.class,
        () -> UnitConversions.convertToPreferred((Unit.LENGTH) null, 1.0));
    assertThrows(NullPointerException.class,
        () -> UnitConversions.preferredUnit((Class<Unit.LENGTH>) null));
    assertThrows(NullPointerException.class, () -> UnitConversions.unit(Unit.LENGTH.class, null));
    assertEquals("unitName",
        assertThrows(NullPointerException.class, () -> UnitIdentifiers.identifier(null))
            .getMessage());
  }

  @Test
  void aPreferredUnitHoldsOnlyUnitsOfItsClass() {
    assertEquals("mm", new PreferredUnit(0, List.of(2)).toString());
    assertEquals(List.of("kg/kg", "lb/lb"), new PreferredUnit(44, List.of(0, 1)).names());
    List<Executable> refused = List.of(()
                                           -> new PreferredUnit(0, List.of(99)),
        ()
            -> new PreferredUnit(0, List.of(8)),
        ()
            -> new PreferredUnit(0, List.of(-1)),
        ()
            -> new PreferredUnit(70, List.of(0)),
        ()
            -> new PreferredUnit(-1, List.of(0)),
        () -> new PreferredUnit(0, List.of()), () -> new PreferredUnit(0, List.of(2, 1)),
        () -> new PreferredUnit(0, List.of(1, 1)));
    for (Executable call : refused) {
      assertThrows(IllegalArgumentException.class, call);
    }
  }

  @Test
  void theUnitsOfTwoClassesAreDifferentTypes() {
    assertEquals(Unit.TEMPERATURE.degC.position(), Unit.DELTAT.degC.position());
    assertArrayEquals(new double[] {212.0, 180.0},
        new double[] {JavaConversions.convert(Unit.TEMPERATURE.degC, Unit.TEMPERATURE.degF, 100.0),
            JavaConversions.convert(Unit.DELTAT.degC, Unit.DELTAT.degF, 100.0)});
  }
}
