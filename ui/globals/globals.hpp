#pragma once
// The UI globals of the main window, one singleton class per global. Each is
// plain state and replaceable handlers: the application logic writes the
// properties and installs the handlers; the QML components bind to the
// properties and raise the callbacks.

#include <QColor>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "ui/globals/diff_list_model.hpp"
#include "ui/globals/members.hpp"
#include "ui/globals/records.hpp"

class QQmlEngine;
class QJSEngine;

namespace morvane::ui {

class UiGlobals;

// Declares the engine factory that hands QML the instance owned by that
// engine's UiGlobals record.
#define MV_GLOBAL(Class)                                                    \
  QML_ELEMENT                                                               \
  QML_SINGLETON                                                             \
                                                                            \
 public:                                                                    \
  explicit Class(QObject* parent) : QObject(parent) {}                     \
  static Class* create(QQmlEngine* engine, QJSEngine* script_engine);      \
                                                                            \
  MV_CALLBACK_TABLE

class AccountState : public QObject {
  Q_OBJECT
  MV_GLOBAL(AccountState)
  MV_PROPERTY(bool, credits_known, false)
  MV_PROPERTY(int, credits, 0)
  MV_PROPERTY(QString, email)
  MV_PROPERTY(QString, message)
  MV_PROPERTY(QString, display_name)
  MV_PROPERTY(QString, state, QStringLiteral("signed-out"))
  MV_PROPERTY(bool, update_available, false)
  MV_PROPERTY(QString, latest_version)
  MV_PROPERTY(QString, user_code)
  MV_PROPERTY(QString, account_label)
  MV_PROPERTY(QString, provider)
  MV_CALLBACK(void, open_account_page, (), ())
  MV_CALLBACK(void, open_update_page, (), ())
  MV_CALLBACK(void, refresh, (), ())
  MV_CALLBACK(void, sign_in, (), ())
  MV_CALLBACK(void, sign_out, (), ())
};

class AssistantState : public QObject {
  Q_OBJECT
  MV_GLOBAL(AssistantState)
  MV_PROPERTY(QString, current_chat)
  MV_PROPERTY(QString, approval_detail)
  MV_PROPERTY(bool, approval_pending, false)
  MV_PROPERTY(QString, approval_question)
  MV_PROPERTY(QStringList, chat_ids)
  MV_PROPERTY(QStringList, chat_labels)
  MV_PROPERTY(QString, settings_path)
  MV_PROPERTY(bool, configured, true)
  MV_PROPERTY(bool, preview_before_applying, true)
  MV_PROPERTY(QStringList, planned_edits)
  MV_PROPERTY(bool, plan_pending, false)
  MV_PROPERTY(bool, rules_truncated, false)
  MV_PROPERTY(bool, running, false)
  MV_PROPERTY(QVariantList, transcript)
  MV_PROPERTY(bool, undo_available, false)
  // True once a staged plan has been applied; false again when the next
  // prompt starts.
  MV_PROPERTY(bool, plan_applied, false)
  // The id of the request the approval prompt shows; answers carry it so a
  // late answer cannot approve a different request.
  MV_PROPERTY(QString, approval_request_id)
  MV_CALLBACK(void, apply_plan, (), ())
  MV_CALLBACK(void, approve_action, (), ())
  MV_CALLBACK(void, stop, (), ())
  MV_CALLBACK(void, decline_action, (), ())
  MV_CALLBACK(void, discard_plan, (), ())
  MV_CALLBACK(void, new_chat, (), ())
  MV_CALLBACK(void, open_chat, (const QString& label), (label))
  MV_CALLBACK(void, send_prompt, (const QString& prompt), (prompt))
  MV_CALLBACK(void, project_request, (), ())
  MV_CALLBACK(void, save_project_rules, (const QString& rules), (rules))
};

class AiMediaState : public QObject {
  Q_OBJECT
  MV_GLOBAL(AiMediaState)
  MV_PROPERTY(bool, generation_enabled, false)
  MV_PROPERTY(bool, busy, false)
  MV_PROPERTY(QString, message)
  MV_PROPERTY(QVariantList, media_results)
  MV_PROPERTY(QString, mode, QStringLiteral("image"))
  MV_PROPERTY(QString, prompt)
  MV_PROPERTY(QString, provider_note)
  MV_PROPERTY(QVariantList, voice_results)
  MV_PROPERTY(QString, voice_text)
  MV_CALLBACK(void, generate, (const QString& kind, const QString& prompt), (kind, prompt))
  MV_CALLBACK(void, import_result, (const QString& kind, int index), (kind, index))
  MV_CALLBACK(void, refresh_provider, (), ())
};

class LayoutState : public QObject {
  Q_OBJECT
  MV_GLOBAL(LayoutState)
  MV_PROPERTY(bool, assistant_visible, true)
  MV_PROPERTY(bool, canvas_dialog_open, false)
  MV_PROPERTY(bool, confirm_delete_media_open, false)
  MV_PROPERTY(bool, export_dialog_open, false)
  MV_PROPERTY(bool, inspector_visible, true)
  MV_PROPERTY(bool, launch_visible, true)
  MV_PROPERTY(bool, library_visible, true)
  MV_PROPERTY(float, drop_hover_x, -1.0F)
  MV_PROPERTY(float, drop_hover_y, -1.0F)
  MV_PROPERTY(int, drop_hover_row, 0)
  MV_PROPERTY(bool, preview_fullscreen, false)
  MV_PROPERTY(bool, relink_dialog_open, false)
  MV_PROPERTY(bool, settings_dialog_open, false)
  MV_PROPERTY(bool, timeline_visible, true)
  // Window chrome: start-up clears both right after creating the window.
  // menu_bar_visible: the toolkit's menu bar and the platform's window
  // controls instead of the custom title bar's caption buttons.
  MV_PROPERTY(bool, menu_bar_visible, false)
  MV_PROPERTY(bool, frameless, false)
  // A file drag from the operating system, written by the drop handling.
  MV_PROPERTY(bool, drop_overlay_visible, false)
  MV_PROPERTY(int, drop_file_count, 0)
  MV_PROPERTY(bool, drop_hover_audio_only, false)
  MV_PROPERTY(bool, drop_zone_active, false)
  // A drag from the library panels, written by the library cards and tiles.
  MV_PROPERTY(bool, library_drag_active, false)
  MV_PROPERTY(float, library_drag_x, 0.0F)
  MV_PROPERTY(float, library_drag_y, 0.0F)
  MV_PROPERTY(float, library_drag_offset_x, 0.0F)
  MV_PROPERTY(float, library_drag_offset_y, 0.0F)
  MV_PROPERTY(float, library_drag_width, 0.0F)
  MV_PROPERTY(float, library_drag_height, 0.0F)
  MV_PROPERTY(int, library_drag_frames, 0)
  MV_PROPERTY(bool, library_drag_audio, false)
  MV_PROPERTY(int, library_drag_kind, 0)
  MV_PROPERTY(QString, library_drag_payload)
  MV_PROPERTY(QString, library_drag_media_id)
  MV_PROPERTY(bool, library_drag_over_timeline, false)
  // A transition card dragged from the transitions panel.
  MV_PROPERTY(bool, transition_drag_active, false)
  MV_PROPERTY(QString, transition_drag_id)
  MV_PROPERTY(float, transition_drag_x, 0.0F)
  MV_PROPERTY(float, transition_drag_y, 0.0F)
  MV_PROPERTY(float, transition_drag_offset_x, 0.0F)
  MV_PROPERTY(float, transition_drag_offset_y, 0.0F)
  MV_PROPERTY(float, transition_drag_width, 0.0F)
  MV_PROPERTY(float, transition_drag_height, 0.0F)
  MV_PROPERTY(bool, transition_drag_over_timeline, false)
  // The track area's rectangle in window coordinates, written by the timeline
  // area; drops are placed with it.
  MV_PROPERTY(float, timeline_x, 0.0F)
  MV_PROPERTY(float, timeline_y, 0.0F)
  MV_PROPERTY(float, timeline_width, 0.0F)
  MV_PROPERTY(float, timeline_height, 0.0F)
  MV_PROPERTY(float, timeline_lanes_x, 0.0F)
  MV_PROPERTY(float, timeline_lanes_y, 0.0F)
  MV_PROPERTY(float, timeline_row_pitch, 0.0F)
  // Raised by one (saturating) by clicks and commits that hand the keyboard
  // focus back to the editor; the main window watches it.
  MV_PROPERTY(int, interaction_count, 0)
  // The media item awaiting the remove-media confirmation.
  MV_PROPERTY(QString, remove_media_id)
  MV_PROPERTY(QString, remove_media_name)
  MV_PROPERTY(int, remove_media_clip_count, 0)
};

class ThemeState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(morvane::ui::ThemePalette palette READ palette NOTIFY paletteChanged)
  MV_PROPERTY(int, theme, 2)

