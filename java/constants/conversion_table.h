// The Java source of the conversion table: the catalogue's factors and the temperature formulas,
// written so that Java applies exactly the operations of ConvertUnits, in the same order, to the
// same doubles, and gets the same bits; with the name of every class and unit, so that Java
// knows the names without the native library.
#ifndef QIV_JAVA_CONSTANTS_CONVERSION_TABLE_H_
#define QIV_JAVA_CONSTANTS_CONVERSION_TABLE_H_

#include <string>

namespace qiv {

// A Java hexadecimal floating-point literal that denotes exactly `value` (e.g.
// "0x1.ccccccccccccdp+0" for 1.8, "-0x0.0p+0" for -0.0), so no decimal rounding can change a bit.
// Empty for an infinity or a NaN, which have no literal.
std::string JavaDoubleLiteral(double value);

// The Java source of the package-private class com.Ostravik.Units.ConversionTable. False, with
// `error` set and `source` unspecified, when the table cannot be written faithfully: a factor
// without a literal, a temperature row without its four units, or a temperature formula of the
// table that gives other bits than the library's for some probe value. The class holds FACTORS,
// CONVERTERS, CLASS_NAMES and UNIT_NAMES, indexed by class index (and unit position).
bool WriteConversionTable(std::string& source, std::string& error);

}  // namespace qiv

#endif  // QIV_JAVA_CONSTANTS_CONVERSION_TABLE_H_
