#pragma once
// Value records the UI globals carry: plain gadgets whose fields QML reads by
// name, compared as a whole so that a set of an equal record notifies nobody.

#include <QColor>
#include <QImage>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace morvane::ui {

// One text style of the theme: size in logical pixels, weight, slant.
struct FontSpec {
  Q_GADGET
  QML_VALUE_TYPE(fontSpec)
  Q_PROPERTY(float size MEMBER size)
  Q_PROPERTY(int weight MEMBER weight)
  Q_PROPERTY(bool italic MEMBER italic)

 public:
  float size = 0;
  int weight = 400;
  bool italic = false;
  friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

// Every colour, length and font setting of the themed components.
struct ThemePalette {
  Q_GADGET
  QML_VALUE_TYPE(themePalette)
  Q_PROPERTY(QString font_family MEMBER font_family)
  Q_PROPERTY(QString mono_font_family MEMBER mono_font_family)
  Q_PROPERTY(morvane::ui::FontSpec body_font MEMBER body_font)
  Q_PROPERTY(morvane::ui::FontSpec small_font MEMBER small_font)
  Q_PROPERTY(morvane::ui::FontSpec label_font MEMBER label_font)
  Q_PROPERTY(morvane::ui::FontSpec heading_font MEMBER heading_font)
  Q_PROPERTY(morvane::ui::FontSpec caption_font MEMBER caption_font)
  Q_PROPERTY(morvane::ui::FontSpec detail_font MEMBER detail_font)
  Q_PROPERTY(QColor on_accent MEMBER on_accent)
  Q_PROPERTY(QColor accent MEMBER accent)
  Q_PROPERTY(float radius_lg MEMBER radius_lg)
  Q_PROPERTY(float radius_md MEMBER radius_md)
  Q_PROPERTY(float radius_sm MEMBER radius_sm)
  Q_PROPERTY(float title_bar_height MEMBER title_bar_height)
  Q_PROPERTY(float space_md MEMBER space_md)
  Q_PROPERTY(float control_padding MEMBER control_padding)
  Q_PROPERTY(float space_sm MEMBER space_sm)
  Q_PROPERTY(float space_lg MEMBER space_lg)
  Q_PROPERTY(float space_xs MEMBER space_xs)
  Q_PROPERTY(float border_width MEMBER border_width)
  Q_PROPERTY(float scrollbar_size MEMBER scrollbar_size)
  Q_PROPERTY(QColor scrollbar_thumb MEMBER scrollbar_thumb)
  Q_PROPERTY(QColor scrollbar_thumb_pressed MEMBER scrollbar_thumb_pressed)
  Q_PROPERTY(QColor scrollbar_thumb_hover MEMBER scrollbar_thumb_hover)
  Q_PROPERTY(float scrollbar_inset MEMBER scrollbar_inset)
  Q_PROPERTY(float scrollbar_min_thumb MEMBER scrollbar_min_thumb)
  Q_PROPERTY(float scrollbar_radius MEMBER scrollbar_radius)
  Q_PROPERTY(QColor scrollbar_track MEMBER scrollbar_track)
  Q_PROPERTY(QColor card_bg MEMBER card_bg)
  Q_PROPERTY(QColor card_bg_hover MEMBER card_bg_hover)
  Q_PROPERTY(QColor text_faint MEMBER text_faint)
  Q_PROPERTY(QColor text_primary MEMBER text_primary)
  Q_PROPERTY(QColor text_secondary MEMBER text_secondary)
  Q_PROPERTY(QColor app_background MEMBER app_background)
  Q_PROPERTY(QColor divider_color MEMBER divider_color)
  Q_PROPERTY(QColor divider_hover_color MEMBER divider_hover_color)
  Q_PROPERTY(float panel_radius MEMBER panel_radius)
  Q_PROPERTY(float layout_spacing MEMBER layout_spacing)
  Q_PROPERTY(float space_none MEMBER space_none)
  Q_PROPERTY(float pane_max_width MEMBER pane_max_width)
  Q_PROPERTY(float pane_max_height MEMBER pane_max_height)
  Q_PROPERTY(float pane_min_width MEMBER pane_min_width)
  Q_PROPERTY(float pane_min_height MEMBER pane_min_height)
  Q_PROPERTY(float panel_gap MEMBER panel_gap)
  Q_PROPERTY(QColor accent_secondary MEMBER accent_secondary)
  Q_PROPERTY(QColor accent_hover MEMBER accent_hover)
  Q_PROPERTY(QColor danger MEMBER danger)
  Q_PROPERTY(QColor card_background MEMBER card_background)
  Q_PROPERTY(QColor card_border MEMBER card_border)
  Q_PROPERTY(QColor border_strong MEMBER border_strong)
  Q_PROPERTY(QColor fill_disabled MEMBER fill_disabled)
  Q_PROPERTY(QColor fill_ghost MEMBER fill_ghost)
  Q_PROPERTY(QColor fill_ghost_hover MEMBER fill_ghost_hover)
  Q_PROPERTY(QColor media_background MEMBER media_background)
  Q_PROPERTY(QColor chrome_border MEMBER chrome_border)
  Q_PROPERTY(QColor surface_raised MEMBER surface_raised)
  Q_PROPERTY(QColor user_bubble MEMBER user_bubble)
  Q_PROPERTY(float page_padding MEMBER page_padding)
  Q_PROPERTY(float clip_height MEMBER clip_height)
  Q_PROPERTY(float clip_radius MEMBER clip_radius)
  Q_PROPERTY(morvane::ui::FontSpec caption_style MEMBER caption_style)

