package com.Ostravik.Units.loading;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotSame;

import java.lang.reflect.Method;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Path;
import org.junit.jupiter.api.Test;

/**
 * Loads the jar (system property qiv.jar) in class loaders of its own, as two web applications of
 * one servlet container would, and converts through each; then closes one and loads a third, as a
 * redeploy does. The class path of the test itself does not hold the jar.
 */
class TwoLoadersTest {
  private static URLClassLoader newLoader() throws Exception {
    URL jar = Path.of(System.getProperty("qiv.jar")).toUri().toURL();
    return new URLClassLoader(new URL[] {jar}, ClassLoader.getPlatformClassLoader());
  }

  /** 100 degC into degF through the facade of the class loader's own copy of the classes. */
  private static double convert(ClassLoader loader) throws Exception {
    Class<?> conversions = Class.forName("com.Ostravik.Units.UnitConversions", true, loader);
    Method convert =
        conversions.getMethod("convert", int.class, int.class, int.class, double.class);
    return (double) convert.invoke(null, 4, 0, 1, 100.0);
  }

  @Test
  void eachLoaderGetsAWorkingLibrary() throws Exception {
    try (URLClassLoader first = newLoader(); URLClassLoader second = newLoader()) {
      assertEquals(212.0, convert(first));
      assertEquals(212.0, convert(second));
      assertNotSame(Class.forName("com.Ostravik.Units.baseUnit", false, first),
          Class.forName("com.Ostravik.Units.baseUnit", false, second));
    }
    try (URLClassLoader redeployed = newLoader()) {
      assertEquals(212.0, convert(redeployed));
    }
  }
}
