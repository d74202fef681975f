#include "units/catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testdata/catalogue_csv.h"
#include "testing/csv_rows.h"

namespace qiv {
namespace {

struct ClassRow {
  int index;
  std::string name;
  std::vector<std::string> units;
};

// The published catalogue, as the shared data file lists it (every class name and every unit
// name, in position order), then the end marker's row.
std::vector<ClassRow> ExpectedCatalogue() {
  std::vector<ClassRow> rows;
  for (const std::vector<std::string>& fields : testing_support::CsvRows(testdata::kCatalogueCsv)) {
    EXPECT_EQ(fields.size(), 3u) << fields[0];
    if (fields.size() != 3) continue;
    rows.push_back({std::stoi(fields[0]), fields[1], testing_support::Split(fields[2], '|')});
  }
  rows.push_back({70, "ENDUNIT", {"ENDUNIT"}});
  return rows;
}

TEST(UnitCatalogueTest, EveryClassNameCountAndUnitName) {
  const std::vector<ClassRow> expected = ExpectedCatalogue();
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(kUnitCatalogueRows));
  int total = 0;
  for (int position = 0; position < static_cast<int>(expected.size()); ++position) {
    const ClassRow& row = expected[position];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.index, position);  // the file lists every class, in index order
    EXPECT_EQ(UnitClassName(row.index), row.name);
    EXPECT_EQ(UnitCount(row.index), static_cast<int>(row.units.size()));
    for (int unit = 0; unit < static_cast<int>(row.units.size()); ++unit) {
      SCOPED_TRACE(unit);
      EXPECT_EQ(UnitName(row.index, unit), row.units[unit]);
    }
    if (row.index < kUnitClassCount) total += static_cast<int>(row.units.size());
  }
  EXPECT_EQ(total, 243);
}

TEST(UnitCatalogueTest, CountAndClassNameOutsideTheTable) {
  struct Case {
    int class_index;
    int count;
    const char* name;
  };
  const Case cases[] = {
      {70, 1, "ENDUNIT"},
      {71, 0, "UnitClassOutofrange"},
      {-1, 0, "UnitClassOutofrange"},
      {-2147483647 - 1, 0, "UnitClassOutofrange"},
      {2147483647, 0, "UnitClassOutofrange"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.class_index);
    EXPECT_EQ(UnitCount(c.class_index), c.count);
    EXPECT_STREQ(UnitClassName(c.class_index), c.name);
  }
}

TEST(UnitCatalogueTest, UnitNameTestsTheClassFirstThenTheUnit) {
  struct Case {
    int class_index;
    int unit_index;
    const char* name;
  };
  const Case cases[] = {
      {4, 3, "R"},
      {4, 4, "TypeOutofrange"},
      {4, -1, "TypeOutofrange"},
      {0, 8, "TypeOutofrange"},
      {71, 0, "UnitClassOutofrange"},
      {-5, -5, "UnitClassOutofrange"},
      {-1, 0, "UnitClassOutofrange"},
      {70, 0, "ENDUNIT"},
      {70, 1, "TypeOutofrange"},
      {63, 9, "degF/mil"},
      {63, 10, "TypeOutofrange"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.class_index) + "," + std::to_string(c.unit_index));
    EXPECT_STREQ(UnitName(c.class_index, c.unit_index), c.name);
  }
}

}  // namespace
}  // namespace qiv
