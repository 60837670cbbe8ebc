#pragma once
// The native file dialogs and the tasks that act on their answers.
//
// A task asks a `DialogProvider` for one dialog and returns at once; the
// provider shows it without blocking the UI event loop and calls the answer
// on the UI thread with the chosen paths (empty when cancelled). The
// program's provider shows the toolkit's file and folder dialogs; tests
// script a fake one.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/preview_worker/handle.hpp"
#include "desktop/templates/templates.hpp"
#include "desktop/wiring/main_window.hpp"

namespace morvane::desktop {

struct FileFilter {
  std::string label;
  std::vector<std::string> extensions;  // without the dot
  friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

struct DialogRequest {
  enum class Kind : std::uint8_t { OpenFile, OpenFiles, SaveFile, Folder };
  Kind kind = Kind::OpenFile;
  std::string title;  // empty: the platform's own
  std::vector<FileFilter> filters;
  std::optional<std::filesystem::path> folder;
  std::string file_name;
};

using DialogAnswer = std::function<void(std::vector<std::filesystem::path>)>;

class DialogProvider {
 public:
  virtual ~DialogProvider() = default;
  // Starts the dialog; the event loop's error text when it cannot.
  virtual std::expected<void, std::string> open(DialogRequest request, DialogAnswer answer) = 0;
};

// The toolkit's dialogs over the main window.
std::shared_ptr<DialogProvider> make_window_dialog_provider(const app::WindowRef& ref);

// The filters of the media dialogs: Media, Video, Audio and Images.
std::vector<FileFilter> media_filters();

// The export dialog's starting point: the current destination's folder when
// it exists, its file name or "untitled.mp4".
DialogRequest export_destination_request(const std::filesystem::path& current);

using DialogStart = std::expected<void, std::string>;

// One `ImportMedia` per chosen file, in the dialog's order.
DialogStart import_media_dialog(DialogProvider& dialogs, preview_worker::PreviewWorkerHandle preview);
// `RelinkMedia` for the media with the chosen file.
DialogStart relink_media_dialog(DialogProvider& dialogs, preview_worker::PreviewWorkerHandle preview,
                                std::string media);
// `RelinkFolder` with the chosen folder.
DialogStart relink_folder_dialog(DialogProvider& dialogs, preview_worker::PreviewWorkerHandle preview);
// The chosen path becomes the export destination (while the window lives).
DialogStart export_destination_dialog(DialogProvider& dialogs, const app::WindowRef& ref);

// Opening a project file: copies it into a new draft, then saves the current
// project and opens the draft.
struct OpenProjectHooks {
  std::function<std::expected<std::filesystem::path, std::string>(const std::filesystem::path&)> import_as_draft;
  std::function<void(const std::filesystem::path& draft)> protect_downloads;
};
DialogStart open_project_dialog(DialogProvider& dialogs, preview_worker::PreviewWorkerHandle preview,
                                OpenProjectHooks hooks);

// Moving a cache: the answer counts only while `ticket` is still the
// settings page's latest cache operation.
struct CacheMoveTask {
  std::string display_name;
  std::optional<std::filesystem::path> current_folder;
  std::optional<std::string> folder_name;  // none: the cache cannot be relocated
  std::shared_ptr<std::atomic<std::uint64_t>> counter;
  std::uint64_t ticket = 0;
  // Starts the move to the target on its own thread.
  std::function<std::expected<void, std::string>(const std::filesystem::path& target)> relocate;
  // Ends the page's operation without a move: "" after a cancel, else the
  // error to show.
  std::function<void(std::string error)> finish;
};
DialogStart cache_move_dialog(DialogProvider& dialogs, const app::WindowRef& ref, CacheMoveTask task);

// Picking a template's media: the answer finishes the pick (see
// `templates::finish_template_pick`; a cancelled dialog chooses nothing),
// then runs `finished`.
DialogStart template_media_dialog(DialogProvider& dialogs, templates::TemplatePickTask task,
                                  std::function<void()> finished = {});

}  // namespace morvane::desktop
