#pragma once
// Files dragged from the operating system onto the main window: the "Drop to
// import" overlay while supported files hover, the pointer mirrored into the
// UI, and one `DropFiles` command per drop with the row and tick under the
// pointer.
//
// The window's drag events are fed in one event per file. Files that arrive
// within 30 ms of a drop's first file join it; a later one starts a new drop.
// Everything runs on the UI thread.

#include <QUrl>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "desktop/preview_worker/handle.hpp"
#include "desktop/wiring/cache_ui.hpp"
#include "desktop/wiring/main_window.hpp"

namespace morvane::desktop {

inline constexpr std::chrono::milliseconds drop_hover_period{33};
inline constexpr std::chrono::milliseconds drop_batch_delay{30};

// By extension, compared after ASCII lower-casing: the 15 media extensions.
bool is_importable_media_path(const std::filesystem::path& path);
// mp3, wav, m4a, aac, ogg, flac.
bool is_audio_path(const std::filesystem::path& path);

// The local file a dropped URL names; none for any other URL.
std::optional<std::filesystem::path> local_drop_path(const QUrl& url);

// The values the placement reads, in window coordinates.
struct DropView {
  bool launch_visible = false;
  bool fullscreen_preview = false;
  float area_x = 0, area_y = 0, area_width = 0, area_height = 0;
  float row_height = 0;
  float origin_x = 0, origin_y = 0;
  float zoom = 0;  // pixels per tick
  float scroll_x = 0, scroll_y = 0;  // 0 unscrolled, negative once scrolled
};

struct DropSpot {
  std::int64_t row = 0;
  std::int64_t tick = 0;
  friend bool operator==(const DropSpot&, const DropSpot&) = default;
};

// The row and tick under (x, y), or none off the track area, on the start
// screen or in full-screen preview.
std::optional<DropSpot> drop_placement(const DropView& view, float x, float y);
// The view as the window's globals hold it.
DropView read_drop_view(ui::UiGlobals& globals);

// The two timers of the drop handling; the program's are the toolkit's.
class DropTimers {
 public:
  virtual ~DropTimers() = default;
  // Every 33 ms until stopped; starting again restarts it.
  virtual void start_hover(std::function<void()> tick) = 0;
  virtual void stop_hover() = 0;
  // Once, 30 ms from now.
  virtual void start_batch(std::function<void()> fire) = 0;
};

std::unique_ptr<DropTimers> make_toolkit_drop_timers();

class FileDrops {
 public:
  FileDrops(app::WindowRef ref, preview_worker::PreviewWorkerHandle preview, std::unique_ptr<DropTimers> timers);
  ~FileDrops();
  FileDrops(const FileDrops&) = delete;
  FileDrops& operator=(const FileDrops&) = delete;

  // The pointer over the window while a drag lasts.
  void pointer_moved(float x, float y);
  void file_hovered(const std::filesystem::path& path);
  void hover_cancelled();
  void file_dropped(const std::filesystem::path& path);

 private:
  void hover_end();
  void mirror_layout();
  void write_hover_position();
  void send_pending();

  app::WindowRef ref_;
  preview_worker::PreviewWorkerHandle preview_;
  std::shared_ptr<DropTimers> timers_;
  std::shared_ptr<LayoutState> layout_ = std::make_shared<LayoutState>();
  cache_ui::DropHover hover_;
  std::uint32_t visual_ = 0;
  std::uint32_t audio_ = 0;
  std::optional<std::pair<float, float>> pointer_;
  std::vector<std::filesystem::path> pending_;
  std::optional<std::pair<float, float>> drop_position_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Feeds the window's file drags into a `FileDrops` that lives as long as the
// window, and takes `EditorState.drop_files` from the markup the same way.
void install_file_drops(const app::WindowRef& ref, const preview_worker::PreviewWorkerHandle& preview);

}  // namespace morvane::desktop
