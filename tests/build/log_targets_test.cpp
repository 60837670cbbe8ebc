// Every log target in the sources follows the file that logs: a file's
// events go to "morvane_<library>::<folders>::<file>" (a file named after its
// folder stands for the folder: desktop/sfx/sfx.cpp logs as
// "morvane_desktop::sfx"), so one directive such as
// MORVANE_LOG=morvane_desktop::preview_worker=debug reaches a module's lines.
// A file names its target once, as `kLogTarget` in the .cpp; helpers that log
// for their caller take the caller's target as `target`.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace morvane::log {
namespace {

namespace fs = std::filesystem;

// Targets that keep the name their events are known by, whichever file of
// the module logs them; each is granted to the files listed.
const std::map<std::string, std::set<std::string>>& named_targets() {
  static const std::map<std::string, std::set<std::string>> table = {
      {"morvane_desktop", {"desktop/wiring/startup.cpp"}},
      {"morvane_desktop::agent_project",
       {"desktop/agent/tools/project_tools.cpp", "desktop/agent/tools/import_media.cpp"}},
      {"morvane_desktop::cache_registry::registry",
       {"desktop/cache_registry/requests.cpp", "desktop/cache_registry/relocation.cpp"}},
      {"morvane_desktop::cloud", {"desktop/stock/stock_worker.cpp", "desktop/stock/stock_import.cpp"}},
      {"morvane_desktop::session", {"desktop/cache_registry/inventory.cpp"}},
      {"morvane_desktop::strips", {"desktop/strips/strip_worker.cpp"}},
      {"morvane_desktop::thumbnails", {"desktop/thumbnails/thumbnail_worker.cpp"}},
      {"morvane_desktop::wire_engine",
       {"desktop/wiring/wire_engine.cpp", "desktop/wiring/handoffs.cpp", "desktop/wiring/library_helpers.cpp"}},
      {"morvane_desktop::wire_inspector", {"desktop/wiring/wire_inspector.cpp"}},
      {"morvane_desktop::wire_settings", {"desktop/wiring/wire_settings.cpp"}},
      {"morvane_desktop::wire_timeline", {"desktop/wiring/wire_timeline.cpp"}},
      {"morvane_engine::action", {"engine/history.cpp"}},
      {"morvane_engine::action::edit::ripple_insert", {"engine/action/edit/split.cpp"}},
      {"morvane_render::render::media_cache", {"render/media_cache.cpp"}},
      {"morvane_render::render::realize", {"render/realize.cpp"}},
  };
  return table;
}

const std::vector<std::string> kLibraries = {"core",    "models",   "engine",  "jobs", "decoder", "encoder",
                                             "compositor", "shapes", "text",  "render", "settings", "storage",
                                             "ai",      "cloud",    "ui",      "desktop"};

// "desktop/preview_worker/clip_look.cpp" -> "morvane_desktop::preview_worker::clip_look".
std::string path_target(const std::string& file) {
  std::vector<std::string> parts;
  std::stringstream in(fs::path(file).replace_extension().generic_string());
  for (std::string part; std::getline(in, part, '/');) parts.push_back(part);
  if (parts.size() >= 3 && parts[parts.size() - 1] == parts[parts.size() - 2]) parts.pop_back();
  std::string target = "morvane_" + parts[0];
  for (std::size_t i = 1; i < parts.size(); ++i) target += "::" + parts[i];
  return target;
}

// The file without its comment lines.
std::string code_of(const fs::path& path) {
  std::ifstream in(path);
  std::string code;
  for (std::string line; std::getline(in, line);) {
    const auto first = line.find_first_not_of(" \t");
    if (first != std::string::npos && line.compare(first, 2, "//") == 0) continue;
    code += line + '\n';
  }
  return code;
}

struct FileTargets {
  std::vector<std::string> defined;     // kLogTarget values
  std::vector<std::string> loose;       // module-path literals anywhere else
  std::vector<std::string> first_args;  // of the log calls
  bool uses_own = false;                // kLogTarget named outside its definition
};

FileTargets targets_of(const std::string& code) {
  static const std::regex definition(R"re(constexpr std::string_view kLogTarget = "([^"]*)";)re");
  static const std::regex literal(R"re("(morvane_[a-z]+(?:::[a-z_0-9]+)*)")re");
  static const std::regex call(R"re(\blog::(?:error|warn|info|debug|trace)\(\s*([^,\s]+)\s*,)re");
  FileTargets found;
  const std::string without_definitions = std::regex_replace(code, definition, "");
  for (auto it = std::sregex_iterator(code.begin(), code.end(), definition); it != std::sregex_iterator(); ++it)
    found.defined.push_back((*it)[1]);
  for (auto it = std::sregex_iterator(without_definitions.begin(), without_definitions.end(), literal);
       it != std::sregex_iterator(); ++it)
    found.loose.push_back((*it)[1]);
  for (auto it = std::sregex_iterator(code.begin(), code.end(), call); it != std::sregex_iterator(); ++it)
    found.first_args.push_back((*it)[1]);
  static const std::regex use(R"re(\bkLogTarget\b)re");
  found.uses_own = std::regex_search(without_definitions, use);
  return found;
}

TEST(LogTargets, PathTargetsFollowTheFile) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"desktop/preview_worker/clip_look.cpp", "morvane_desktop::preview_worker::clip_look"},
      {"desktop/sfx/sfx.cpp", "morvane_desktop::sfx"},  // named after its folder
      {"engine/engine.cpp", "morvane_engine::engine"},  // the library's folder is not collapsed
      {"engine/action/edit/freeze_frame.cpp", "morvane_engine::action::edit::freeze_frame"},
      {"ui/globals/globals.cpp", "morvane_ui::globals"},
      {"cloud/token_store.cpp", "morvane_cloud::token_store"},
  };
  for (const auto& [file, target] : cases) EXPECT_EQ(path_target(file), target) << file;
}

