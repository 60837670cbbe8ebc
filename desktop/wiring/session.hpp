#pragma once
// Switching the open project from the start page and the editor's menus, the
// start page's draft list and the age text of each draft card.
//
// Everything here runs on the UI thread. It prepares the draft store and
// sends commands to the preview worker, which owns the open project; it
// never loads or saves a project itself and never waits for the worker. The
// worker runs the commands in the order sent, so the old project is saved
// before it is replaced.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "core/ui_poster.hpp"
#include "desktop/preview_worker/handle.hpp"
#include "desktop/timeline/editor_state.hpp"

namespace morvane::desktop::session {

struct SessionContext;

// The UI event loop's side of the `Pick` target: the open-file dialog and
// the import of the chosen file as a new draft.
class ProjectFileTasks {
 public:
  virtual ~ProjectFileTasks() = default;
  // Hands the open-project task to the UI event loop; the error text when
  // the loop refuses it.
  virtual std::expected<void, std::string> spawn_open_project_file(preview_worker::PreviewWorkerHandle handle,
                                                                   std::shared_ptr<SessionContext> context) = 0;
};

// The application's state that switching needs, shared with the tasks it
// hands to the event loop.
struct SessionContext {
  std::filesystem::path draft_root;  // `drafts_root()` in the program
  // Protects the downloads of a project about to be opened, so download-cache
  // maintenance keeps its media.
  std::function<void(const std::filesystem::path& project)> protect_target_downloads;
  std::shared_ptr<ProjectFileTasks> tasks;
};

struct NewProject {};
struct PickProject {};
struct OpenProject {
  std::filesystem::path path;  // a draft's project file
};
using SessionTarget = std::variant<NewProject, PickProject, OpenProject>;

void switch_session(preview_worker::PreviewWorkerHandle& handle, const std::shared_ptr<SessionContext>& context,
                    const SessionTarget& target);

// "just now", "1 minute ago", "23 hours ago", "90 days ago"; a time in the
// future is "just now".
std::string format_relative_age(std::chrono::system_clock::time_point modified,
                                std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Lists the drafts under `draft_root` (newest first) and replaces the start
// page's project list. A failed listing is logged and shows an empty list.
void refresh_draft_list(const UiHandle<EditorState>& window, const std::filesystem::path& draft_root);
// The same on `drafts::drafts_root()`.
void refresh_draft_list(const UiHandle<EditorState>& window);

}  // namespace morvane::desktop::session