 public:
  explicit ThemeState(QObject* parent);
  static ThemeState* create(QQmlEngine* engine, QJSEngine* script_engine);
  const ThemePalette& palette() const { return palette_; }
  Q_SIGNAL void paletteChanged();

 private:
  void recompute_palette();
  ThemePalette palette_;
};

class CanvasSettingsState : public QObject {
  Q_OBJECT
  MV_GLOBAL(CanvasSettingsState)
  MV_CALLBACK(void, apply, (int preset, const QColor& background), (preset, background))
};

class StockSearchState : public QObject {
  Q_OBJECT
  MV_GLOBAL(StockSearchState)
  MV_PROPERTY(QString, query)
  MV_PROPERTY(QString, kind, QStringLiteral("video"))
  MV_PROPERTY(QString, status, QStringLiteral("idle"))
  MV_PROPERTY(QString, message)
  MV_PROPERTY(QVariantList, items)
  MV_PROPERTY(bool, has_more, false)
  MV_PROPERTY(bool, loading_more, false)
  MV_CALLBACK(void, search, (), ())
  MV_CALLBACK(void, load_more, (), ())
  MV_CALLBACK(void, import_item, (int index), (index))
};

// Argument records of the pure query callbacks travel as variants: each
// handler unpacks what its view-logic function needs.
class SnapHelpers : public QObject {
  Q_OBJECT
  MV_GLOBAL(SnapHelpers)
  MV_CALLBACK(QVariant, selection_rects, (const QVariant& args), (args))
  MV_CALLBACK(QVariant, clip_move_target, (const QVariant& args), (args))
  MV_CALLBACK(QVariant, group_move_targets, (const QVariant& args), (args))
  MV_CALLBACK(QVariant, drag_rows, (const QVariant& args), (args))
  MV_CALLBACK(QVariant, drop_target, (const QVariant& args), (args))
  MV_CALLBACK(QVariant, nearest_cut_point, (const QVariant& args), (args))
  MV_CALLBACK(QVariant, snap_span, (const QVariant& args), (args))
  MV_CALLBACK(QVariant, resolve_trim, (const QVariant& args), (args))
};

