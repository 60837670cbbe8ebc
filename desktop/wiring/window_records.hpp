#pragma once
// The plain records of the main window's settings dialog and drop overlay.
// The settings page handlers and the file-drop handlers write them on the UI
// thread; the wiring copies them into the `SettingsState` and
// `LayoutState` globals.

#include <cstdint>
#include <string>
#include <vector>

#include "core/ui_poster.hpp"

namespace morvane::desktop {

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

}  // namespace morvane::desktop
