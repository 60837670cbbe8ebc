#pragma once
// Start-up: from `main` to the running event loop and back. Installs
// logging, brings up the toolkit and the (hidden) main window, loads the
// settings with their two fallbacks, resolves the cache layout, wires the
// engine and the window's handlers, shows the window and runs the loop.
// Every failure before the loop ends start-up with one line
// "Error: <text>" on standard error and status 1; nothing is written to the
// settings file.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "desktop/wiring/main_window.hpp"
#include "desktop/wiring/wire_engine.hpp"
#include "settings/settings.hpp"

namespace morvane::desktop::app {

struct StartupOptions {
  // Off where a logger is already installed (the tests).
  bool install_logging = true;
  // The settings file; `settings_file_path()` when absent.
  std::optional<std::filesystem::path> settings_path;
  // Called with the loaded settings before they are used.
  std::function<void(settings::Settings&)> adjust_settings;
  WireServices wire = program_wire_services();
  // Called once the window is shown and the loop runs.
  std::function<void(MainWindow&, EngineWiring&)> on_running;
};

// The process's exit status: 0 after the loop ended normally, else 1 with
// the error on standard error.
int run_application(StartupOptions options);

// The Videos folder (else the home folder, else the temporary folder) with
// "untitled.mp4".
std::string default_export_path();

}  // namespace morvane::desktop::app
