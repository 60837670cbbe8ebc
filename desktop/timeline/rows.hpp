#pragma once
// The UI's rows of the open project: what the timeline, the preview canvas,
// the inspector and the library read. Plain records with no toolkit types;
// the UI globals turn them into list models. Every field is filled by
// `apply_project_projection` (projection.hpp) and `build_clip_row`
// (clip_row.hpp) from one published projection; nothing here changes after.
//
// Texts are owned strings, integers 32-bit (64-bit model values arrive
// saturated), reals 32-bit floats, colours 8-bit RGBA. Row lists and images
// are shared and immutable, so copying a row is cheap and a copy never sees
// a later publication.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/image.hpp"
#include "models/param.hpp"

namespace morvane::desktop::timeline {

// An 8-bit RGBA colour (red, green, blue, alpha).
using UiColor = models::Rgba;

// A shared, immutable image; null is the empty image.
using UiImage = std::shared_ptr<const RgbaImage>;

// A shared, immutable list of rows. A default-constructed model is empty.
template <class Row>
class RowModel {
 public:
  RowModel() = default;
  explicit RowModel(std::vector<Row> rows)
      : rows_(rows.empty() ? nullptr : std::make_shared<const std::vector<Row>>(std::move(rows))) {}

  std::size_t size() const noexcept { return rows_ ? rows_->size() : 0; }
  bool empty() const noexcept { return size() == 0; }
  const Row& operator[](std::size_t index) const { return (*rows_)[index]; }
  const Row* begin() const noexcept { return rows_ ? rows_->data() : nullptr; }
  const Row* end() const noexcept { return rows_ ? rows_->data() + rows_->size() : nullptr; }
  // The rows as a vector (empty for an empty model).
  const std::vector<Row>& rows() const noexcept {
    static const std::vector<Row> none;
    return rows_ ? *rows_ : none;
  }

 private:
  std::shared_ptr<const std::vector<Row>> rows_;
};

struct KeyframeRow {
  float bezier_x1 = 0;
  float bezier_x2 = 0;
  float bezier_y1 = 0;
  float bezier_y2 = 0;
  std::int32_t easing = 0;  // 0 Linear, 1 EaseIn, 2 EaseOut, 3 EaseInOut, 4 Bezier
  std::int32_t frame = 0;
  float value = 0;
  float value_y = 0;  // second component of a pair, else 0
};

struct EffectParamRow {
  std::string label;
  std::string name;
  float max = 0;
  float min = 0;
  float value = 0;
};

struct EffectRow {
  std::string id;
  std::string name;
  RowModel<EffectParamRow> params;
};

struct TextStyleView {
  std::string font;
  std::int32_t align_h = 1;  // 0 Left, 1 Center, 2 Right
  std::int32_t align_v = 1;  // 0 Top, 1 Middle, 2 Bottom
  std::int32_t text_case = 0;  // "case": 0 Normal, 1 Upper, 2 Lower, 3 Title
  UiColor fill{255, 255, 255, 255};
  float size = 90.0f;
  float letter_spacing = 0.0f;
  float line_spacing = 1.2f;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool wrap = true;
  bool has_stroke = false;
  UiColor stroke_color{0, 0, 0, 255};
  float stroke_width = 6.0f;
  bool has_background = false;
  UiColor background{0, 0, 0, 255};
  float background_opacity = 1.0f;
  float background_radius = 0.0f;
  bool has_shadow = false;
  UiColor shadow_color{0, 0, 0, 255};
  float shadow_opacity = 230.0f / 255.0f;
  float shadow_blur = 0.15f;
  float shadow_distance = 5.0f;
};

// The fields every timeline query reads come first, so that a pass over many
// rows touches as few cache lines as possible.
struct ClipRow {
  // Identity and texts.
  std::string id;
  std::string link_id;  // empty without a link group
  std::int32_t start = 0;
  std::int32_t length = 0;
  RowModel<std::int32_t> beats;
  std::string kind_label;  // "text", "solid", "ellipse", "rect", "sticker" or empty
  std::string media_id;    // empty for generated clips
  std::string name;
  std::string text;
  std::string duration_text;
  std::string speed_text;
  std::string volume_path;

  // Timing, each value at its own rate (`start` and `length` above).
  std::int32_t length_num = 0;
  std::int32_t length_den = 0;
  std::int32_t start_num = 0;
  std::int32_t start_den = 0;
  std::int32_t timeline_start = 0;
  std::int32_t timeline_start_num = 0;
  std::int32_t timeline_start_den = 0;
  std::int32_t head_room = 0;  // frames; 536870911 is unlimited
  std::int32_t tail_room = 0;
  float fade_in = 0;   // seconds
  float fade_out = 0;  // seconds
  float source_start = 0;  // seconds into the media

