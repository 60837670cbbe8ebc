#pragma once
// The UI thread as the workers see it: a poster that runs closures there,
// thread-bound weak handles, and the plain records behind the editor's,
// the preview's and the export's global properties.
//
// The records are created, written and read on the UI thread only. Other
// threads hold `UiHandle`s to them and reach them only through closures
// they post; a closure upgrades its handle first and does nothing when it
// runs on another thread or the record is gone (the window closed).

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/image.hpp"
#include "desktop/timeline/rows.hpp"
#include "desktop/timeline/thumbnail_cache.hpp"

namespace morvane::desktop {

// An immutable RGBA frame shared by reference count between the worker, its
// frame cache and the UI; nobody writes it after the render.
using SharedFrame = std::shared_ptr<const RgbaImage>;

// The event loop refused a closure: it has ended, or there is none.
struct EventLoopError {
  std::string text;
  const std::string& message() const noexcept { return text; }
};

using UiClosure = std::move_only_function<void()>;

// Runs closures on the UI thread, in the order they were posted. Callable
// from any thread.
class UiPoster {
 public:
  virtual ~UiPoster() = default;
  virtual std::expected<void, EventLoopError> post(UiClosure closure) = 0;
  // Whether the caller is the UI thread.
  virtual bool on_ui_thread() const = 0;
};

// A weak reference to a UI record, usable only on the thread that made it.
template <class T>
class UiHandle {
 public:
  UiHandle() = default;
  UiHandle(std::weak_ptr<T> state, std::thread::id thread) : state_(std::move(state)), thread_(thread) {}

  // A handle bound to the calling thread (the UI thread, at start-up).
  static UiHandle bind_here(const std::shared_ptr<T>& state) { return UiHandle(state, std::this_thread::get_id()); }

  // The record, or null off its thread or once the record is gone.
  std::shared_ptr<T> upgrade() const {
    if (std::this_thread::get_id() != thread_) return nullptr;
    return state_.lock();
  }

 private:
  std::weak_ptr<T> state_;
  std::thread::id thread_;
};

// One card of the start page's project list.
struct DraftRow {
  std::string name;
  std::string project_path;
  std::string age;  // "3 minutes ago"
  friend bool operator==(const DraftRow&, const DraftRow&) = default;
};

struct EditorState {
  timeline::ProjectView project_view;
  std::int32_t missing_media_count = 0;
  bool can_undo = false;
  bool can_redo = false;
  std::int32_t projection_epoch = 0;
  bool has_unsaved_changes = false;
  bool has_project_file = false;
  std::string project_file_stem;
  std::string project_file_path;
  std::int32_t session_epoch = 0;
  std::string session_error;
  std::int32_t keyframe_commit_epoch = 0;
  // The start page's project list, newest first; replaced as a whole.
  std::vector<DraftRow> projects;
  // The library thumbnails the projection's media rows share; made on the UI
  // thread with the record.
  timeline::ThumbnailCache thumbnails;
};

struct PreviewState {
  SharedFrame frame;
  bool sprite_mode = false;
  SharedFrame sprite_below;
  SharedFrame sprite_clip;
  SharedFrame sprite_above;
  bool has_sprite_above = false;
};

struct ExportState {
  bool running = false;
  bool done = false;
  bool failed = false;
  std::int32_t frames_done = 0;
  std::int32_t frames_total = 0;
  float progress = 0.0F;
  std::string message;
};

// One row of the settings page's cache list.
struct CacheRow {
  std::string id;     // "luts"
  std::string label;  // "LUTs"
  std::string tier;   // "disk" or "memory"
  std::string size;   // "1.5 KiB"
  std::string count;  // "3 files"
  bool can_clear = false;
  friend bool operator==(const CacheRow&, const CacheRow&) = default;
};

// The settings dialog's properties (AI provider and storage pages).
struct SettingsState {
  std::string provider_base_url;
  std::string provider_model;
  std::string provider_protocol = "chat_completions";
  std::string provider_reasoning = "auto";
  std::string provider_api_key;
  std::string provider_api_key_env;
  bool provider_use_account = false;
  bool connection_testing = false;
  bool connection_ok = false;
  std::string connection_message;
  std::string cache_busy_id;  // the running clear, reveal or move; empty when none
  bool cache_refreshing = false;
  std::string cache_status;
  std::string cache_error;
  std::vector<CacheRow> cache_rows;
  std::string download_quota_text;  // MiB
  std::string save_message;
};

// The drop overlay's properties of the main window's layout.
struct LayoutState {
  bool drop_overlay_visible = false;
  bool drop_zone_active = false;
  std::int32_t drop_file_count = 0;
  float drop_hover_x = -1.0F;  // -1: no position
  float drop_hover_y = -1.0F;
};

// One more, held at the largest 32-bit value.
constexpr std::int32_t bump_epoch(std::int32_t epoch) noexcept {
  return epoch == INT32_MAX ? epoch : epoch + 1;
}

}  // namespace morvane::desktop
