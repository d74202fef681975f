import com.Ostravik.Units.UnitResult;
import com.Ostravik.Units.baseUnit;

/**
 * Loads the library from the jar (no java.library.path) and checks what a user of an older
 * Linux's JVM relies on: the catalogue's size, conversions with their exact bits, and UserConvert
 * reading the product's units.cfg (QIVPRODUCTCONFIG holds "LENGTH 2" and "TEMPERATURE 1"). Prints
 * one line per result, raw bits in hexadecimal, so that two runs (the build machine's JVM and the
 * older one) can be compared line for line. Exits 1 when a fixed expectation fails.
 */
public final class OldJvmCheck {
  private static int failures;

  private OldJvmCheck() {}

  private static void expect(boolean holds, String what) {
    if (!holds) {
      System.out.println("FAILED: " + what);
      failures++;
    }
  }

  private static String bits(double value) {
    return Long.toHexString(Double.doubleToRawLongBits(value));
  }

  public static void main(String[] args) {
    int size = baseUnit.UnitSize();
    System.out.println("UnitSize " + size);
    expect(size == 70, "UnitSize() is 70");

    UnitResult kilometres = new UnitResult();
    expect(baseUnit.UnitConvert(0, 0, 2, 1.0, kilometres) == 0, "UnitConvert(0, 0, 2, 1.0)");
    expect(kilometres.getValue() == 1000.0, "1 of LENGTH's unit 0 is 1000 of its unit 2");
    UnitResult fahrenheit = new UnitResult();
    expect(baseUnit.UnitConvert(4, 0, 1, 100.0, fahrenheit) == 0, "UnitConvert(4, 0, 1, 100)");
    expect(
        Double.doubleToRawLongBits(fahrenheit.getValue()) == Double.doubleToRawLongBits(212.0),
        "100 degC is 212 degF, bit for bit");

    // Every unit of every class from its first unit, with a value that is not round.
    for (int unitClass = 0; unitClass < size; unitClass++) {
      int units = baseUnit.GetNumberOfTypes(unitClass);
      StringBuilder line = new StringBuilder(baseUnit.GetUnitClassName(unitClass));
      for (int unit = 0; unit < units; unit++) {
        UnitResult result = new UnitResult();
        int status = baseUnit.UnitConvert(unitClass, 0, unit, 1.2345678901234567, result);
        line.append(' ').append(baseUnit.GetUnitTypeName(unitClass, unit)).append('=');
        line.append(status == 0 ? bits(result.getValue()) : "refused");
      }
      System.out.println(line);
    }

    UnitResult preferred = new UnitResult();
    expect(baseUnit.UserConvert(0, 0, 1.0, preferred) == 0, "UserConvert(0, 0, 1.0)");
    expect(preferred.getValue() == 1000.0, "units.cfg's LENGTH 2 applies");
    UnitResult temperature = new UnitResult();
    expect(baseUnit.UserConvert(4, 0, 100.0, temperature) == 0, "UserConvert(4, 0, 100)");
    expect(temperature.getValue() == 212.0, "units.cfg's TEMPERATURE 1 applies");
    System.out.println("UserConvert " + bits(preferred.getValue()) + " " + bits(temperature.getValue()));

    if (failures > 0) System.exit(1);
    System.out.println("all checks passed");
  }
}
