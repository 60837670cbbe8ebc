// Every log target in the sources, library by library. Targets take the form
// "morvane_<library>::<module>" so that one directive such as
// MORVANE_LOG=morvane_engine=debug reaches all of a library's lines; a new
// target is added to this table when it is added to the code.

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace morvane::log {
namespace {

using Targets = std::set<std::string>;

// Quoted texts that look like a module path, outside comment lines.
Targets targets_in(const std::filesystem::path& folder) {
  static const std::regex quoted(R"re("((?:morvane_)?[a-z]+(?:::[a-z_]+)+)")re");
  Targets found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".hpp")) continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      const auto code = line.find_first_not_of(" \t");
      if (code != std::string::npos && line.compare(code, 2, "//") == 0) continue;
      for (auto it = std::sregex_iterator(line.begin(), line.end(), quoted); it != std::sregex_iterator(); ++it)
        found.insert((*it)[1].str());
    }
  }
  return found;
}

TEST(LogTargets, EachLibraryLogsUnderItsOwnName) {
  const std::map<std::string, Targets> expected = {
      {"core", {"morvane_core::named_thread"}},
      {"models", {"morvane_models::project_file", "morvane_models::stale_temporaries", "morvane_models::template_bundle"}},
      {"engine", {"morvane_engine::action", "morvane_engine::action::edit::extract_audio", "morvane_engine::action::edit::freeze_frame", "morvane_engine::action::edit::ripple_insert", "morvane_engine::engine", "morvane_engine::import"}},
      {"jobs", {}},
      {"decoder", {"morvane_decoder::frame_pool", "morvane_decoder::library", "morvane_decoder::video"}},
      {"encoder", {}},
      {"compositor", {}},
      {"shapes", {}},
      {"text", {}},
      {"render", {"morvane_render::layer_looks", "morvane_render::render::media_cache", "morvane_render::render::realize", "morvane_render::transactional_file"}},
      {"settings", {}},
      {"storage", {}},
      {"ai", {"morvane_ai::providers::openai_compat", "morvane_ai::providers::openai_responses"}},
      {"cloud", {"morvane_cloud::cache", "morvane_cloud::client", "morvane_cloud::stock", "morvane_cloud::token_store", "morvane_desktop::account"}},
      {"desktop", {"morvane_desktop::account", "morvane_desktop::agent::plan", "morvane_desktop::agent::run", "morvane_desktop::agent::tool_host", "morvane_desktop::agent::transcript", "morvane_desktop::agent_app_control::execute", "morvane_desktop::agent_app_control::parse", "morvane_desktop::agent_project", "morvane_desktop::ai_media", "morvane_desktop::audio::output", "morvane_desktop::cache_registry::registry", "morvane_desktop::cloud", "morvane_desktop::dialogs", "morvane_desktop::drafts::api", "morvane_desktop::drafts::fs_ops", "morvane_desktop::drafts::meta", "morvane_desktop::file_drops", "morvane_desktop::lottie_stickers", "morvane_desktop::lut_catalog", "morvane_desktop::preview_worker::agent_bridge", "morvane_desktop::preview_worker::clip_audio", "morvane_desktop::preview_worker::clip_look", "morvane_desktop::preview_worker::clip_place", "morvane_desktop::preview_worker::clip_retime", "morvane_desktop::preview_worker::clipboard", "morvane_desktop::preview_worker::dispatch", "morvane_desktop::preview_worker::edit_helpers", "morvane_desktop::preview_worker::effects", "morvane_desktop::preview_worker::export", "morvane_desktop::preview_worker::frame_fit", "morvane_desktop::preview_worker::handle", "morvane_desktop::preview_worker::import_drop", "morvane_desktop::preview_worker::markers_tracks", "morvane_desktop::preview_worker::overrides", "morvane_desktop::preview_worker::project", "morvane_desktop::preview_worker::proxy_binding", "morvane_desktop::preview_worker::publish", "morvane_desktop::preview_worker::render", "morvane_desktop::preview_worker::sessions", "morvane_desktop::preview_worker::timeline_ops", "morvane_desktop::preview_worker::worker_loop", "morvane_desktop::proxy", "morvane_desktop::session", "morvane_desktop::sfx", "morvane_desktop::strips", "morvane_desktop::templates", "morvane_desktop::text_presets", "morvane_desktop::thumbnails", "morvane_desktop::ui_binding", "morvane_desktop::wire_engine", "morvane_desktop::wire_inspector", "morvane_desktop::wire_settings", "morvane_desktop::wire_timeline"}},
  };
  const std::filesystem::path root = MORVANE_SOURCE_DIR;
  for (const auto& [library, targets] : expected) {
    SCOPED_TRACE(library);
    ASSERT_TRUE(std::filesystem::is_directory(root / library));
    EXPECT_EQ(targets_in(root / library), targets);
    for (const std::string& target : targets) {
      // The account service's token refresh reports under the desktop's
      // account module, whichever library runs it.
      if (target == "morvane_desktop::account") continue;
      EXPECT_EQ(target.rfind("morvane_" + library + "::", 0), 0u) << target;
    }
  }
}

}  // namespace
}  // namespace morvane::log
