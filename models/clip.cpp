#include "models/clip.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/number_format.hpp"

namespace morvane::models {
namespace {

constexpr float crop_min_size = 0.01f;

json::Result<std::vector<std::int64_t>> read_beats(const json::Value& node) {
  return json::read_list(node, json::read_i64);
}

json::Result<std::vector<EffectInstance>> read_effects(const json::Value& node) {
  return json::read_list(node, EffectInstance::from_json);
}

bool is_constant_one(const Param<float>& p) {
  const float* c = p.constant_value();
  return c != nullptr && *c == 1.0f;
}

}  // namespace

// ---- CropRect ---------------------------------------------------------------------

Status<ModelError> CropRect::validate() const {
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h))
    return std::unexpected(ModelError::invalid_parameter("crop: non-finite component"));
  if (w < crop_min_size || h < crop_min_size)
    return std::unexpected(ModelError::invalid_parameter(
        fmt::format("crop: kept region must be at least {} per axis", display_number(crop_min_size))));
  const float right = x + w;
  const float bottom = y + h;
  if (x < 0.0f || y < 0.0f || right > 1.0f || bottom > 1.0f)
    return std::unexpected(ModelError::invalid_parameter("crop: kept region must lie inside the frame"));
  return {};
}

void CropRect::write_json(json::Writer& w) const {
  w.begin_object();
  w.key("x");
  w.f32(x);
  w.key("y");
  w.f32(y);
  w.key("w");
  w.f32(this->w);
  w.key("h");
  w.f32(h);
  w.end_object();
}

json::Result<CropRect> CropRect::from_json(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "CropRect", 4));
  CropRect out;
  out.x = MORVANE_TRY(r.required("x", json::read_f32));
  out.y = MORVANE_TRY(r.required("y", json::read_f32));
  out.w = MORVANE_TRY(r.required("w", json::read_f32));
  out.h = MORVANE_TRY(r.required("h", json::read_f32));
  return out;
}

// ---- small enums and the slot mark ---------------------------------------------

void write_json(json::Writer& w, StabilizeLevel level) {
  w.string(stabilize_level_names[static_cast<std::size_t>(level)]);
}

json::Result<StabilizeLevel> stabilize_level_from_json(const json::Value& node) {
  auto index = MORVANE_TRY(json::read_unit_variant(node, "StabilizeLevel", stabilize_level_names));
  return static_cast<StabilizeLevel>(index);
}

void write_json(json::Writer& w, AudioRole role) { w.string(audio_role_names[static_cast<std::size_t>(role)]); }

json::Result<AudioRole> audio_role_from_json(const json::Value& node) {
  auto index = MORVANE_TRY(json::read_unit_variant(node, "AudioRole", audio_role_names));
  return static_cast<AudioRole>(index);
}

void Replaceable::write_json(json::Writer& w) const {
  w.begin_object();
  w.key("order");
  w.u64(order);
  w.key("accepts");
  models::write_json(w, accepts);
  if (label) {
    w.key("label");
    w.string(*label);
  }
  w.end_object();
}

json::Result<Replaceable> Replaceable::from_json(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "Replaceable", 3));
  Replaceable out;
  out.order = MORVANE_TRY(r.required("order", json::read_u32));
  out.accepts = MORVANE_TRY(r.with_default("accepts", slot_media_from_json, SlotMedia::Any));
  out.label = MORVANE_TRY(r.optional_or_absent("label", json::read_string));
  return out;
}

json::Result<std::optional<std::uint64_t>> link_from_json(const json::Value& node) {
  if (node.is_null()) return std::nullopt;
  const std::uint64_t id = MORVANE_TRY(json::read_u64(node));
  link_id_counter.observe(id);
  return std::optional(id);
}

// ---- Clip ---------------------------------------------------------------------------

Clip Clip::make(ClipId id, ClipSource content, TimeRange timeline) {
  Clip c;
  c.id = id;
  c.content = std::move(content);
  c.timeline = timeline;
  return c;
}

