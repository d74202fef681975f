// Plain text made safe inside a javadoc comment, as the generated Java sources hold it and as
// javadoc copies it into its pages.
#ifndef QIV_JAVA_CONSTANTS_JAVADOC_TEXT_H_
#define QIV_JAVA_CONSTANTS_JAVADOC_TEXT_H_

#include <string>
#include <string_view>

namespace qiv {

// `text` with no HTML markup, no end of comment and no tag: '&', '<', '>', '@', '*', '{' and '}'
// become character references ("&amp;", "&lt;", ...); every other character stays.
std::string JavadocText(std::string_view text);

}  // namespace qiv

#endif  // QIV_JAVA_CONSTANTS_JAVADOC_TEXT_H_