 public:
  QString font_family;
  QString mono_font_family;
  FontSpec body_font, small_font, label_font, heading_font, caption_font, detail_font;
  QColor on_accent, accent;
  float radius_lg = 0, radius_md = 0, radius_sm = 0;
  float title_bar_height = 0, space_md = 0, control_padding = 0, space_sm = 0, space_lg = 0, space_xs = 0;
  float border_width = 0, scrollbar_size = 0;
  QColor scrollbar_thumb, scrollbar_thumb_pressed, scrollbar_thumb_hover;
  float scrollbar_inset = 0, scrollbar_min_thumb = 0, scrollbar_radius = 0;
  QColor scrollbar_track, card_bg, card_bg_hover, text_faint, text_primary, text_secondary;
  QColor app_background, divider_color, divider_hover_color;
  float panel_radius = 0, layout_spacing = 0, space_none = 0;
  float pane_max_width = 0, pane_max_height = 0, pane_min_width = 0, pane_min_height = 0, panel_gap = 0;
  // The logo gradient's end, hover fills, warnings, card frames and media letterboxes.
  QColor accent_secondary, accent_hover, danger, card_background, card_border, border_strong;
  QColor fill_disabled, fill_ghost, fill_ghost_hover, media_background, chrome_border, surface_raised, user_bubble;
  float page_padding = 0, clip_height = 0, clip_radius = 0;
  FontSpec caption_style{0, 0, false};  // zero: the toolkit's default font
  friend bool operator==(const ThemePalette&, const ThemePalette&) = default;
};

// The palette of a theme index: 0 "default", 1 "amber", any other "dark-blue".
ThemePalette palette_for_theme(int theme);

// One keyframe of a clip's keyframed value: its frame on the timeline, its
// value (a pair's second component in value_y, else 0) and the easing from
// it to the next keyframe (0 linear, 1 ease in, 2 ease out, 3 ease in and
// out, 4 the Bézier curve of the four control values).
struct KeyframeRow {
  Q_GADGET
  QML_VALUE_TYPE(keyframeRow)
  Q_PROPERTY(int frame MEMBER frame)
  Q_PROPERTY(float value MEMBER value)
  Q_PROPERTY(float value_y MEMBER value_y)
  Q_PROPERTY(int easing MEMBER easing)
  Q_PROPERTY(float bezier_x1 MEMBER bezier_x1)
  Q_PROPERTY(float bezier_y1 MEMBER bezier_y1)
  Q_PROPERTY(float bezier_x2 MEMBER bezier_x2)
  Q_PROPERTY(float bezier_y2 MEMBER bezier_y2)

