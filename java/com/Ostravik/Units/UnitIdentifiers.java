package com.Ostravik.Units;

import java.util.Map;
import java.util.Objects;

/**
 * The reversible rule by which unit names become the Java identifiers of {@link Units}.
 *
 * <ul>
 *   <li>ASCII letters and digits stay as they are, in their case: {@code "mOhm"} and {@code
 *       "MOhm"} stay {@code mOhm} and {@code MOhm}.
 *   <li>Every other character becomes {@code _}, a word, {@code _}: space the empty word (so
 *       {@code __}), {@code /} "per", {@code (} "o", {@code )} "c", {@code ^} "pow", {@code -}
 *       "dash", {@code _} "u", {@code .} "dot", {@code *} "times", and any other character "x"
 *       followed by the two lower-case hexadecimal digits of its code.
 *   <li>A name that begins with a digit gets one leading {@code _}: {@code "1/K"} is {@code
 *       _1_per_K}.
 * </ul>
 *
 * <p>So {@code "Btu/(hr ft^2)"} is {@code Btu_per__o_hr__ft_pow_2_c_} and {@code "in H2O"} is
 * {@code in__H2O}. Every word is lower case and ends at the next {@code _}, so each identifier
 * reads back to exactly one name ({@link #unitName}). The same name in two classes gives the same
 * identifier, in two different nested classes of {@link Units}.
 */
public final class UnitIdentifiers {
  private UnitIdentifiers() {}

  private static final Map<Character, String> WORDS = Map.of(' ', "", '/', "per", '(', "o", ')',
      "c", '^', "pow", '-', "dash", '_', "u", '.', "dot", '*', "times");

  private static final Map<String, Character> CHARACTERS = inverse(WORDS);

  private static Map<String, Character> inverse(Map<Character, String> words) {
    Map<String, Character> inverse = new java.util.HashMap<>();
    words.forEach((character, word) -> inverse.put(word, character));
    return Map.copyOf(inverse);
  }

  private static boolean isAsciiLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isAsciiDigit(c);
  }

  private static boolean isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
  }

  /**
   * The identifier of a unit name by the rule above.
   *
   * @param unitName a unit name, not empty, of characters 0 to 255
   * @return the identifier, as it appears in {@link Units}
   * @throws NullPointerException when {@code unitName} is null
   * @throws IllegalArgumentException when the name is empty or holds a character above 255
   */
  public static String identifier(String unitName) {
    Objects.requireNonNull(unitName, "unitName");
    if (unitName.isEmpty()) {
      throw new IllegalArgumentException("an empty unit name has no identifier");
    }
    StringBuilder out = new StringBuilder();
    if (isAsciiDigit(unitName.charAt(0))) {
      out.append('_');
    }
    for (char c : unitName.toCharArray()) {
      if (isAsciiLetterOrDigit(c)) {
        out.append(c);
        continue;
      }
      if (c > 0xFF) {
        throw new IllegalArgumentException("unit name \"" + unitName + "\" holds " + c);
      }
      String word = WORDS.get(c);
      out.append('_').append(word != null ? word : String.format("x%02x", (int) c)).append('_');
    }
    return out.toString();
  }

  /**
   * The unit name that an identifier of the rule stands for: the inverse of {@link #identifier}.
   *
   * @param identifier an identifier made by the rule
   * @return the unit name
   * @throws NullPointerException when {@code identifier} is null
   * @throws IllegalArgumentException when the rule makes no such identifier
   */
  public static String unitName(String identifier) {
    Objects.requireNonNull(identifier, "identifier");
    StringBuilder out = new StringBuilder();
    int i = 0;
    if (identifier.length() > 1 && identifier.charAt(0) == '_'
        && isAsciiDigit(identifier.charAt(1))) {
      i = 1;
    }
    while (i < identifier.length()) {
      char c = identifier.charAt(i);
      if (isAsciiLetterOrDigit(c)) {
        out.append(c);
        ++i;
        continue;
      }
      int end = identifier.indexOf('_', i + 1);
      if (c != '_' || end < 0) {
        throw notMadeByTheRule(identifier);
      }
      out.append(character(identifier, identifier.substring(i + 1, end)));
      i = end + 1;
    }
    if (out.length() == 0 || !identifier.equals(identifier(out.toString()))) {
      throw notMadeByTheRule(identifier);
    }
    return out.toString();
  }

  /** The character of one escape word of {@code identifier}. */
  private static char character(String identifier, String word) {
    Character named = CHARACTERS.get(word);
    if (named != null) {
      return named;
    }
    if (word.matches("x[0-9a-f]{2}")) {
      return (char) Integer.parseInt(word.substring(1), 16);
    }
    throw notMadeByTheRule(identifier);
  }

  private static IllegalArgumentException notMadeByTheRule(String identifier) {
    return new IllegalArgumentException(
        "\"" + identifier + "\" is not an identifier made from a unit name");
  }
}
