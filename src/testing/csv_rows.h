// Test support: the rows of a shared table of test cases (the testdata/*.csv files that the C++
// and the Java tests both read). Header-only.
#ifndef QIV_TESTING_CSV_ROWS_H_
#define QIV_TESTING_CSV_ROWS_H_

#include <sstream>
#include <string>
#include <vector>

namespace qiv::testing_support {

// `text` split at every `separator`; an empty text gives one empty part.
inline std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string::size_type begin = 0;
  for (std::string::size_type end; (end = text.find(separator, begin)) != std::string::npos;
       begin = end + 1) {
    parts.push_back(text.substr(begin, end - begin));
  }
  parts.push_back(text.substr(begin));
  return parts;
}

// The fields of each line of `text`, split at commas. Empty lines and lines that begin with '#'
// (comments) are left out, and a line's CR before its LF (a checkout with CRLF line ends) too.
// The fields are taken as they are: the tables quote nothing.
inline std::vector<std::vector<std::string>> CsvRows(const char* text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    rows.push_back(Split(line, ','));
  }
  return rows;
}

}  // namespace qiv::testing_support

#endif  // QIV_TESTING_CSV_ROWS_H_
