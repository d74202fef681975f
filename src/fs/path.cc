// Text rules for paths; only QueryStatus reaches the system, through the platform.
#include "fs/path.h"

#include <algorithm>

namespace qiv {

void NormaliseSeparators(char* text, std::size_t length) {
  if (text == nullptr) return;
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] == '\\') text[i] = '/';
  }
}

std::string TrimComponentEnds(std::string_view normalised) {
  std::string result;
  result.reserve(normalised.size());
  std::size_t begin = 0;
  for (;;) {
    // When no '/' is left, find gives npos and min turns it into the size, so the last component
    // runs to the end and the loop returns below.
    const std::size_t end = std::min(normalised.find('/', begin), normalised.size());
    std::string_view component = normalised.substr(begin, end - begin);
    // "cfg. . " loses four characters one at a time and becomes "cfg". "..." is neither "." nor
    // ".." and shrinks to nothing, while the separators around it stay.
    if (component != "." && component != "..") {
      while (!component.empty() && (component.back() == ' ' || component.back() == '.')) {
        component.remove_suffix(1);
      }
    }
    result.append(component);
    if (end == normalised.size()) return result;
    result.push_back('/');
    begin = end + 1;
  }
}

bool IsWindowsFolderName(std::string_view name) {
  if (name.empty() || name.back() == ' ' || name.back() == '.') return false;
  for (const char c : name) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative, count as
    // below 0x20 and be refused.
    if (static_cast<unsigned char>(c) < 0x20 ||
        std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) {
      return false;
    }
  }
  // Spaces before the first dot do not hide a device name: "AUX .cfg" gives "AUX ", then "AUX".
  // Without a dot, substr takes the whole name.
  std::string stem(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return false;
  // The length test keeps "LPT10" usable and makes the later read of stem[3] valid; the digit test
  // keeps "COM0" usable.
  const bool numbered =
      stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0);
  return !(numbered && stem[3] >= '1' && stem[3] <= '9');
}

bool IsDriveRelative(std::string_view path) {
  if (path.size() < 2 || path[1] != ':') return false;
  const char drive = path[0];
  if (!((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z'))) return false;
  return path.size() == 2 || (path[2] != '/' && path[2] != '\\');
}

PathParts SplitPath(std::string_view normalised) {
  PathParts parts;
  std::size_t last = normalised.rfind('/');
  if (last == std::string_view::npos) {
    parts.leaf.assign(normalised);
  } else {
    parts.directory.assign(normalised.substr(0, last));
    parts.leaf.assign(normalised.substr(last + 1));
  }
  return parts;
}

std::string JoinPath(std::string_view directory, std::string_view leaf) {
  std::string result;
  if (directory.empty()) {
    result.assign(leaf);
    return result;
  }
  result.reserve(directory.size() + 1 + leaf.size());
  result.assign(directory);
  // The empty test has to come before front(), which is undefined on an empty view. An empty leaf
  // still gets its separator.
  if (directory.back() != '/' && (leaf.empty() || leaf.front() != '/')) result.push_back('/');
  result.append(leaf);
  return result;
}

std::string TrimTrailingSeparator(std::string_view path) {
  std::size_t n = path.size();
  if (n > 2 && path[n - 1] == '/' && path[n - 2] != ':') path.remove_suffix(1);
  return std::string(path);
}

int QueryStatus(const char* path, platform::FileStatus& record, const platform::Platform& p) {
  // Must come first, since making a string_view from a null pointer is undefined.
  if (path == nullptr) return -1;
  std::string trimmed = TrimTrailingSeparator(path);
  return p.Status(trimmed.c_str(), record);
}

}  // namespace qiv
