#pragma once
// The editor as the app tools see it, held in plain fields on a test UI
// thread. The timeline controls follow the real ones: play does nothing on
// an empty sequence and starts at 1/1 speed, zoom is kept within 0.05..40
// and steps 8 points on a logarithmic 0..100 scale, the end frame is the
// sequence end clamped at 0.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "desktop/agent_app_control/execute.hpp"
#include "tests/support/ui_thread.hpp"

namespace morvane::desktop::agent_app_control::fake {

using timeline::ClipRow;
using timeline::RowModel;
using timeline::SequenceData;
using timeline::TrackRow;

inline ClipRow clip(std::string id, std::string link = {}) {
  ClipRow row;
  row.id = std::move(id);
  row.link_id = std::move(link);
  return row;
}

inline TrackRow track(std::string id, std::vector<ClipRow> clips, bool locked = false) {
  TrackRow row;
  row.id = std::move(id);
  row.clips = RowModel<ClipRow>(std::move(clips));
  row.locked = locked;
  return row;
}

// 30/1, 300 frames: V1 holds v1 and v2 (v2 linked to a1 on A1), L1 is locked.
inline SequenceData sample_sequence() {
  SequenceData sequence;
  sequence.rate_num = 30;
  sequence.rate_den = 1;
  sequence.tracks = RowModel<TrackRow>({track("V1", {clip("v1"), clip("v2", "g")}), track("A1", {clip("a1", "g")}),
                                        track("L1", {clip("locked-clip")}, true)});
  return sequence;
}

class Ui final : public AppControlUi {
 public:
  std::map<UiFlag, bool> flags{{UiFlag::LibraryPanel, true}, {UiFlag::TimelinePanel, true}};
  bool is_playing = false;
  std::int32_t playhead = 0;
  std::int32_t speed_n = 1, speed_d = 1;
  bool looping = false;
  std::int32_t loop_in = -1, loop_out = -1;
  float zoom_value = 4.0F;
  std::string track_id, clip_id;
  timeline::SelectionModel clip_ids;
  bool linked = true;
  std::int32_t theme = 0;
  SequenceData seq = sample_sequence();
  std::int32_t sequence_end = 300;
  std::string error;
  float scroll_left = 12.5F, scroll_top = 0.0F;
  float visible_width = 1200.0F;
  bool is_minimized = false, is_maximized = false, is_fullscreen = false;
  WindowPosition position{10, 20};
  WindowSize size{1280, 720};
  std::vector<std::string> calls;  // chrome and window requests, in order

  bool flag(UiFlag f) const override {
    auto it = flags.find(f);
    return it != flags.end() && it->second;
  }
  void set_flag(UiFlag f, bool value) override { flags[f] = value; }
  bool playing() const override { return is_playing; }
  std::int32_t playhead_tick() const override { return playhead; }
  void set_playhead_tick(std::int32_t tick) override { playhead = tick; }
  std::int32_t speed_num() const override { return speed_n; }
  std::int32_t speed_den() const override { return speed_d; }
  bool loop_enabled() const override { return looping; }
  void set_loop_enabled(bool enabled) override { looping = enabled; }
  std::int32_t loop_in_tick() const override { return loop_in; }
  std::int32_t loop_out_tick() const override { return loop_out; }
  void set_loop_in_tick(std::int32_t tick) override { loop_in = tick; }
  void set_loop_out_tick(std::int32_t tick) override { loop_out = tick; }
  float zoom() const override { return zoom_value; }
  std::string selected_track_id() const override { return track_id; }
  std::string selected_clip_id() const override { return clip_id; }
  timeline::SelectionModel selected_clip_ids() const override { return clip_ids; }
  bool link_mode() const override { return linked; }
  void set_selected_clips(const timeline::ClipSelection& selection) override {
    clip_id = selection.clip_id;
    track_id = selection.track_id;
    clip_ids = selection.ids;
  }
  std::int32_t theme_index() const override { return theme; }
  void set_theme_index(std::int32_t index) override { theme = index; }
  SequenceData sequence() const override { return seq; }
  std::string session_error() const override { return error; }
  float scroll_x() const override { return scroll_left; }
  float scroll_y() const override { return scroll_top; }

  void play() override {
    const std::int32_t end = end_frame();
    if (end < 1) return;
    speed_n = 1;
    speed_d = 1;
    if (playhead < 0 || playhead >= end) playhead = 0;
    is_playing = true;
  }
  void pause() override { is_playing = false; }
  void toggle_playback() override { is_playing ? pause() : play(); }
  void seek_to_start() override { playhead = 0; }
  void set_zoom(float value) override { zoom_value = std::clamp(value, kMinZoom, kMaxZoom); }
  void zoom_in() override { step_zoom(8.0); }
  void zoom_out() override { step_zoom(-8.0); }
  void zoom_to_fit() override { set_zoom(visible_width / static_cast<float>(std::max(end_frame(), 1))); }
  std::int32_t end_frame() override { return std::max(sequence_end_frame(seq), 0); }
  std::int32_t sequence_end_frame(const SequenceData& /*sequence*/) override { return sequence_end; }

  void request_close() override { calls.emplace_back("close"); }
  void minimize() override {
    calls.emplace_back("minimize");
    is_minimized = true;
  }
  void set_maximized(bool value) override {
    calls.emplace_back(value ? "maximize" : "unmaximize");
    is_maximized = value;
  }
  bool minimized() const override { return is_minimized; }
  void set_minimized(bool value) override { is_minimized = value; }
  bool maximized() const override { return is_maximized; }
  bool fullscreen() const override { return is_fullscreen; }
  WindowPosition window_position() const override { return position; }
  WindowSize window_size() const override { return size; }
  // Requests only: the window changes later, as a real platform does.
  void set_window_position(std::int32_t x, std::int32_t y) override {
    calls.push_back("move " + std::to_string(x) + "," + std::to_string(y));
  }
  void set_window_size(std::uint32_t width, std::uint32_t height) override {
    calls.push_back("resize " + std::to_string(width) + "x" + std::to_string(height));
  }
  float library_width() const override { return 280.0F; }
  float inspector_width() const override { return 320.0F; }
  float assistant_width() const override { return 360.0F; }
  float timeline_height() const override { return 240.0F; }

  static constexpr float kMinZoom = 0.05F;
  static constexpr float kMaxZoom = 40.0F;

 private:
  void step_zoom(double points) {
    const double span = std::log(kMaxZoom / kMinZoom);
    const double position = std::clamp(100.0 * std::log(zoom_value / kMinZoom) / span + points, 0.0, 100.0);
    set_zoom(static_cast<float>(kMinZoom * std::exp(position / 100.0 * span)));
  }
};

}  // namespace morvane::desktop::agent_app_control::fake