 public:
  int frame = 0;
  float value = 0;
  float value_y = 0;
  int easing = 0;
  float bezier_x1 = 0, bezier_y1 = 0, bezier_x2 = 0, bezier_y2 = 0;
  friend bool operator==(const KeyframeRow&, const KeyframeRow&) = default;
};

// One clip of a track row, as the timeline items read it.
struct ClipRow {
  Q_GADGET
  QML_VALUE_TYPE(clipRow)
  Q_PROPERTY(QString id MEMBER id)
  Q_PROPERTY(QString link_id MEMBER link_id)
  Q_PROPERTY(int start MEMBER start)
  Q_PROPERTY(int length MEMBER length)
  Q_PROPERTY(QString kind_label MEMBER kind_label)
  Q_PROPERTY(QString media_id MEMBER media_id)
  Q_PROPERTY(QString name MEMBER name)
  Q_PROPERTY(QString text MEMBER text)
  Q_PROPERTY(QString duration_text MEMBER duration_text)
  Q_PROPERTY(QString speed_text MEMBER speed_text)
  Q_PROPERTY(QColor color MEMBER color)
  Q_PROPERTY(bool has_audio MEMBER has_audio)
  Q_PROPERTY(bool can_extract_audio MEMBER can_extract_audio)
  Q_PROPERTY(float volume MEMBER volume)
  Q_PROPERTY(float opacity MEMBER opacity)
  Q_PROPERTY(float position_x MEMBER position_x)
  Q_PROPERTY(float position_y MEMBER position_y)
  Q_PROPERTY(float anchor_x MEMBER anchor_x)
  Q_PROPERTY(float anchor_y MEMBER anchor_y)
  Q_PROPERTY(float scale MEMBER scale)
  Q_PROPERTY(float rotation MEMBER rotation)
  Q_PROPERTY(int source_width MEMBER source_width)
  Q_PROPERTY(int source_height MEMBER source_height)
  Q_PROPERTY(QVariantList kf_position MEMBER kf_position)
  Q_PROPERTY(QVariantList kf_anchor MEMBER kf_anchor)
  Q_PROPERTY(QVariantList kf_scale MEMBER kf_scale)
  Q_PROPERTY(QVariantList kf_rotation MEMBER kf_rotation)
  Q_PROPERTY(QVariantList kf_opacity MEMBER kf_opacity)
  Q_PROPERTY(QVariantList kf_volume MEMBER kf_volume)

 public:
  QString id, link_id;
  int start = 0;
  int length = 0;
  QString kind_label, media_id, name, text, duration_text, speed_text;
  QColor color;
  bool has_audio = false;
  bool can_extract_audio = false;
  float volume = 1.0F;
  float opacity = 1.0F;
  // Where the canvas draws the clip: its transform at its first frame
  // (position from the canvas centre and anchor as fractions, scale, rotation
  // in degrees) and its source's size in pixels (0 while unknown).
  float position_x = 0;
  float position_y = 0;
  float anchor_x = 0.5F;
  float anchor_y = 0.5F;
  float scale = 1.0F;
  float rotation = 0;
  int source_width = 0;
  int source_height = 0;
  // The keyframes of each keyframed value (KeyframeRow, by frame); empty
  // while the value is the constant above.
  QVariantList kf_position, kf_anchor, kf_scale, kf_rotation, kf_opacity, kf_volume;
  friend bool operator==(const ClipRow&, const ClipRow&) = default;
};

// One timeline track with its clips.
struct TrackRow {
  Q_GADGET
  QML_VALUE_TYPE(trackRow)
  Q_PROPERTY(QString id MEMBER id)
  Q_PROPERTY(QString name MEMBER name)
  Q_PROPERTY(QColor color MEMBER color)
  Q_PROPERTY(int kind MEMBER kind)
  Q_PROPERTY(bool enabled MEMBER enabled)
  Q_PROPERTY(bool main MEMBER main)
  Q_PROPERTY(bool locked MEMBER locked)
  Q_PROPERTY(bool muted MEMBER muted)
  Q_PROPERTY(bool duck_source MEMBER duck_source)
  Q_PROPERTY(QVariantList clips MEMBER clips)

 public:
  QString id, name;
  QColor color;
  int kind = 0;
  bool enabled = true;
  bool main = false;
  bool locked = false;
  bool muted = false;
  bool duck_source = false;  // an audio track whose sound ducks the others
  QVariantList clips;  // ClipRow
  friend bool operator==(const TrackRow&, const TrackRow&) = default;
};

struct MarkerRow {
  Q_GADGET
  QML_VALUE_TYPE(markerRow)
  Q_PROPERTY(QString id MEMBER id)
  Q_PROPERTY(QString name MEMBER name)
  Q_PROPERTY(QString color_name MEMBER color_name)
  Q_PROPERTY(QColor color MEMBER color)
  Q_PROPERTY(int frame MEMBER frame)

