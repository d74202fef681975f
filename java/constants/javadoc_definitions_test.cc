// The javadoc pages of the typed units hold, for every unit, the lines of the definition table,
// in the unit's own section; and for every class, the class's lines.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "java_identifier.h"
#include "javadoc_text.h"
#include "units/catalogue.h"
#include "units/unit_definitions.h"

namespace qiv {
namespace {

std::string ReadPage(const std::string& className) {
  const std::string path = std::string(QIV_JAVADOC_DIR) +
                           "/com.Ostravik.Units/com/Ostravik/Units/Unit." + className + ".html";
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  EXPECT_TRUE(file.good() || file.eof()) << "cannot read " << path;
  return text.str();
}

// The detail section of the constant `identifier` on a page, or "" when there is none.
std::string Section(const std::string& page, const std::string& identifier) {
  const std::size_t start = page.find("<section class=\"detail\" id=\"" + identifier + "\">");
  if (start == std::string::npos) return "";
  return page.substr(start, page.find("</section>", start) - start);
}

TEST(JavadocDefinitions, EveryUnitsSectionHoldsItsDefinitionLines) {
  int lines = 0;
  for (int c = 0; c < kUnitClassCount; ++c) {
    const std::string className = UnitClassName(c);
    SCOPED_TRACE(className);
    const std::string page = ReadPage(className);
    ASSERT_FALSE(page.empty());
    for (const std::string& line : ClassDefinitionLines(c)) {
      EXPECT_NE(page.find(JavadocText(line)), std::string::npos) << line;
    }
    for (int u = 0; u < UnitCount(c); ++u) {
      SCOPED_TRACE(UnitName(c, u));
      const std::string section = Section(page, JavaIdentifier(UnitName(c, u)));
      ASSERT_FALSE(section.empty());
      for (const std::string& line : UnitDefinitionLines(c, u)) {
        EXPECT_NE(section.find(JavadocText(line)), std::string::npos) << line;
        ++lines;
      }
    }
  }
  EXPECT_GT(lines, kUnitTotal);  // a factor line each, and the definitions
}

}  // namespace
}  // namespace qiv
