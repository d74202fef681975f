// Text rules for paths; only QueryStatus reaches the system, through the platform.
#include "fs/path.h"

namespace qiv {

void NormaliseSeparators(char* text, std::size_t length) {
  if (text == nullptr) return;
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] == '\\') text[i] = '/';
  }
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
  if (path == nullptr) return -1;
  std::string trimmed = TrimTrailingSeparator(path);
  return p.Status(trimmed.c_str(), record);
}

}  // namespace qiv