// The project as the UI sees it. `sequence` is replaced whole by each
// projection; the row models follow it by difference (rows matched by id), so
// a delegate whose row survives a projection is kept, mid-drag included.
class EditorState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(morvane::ui::DiffListModel* tracks READ tracks CONSTANT)
  Q_PROPERTY(morvane::ui::DiffListModel* markers READ markers CONSTANT)
  Q_PROPERTY(morvane::ui::DiffListModel* media_items READ media_items CONSTANT)

 public:
  explicit EditorState(QObject* parent);
  static EditorState* create(QQmlEngine* engine, QJSEngine* script_engine);
  DiffListModel* tracks() const { return tracks_; }
  DiffListModel* markers() const { return markers_; }
  DiffListModel* media_items() const { return media_items_; }
  // The clips of one track, kept per track id for the life of the global; an
  // unknown or removed track's model is empty.
  Q_INVOKABLE morvane::ui::DiffListModel* clips_of(const QString& track_id);

 private:
  void sync_models();
  DiffListModel* tracks_;
  DiffListModel* markers_;
  DiffListModel* media_items_;
  QHash<QString, DiffListModel*> clips_;

  MV_CALLBACK_TABLE
  MV_PROPERTY(bool, can_redo, false)
  MV_PROPERTY(bool, can_undo, false)
  MV_PROPERTY(int, revision, 0)
  MV_PROPERTY(morvane::ui::SequenceData, sequence)
  MV_PROPERTY(bool, has_unsaved_changes, false)
  MV_PROPERTY(QString, project_name)
  MV_PROPERTY(QString, project_path)
  MV_PROPERTY(bool, has_project_path, false)
  MV_PROPERTY(int, projection_count, 0)
  MV_PROPERTY(QVariantList, projects)
  MV_PROPERTY(QString, pending_media_removal_id)
  MV_PROPERTY(int, missing_media_count, 0)
  MV_PROPERTY(QString, session_error)
  MV_PROPERTY(int, keyframe_commit_epoch, 0)
  MV_CALLBACK(void, extract_audio, (const QString& clip_id), (clip_id))
  MV_CALLBACK(void, drop_generator, (const QString& key, const QString& track_id, int tick, int length, int row),
              (key, track_id, tick, length, row))
  MV_CALLBACK(void, drop_media, (const QString& media_id, const QString& track_id, int tick, int row, bool ripple),
              (media_id, track_id, tick, row, ripple))
  MV_CALLBACK(void, move_clip, (const QString& clip_id, const QString& track_id, int tick, int row, bool insert),
              (clip_id, track_id, tick, row, insert))
  MV_CALLBACK(void, reverse_clip, (const QString& clip_id), (clip_id))
  MV_CALLBACK(void, split_clip, (const QString& clip_id, int tick), (clip_id, tick))
  MV_CALLBACK(void, set_transform, (const QString& clip_id, const QVariant& transform), (clip_id, transform))
  MV_CALLBACK(void, trim_clip, (const QString& clip_id, int edge, int tick), (clip_id, edge, tick))
  MV_CALLBACK(void, copy_clips, (const QStringList& ids), (ids))
  MV_CALLBACK(void, delete_clips, (const QStringList& ids), (ids))
  MV_CALLBACK(void, duplicate_clips, (const QStringList& ids), (ids))
  MV_CALLBACK(void, ripple_delete_clips, (const QStringList& ids), (ids))
  MV_CALLBACK(void, unlink_clips, (const QStringList& ids), (ids))
  MV_CALLBACK(void, delete_project, (const QString& draft), (draft))
  MV_CALLBACK(void, drop_files, (const QStringList& paths, const QVariant& position), (paths, position))
  MV_CALLBACK(void, move_clip_group, (const QStringList& ids, const QVariant& offset), (ids, offset))
  MV_CALLBACK(void, request_frame, (int tick), (tick))
  MV_CALLBACK(void, refresh_frame, (), ())
  MV_CALLBACK(void, import_media, (), ())
  MV_CALLBACK(void, set_link_mode, (bool on), (on))
  MV_CALLBACK(void, set_main_lane_magnet, (bool on), (on))
  MV_CALLBACK(void, delete_media, (const QString& media_id, bool flag), (media_id, flag))
  MV_CALLBACK(void, new_project, (), ())
  MV_CALLBACK(void, open_project, (const QString& draft), (draft))
  MV_CALLBACK(void, open_project_file, (), ())
  MV_CALLBACK(void, paste, (int tick), (tick))
  MV_CALLBACK(void, seek, (int tick), (tick))
  MV_CALLBACK(void, end_transform_gesture, (), ())
  MV_CALLBACK(void, begin_transform_gesture, (const QString& clip_id, int mode), (clip_id, mode))
  MV_CALLBACK(void, rerender_frame, (int tick), (tick))
  MV_CALLBACK(void, override_transform, (const QString& clip_id, const QVariant& transform), (clip_id, transform))
  MV_CALLBACK(void, redo, (), ())
  MV_CALLBACK(void, relink_folder, (), ())
  MV_CALLBACK(void, locate_media, (const QString& media_id), (media_id))
  MV_CALLBACK(void, rename_project, (const QString& name), (name))
  MV_CALLBACK(void, save_project, (), ())
  MV_CALLBACK(void, set_track_flag, (const QString& track_id, const QString& flag, bool value),
              (track_id, flag, value))
  MV_CALLBACK(void, move_track, (const QString& track_id, int index), (track_id, index))
  MV_CALLBACK(void, remove_track, (const QString& track_id), (track_id))
  MV_CALLBACK(void, set_track_name, (const QString& track_id, const QString& name), (track_id, name))
  MV_CALLBACK(void, undo, (), ())
};

