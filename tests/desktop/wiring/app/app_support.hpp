#pragma once
// The toolkit for the start-up tests: one offscreen application on the
// software back end, with HOME and the data folder in a temporary folder
// so that nothing touches the user's files.

#include <QGuiApplication>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "cloud/token_store.hpp"
#include "desktop/wiring/startup.hpp"
#include "tests/engine/support.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane::desktop::app::testing {

inline const std::filesystem::path& test_home() {
  static morvane::testing::TempDir home;
  return home.path();
}

inline QGuiApplication& test_app() {
  static QGuiApplication* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QT_QUICK_BACKEND", "software", 1);
    ::setenv("HOME", test_home().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (test_home() / "data").c_str(), 1);
    static int argc = 1;
    static char name[] = "morvane_desktop_app_tests";
    static char* argv[] = {name, nullptr};
    return new QGuiApplication(argc, argv);
  }();
  return *app;
}

// Start-up options for an in-process run under `dir`: the test's logger, the
// CPU renderer (counting into `render`), no audio device, no account
// worker, and nothing that reaches the network or the system's credential
// store.
inline StartupOptions offline_startup_options(const std::filesystem::path& dir, engine::testing::RenderLog& render,
                                              std::function<void()> refresh_drafts = [] {}) {
  StartupOptions o;
  o.install_logging = false;
  o.settings_path = dir / "config.toml";
  o.wire.make_render = engine::testing::cpu_render(&render);
  o.wire.open_audio = false;
  o.wire.start_account = false;
  o.wire.projects_dir = dir / "projects";
  o.wire.refresh_drafts = std::move(refresh_drafts);
  o.wire.api_base = "http://127.0.0.1:9";
  o.wire.ai_media_services = [](std::shared_ptr<UiPoster> poster, std::shared_ptr<cloud::DownloadCache> cache) {
    static cloud::MemoryCredentialStore store;
    ai_media::AiMediaServices services = ai_media::default_ai_media_services(std::move(poster), std::move(cache));
    services.credentials = &store;
    return services;
  };
  return o;
}

}  // namespace morvane::desktop::app::testing
