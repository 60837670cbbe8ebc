#pragma once
// `wire_timeline_callbacks`: the timeline editing, track, marker, canvas
// settings, project and export callbacks of the UI globals. Most handlers
// copy the UI's texts and numbers into owned values and send exactly one
// `PreviewCommand`; the worker checks ids and applies the edit. The session
// switches, draft deletion, and the export destination and reveal act
// directly, through `TimelineServices`.
//
// Everything runs on the UI thread. A command to a worker that has stopped
// is dropped without a message. The window's two close paths are installed
// with the window controls (`install_close_handlers`).

#include <QString>

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/cache.hpp"
#include "desktop/preview_worker/handle.hpp"
#include "desktop/wiring/session.hpp"

namespace morvane::ui {
class UiGlobals;
}

namespace morvane::desktop {

struct TimelineServices {
  // `switch_session` with the program's session context.
  std::function<void(const session::SessionTarget&)> switch_session;
  // Deletes the draft whose project file is given; logs its own failure.
  std::function<void(const std::filesystem::path&)> delete_draft;
  // Rebuilds the start page's draft list.
  std::function<void()> refresh_drafts;
  // Starts the export destination dialog on the UI event loop, opening at
  // the current destination; the error text when it cannot start.
  std::function<std::expected<void, std::string>(const std::string& destination)> start_export_dialog;
  // Shows an absolute, existing path selected in the file browser.
  std::function<std::expected<void, std::string>(const std::string& path)> open_external;
  // `ExportState.destination` before the user picks one.
  std::string default_export_path;
};

// "enabled" 0, "muted" 1, "locked" 2, "duck-source" 3, compared exactly.
std::optional<preview_worker::TrackFlag> track_flag_named(std::string_view name) noexcept;

// White space (Unicode) removed at both ends.
std::string trimmed_name(const QString& name);

// Installs the handlers, sets `ExportState.destination` to the default
// path and fills the draft list once.
void wire_timeline_callbacks(ui::UiGlobals& globals, const preview_worker::PreviewWorkerHandle& preview,
                             TimelineServices services);

}  // namespace morvane::desktop