class EffectsState : public QObject {
  Q_OBJECT
  MV_GLOBAL(EffectsState)
  MV_PROPERTY(QVariantList, effects)
  MV_PROPERTY(QVariantList, shapes)
  MV_PROPERTY(QVariantList, transitions)
  MV_CALLBACK(void, add_effect, (const QString& clip_id, const QString& effect_id), (clip_id, effect_id))
  MV_CALLBACK(void, add_transition, (const QStringList& clip_ids, const QString& transition_id),
              (clip_ids, transition_id))
  MV_CALLBACK(void, remove_effect, (const QString& clip_id, int index), (clip_id, index))
  MV_CALLBACK(void, remove_transition, (const QVariant& transition), (transition))
  MV_CALLBACK(void, set_effect_param,
              (const QString& clip_id, const QString& effect, const QString& param, float value),
              (clip_id, effect, param, value))
  MV_CALLBACK(void, set_transition, (const QVariant& transition, int duration), (transition, duration))
};

class ExportState : public QObject {
  Q_OBJECT
  MV_GLOBAL(ExportState)
  MV_PROPERTY(bool, finished, false)
  MV_PROPERTY(bool, failed, false)
  MV_PROPERTY(int, frames_done, 0)
  MV_PROPERTY(int, frames_total, 0)
  MV_PROPERTY(QString, destination)
  MV_PROPERTY(float, progress, 0.0F)
  MV_PROPERTY(bool, exporting, false)
  MV_PROPERTY(QString, message)
  MV_CALLBACK(void, browse, (), ())
  MV_CALLBACK(void, cancel, (), ())
  MV_CALLBACK(void, reveal, (), ())
  MV_CALLBACK(void, start, (const QString& destination, int resolution, int frame_rate),
              (destination, resolution, frame_rate))
};

