package com.Ostravik.Units;

import java.util.List;
import java.util.Objects;
import java.util.stream.Collectors;

/**
 * The unit into which {@link baseUnit#UserConvert} converts values of a class, as {@link
 * UnitConversions#preferredUnit} finds it.
 *
 * <p>Usually one unit. When units of the class have the same factor and offset (CONCENTRATION's
 * "kg/kg" and "lb/lb"), no conversion tells them apart, and all of them are named, in position
 * order: {@link #isAmbiguous} is then true and {@link #position} is the first.
 *
 * <p>Names come from the catalogue's table built into the classes: no method here needs the
 * native library.
 *
 * @param unitClass the class index
 * @param positions the unit positions that match the preferred conversion, at least one, ascending
 */
public record PreferredUnit(int unitClass, List<Integer> positions) {
  /**
   * Checks and keeps the candidates. Needs no native library.
   *
   * @param unitClass the class index, 0 to 69
   * @param positions at least one position of a unit of the class, ascending, without repeats
   * @throws NullPointerException when {@code positions} is null or holds null
   * @throws IllegalArgumentException when the class does not exist, or {@code positions} is
   *     empty, not ascending or holds a position outside the class
   */
  public PreferredUnit {
    positions = List.copyOf(Objects.requireNonNull(positions, "positions"));
    if (unitClass < 0 || unitClass >= ConversionTable.CLASS_NAMES.length) {
      throw new IllegalArgumentException("no class " + unitClass + " (classes are 0 to "
          + (ConversionTable.CLASS_NAMES.length - 1) + ")");
    }
    if (positions.isEmpty()) {
      throw new IllegalArgumentException("a preferred unit needs at least one position");
    }
    int count = ConversionTable.UNIT_NAMES[unitClass].length;
    int previous = -1;
    for (int position : positions) {
      if (position < 0 || position >= count) {
        throw new IllegalArgumentException("position " + position + " is not a unit of "
            + ConversionTable.CLASS_NAMES[unitClass] + " (units 0 to " + (count - 1) + ")");
      }
      if (position <= previous) {
        throw new IllegalArgumentException("positions must ascend without repeats: " + positions);
      }
      previous = position;
    }
  }

  /**
   * The preferred unit's position; the first candidate when {@link #isAmbiguous}.
   *
   * @return the position
   */
  public int position() {
    return positions.get(0);
  }

  /**
   * Whether several units of the class convert identically, so that the preferred one among them
   * cannot be told.
   *
   * @return true when more than one position matches
   */
  public boolean isAmbiguous() {
    return positions.size() > 1;
  }

  /**
   * The names of the candidate units, in position order.
   *
   * @return one name, or several when {@link #isAmbiguous}
   */
  public List<String> names() {
    return positions.stream().map(u -> ConversionTable.UNIT_NAMES[unitClass][u]).toList();
  }

  /**
   * The unit's name, e.g. {@code mm}, or the candidates, e.g. {@code kg/kg or lb/lb
   * (indistinguishable: same factor and offset)}.
   */
  @Override
  public String toString() {
    String names = names().stream().collect(Collectors.joining(" or "));
    return isAmbiguous() ? names + " (indistinguishable: same factor and offset)" : names;
  }
}
