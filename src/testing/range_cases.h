// Test support: the rows of the shared table of classes and unit positions at and beyond the
// ends of the catalogue (testdata/ranges.csv), with the answer of each layer. Header-only; a
// test passes the table's text, compiled into it (see qiv_embed_testdata).
#ifndef QIV_TESTING_RANGE_CASES_H_
#define QIV_TESTING_RANGE_CASES_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/csv_rows.h"

namespace qiv::testing_support {

// The layers that answer, one column of the table each.
enum class RangeLayer { kLibrary, kNative, kTool };

// The answer that stands for "no string" (a null jstring).
inline constexpr char kNullAnswer[] = "<null>";

// One row: what is asked ("count", "class name", "unit name", "convert", "user convert"; see
// the table's head), of which class and units, and the answer of the layer asked for.
struct RangeCase {
  std::string query;
  int unit_class = 0;
  int unit = 0;  // 0 where the query takes no unit
  int to = 0;    // 0 where the query takes no second unit
  std::string answer;

  std::string Trace() const {
    return query + " " + std::to_string(unit_class) + ", " + std::to_string(unit) + ", " +
           std::to_string(to);
  }
  int Number() const { return std::stoi(answer); }
};

// The rows of the table `text` that ask `query` and give an answer for `layer`, in table order.
// A malformed row is a test failure; a query that no row asks is one too.
inline std::vector<RangeCase> RangeCases(const char* text, const std::string& query,
                                         RangeLayer layer) {
  constexpr std::size_t kFields = 7;  // query, class, unit, to, library, native, tool
  std::vector<RangeCase> cases;
  for (const std::vector<std::string>& fields : CsvRows(text)) {
    EXPECT_EQ(fields.size(), kFields) << fields[0];
    if (fields.size() != kFields || fields[0] != query) continue;
    const std::string& answer = fields[4 + static_cast<int>(layer)];
    if (answer.empty()) continue;
    auto number = [](const std::string& field) { return field.empty() ? 0 : std::stoi(field); };
    cases.push_back({query, number(fields[1]), number(fields[2]), number(fields[3]), answer});
  }
  EXPECT_FALSE(cases.empty()) << "no row asks " << query << " of this layer";
  return cases;
}

}  // namespace qiv::testing_support

#endif  // QIV_TESTING_RANGE_CASES_H_