class InspectorState : public QObject {
  Q_OBJECT
  MV_GLOBAL(InspectorState)
  MV_PROPERTY(QVariantList, combo_animations)
  MV_PROPERTY(QVariantList, in_animations)
  MV_PROPERTY(QVariantList, out_animations)
  MV_PROPERTY(QVariantList, text_combo_animations)
  MV_PROPERTY(QVariantList, look_presets)
  MV_PROPERTY(QStringList, font_families)
  MV_PROPERTY(QVariantList, lut_items)
  MV_PROPERTY(QString, lut_message)
  MV_PROPERTY(QString, lut_status, QStringLiteral("idle"))
  MV_CALLBACK(morvane::ui::ClipLookup, clip_row_for,
              (const morvane::ui::SequenceData& sequence, const QString& track_id, const QString& clip_id),
              (sequence, track_id, clip_id))
  MV_CALLBACK(QVariant, canvas_transform_at, (const QVariant& clip_row, const QVariant& values), (clip_row, values))
  MV_CALLBACK(void, clear_beats, (const QString& clip_id), (clip_id))
  MV_CALLBACK(void, clear_override, (int tick), (tick))
  MV_CALLBACK(void, clear_override_at, (int tick), (tick))
  MV_CALLBACK(bool, clip_exists, (const morvane::ui::SequenceData& sequence, const QString& clip_id),
              (sequence, clip_id))
  MV_CALLBACK(void, detect_beats, (const QString& clip_id), (clip_id))
  MV_CALLBACK(void, duck_under_voice, (const QString& clip_id), (clip_id))
  MV_CALLBACK(QStringList, filter_rows, (const QString& query, const QStringList& rows), (query, rows))
  MV_CALLBACK(void, fit_clip, (const QString& clip_id, bool fill, int mode), (clip_id, fill, mode))
  MV_CALLBACK(QVariantList, keyframe_neighbours, (const QVariant& clip_row, int frame), (clip_row, frame))
  MV_CALLBACK(void, override_generator, (const QString& clip_id, const QVariant& values), (clip_id, values))
  MV_CALLBACK(void, override_generator_size, (const QString& clip_id, const QVariant& size), (clip_id, size))
  MV_CALLBACK(void, override_look, (const QString& clip_id, const QVariant& look), (clip_id, look))
  MV_CALLBACK(QVariant, param_value_at, (const QVariant& clip_row, const QString& param, int frame),
              (clip_row, param, frame))
  MV_CALLBACK(void, remove_param_keyframe, (const QString& clip_id, const QString& param, int tick),
              (clip_id, param, tick))
  MV_CALLBACK(void, set_clip_adjust, (const QString& clip_id, const QVariant& values), (clip_id, values))
  MV_CALLBACK(void, set_clip_animation, (const QString& clip_id, const QString& slot, const QString& animation),
              (clip_id, slot, animation))
  MV_CALLBACK(void, set_clip_audio, (const QString& clip_id, const QVariant& values), (clip_id, values))
  MV_CALLBACK(void, set_clip_crop, (const QString& clip_id, const QVariant& edges, bool flip_h, bool flip_v),
              (clip_id, edges, flip_h, flip_v))
  MV_CALLBACK(void, set_clip_fades, (const QString& clip_id, const QVariant& values), (clip_id, values))
  MV_CALLBACK(void, set_clip_filter, (const QString& clip_id, const QString& filter_id), (clip_id, filter_id))
  MV_CALLBACK(void, set_clip_pitch, (const QString& clip_id, bool preserve), (clip_id, preserve))
  MV_CALLBACK(void, set_clip_speed, (const QString& clip_id, float speed, bool reversed), (clip_id, speed, reversed))
  MV_CALLBACK(void, set_denoise, (const QString& clip_id, bool on), (clip_id, on))
  MV_CALLBACK(void, set_generator, (const QString& clip_id, const QVariant& content), (clip_id, content))
  MV_CALLBACK(void, set_generator_size, (const QString& clip_id, float width, float height),
              (clip_id, width, height))
  MV_CALLBACK(void, set_param_keyframe,
              (const QString& clip_id, const QString& param, int tick, float value, float value_y, int easing),
              (clip_id, param, tick, value, value_y, easing))
  MV_CALLBACK(void, set_speed_curve_point, (const QString& clip_id, int index, float value), (clip_id, index, value))
  MV_CALLBACK(void, set_speed_curve_preset, (const QString& clip_id, const QString& preset), (clip_id, preset))
  MV_CALLBACK(void, load_luts, (), ())
  MV_CALLBACK(void, set_clip_lut, (const QString& clip_id, const QString& lut_id), (clip_id, lut_id))
  MV_CALLBACK(QVariant, position_for_anchor, (const QVariant& args), (args))
  MV_CALLBACK(bool, has_other_duck_source, (const QVariant& args), (args))
  MV_CALLBACK(void, apply_text_style, (const QString& clip_id, const QVariant& style), (clip_id, style))
  MV_CALLBACK(void, preview_text_style, (const QString& clip_id, const QVariant& style), (clip_id, style))
  MV_CALLBACK(void, clear_text_preview, (const QString& clip_id), (clip_id))
};

