package com.Ostravik.Units;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.net.URI;
import java.net.URISyntaxException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import javax.tools.Diagnostic;
import javax.tools.DiagnosticCollector;
import javax.tools.JavaCompiler;
import javax.tools.JavaFileObject;
import javax.tools.SimpleJavaFileObject;
import javax.tools.ToolProvider;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * Through the compiler: the typed forms take two units of one class, so a conversion between
 * classes is a compile error, while the same call within a class compiles.
 */
class TypedCompileTest {
  @TempDir Path output;

  /** A source file held in memory. */
  static final class Source extends SimpleJavaFileObject {
    private final String text;

    Source(String className, String text) {
      super(URI.create("string:///" + className + ".java"), Kind.SOURCE);
      this.text = text;
    }

    @Override
    public CharSequence getCharContent(boolean ignoreEncodingErrors) {
      return text;
    }
  }

  /** Where the classes of the package under test come from, for the compiler's class path. */
  static String classPath() {
    try {
      return Path.of(JavaConversions.class.getProtectionDomain().getCodeSource().getLocation().toURI())
          .toString();
    } catch (URISyntaxException e) {
      throw new IllegalStateException(e);
    }
  }

  /** The errors of compiling one statement in a method body, with its line (3). */
  List<String> errors(String statement) {
    JavaCompiler compiler = ToolProvider.getSystemJavaCompiler();
    assertNotNull(compiler, "no compiler in this runtime");
    String text = "import com.Ostravik.Units.*;\nclass Probe {\n  void probe(double[] values) {"
        + statement + "}\n}\n";
    DiagnosticCollector<JavaFileObject> diagnostics = new DiagnosticCollector<>();
    boolean compiled = compiler
                           .getTask(null, null, diagnostics,
                               List.of("-classpath", classPath(), "-d", output.toString()), null,
                               List.of(new Source("Probe", text)))
                           .call();
    List<String> errors = new ArrayList<>();
    for (Diagnostic<? extends JavaFileObject> d : diagnostics.getDiagnostics()) {
      if (d.getKind() == Diagnostic.Kind.ERROR) {
        errors.add(d.getLineNumber() + ": " + d.getMessage(Locale.ROOT));
      }
    }
    assertEquals(compiled, errors.isEmpty(), errors::toString);
    return errors;
  }

  @ParameterizedTest
  @CsvSource(delimiter = '|',
      value =
          {
              "JavaConversions.convert(Unit.LENGTH.m, Unit.TEMPERATURE.degF, 1.0);",
              "JavaConversions.convert(Unit.TEMPERATURE.degC, Unit.DELTAT.degF, values);",
              "JavaConversions.convertInPlace(Unit.LENGTH.in, Unit.AREA.in_pow_2, values);",
              "UnitConversions.convert(Unit.MASS.kg, Unit.MDOT.kg_per_s, 1.0);",
              "Unit.LENGTH u = UnitConversions.preferredUnit(Unit.LENGTH.class);"
                  + " u = Unit.LENGTHTIME.m;",
          })
  void
  unitsOfTwoClassesDoNotCompile(String statement) {
    List<String> errors = errors(statement);
    assertTrue(!errors.isEmpty(), "compiled: " + statement);
    for (String error : errors) {
      // Refused for the types of the units, on the line of the call; not for a missing name.
      assertTrue(error.startsWith("3: ") && !error.contains("cannot find symbol"), error);
    }
  }

  @ParameterizedTest
  @CsvSource(delimiter = '|',
      value =
          {
              "double x = JavaConversions.convert(Unit.LENGTH.m, Unit.LENGTH.in, 1.0);",
              "double[] y = JavaConversions.convert(Unit.DELTAT.degC, Unit.DELTAT.degF, values);",
              "JavaConversions.convertInPlace(Unit.AREA.m_pow_2, Unit.AREA.in_pow_2, values);",
              "double x = UnitConversions.convert(Unit.MASS.kg, Unit.MASS.lbm, 1.0);",
              "Unit.LENGTH u = UnitConversions.preferredUnit(Unit.LENGTH.class);"
                  + " u = Unit.LENGTH.m;",
          })
  void
  unitsOfOneClassCompile(String statement) {
    assertEquals(List.of(), errors(statement));
  }
}