 public:
  QString id, name, color_name;
  QColor color;
  int frame = 0;
  friend bool operator==(const MarkerRow&, const MarkerRow&) = default;
};

// One media item of the library.
struct MediaItemRow {
  Q_GADGET
  QML_VALUE_TYPE(mediaItemRow)
  Q_PROPERTY(QString id MEMBER id)
  Q_PROPERTY(QString name MEMBER name)
  Q_PROPERTY(QString path MEMBER path)
  Q_PROPERTY(QString duration_text MEMBER duration_text)
  Q_PROPERTY(QImage thumbnail MEMBER thumbnail)
  Q_PROPERTY(int length MEMBER length)
  Q_PROPERTY(int width MEMBER width)
  Q_PROPERTY(int height MEMBER height)
  Q_PROPERTY(int uses MEMBER uses)
  Q_PROPERTY(bool has_audio MEMBER has_audio)
  Q_PROPERTY(bool is_image MEMBER is_image)
  Q_PROPERTY(bool is_audio MEMBER is_audio)
  Q_PROPERTY(bool missing MEMBER missing)

 public:
  QString id, name, path, duration_text;
  QImage thumbnail;
  int length = 0, width = 0, height = 0, uses = 0;
  bool has_audio = false, is_image = false, is_audio = false, missing = false;
  friend bool operator==(const MediaItemRow&, const MediaItemRow&) = default;
};

// The UI's view of the open project, replaced as a whole by each projection.
struct SequenceData {
  Q_GADGET
  QML_VALUE_TYPE(sequenceData)
  Q_PROPERTY(QString id MEMBER id)
  Q_PROPERTY(int aspect MEMBER aspect)
  Q_PROPERTY(QString name MEMBER name)
  Q_PROPERTY(int fps_num MEMBER fps_num)
  Q_PROPERTY(int fps_den MEMBER fps_den)
  Q_PROPERTY(int width MEMBER width)
  Q_PROPERTY(int height MEMBER height)
  Q_PROPERTY(QColor background MEMBER background)
  Q_PROPERTY(QVariantList tracks MEMBER tracks)
  Q_PROPERTY(QVariantList markers MEMBER markers)
  Q_PROPERTY(QVariantList media MEMBER media)
  Q_PROPERTY(QString rules MEMBER rules)

 public:
  QString id;
  int aspect = 0;
  QString name;
  int fps_num = 24;
  int fps_den = 1;
  int width = 1920;
  int height = 1080;
  QColor background{0, 0, 0, 255};
  QVariantList tracks;
  QVariantList markers;
  QVariantList media;
  QString rules;  // the project's assistant rules text
  friend bool operator==(const SequenceData&, const SequenceData&) = default;
};

// One tile of a clip's filmstrip or waveform: the cached picture (empty while
// it is still being made), its width and its x from the clip's left edge, in
// logical pixels.
struct StripTileRow {
  Q_GADGET
  QML_VALUE_TYPE(stripTileRow)
  Q_PROPERTY(QImage image MEMBER image)
  Q_PROPERTY(float width MEMBER width)
  Q_PROPERTY(float x MEMBER x)

 public:
  QImage image;
  float width = 0;
  float x = 0;
  friend bool operator==(const StripTileRow&, const StripTileRow&) = default;
};

// A catalogue entry shown by id and label.
struct IdLabelRow {
  Q_GADGET
  QML_VALUE_TYPE(idLabelRow)
  Q_PROPERTY(QString id MEMBER id)
  Q_PROPERTY(QString label MEMBER label)

 public:
  QString id;
  QString label;
  friend bool operator==(const IdLabelRow&, const IdLabelRow&) = default;
};

// A clip row as the inspector's lookup returns it, with whether it was found.
struct ClipLookup {
  Q_GADGET
  QML_VALUE_TYPE(clipLookup)
  Q_PROPERTY(bool found MEMBER found)
  Q_PROPERTY(int start MEMBER start)
  Q_PROPERTY(int length MEMBER length)
  Q_PROPERTY(bool has_audio MEMBER has_audio)
  Q_PROPERTY(bool audio_only MEMBER audio_only)

 public:
  bool found = false;
  int start = 0;
  int length = 0;
  bool has_audio = false;
  bool audio_only = false;
  friend bool operator==(const ClipLookup&, const ClipLookup&) = default;
};

}  // namespace morvane::ui