class KeyframeState : public QObject {
  Q_OBJECT
  MV_GLOBAL(KeyframeState)
  MV_CALLBACK(QVariantList, keyframe_frames, (const QVariant& clip_row), (clip_row))
  MV_CALLBACK(void, remove_keyframes, (const QString& clip_id, int tick), (clip_id, tick))
  MV_CALLBACK(void, retime_keyframes, (const QString& clip_id, int from_tick, int to_tick),
              (clip_id, from_tick, to_tick))
};

class LottieStickersState : public QObject {
  Q_OBJECT
  MV_GLOBAL(LottieStickersState)
  MV_PROPERTY(QString, status, QStringLiteral("idle"))
  MV_PROPERTY(QString, message)
  MV_PROPERTY(QVariantList, items)
  MV_CALLBACK(void, retry, (), ())
};

class CanvasGeometry : public QObject {
  Q_OBJECT
  MV_GLOBAL(CanvasGeometry)
  MV_CALLBACK(QVariant, clamp_pan, (const QVariant& args), (args))
  MV_CALLBACK(QVariant, clip_outline, (const QVariant& args), (args))
  MV_CALLBACK(QVariant, clip_row_at, (const QVariant& args), (args))
  MV_CALLBACK(QVariant, pan_by, (const QVariant& args), (args))
  MV_CALLBACK(QVariant, place_clip, (const QVariant& args), (args))
  MV_CALLBACK(QVariant, move_gesture, (const QVariant& args), (args))
  MV_CALLBACK(QVariant, rotate_gesture, (const QVariant& args), (args))
  MV_CALLBACK(QVariant, scale_gesture, (const QVariant& args), (args))
  MV_CALLBACK(QVariant, clip_hit, (const QVariant& args), (args))
  MV_CALLBACK(QVariant, clip_geometry, (const QVariant& args), (args))
  MV_CALLBACK(QVariant, clip_rows_query, (const QVariant& args), (args))
  MV_CALLBACK(QVariant, zoom_at, (const QVariant& args), (args))
  MV_CALLBACK(QVariant, anchor_at_point, (const QVariant& args), (args))
  MV_CALLBACK(QVariant, anchor_gesture, (const QVariant& args), (args))
  MV_CALLBACK(QVariant, nudge_clip, (const QVariant& args), (args))
};

class PreviewState : public QObject {
  Q_OBJECT
  MV_GLOBAL(PreviewState)
  MV_PROPERTY(QImage, frame)
  MV_PROPERTY(QImage, gesture_extra_layer)
  MV_PROPERTY(QImage, gesture_first_layer)
  MV_PROPERTY(QImage, gesture_second_layer)
  MV_PROPERTY(bool, has_gesture_extra_layer, false)
  MV_PROPERTY(bool, gesture_sprite_mode, false)
  MV_PROPERTY(float, pan_x, 0.0F)
  MV_PROPERTY(float, pan_y, 0.0F)
  MV_PROPERTY(float, zoom, 1.0F)
  // The preview panel's own: the live gesture transform of one clip.
  MV_PROPERTY(QVariant, live_transform)
  MV_PROPERTY(bool, override_active, false)
  MV_PROPERTY(QString, override_clip_id)
  MV_PROPERTY(bool, commit_pending, false)
  MV_CALLBACK(void, set_viewport_size, (float width, float height), (width, height))
};

class RulerHelpers : public QObject {
  Q_OBJECT
  MV_GLOBAL(RulerHelpers)
  MV_CALLBACK(QVariant, ruler_ticks, (const QVariant& args), (args))
};

class ClipQueries : public QObject {
  Q_OBJECT
  MV_GLOBAL(ClipQueries)
  MV_CALLBACK(bool, selection_contains, (const QStringList& selection, const QString& clip_id), (selection, clip_id))
  MV_CALLBACK(bool, has_linked_clips, (const morvane::ui::SequenceData& sequence, const QStringList& selection),
              (sequence, selection))
  MV_CALLBACK(QStringList, selection_anchor,
              (const morvane::ui::SequenceData& sequence, const QStringList& selection, const QString& clip_id),
              (sequence, selection, clip_id))
  MV_CALLBACK(QStringList, marquee_selection, (const QVariant& args), (args))
  MV_CALLBACK(QStringList, click_selection, (const QVariant& args), (args))
  MV_CALLBACK(QStringList, toggle_selection, (const QVariant& args), (args))
};

