#include "desktop/timeline/view_text.hpp"

#include <cstddef>

namespace morvane::desktop::timeline {

std::optional<std::string> file_name_of(const std::filesystem::path& path) {
  std::string name = path.filename().native();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

std::optional<std::string> file_stem_of(const std::filesystem::path& path) {
  auto name = file_name_of(path);
  if (!name) return std::nullopt;
  const std::size_t dot = name->rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  name->resize(dot);
  return name;
}

}  // namespace morvane::desktop::timeline