  // Content.
  std::int32_t source_width = 0;
  std::int32_t source_height = 0;
  UiColor color{0, 0, 0, 0};
  float shape_width = 0;
  float shape_height = 0;
  bool has_audio = false;
  TextStyleView style;

  // Transform at the clip's first frame.
  float anchor_x = 0.5f;
  float anchor_y = 0.5f;
  float opacity = 1.0f;
  float position_x = 0;
  float position_y = 0;
  float rotation = 0;
  float scale = 1.0f;

  // Keyframe lists; empty when the value is constant.
  RowModel<KeyframeRow> kf_anchor;
  RowModel<KeyframeRow> kf_opacity;
  RowModel<KeyframeRow> kf_position;
  RowModel<KeyframeRow> kf_rotation;
  RowModel<KeyframeRow> kf_scale;
  RowModel<KeyframeRow> kf_volume;
  RowModel<KeyframeRow> kf_speed;

  // Audio.
  float volume = 1.0f;
  bool volume_keyed = false;
  bool preserve_pitch = true;
  bool denoise = false;

  // Speed.
  float speed = 1.0f;
  float speed_curve_mean = 1.0f;
  bool has_speed_curve = false;
  RowModel<float> speed_samples;
  bool reversed = false;

  // Look and geometry.
  float brightness = 0;
  float contrast = 0;
  float exposure = 0;
  float saturation = 0;
  float temperature = 0;
  float crop_x = 0;
  float crop_y = 0;
  float crop_w = 1;
  float crop_h = 1;
  bool flip_h = false;
  bool flip_v = false;
  std::string filter_id;
  std::string filter_name;
  float filter_intensity = 0;
  std::string lut_stem;
  std::string lut_name;
  float lut_intensity = 0;

  // Animations.
  std::string anim_in_id;
  std::string anim_in_name;
  std::string anim_out_id;
  std::string anim_out_name;
  std::string anim_combo_id;
  std::string anim_combo_name;

  RowModel<EffectRow> effects;

  // Capability flags (the edit engine's c0 ... c11).
  bool visual_edits_1 = false;
  bool visual_edits_2 = false;
  bool audio_edits = false;
  bool media_edits_1 = false;
  bool is_text = false;
  bool is_shape = false;
  bool visual_edits_3 = false;
  bool visual_edits_4 = false;
  bool always_1 = false;
  bool media_edits_2 = false;
  bool always_2 = false;
  bool can_extract_audio = false;
};

struct TransitionRow {
  std::string name;
  std::string left_clip_id;
  std::string transition_id;
  std::int32_t at = 0;  // the cut frame
  std::int32_t length = 0;
};

struct MarkerRow {
  std::string color_name;
  std::string id;
  std::string name;
  UiColor color{0, 0, 0, 255};
  std::int32_t frame = 0;
};

struct TrackRow {
  RowModel<ClipRow> clips;  // by start, ties by clip id
  RowModel<TransitionRow> transitions;
  std::string id;
  std::string name;
  UiColor color{0, 0, 0, 255};
  std::int32_t kind = 0;  // 0 Video, 1 Audio, 2 Text, 3 Sticker, 4 Effect, 5 Filter, 6 Adjustment
  bool duck_source = false;
  bool enabled = true;
  bool main = false;
  bool locked = false;
  bool muted = false;
  bool pinned = false;
};

struct MediaItemRow {
  std::string duration_text;
  std::string id;
  std::string name;
  std::string path;
  UiImage thumbnail;  // null when the cache has none
  std::int32_t length = 0;  // timeline frames
  std::int32_t height = 0;
  std::int32_t width = 0;
  std::int32_t uses = 0;
  bool has_audio = false;
  bool is_image = false;
  bool is_audio = false;  // sound without a picture
  bool missing = false;
};

struct SequenceData {
  std::string id;
  std::string name = "Sequence 1";
  std::int32_t rate_den = 1;
  std::int32_t rate_num = 0;
  RowModel<MarkerRow> markers;
  RowModel<TrackRow> tracks;  // row 0 is the top row
  std::int32_t aspect = 0;  // 0 auto, 1 16:9, 2 9:16, 3 1:1, 4 4:5, 5 21:9
  UiColor background{0, 0, 0, 255};
  float canvas_height = 0;
  float canvas_width = 0;
  bool extra_flag = false;
};

struct ProjectView {
  RowModel<MediaItemRow> media;  // by media id
  RowModel<MediaItemRow> audio;  // the rows of `media` that are sound only
  std::string rules;
  std::string id;
  std::string name;
  SequenceData sequence;
};

}  // namespace morvane::desktop::timeline
