#include "units/catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testdata/catalogue_csv.h"
#include "testdata/ranges_csv.h"
#include "testing/csv_rows.h"
#include "testing/range_cases.h"

namespace qiv {
namespace {

using testing_support::RangeCase;
using testing_support::RangeCases;
using testing_support::RangeLayer;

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

// The library's answers of the shared table of ranges: every negative index, and every index
// from 71 on, is outside the table; row 70 is the end marker's.
TEST(UnitCatalogueTest, CountAndClassNameOutsideTheTable) {
  for (const char* query : {"count", "class name"}) {
    for (const RangeCase& c : RangeCases(testdata::kRangesCsv, query, RangeLayer::kLibrary)) {
      SCOPED_TRACE(c.Trace());
      if (c.query == "count") {
        EXPECT_EQ(UnitCount(c.unit_class), c.Number());
      } else {
        EXPECT_STREQ(UnitClassName(c.unit_class), c.answer.c_str());
      }
    }
  }
}

TEST(UnitCatalogueTest, UnitNameTestsTheClassFirstThenTheUnit) {
  for (const RangeCase& c : RangeCases(testdata::kRangesCsv, "unit name", RangeLayer::kLibrary)) {
    SCOPED_TRACE(c.Trace());
    EXPECT_STREQ(UnitName(c.unit_class, c.unit), c.answer.c_str());
  }
}

}  // namespace
}  // namespace qiv