void Clip::write_json(json::Writer& w) const {
  auto flag = [&](std::string_view key, bool value, bool written_when) {
    if (value != written_when) return;
    w.key(key);
    w.boolean(value);
  };
  auto optional = [&](std::string_view key, const auto& value) {
    if (!value) return;
    w.key(key);
    value->write_json(w);
  };

  w.begin_object();
  w.key("id");
  w.u64(id.value);
  w.key("content");
  content.write_json(w);
  w.key("timeline");
  timeline.write_json(w);
  flag("freeze_frame", freeze_frame, true);
  w.key("link");
  if (link) w.u64(*link);
  else w.null();
  w.key("transform");
  transform.write_json(w);
  if (speed.num != speed.den) {
    w.key("speed");
    speed.write_json(w);
  }
  flag("reversed", reversed, true);
  if (!is_constant_one(speed_curve)) {
    w.key("speed_curve");
    speed_curve.write_json(w);
  }
  flag("preserve_pitch", preserve_pitch, false);
  if (!is_constant_one(volume)) {
    w.key("volume");
    volume.write_json(w);
  }
  if (fade_in != 0) {
    w.key("fade_in");
    w.i64(fade_in);
  }
  if (fade_out != 0) {
    w.key("fade_out");
    w.i64(fade_out);
  }
  flag("denoise", denoise, true);
  if (!crop.is_whole_frame()) {
    w.key("crop");
    crop.write_json(w);
  }
  flag("flip_h", flip_h, true);
  flag("flip_v", flip_v, true);
  if (!effects.empty()) {
    w.key("effects");
    w.begin_array();
    for (const EffectInstance& e : effects) e.write_json(w);
    w.end_array();
  }
  if (!beats.empty()) {
    w.key("beats");
    w.begin_array();
    for (std::int64_t b : beats) w.i64(b);
    w.end_array();
  }
  optional("mask", mask);
  optional("chroma_key", chroma_key);
  if (stabilize) {
    w.key("stabilize");
    models::write_json(w, *stabilize);
  }
  optional("filter", filter);
  optional("lut", lut);
  if (!adjust.is_neutral()) {
    w.key("adjust");
    adjust.write_json(w);
  }
  optional("animation_in", animation_in);
  optional("animation_out", animation_out);
  optional("animation_combo", animation_combo);
  if (audio_role) {
    w.key("audio_role");
    models::write_json(w, *audio_role);
  }
  optional("replaceable", replaceable);
  flag("text_editable", text_editable, true);
  w.end_object();
}

json::Result<Clip> Clip::from_json(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "Clip", field_count));
  Clip c;
  c.id = MORVANE_TRY(r.required("id", ClipId::from_json));
  c.content = MORVANE_TRY(r.required("content", ClipSource::from_json));
  c.timeline = MORVANE_TRY(r.required("timeline", TimeRange::from_json));
  c.freeze_frame = MORVANE_TRY(r.with_default("freeze_frame", json::read_bool, false));
  c.link = MORVANE_TRY(r.with_default("link", link_from_json, std::optional<std::uint64_t>{}));
  c.transform = MORVANE_TRY(r.with_default("transform", AnimatedTransform::from_json, AnimatedTransform{}));
  c.speed = MORVANE_TRY(r.with_default("speed", Rational::from_json, Rational{1, 1}));
  c.reversed = MORVANE_TRY(r.with_default("reversed", json::read_bool, false));
  c.speed_curve = MORVANE_TRY(r.with_default("speed_curve", Param<float>::from_json, Param<float>::constant(1.0f)));
  c.preserve_pitch = MORVANE_TRY(r.with_default("preserve_pitch", json::read_bool, true));
  c.volume = MORVANE_TRY(r.with_default("volume", Param<float>::from_json, Param<float>::constant(1.0f)));
  c.fade_in = MORVANE_TRY(r.with_default("fade_in", json::read_i64, std::int64_t{0}));
  c.fade_out = MORVANE_TRY(r.with_default("fade_out", json::read_i64, std::int64_t{0}));
  c.denoise = MORVANE_TRY(r.with_default("denoise", json::read_bool, false));
  c.crop = MORVANE_TRY(r.with_default("crop", CropRect::from_json, CropRect{}));
  c.flip_h = MORVANE_TRY(r.with_default("flip_h", json::read_bool, false));
  c.flip_v = MORVANE_TRY(r.with_default("flip_v", json::read_bool, false));
  c.effects = MORVANE_TRY(r.with_default("effects", read_effects, std::vector<EffectInstance>{}));
  c.beats = MORVANE_TRY(r.with_default("beats", read_beats, std::vector<std::int64_t>{}));
  c.mask = MORVANE_TRY(r.optional_or_absent("mask", Mask::from_json));
  c.chroma_key = MORVANE_TRY(r.optional_or_absent("chroma_key", ChromaKey::from_json));
  c.stabilize = MORVANE_TRY(r.optional_or_absent("stabilize", stabilize_level_from_json));
  c.filter = MORVANE_TRY(r.optional_or_absent("filter", Filter::from_json));
  c.lut = MORVANE_TRY(r.optional_or_absent("lut", Lut::from_json));
  c.adjust = MORVANE_TRY(r.with_default("adjust", ColorAdjustments::from_json, ColorAdjustments{}));
  c.animation_in = MORVANE_TRY(r.optional_or_absent("animation_in", AnimationRef::from_json));
  c.animation_out = MORVANE_TRY(r.optional_or_absent("animation_out", AnimationRef::from_json));
  c.animation_combo = MORVANE_TRY(r.optional_or_absent("animation_combo", AnimationRef::from_json));
  c.audio_role = MORVANE_TRY(r.optional_or_absent("audio_role", audio_role_from_json));
  c.replaceable = MORVANE_TRY(r.optional_or_absent("replaceable", Replaceable::from_json));
  c.text_editable = MORVANE_TRY(r.with_default("text_editable", json::read_bool, false));
  return c;
}

}  // namespace morvane::models
