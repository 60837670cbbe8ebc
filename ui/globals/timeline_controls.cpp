#include "ui/globals/timeline_controls.hpp"

#include <QElapsedTimer>

#include <algorithm>
#include <climits>
#include <cmath>

#include "ui/globals/ui_globals.hpp"

namespace morvane::ui {
namespace {

qint64 monotonic_ms() {
  static const QElapsedTimer timer = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return timer.elapsed();
}

// A row count as an int: NaN becomes 0, the rest is clamped to the int range.
int to_int_saturating(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<int>(std::clamp(value, double(INT_MIN), double(INT_MAX)));
}

}  // namespace

TimelineControls::TimelineControls(UiGlobals& globals, QObject* parent)
    : QObject(parent), globals_(globals), clock_(monotonic_ms) {}

int TimelineControls::now_ms() const {
  const qint64 ms = clock_ ? clock_() : 0;
  return static_cast<int>(std::clamp<qint64>(ms, INT_MIN, INT_MAX));
}

int TimelineControls::playhead() const { return globals_.timeline().playhead_tick(); }
void TimelineControls::set_playhead(int frame) { globals_.timeline().set_playhead_tick(frame); }

// Transport.

int TimelineControls::end_frame() const {
  return std::max(0, globals_.timecode().sequence_end_frame(globals_.editor().sequence()));
}

void TimelineControls::play() {
  if (end_frame() < 1) return;
  TimelineState& t = globals_.timeline();
  t.set_speed_num(1);
  t.set_speed_den(1);
  if (playhead() < effective_in() || playhead() >= effective_out()) set_playhead(effective_in());
  start_playback();
}

void TimelineControls::pause() {
  globals_.timeline().set_playing(false);
  globals_.playback().pause();
}

void TimelineControls::toggle_playback() {
  if (globals_.timeline().playing()) {
    pause();
  } else {
    play();
  }
}

void TimelineControls::start_playback() {
  TimelineState& t = globals_.timeline();
  set_play_origin_frame(playhead());
  set_last_frame(playhead());
  set_play_origin_ms(now_ms());
  t.set_playing(true);
  globals_.playback().play(playhead(), t.speed_num(), t.speed_den());
}

void TimelineControls::shuttle_forward() {
  if (end_frame() <= 0) return;
  TimelineState& t = globals_.timeline();
  if (t.playing() && t.speed_num() > 0) {
    t.set_speed_num(std::min(t.speed_num() * 2, 8));
  } else {
    t.set_speed_num(1);
  }
  t.set_speed_den(1);
  if (playhead() >= effective_out()) set_playhead(effective_in());
  start_playback();
}

void TimelineControls::shuttle_reverse() {
  if (end_frame() <= 0) return;
  TimelineState& t = globals_.timeline();
  if (t.playing() && t.speed_num() < 0) {
    t.set_speed_num(std::max(t.speed_num() * 2, -8));
  } else {
    t.set_speed_num(-1);
  }
  t.set_speed_den(1);
  if (effective_in() >= playhead()) set_playhead(effective_out());
  start_playback();
}

void TimelineControls::step_frames(int n) {
  const long long moved = std::min<long long>(static_cast<long long>(playhead()) + n, end_frame());
  set_playhead(moved < 1 ? 0 : static_cast<int>(moved));
}

void TimelineControls::seek_to_start() { set_playhead(0); }
void TimelineControls::seek_to_end() { set_playhead(end_frame()); }

void TimelineControls::playback_tick() {
  TimelineState& t = globals_.timeline();
  if (!t.playing()) return;
  if (playhead() != last_frame()) {
    start_playback();
    return;
  }
  const SequenceData& seq = globals_.editor().sequence();
  const int frame = globals_.playback().current_frame(play_origin_frame(), play_origin_ms(), now_ms(), seq.fps_num,
                                                      seq.fps_den, t.speed_num(), t.speed_den());
  set_tick_frame(frame);
  const int in = effective_in();
  const int out = effective_out();
  const bool looping = t.loop_enabled() && in < out;
  if (t.speed_num() >= 0) {
    if (frame >= out) {
      if (looping) {
        set_playhead(in);
        start_playback();
      } else {
        set_playhead(out);
        set_last_frame(playhead());
        globals_.playback().stop();
      }
      return;
    }
  } else if (frame <= in) {
    if (looping) {
      set_playhead(out);
      start_playback();
    } else {
      set_playhead(in);
      set_last_frame(playhead());
      globals_.playback().stop();
    }
    return;
  }
  set_playhead(frame);
  set_last_frame(frame);
}

// Range and loop.

bool TimelineControls::has_range() const {
  const TimelineState& t = globals_.timeline();
  return t.range_in_tick() >= 0 && t.range_in_tick() < t.range_out_tick();
}

int TimelineControls::effective_in() const { return has_range() ? globals_.timeline().range_in_tick() : 0; }

int TimelineControls::effective_out() const {
  return has_range() ? std::min(end_frame(), globals_.timeline().range_out_tick()) : end_frame();
}

void TimelineControls::set_in_point() {
  TimelineState& t = globals_.timeline();
  t.set_range_in_tick(playhead());
  if (t.range_out_tick() >= 0 && t.range_in_tick() >= t.range_out_tick()) t.set_range_out_tick(-1);
}

void TimelineControls::set_out_point() {
  if (playhead() < 1) return;
  TimelineState& t = globals_.timeline();
  t.set_range_out_tick(playhead());
  if (t.range_in_tick() >= t.range_out_tick()) t.set_range_in_tick(-1);
}

void TimelineControls::clear_range() {
  globals_.timeline().set_range_in_tick(-1);
  globals_.timeline().set_range_out_tick(-1);
}

void TimelineControls::toggle_loop() { globals_.timeline().set_loop_enabled(!globals_.timeline().loop_enabled()); }

// Zoom.

void TimelineControls::zoom_step(double points) {
  const double lo = min_zoom();
  const double hi = max_zoom();
  double p = 100.0 * std::log(globals_.timeline().zoom() / lo) / std::log(hi / lo) + points;
  p = std::max(0.0, std::min(p, 100.0));
  set_zoom(static_cast<float>(lo * std::pow(hi / lo, p / 100.0)));
}

void TimelineControls::zoom_in() { zoom_step(8.0); }
void TimelineControls::zoom_out() { zoom_step(-8.0); }

void TimelineControls::set_zoom(float zoom) {
  const float current = globals_.timeline().zoom();
  const float scroll = globals_.viewport().scroll_x();
  const float width = globals_.viewport().viewport_width();
  const float x = static_cast<float>(playhead()) * current + scroll;
  const float anchor = (x >= 0 && x <= width) ? static_cast<float>(playhead()) : (width / 2 - scroll) / current;
  set_zoom_anchored(zoom, anchor);
}

void TimelineControls::set_zoom_anchored(float zoom, float anchor) {
  const float clamped = std::max(min_zoom(), std::min(zoom, max_zoom()));
  float scroll = globals_.viewport().scroll_x() + anchor * (globals_.timeline().zoom() - clamped);
  if (scroll > 0) scroll = 0;
  set_pending_scroll_x(scroll);
  globals_.timeline().set_zoom(clamped);
  globals_.viewport().set_scroll_x(pending_scroll_x());
}

void TimelineControls::zoom_to_fit() {
  const int n = globals_.timecode().sequence_end_frame(globals_.editor().sequence());
  const float width = globals_.viewport().viewport_width();
  if (n >= 1 && width > 0) {
    const float fit = width / (static_cast<float>(n) * 1.05F);
    globals_.timeline().set_zoom(std::max(min_zoom(), std::min(fit, max_zoom())));
  } else {
    globals_.timeline().set_zoom(3.0F);
  }
  globals_.viewport().set_scroll_x(0.0F);
}

// Rows and toggles.

float TimelineControls::track_row_height() const {
  switch (globals_.timeline().row_size_mode()) {
    case 0:
      return 45.0F;
    case 2:
      return 80.0F;
    default:
      return 60.0F;
  }
}

void TimelineControls::finish_track_drag() {
  TimelineViewport& viewport = globals_.viewport();
  if (viewport.dragged_track_id().isEmpty()) return;
  const double h = track_row_height();
  const double pitch = h + double(globals_.theme().palette().space_sm);
  const double i = viewport.dragged_track_index();
  const double d = viewport.track_drag_offset();
  // The header column stacks a spacer row above the track rows, so r counts
  // rows including the spacer.
  const double r = std::floor(((i + 1) * pitch + 0.5 * h + d) / pitch);
  const double n = globals_.editor().sequence().tracks.size();
  const double row = std::max(std::min(r - 1, std::max(n - 1, 0.0)), 0.0);
  set_track_drop_row(to_int_saturating(row));
  set_track_drop_index(to_int_saturating(std::max(n - 1 - track_drop_row(), 0.0)));
  globals_.editor().move_track(viewport.dragged_track_id(), track_drop_index());
  viewport.set_dragged_track_id(QString());
  viewport.set_track_drag_offset(0.0F);
  viewport.set_track_drag_released(false);
}

void TimelineControls::cycle_row_size() {
  const int next = (globals_.timeline().row_size_mode() % 3 + 1) % 3;
  globals_.timeline().set_row_size_mode(next < 0 ? next + 3 : next);
}

void TimelineControls::toggle_magnet() {
  TimelineState& t = globals_.timeline();
  t.set_magnet_enabled(!t.magnet_enabled());
  globals_.editor().set_main_lane_magnet(t.magnet_enabled());
}

void TimelineControls::toggle_link_mode() {
  TimelineState& t = globals_.timeline();
  t.set_link_mode_enabled(!t.link_mode_enabled());
  globals_.editor().set_link_mode(t.link_mode_enabled());
}

void TimelineControls::toggle_preview() {
  globals_.timeline().set_preview_enabled(!globals_.timeline().preview_enabled());
}

// Selection and edits.

bool TimelineControls::has_selected_clip() const { return !globals_.timeline().selected_clip_id().isEmpty(); }

ClipLookup TimelineControls::selected_clip() const {
  const TimelineState& t = globals_.timeline();
  return globals_.inspector().clip_row_for(globals_.editor().sequence(), t.selected_track_id(), t.selected_clip_id());
}

bool TimelineControls::can_split_at_playhead() const {
  const ClipLookup clip = selected_clip();
  return clip.found && clip.start < playhead() && static_cast<long long>(playhead()) < 0LL + clip.start + clip.length;
}

void TimelineControls::clear_selection() {
  TimelineState& t = globals_.timeline();
  t.set_selected_track_id(QString());
  t.set_selected_clip_id(QString());
  t.set_selected_clip_ids(QStringList());
}

void TimelineControls::copy_selection() {
  if (has_selected_clip()) globals_.editor().copy_clips(globals_.timeline().selected_clip_ids());
}

void TimelineControls::delete_selection() {
  if (!has_selected_clip()) return;
  globals_.editor().delete_clips(globals_.timeline().selected_clip_ids());
  clear_selection();
}

void TimelineControls::ripple_delete_selection() {
  if (!has_selected_clip()) return;
  globals_.editor().ripple_delete_clips(globals_.timeline().selected_clip_ids());
  clear_selection();
}

void TimelineControls::duplicate_selection() {
  if (has_selected_clip()) globals_.editor().duplicate_clips(globals_.timeline().selected_clip_ids());
}

bool TimelineControls::selection_has_links() const {
  return globals_.clip_queries().has_linked_clips(globals_.editor().sequence(),
                                                  globals_.timeline().selected_clip_ids());
}

void TimelineControls::unlink_selection() {
  if (selection_has_links()) globals_.editor().unlink_clips(globals_.timeline().selected_clip_ids());
}

void TimelineControls::split_at_playhead() {
  if (can_split_at_playhead()) globals_.editor().split_clip(globals_.timeline().selected_clip_id(), playhead());
}

void TimelineControls::reverse_selected_clip() {
  if (has_selected_clip()) globals_.editor().reverse_clip(globals_.timeline().selected_clip_id());
}

void TimelineControls::extract_audio_of_selection() {
  // Only a clip that carries sound and is not audio already has audio to extract.
  const ClipLookup clip = selected_clip();
  if (clip.found && clip.has_audio && !clip.audio_only) {
    globals_.editor().extract_audio(globals_.timeline().selected_clip_id());
  }
}

void TimelineControls::paste_at_playhead() { globals_.editor().paste(playhead()); }

void TimelineControls::sync_linked_selection() {
  TimelineState& t = globals_.timeline();
  if (t.selected_clip_id().isEmpty()) return;
  set_linked_selection(
      globals_.clip_queries().selection_anchor(globals_.editor().sequence(), t.selected_clip_ids(), t.selected_clip_id()));
  // Without an answer (no handler) the selection is left as it is.
  if (!linked_selection().isEmpty() && linked_selection() != t.selected_clip_ids()) {
    t.set_selected_clip_ids(linked_selection());
  }
}

void TimelineControls::undo() { globals_.editor().undo(); }
void TimelineControls::redo() { globals_.editor().redo(); }

// Markers.

void TimelineControls::add_marker_at_playhead() { globals_.timeline().add_marker(playhead(), QString(), QString()); }

void TimelineControls::update_marker(const QString& id, int tick, const QString& name, const QString& colour) {
  if (!id.isEmpty()) globals_.timeline().set_marker(id, tick, name, colour);
}

}  // namespace morvane::ui
