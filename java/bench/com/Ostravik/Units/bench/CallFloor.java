package com.Ostravik.Units.bench;

/** The floor of the call benchmark: only the upcall to setValue, in native code. */
final class CallFloor {
  static {
    System.loadLibrary("qivbenchfloor");
  }

  private CallFloor() {}

  static native int Call(int unitClass, int fromUnit, int toUnit, double value, Object result);
}
