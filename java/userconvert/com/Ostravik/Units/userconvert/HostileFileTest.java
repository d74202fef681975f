package com.Ostravik.Units.userconvert;

import static com.Ostravik.Units.userconvert.Scenario.pathOf;
import static com.Ostravik.Units.userconvert.Scenario.userFileName;
import static com.Ostravik.Units.userconvert.Scenario.write;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.Ostravik.Units.baseUnit;
import com.Ostravik.Units.userconvert.Scenario.Recorder;
import java.io.ByteArrayOutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.Random;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * A hostile user file or units file (QIV_TEST_HOSTILE names the content, QIV_TEST_HOSTILE_IN
 * the file): UserConvert answers 0 or -1 for every class, on a thread with a small stack too,
 * and the JVM lives on.
 */
class HostileFileTest {
  static byte[] content(String kind) {
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    switch (kind) {
      case "random" -> {
        byte[] bytes = new byte[256 * 1024];
        new Random(20240601L).nextBytes(bytes);
        out.writeBytes(bytes);
      }
      case "nested" -> {
        out.writeBytes("Composite n {\n".repeat(200_000).getBytes(StandardCharsets.US_ASCII));
        out.writeBytes("}\n".repeat(200_000).getBytes(StandardCharsets.US_ASCII));
      }
      case "word" -> {
        out.writeBytes("Composite Units { Attribute LENGTH ".getBytes(StandardCharsets.US_ASCII));
        out.writeBytes("7".repeat(1 << 20).getBytes(StandardCharsets.US_ASCII));
        out.writeBytes(" }\n".getBytes(StandardCharsets.US_ASCII));
      }
      case "siblings" -> {
        StringBuilder text = new StringBuilder("Composite Units {\n");
        for (int i = 0; i < 200_000; i++) text.append("Attribute LENGTH ").append(i).append('\n');
        text.append("}\n");
        out.writeBytes(text.toString().getBytes(StandardCharsets.US_ASCII));
      }
      default -> throw new IllegalArgumentException("unknown hostile content " + kind);
    }
    return out.toByteArray();
  }

  @BeforeAll
  static void writeHostileFile() {
    Path cfg = pathOf("QIVPRODUCTCONFIG");
    String file = System.getenv("QIV_TEST_HOSTILE_IN").equals("user") ? userFileName()
                                                                         : "units.cfg";
    write(cfg.resolve(file), content(System.getenv("QIV_TEST_HOSTILE")));
  }

  @Test
  void everyAnswerIsZeroOrMinusOne() throws Exception {
    Throwable[] failure = new Throwable[1];
    // 256 KB of stack: far less than one frame per nesting level would need.
    Thread small = new Thread(null, () -> {
      try {
        for (int unitClass = 0; unitClass < 70; unitClass++) {
          Recorder result = new Recorder();
          int code = baseUnit.UserConvert(unitClass, 0, 1.0, result);
          assertTrue(code == 0 || code == -1, "class " + unitClass + ": " + code);
          assertEquals(code == 0 ? 1 : 0, result.values.size());
        }
      } catch (Throwable t) {
        failure[0] = t;
      }
    }, "small-stack", 256 * 1024);
    small.start();
    small.join();
    if (failure[0] != null) throw new AssertionError(failure[0]);
    // The JVM lives on and the library still answers.
    Recorder result = new Recorder();
    assertEquals(0, baseUnit.UnitConvert(4, 0, 1, 100.0, result));
    assertEquals(212.0, result.values.get(0));
  }
}
