package com.Ostravik.Units.userconvert;

import static com.Ostravik.Units.userconvert.Scenario.userFileName;
import static com.Ostravik.Units.userconvert.Scenario.writeUnitsCfg;
import static org.junit.jupiter.api.Assertions.assertEquals;

import com.Ostravik.Units.baseUnit;
import com.Ostravik.Units.userconvert.Scenario.Recorder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.CyclicBarrier;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * 32 threads call UserConvert and UnitConvert at once from the very first call of the process:
 * the store is built once (one user file, created once) and every result is right.
 */
class ThreadsTest {
  static final int THREADS = 32;
  static final int ROUNDS = 2000;
  // Preferred units of "units.cfg": LENGTH mm, TEMPERATURE degF, PRESSURE psi; others base.
  static final int[] PREFERRED = new int[70];
  static Path cfg;

  @BeforeAll
  static void writeUnitsFile() {
    cfg = writeUnitsCfg("LENGTH 2", "TEMPERATURE 1", "PRESSURE 5");
    PREFERRED[0] = 2;
    PREFERRED[4] = 1;
    PREFERRED[13] = 5;
  }

  @Test
  void everyResultIsRight() throws Exception {
    // Each UserConvert is checked against UnitConvert into the preferred unit, made on the
    // same thread right after it; nothing calls the library before the threads start together.
    CyclicBarrier start = new CyclicBarrier(THREADS);
    ConcurrentLinkedQueue<String> failures = new ConcurrentLinkedQueue<>();
    List<double[]> seen = new ArrayList<>();
    List<Thread> threads = new ArrayList<>();
    for (int t = 0; t < THREADS; t++) {
      final int id = t;
      final double[] results = new double[ROUNDS * 2];
      seen.add(results);
      Thread thread = new Thread(() -> {
        try {
          start.await();
          for (int i = 0; i < ROUNDS; i++) {
            int unitClass = (id + i) % 70;
            int from = i % baseUnit.GetNumberOfTypes(unitClass);
            double value = id * 1000 + i + 0.25;
            Recorder user = new Recorder();
            int code = baseUnit.UserConvert(unitClass, from, value, user);
            Recorder unit = new Recorder();
            int unitCode = baseUnit.UnitConvert(unitClass, from, PREFERRED[unitClass], value, unit);
            if (code != 0 || unitCode != 0 || user.values.size() != 1
                || unit.values.size() != 1) {
              failures.add("thread " + id + " round " + i + ": codes " + code + ", " + unitCode);
              continue;
            }
            results[2 * i] = user.values.get(0);
            results[2 * i + 1] = unit.values.get(0);
          }
        } catch (Exception e) {
          failures.add("thread " + id + ": " + e);
        }
      });
      threads.add(thread);
      thread.start();
    }
    for (Thread thread : threads) thread.join();
    assertEquals(List.of(), new ArrayList<>(failures));
    for (int t = 0; t < THREADS; t++) {
      double[] results = seen.get(t);
      for (int i = 0; i < ROUNDS; i++) {
        assertEquals(results[2 * i + 1], results[2 * i], "thread " + t + " round " + i);
      }
    }
    // One store: one user file, created once.
    assertEquals(List.of(userFileName(), "units.cfg"), Scenario.listing(cfg));
    assertEquals(0, Files.size(cfg.resolve(userFileName())));
  }
}
