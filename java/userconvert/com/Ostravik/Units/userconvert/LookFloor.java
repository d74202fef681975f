package com.Ostravik.Units.userconvert;

/** The floors of the UserConvert threads benchmark, in native code (look_floor.cc). */
final class LookFloor {
  static {
    System.loadLibrary("qivbenchlook");
  }

  private LookFloor() {}

  /** Fixes the path that Look queries. */
  static native boolean SetPath(String path);

  /** Only the upcall to setValue with the value as given. */
  static native int Call(int unitClass, int fromUnit, double value, Object result);

  /** One status query of the fixed path (0 when it is missing), then the upcall. */
  static native int Look(int unitClass, int fromUnit, double value, Object result);
}
