// The rule that turns a unit name of the catalogue into a Java identifier, and back.
//
// ASCII letters and digits stay as they are, in their case ("mOhm" and "MOhm" stay apart). Every
// other character becomes '_', a word, '_': space "" (so "__"), '/' "per", '(' "o", ')' "c",
// '^' "pow", '-' "dash", '_' "u", '.' "dot", '*' "times", and any other character "x" followed
// by its two lower-case hexadecimal digits. A name that begins with a digit gets one leading '_'.
// Every word is lower case, so the identifier reads back to exactly one name: a leading '_' before
// a digit is dropped, and '_' word '_' is the character of that word.
#ifndef QIV_JAVA_CONSTANTS_JAVA_IDENTIFIER_H_
#define QIV_JAVA_CONSTANTS_JAVA_IDENTIFIER_H_

#include <string>
#include <string_view>

namespace qiv {

// The identifier of a unit name by the rule above. The name must not be empty.
std::string JavaIdentifier(std::string_view unitName);

// True when `identifier` is a reserved word of Java (a keyword or a literal), which the rule
// would leave unusable; the generator refuses such a name.
bool IsJavaReservedWord(std::string_view identifier);

}  // namespace qiv

#endif  // QIV_JAVA_CONSTANTS_JAVA_IDENTIFIER_H_