class SettingsState : public QObject {
  Q_OBJECT
  MV_GLOBAL(SettingsState)
  MV_PROPERTY(QString, api_key)
  MV_PROPERTY(QString, api_key_env)
  MV_PROPERTY(QString, api_protocol, QStringLiteral("chat_completions"))
  MV_PROPERTY(QString, base_url)
  MV_PROPERTY(QString, model)
  MV_PROPERTY(QString, reasoning_summary, QStringLiteral("auto"))
  MV_PROPERTY(bool, connection_ok, false)
  MV_PROPERTY(QString, connection_message)
  MV_PROPERTY(bool, testing_connection, false)
  MV_PROPERTY(bool, use_account, false)
  MV_PROPERTY(QString, cache_operation)
  MV_PROPERTY(QString, cache_message)
  MV_PROPERTY(bool, cache_busy, false)
  MV_PROPERTY(bool, storage_loaded, false)
  MV_PROPERTY(QVariantList, cache_rows)
  MV_PROPERTY(QString, cache_total)
  MV_PROPERTY(QString, settings_path)
  MV_PROPERTY(QString, download_quota_mib)
  MV_PROPERTY(QString, save_message)
  MV_PROPERTY(QString, cache_root)
  MV_PROPERTY(bool, cache_root_changed, false)
  MV_CALLBACK(void, clear_cache, (const QString& cache_id), (cache_id))
  MV_CALLBACK(void, refresh_cache_usage, (), ())
  MV_CALLBACK(void, move_cache, (const QString& cache_id), (cache_id))
  MV_CALLBACK(void, reveal_cache, (const QString& cache_id), (cache_id))
  MV_CALLBACK(void, reveal_settings, (), ())
  MV_CALLBACK(void, save, (), ())
  MV_CALLBACK(void, test_connection, (), ())
  MV_CALLBACK(void, choose_cache_root, (), ())
};

class SoundEffectsState : public QObject {
  Q_OBJECT
  MV_GLOBAL(SoundEffectsState)
  MV_PROPERTY(QString, status, QStringLiteral("idle"))
  MV_PROPERTY(QString, message)
  MV_PROPERTY(QVariantList, items)
  MV_CALLBACK(void, retry, (), ())
  MV_CALLBACK(void, download, (int index), (index))
};

class StripsState : public QObject {
  Q_OBJECT
  MV_GLOBAL(StripsState)
  MV_PROPERTY(int, revision, 0)
  // Each asks the strip worker for what the cache lacks and answers the
  // tiles the cache holds now (StripTileRow, in index order).
  MV_CALLBACK(QVariantList, request_filmstrip, (const QVariant& clip, const QVariant& sizes), (clip, sizes))
  MV_CALLBACK(QVariantList, request_waveform, (const QVariant& clip, const QVariant& sizes), (clip, sizes))
};

class TemplatesState : public QObject {
  Q_OBJECT
  MV_GLOBAL(TemplatesState)
  MV_PROPERTY(QString, category, QStringLiteral("all"))
  MV_PROPERTY(QString, message)
  MV_PROPERTY(QVariantList, items)
  MV_PROPERTY(QString, status, QStringLiteral("idle"))
  MV_CALLBACK(void, load, (const QString& category), (category))
  MV_CALLBACK(void, use_template, (int index), (index))
};

class TextPresetsState : public QObject {
  Q_OBJECT
  MV_GLOBAL(TextPresetsState)
  MV_PROPERTY(QString, status, QStringLiteral("idle"))
  MV_PROPERTY(QString, message)
  MV_PROPERTY(QVariantList, items)
  MV_CALLBACK(void, retry, (), ())
};

class TimelineState : public QObject {
  Q_OBJECT
  MV_GLOBAL(TimelineState)
  MV_PROPERTY(bool, link_mode_enabled, true)
  MV_PROPERTY(bool, loop_enabled, false)
  MV_PROPERTY(bool, magnet_enabled, true)
  MV_PROPERTY(int, speed_den, 1)
  MV_PROPERTY(int, speed_num, 1)
  MV_PROPERTY(int, playhead_tick, 0)
  MV_PROPERTY(bool, playing, false)
  MV_PROPERTY(bool, preview_enabled, true)
  MV_PROPERTY(int, range_in_tick, -1)
  MV_PROPERTY(int, range_out_tick, -1)
  MV_PROPERTY(QString, selected_clip_id)
  MV_PROPERTY(QStringList, selected_clip_ids)
  MV_PROPERTY(QString, selected_track_id)
  MV_PROPERTY(bool, snap_enabled, true)
  MV_PROPERTY(int, row_size_mode, 1)
  MV_PROPERTY(float, zoom, 3.0F)
  // The clip and track a range selection extends from.
  MV_PROPERTY(QString, anchor_clip_id)
  MV_PROPERTY(QString, anchor_track_id)
  MV_CALLBACK(void, add_marker, (int tick, const QString& name, const QString& colour), (tick, name, colour))
  MV_CALLBACK(void, remove_marker, (const QString& id), (id))
  MV_CALLBACK(void, set_marker, (const QString& id, int tick, const QString& name, const QString& colour),
              (id, tick, name, colour))
};

