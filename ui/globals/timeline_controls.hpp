#pragma once
// The timeline's transport, range, zoom, row-size, toggle and selection
// functions. They read and write the timeline, viewport and editor globals
// and raise their callbacks; they never reach the application logic directly.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include "ui/globals/globals.hpp"

namespace morvane::ui {

class TimelineControls : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  MV_PROPERTY(int, play_origin_ms, 0)
  MV_PROPERTY(int, play_origin_frame, 0)
  MV_PROPERTY(int, last_frame, 0)
  MV_PROPERTY(float, max_zoom, 40.0F)
  MV_PROPERTY(float, min_zoom, 0.05F)
  MV_PROPERTY(QStringList, linked_selection)
  MV_PROPERTY(float, pending_scroll_x, 0.0F)
  MV_PROPERTY(int, tick_frame, 0)
  MV_PROPERTY(int, track_drop_row, 0)
  MV_PROPERTY(int, track_drop_index, 0)

 public:
  // Milliseconds of a monotonic animation clock.
  using Clock = std::function<qint64()>;

  TimelineControls(UiGlobals& globals, QObject* parent = nullptr);
  static TimelineControls* create(QQmlEngine* engine, QJSEngine* script_engine);
  void set_clock(Clock clock) { clock_ = std::move(clock); }

  // Transport.
  Q_INVOKABLE int end_frame() const;
  Q_INVOKABLE void play();
  Q_INVOKABLE void pause();
  Q_INVOKABLE void toggle_playback();
  Q_INVOKABLE void start_playback();
  Q_INVOKABLE void shuttle_forward();
  Q_INVOKABLE void shuttle_reverse();
  Q_INVOKABLE void step_frames(int n);
  Q_INVOKABLE void seek_to_start();
  Q_INVOKABLE void seek_to_end();
  Q_INVOKABLE void playback_tick();

  // Range and loop.
  Q_INVOKABLE bool has_range() const;
  Q_INVOKABLE int effective_in() const;
  Q_INVOKABLE int effective_out() const;
  Q_INVOKABLE void set_in_point();
  Q_INVOKABLE void set_out_point();
  Q_INVOKABLE void clear_range();
  Q_INVOKABLE void toggle_loop();

  // Zoom.
  Q_INVOKABLE void zoom_in();
  Q_INVOKABLE void zoom_out();
  Q_INVOKABLE void set_zoom(float zoom);
  Q_INVOKABLE void set_zoom_anchored(float zoom, float anchor);
  Q_INVOKABLE void zoom_to_fit();

  // Rows and toggles.
  Q_INVOKABLE float track_row_height() const;
  Q_INVOKABLE void cycle_row_size();
  // Ends a track reorder drag: works out the row the dragged header was
  // released on and raises EditorState.move_track with its index.
  Q_INVOKABLE void finish_track_drag();
  Q_INVOKABLE void toggle_magnet();
  Q_INVOKABLE void toggle_link_mode();
  Q_INVOKABLE void toggle_preview();

  // Selection and edits.
  Q_INVOKABLE bool has_selected_clip() const;
  Q_INVOKABLE morvane::ui::ClipLookup selected_clip() const;
  Q_INVOKABLE bool can_split_at_playhead() const;
  Q_INVOKABLE void clear_selection();
  Q_INVOKABLE void copy_selection();
  Q_INVOKABLE void delete_selection();
  Q_INVOKABLE void ripple_delete_selection();
  Q_INVOKABLE void duplicate_selection();
  Q_INVOKABLE bool selection_has_links() const;
  Q_INVOKABLE void unlink_selection();
  Q_INVOKABLE void split_at_playhead();
  Q_INVOKABLE void reverse_selected_clip();
  Q_INVOKABLE void extract_audio_of_selection();
  Q_INVOKABLE void paste_at_playhead();
  Q_INVOKABLE void sync_linked_selection();
  Q_INVOKABLE void undo();
  Q_INVOKABLE void redo();

  // Markers.
  Q_INVOKABLE void add_marker_at_playhead();
  Q_INVOKABLE void update_marker(const QString& id, int tick, const QString& name, const QString& colour);

 private:
  void zoom_step(double points);
  int now_ms() const;
  int playhead() const;
  void set_playhead(int frame);

  UiGlobals& globals_;
  Clock clock_;
};

}  // namespace morvane::ui