TEST(LogTargets, EachFileLogsUnderItsOwnTarget) {
  const fs::path root = MORVANE_SOURCE_DIR;
  std::map<std::string, std::set<std::string>> named_users;
  std::size_t logging_files = 0;
  for (const std::string& library : kLibraries) {
    ASSERT_TRUE(fs::is_directory(root / library)) << library;
    for (const auto& entry : fs::recursive_directory_iterator(root / library)) {
      const std::string extension = entry.path().extension().string();
      if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".hpp")) continue;
      const std::string file = fs::relative(entry.path(), root).generic_string();
      SCOPED_TRACE(file);
      const FileTargets targets = targets_of(code_of(entry.path()));
      EXPECT_TRUE(targets.loose.empty()) << "a target is named outside kLogTarget: " << targets.loose.front();
      if (extension == ".hpp") {
        EXPECT_TRUE(targets.defined.empty()) << "a header's target would leak into every file including it";
        continue;
      }
      ASSERT_LE(targets.defined.size(), 1u);
      for (const std::string& argument : targets.first_args)
        EXPECT_TRUE(argument == "kLogTarget" || argument == "target" || argument == "target_")
            << "a log call names its target as " << argument;
      EXPECT_EQ(targets.uses_own, !targets.defined.empty()) << "kLogTarget is defined exactly where it is used";
      if (targets.defined.empty()) continue;
      ++logging_files;
      const std::string& target = targets.defined.front();
      const auto named = named_targets().find(target);
      if (named != named_targets().end() && named->second.contains(file)) {
        named_users[target].insert(file);
      } else {
        EXPECT_EQ(target, path_target(file));
      }
    }
  }
  EXPECT_GT(logging_files, 50u);  // the walk saw the sources
  // The table names only files that still log under its targets.
  for (const auto& [target, files] : named_targets()) EXPECT_EQ(named_users[target], files) << target;
}

}  // namespace
}  // namespace morvane::log