class TimelineViewport : public QObject {
  Q_OBJECT
  MV_GLOBAL(TimelineViewport)
  MV_PROPERTY(int, preview_frame, -1)
  MV_PROPERTY(bool, marquee_active, false)
  MV_PROPERTY(float, marquee_start_x, 0.0F)
  MV_PROPERTY(float, marquee_start_y, 0.0F)
  MV_PROPERTY(float, marquee_end_x, 0.0F)
  MV_PROPERTY(float, marquee_end_y, 0.0F)
  MV_PROPERTY(float, scroll_x, 0.0F)
  MV_PROPERTY(float, scroll_y, 0.0F)
  MV_PROPERTY(float, viewport_width, 0.0F)
  // The running clip move drag, written by the clip item; an empty clip id
  // means no drag.
  MV_PROPERTY(QString, drag_clip_id)
  MV_PROPERTY(QString, drag_track_id)
  MV_PROPERTY(bool, drag_selection, false)
  MV_PROPERTY(int, drag_row, 0)
  MV_PROPERTY(int, drag_start, 0)
  MV_PROPERTY(int, drag_length, 0)
  MV_PROPERTY(QColor, drag_color, QColor(0, 0, 0, 0))
  MV_PROPERTY(QString, drag_name)
  MV_PROPERTY(float, drag_offset_x, 0.0F)
  MV_PROPERTY(float, drag_offset_y, 0.0F)
  MV_PROPERTY(float, drag_window_x, 0.0F)
  MV_PROPERTY(float, drag_window_y, 0.0F)
  MV_PROPERTY(bool, drag_commit, false)
  // The running clip-edge trim; an empty clip id means no trim.
  MV_PROPERTY(QString, trim_clip_id)
  MV_PROPERTY(QString, trim_track_id)
  MV_PROPERTY(bool, trim_start_edge, false)
  MV_PROPERTY(int, trim_row, 0)
  MV_PROPERTY(int, trim_initial_length, 0)
  MV_PROPERTY(QColor, trim_color, QColor(0, 0, 0, 0))
  MV_PROPERTY(float, trim_offset_x, 0.0F)
  MV_PROPERTY(bool, trim_commit, false)
  // The running track reorder drag.
  MV_PROPERTY(QString, dragged_track_id)
  MV_PROPERTY(int, dragged_track_index, 0)
  MV_PROPERTY(float, track_drag_offset, 0.0F)
  MV_PROPERTY(bool, track_drag_released, false)
  // Raised when the lanes scroll or zoom.
  MV_PROPERTY(int, scroll_activity, 0)
};

class PlaybackControl : public QObject {
  Q_OBJECT
  MV_GLOBAL(PlaybackControl)
  MV_CALLBACK(int, current_frame,
              (int start_frame, int start_ms, int now_ms, int fps_num, int fps_den, int speed_num, int speed_den),
              (start_frame, start_ms, now_ms, fps_num, fps_den, speed_num, speed_den))
  MV_CALLBACK(void, stop, (), ())
  MV_CALLBACK(void, pause, (), ())
  MV_CALLBACK(void, play, (int start_frame, int speed_num, int speed_den), (start_frame, speed_num, speed_den))
};

class TimecodeHelpers : public QObject {
  Q_OBJECT
  MV_GLOBAL(TimecodeHelpers)
  MV_CALLBACK(QString, format_timecode, (int frame, int fps_num, int fps_den, bool drop_frame),
              (frame, fps_num, fps_den, drop_frame))
  MV_CALLBACK(int, sequence_end_frame, (const morvane::ui::SequenceData& sequence), (sequence))
};

class WindowChrome : public QObject {
  Q_OBJECT
  MV_GLOBAL(WindowChrome)
  MV_PROPERTY_SETTER(bool, maximized, write_maximized, false)
  MV_CALLBACK(void, start_drag, (), ())
  MV_CALLBACK(void, close, (), ())
  MV_CALLBACK(void, minimize, (), ())
  MV_CALLBACK(void, set_maximized, (bool maximized), (maximized))
  MV_CALLBACK(void, toggle_maximized, (), ())
};

}  // namespace morvane::ui

namespace morvane::ui {

// The palette of the toolkit's own standard widgets (menu bar, drop-down
// menus) and the text colour that follows the window's colour scheme. The
// scheme is fixed dark: 1 dark (2 would be light, 0 not reported).
class StyleTokens : public QObject {
  Q_OBJECT
  MV_GLOBAL(StyleTokens)
  MV_PROPERTY(int, color_scheme, 1)
  MV_PROPERTY(bool, is_dark, true)
  // White on the dark scheme (black at 90 % on a light one).
  MV_PROPERTY(QColor, foreground, QColor(0xff, 0xff, 0xff))
};

}  // namespace morvane::ui
