package com.ostravik.consumer;

import com.Ostravik.Units.UnitConversions;
import com.Ostravik.Units.Units;

/** Converts 100 degC into degF through the native library and prints the module it came from. */
public final class Convert {
  private Convert() {}

  public static void main(String[] args) {
    double f = UnitConversions.convert(
        Units.TEMPERATURE.CLASS, Units.TEMPERATURE.degC, Units.TEMPERATURE.degF, 100.0);
    System.out.println(f + " " + UnitConversions.class.getModule());
    if (f != 212.0) {
      System.exit(1);
    }
  }
}
