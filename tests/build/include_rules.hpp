#pragma once
// The layout's include rules, checked over the source tree: a file includes
// only its own library and the libraries its library declares (directly or
// through them), and only the Qt libraries include Qt headers.
//
// The libraries come from the manifest the build writes
// (<build>/module_manifest.tsv): one row per library with its folder, the
// folders of the libraries it links and whether it links Qt. A file belongs
// to the deepest library folder that holds it; files outside every library
// folder (the program's main.cpp) are not checked.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace morvane::layout {

struct Library {
  std::vector<std::string> deps;  // folders
  bool qt = false;
};

using Manifest = std::map<std::string, Library>;  // by folder

inline Manifest read_manifest(const std::filesystem::path& path) {
  Manifest manifest;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string folder;
    std::string deps;
    std::string qt;
    if (!std::getline(fields, folder, '\t') || !std::getline(fields, deps, '\t') || !std::getline(fields, qt, '\t'))
      continue;
    Library& library = manifest[folder];
    std::istringstream words(deps);
    for (std::string dep; words >> dep;) library.deps.push_back(dep);
    library.qt = qt == "1";
  }
  return manifest;
}

// The deepest library folder holding `path` (relative to the root).
inline std::optional<std::string> owner_of(const Manifest& manifest, const std::string& path) {
  std::optional<std::string> best;
  for (const auto& [folder, library] : manifest) {
    if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/' &&
        (!best || folder.size() > best->size()))
      best = folder;
  }
  return best;
}

// Every library `folder` may reach: itself and its declared libraries,
// followed through theirs.
inline std::set<std::string> reachable(const Manifest& manifest, const std::string& folder) {
  std::set<std::string> seen{folder};
  std::vector<std::string> todo{folder};
  while (!todo.empty()) {
    const std::string next = todo.back();
    todo.pop_back();
    const auto found = manifest.find(next);
    if (found == manifest.end()) continue;
    for (const std::string& dep : found->second.deps) {
      if (seen.insert(dep).second) todo.push_back(dep);
    }
  }
  return seen;
}

struct Violation {
  std::string file;  // relative to the root
  int line = 0;
  std::string text;
  friend bool operator==(const Violation&, const Violation&) = default;
};

// Checks every .cpp, .hpp and .h file of every library under `root`.
inline std::vector<Violation> check_includes(const std::filesystem::path& root, const Manifest& manifest) {
  static const std::regex local(R"re(^\s*#\s*include\s*"([^"]+)")re");
  static const std::regex qt_header(R"re(^\s*#\s*include\s*<(Q[A-Z][A-Za-z]*|Qt[A-Za-z]+/[^>]+)>)re");
  std::vector<Violation> found;
  for (const auto& [folder, library] : manifest) {
    if (!std::filesystem::is_directory(root / folder)) continue;
    const std::set<std::string> allowed = reachable(manifest, folder);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
      const std::string extension = entry.path().extension().string();
      if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".hpp" && extension != ".h")) continue;
      const std::string file = std::filesystem::relative(entry.path(), root).generic_string();
      if (owner_of(manifest, file) != folder) continue;  // a nested library checks its own files
      std::ifstream in(entry.path());
      int number = 0;
      for (std::string line; std::getline(in, line);) {
        ++number;
        std::smatch match;
        if (std::regex_search(line, match, local)) {
          const std::optional<std::string> target = owner_of(manifest, match[1].str());
          if (target && !allowed.contains(*target))
            found.push_back({file, number, "includes " + match[1].str() + " of " + *target + ", which " + folder +
                                               " does not declare"});
        } else if (!library.qt && std::regex_search(line, match, qt_header)) {
          found.push_back({file, number, "includes the Qt header " + match[1].str() + " outside the Qt libraries"});
        }
      }
    }
  }
  std::sort(found.begin(), found.end(), [](const Violation& a, const Violation& b) {
    return a.file != b.file ? a.file < b.file : a.line < b.line;
  });
  return found;
}

}  // namespace morvane::layout
