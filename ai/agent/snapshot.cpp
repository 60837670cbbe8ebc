#include "ai/agent/snapshot.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "models/catalog.hpp"
#include "models/canvas.hpp"
#include "models/marker.hpp"

namespace morvane::ai {

namespace {

constexpr std::array<std::string_view, 7> track_kind_words = {"video",  "audio",  "text",      "sticker",
                                                              "effect", "filter", "adjustment"};
constexpr double missing_media_fps = 24.0;

double ratio(std::int32_t a, std::int32_t b) noexcept {
  return b == 0 ? 0.0 : static_cast<double>(a) / static_cast<double>(b);
}

// Ticks at `rate` in seconds: ticks × den ÷ num, 0 when num is 0.
double media_seconds(std::int64_t ticks, models::Rational rate) noexcept {
  if (rate.num == 0) return 0.0;
  return static_cast<double>(ticks) * static_cast<double>(rate.den) / static_cast<double>(rate.num);
}

// The last component of the path, or the whole path when it ends in a
// separator (has no last component).
std::string file_label(const std::filesystem::path& path) {
  const std::string_view whole = path.native();
  const std::size_t slash = whole.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? whole : whole.substr(slash + 1);
  return utf8_lossy(name.empty() ? whole : name);
}

std::string shape_word(const models::Shape& shape) {
  struct Name {
    std::string operator()(const models::Shape::Ellipse&) const { return "ellipse"; }
    std::string operator()(const models::Shape::Polygon& p) const { return fmt::format("polygon({})", p.sides); }
    std::string operator()(const models::Shape::Star& s) const { return fmt::format("star({})", s.points); }
    std::string operator()(const models::Shape::Line&) const { return "line"; }
    std::string operator()(const models::Shape::Arrow&) const { return "arrow"; }
    std::string operator()(const models::Shape::Heart&) const { return "heart"; }
    std::string operator()(const models::Shape::Path&) const { return "path"; }
    std::string operator()(const models::Shape::Rectangle&) const { return "rectangle"; }
  };
  return std::visit(Name{}, shape.value);
}

std::string lottie_word(const std::string& path) {
  const std::string stem = std::filesystem::path(path).stem().native();
  if (stem.empty() || !is_valid_utf8(stem)) return "lottie:animation";
  return "lottie:" + stem;
}

json::Value rgba_json(const std::array<std::uint8_t, 4>& rgba) {
  return json::Value::array({rgba[0], rgba[1], rgba[2], rgba[3]});
}

}  // namespace

ClipContentSnapshot snapshot_clip_content(const models::ClipSource& content, const models::MediaPool& media) {
  if (const auto* m = content.get_if<models::ClipSource::Media>()) {
    MediaContentSnapshot out;
    out.media = m->media.value;
    const auto entry = media.find(m->media);
    out.file = entry == media.end() ? std::string("<missing>") : file_label(entry->second.path);
    if (entry == media.end()) {
      out.source_start_seconds = static_cast<double>(m->source.start.value) / missing_media_fps;
      out.source_duration_seconds = static_cast<double>(m->source.duration.value) / missing_media_fps;
    } else {
      out.source_start_seconds = media_seconds(m->source.start.value, entry->second.frame_rate);
      out.source_duration_seconds = media_seconds(m->source.duration.value, entry->second.frame_rate);
    }
    return out;
  }
  const models::Generator& generator = content.get_if<models::ClipSource::Generated>()->generator;
  struct Convert {
    ClipContentSnapshot operator()(const models::Generator::Text& t) const { return TextContentSnapshot{t.content}; }
    ClipContentSnapshot operator()(const models::Generator::SolidColor& s) const {
      return SolidContentSnapshot{s.rgba};
    }
    ClipContentSnapshot operator()(const models::Generator::Shape& s) const {
      const models::Generator::Shape::Values at_start = s.evaluate_at(0.0);
      return ShapeContentSnapshot{shape_word(s.shape), at_start.fill, at_start.width, at_start.height};
    }
    ClipContentSnapshot operator()(const models::Generator::Sticker& s) const {
      return OtherContentSnapshot{s.asset.empty() ? std::string("sticker") : "sticker:" + s.asset};
    }
    ClipContentSnapshot operator()(const models::Generator::Lottie& l) const {
      return OtherContentSnapshot{lottie_word(l.path)};
    }
    ClipContentSnapshot operator()(const models::Generator::Effect&) const { return OtherContentSnapshot{"effect"}; }
    ClipContentSnapshot operator()(const models::Generator::Filter&) const { return OtherContentSnapshot{"filter"}; }
    ClipContentSnapshot operator()(const models::Generator::Adjustment&) const {
      return OtherContentSnapshot{"adjustment"};
    }
  };
  return std::visit(Convert{}, generator.value);
}

std::vector<EffectSnapshot> snapshot_clip_effects(const std::vector<models::EffectInstance>& chain) {
  std::vector<EffectSnapshot> out;
  out.reserve(chain.size());
  for (const models::EffectInstance& instance : chain) {
    EffectSnapshot entry{instance.effect_id, {}};
    if (auto preset = models::effect_by_id_checked(instance)) {
      for (const models::EffectParamSpec& spec : (*preset)->params)
        if (auto value = instance.param_value_at(spec.name, 0.0))
          entry.params.emplace_back(std::string(spec.name), static_cast<double>(*value));
    }
    out.push_back(std::move(entry));
  }
  return out;
}

std::vector<MarkerSnapshot> collect_marker_snapshots(const models::Timeline& timeline) {
  std::vector<MarkerSnapshot> out;
  out.reserve(timeline.markers.size());
  const models::Rational rate = timeline.frame_rate;
  const double d = rate.num == 0 ? 0.0 : static_cast<double>(rate.den) / static_cast<double>(rate.num);
  for (const models::Marker& marker : timeline.markers)
    out.push_back({marker.id.value, marker.tick.value, d * static_cast<double>(marker.tick.value), marker.name,
                   std::string(models::marker_color_names[static_cast<std::size_t>(marker.color)])});
  return out;
}

AgentSnapshot build_agent_snapshot(const models::Project& project) {
  const models::Timeline& timeline = project.timeline;
  const models::Rational rate = timeline.frame_rate;
  AgentSnapshot out;
  out.name = project.name;
  out.frame_rate_fps = ratio(rate.num, rate.den);
  std::int64_t end = 0;
  out.tracks.reserve(timeline.order.size());
  for (models::TrackId lane : timeline.order) {
    const models::Track* track = timeline.track(lane);
    if (track == nullptr) continue;
    TrackSnapshot entry;
    entry.id = track->id.value;
    entry.kind = std::string(track_kind_words[static_cast<std::size_t>(track->kind)]);
    entry.name = track->name;
    entry.enabled = track->enabled;
    entry.muted = track->muted;
    entry.locked = track->locked;
    entry.main = track->main;
    const std::vector<const models::Clip*> clips = track->clips_in_order();
    entry.clips.reserve(clips.size());
    snapshot_track_clips(clips, entry.clips, rate, project.media_pool, *track);
    end = std::max(end, track->end_tick());
    out.tracks.push_back(std::move(entry));
  }
  out.duration_seconds = rate.num == 0 ? 0.0 : static_cast<double>(rate.den) / static_cast<double>(rate.num) *
                                                   static_cast<double>(end);
  out.markers = collect_marker_snapshots(timeline);
  out.media.reserve(project.media_pool.size());
  for (const auto& [id, source] : project.media_iter())
    out.media.push_back({id.value, file_label(source.path), media_seconds(source.duration.value, source.frame_rate),
                         ratio(source.frame_rate.num, source.frame_rate.den), source.width, source.height,
                         source.has_audio});
  std::sort(out.media.begin(), out.media.end(),
            [](const MediaSnapshot& a, const MediaSnapshot& b) { return a.id < b.id; });
  if (!timeline.canvas.is_default())
    out.canvas = CanvasSnapshot{
        std::string(models::canvas_aspect_names[static_cast<std::size_t>(timeline.canvas.aspect)]),
        timeline.canvas.background};
  return out;
}

// ---- JSON ------------------------------------------------------------------------

json::Value snapshot_editor_to_json(const AgentEditorState& editor) {
  json::Value out = json::Value::object();
  out["selected_clips"] = editor.selected_clips;
  out["playhead_seconds"] = editor.playhead_seconds;
  if (editor.in_point_seconds) out["in_point_seconds"] = *editor.in_point_seconds;
  if (editor.out_point_seconds) out["out_point_seconds"] = *editor.out_point_seconds;
  return out;
}

json::Value snapshot_effect_to_json(const EffectSnapshot& effect) {
  json::Value out = json::Value::object();
  out["effect"] = effect.effect;
  if (!effect.params.empty()) {
    json::Value params = json::Value::object();
    for (const auto& [name, value] : effect.params) params[name] = value;
    out["params"] = std::move(params);
  }
  return out;
}

json::Value snapshot_clip_content_to_json(const ClipContentSnapshot& content) {
  struct Write {
    json::Value operator()(const MediaContentSnapshot& m) const {
      return {{"content", "media"},
              {"media", m.media},
              {"file", m.file},
              {"source_start_seconds", m.source_start_seconds},
              {"source_duration_seconds", m.source_duration_seconds}};
    }
    json::Value operator()(const TextContentSnapshot& t) const { return {{"content", "text"}, {"text", t.text}}; }
    json::Value operator()(const SolidContentSnapshot& s) const {
      return {{"content", "solid"}, {"rgba", rgba_json(s.rgba)}};
    }
    json::Value operator()(const ShapeContentSnapshot& s) const {
      return {{"content", "shape"},
              {"shape", s.shape},
              {"rgba", rgba_json(s.rgba)},
              {"width", s.width},
              {"height", s.height}};
    }
    json::Value operator()(const OtherContentSnapshot& o) const { return {{"content", "other"}, {"kind", o.kind}}; }
  };
  return std::visit(Write{}, content);
}

json::Value snapshot_clip_to_json(const ClipSnapshot& clip) {
  json::Value out = snapshot_clip_content_to_json(clip.content);
  out["id"] = clip.id;
  out["start_seconds"] = clip.start_seconds;
  out["duration_seconds"] = clip.duration_seconds;
  out["start_frames"] = clip.start_frames;
  out["duration_frames"] = clip.duration_frames;
  if (clip.link) out["link"] = *clip.link;
  if (clip.speed) out["speed"] = *clip.speed;
  if (clip.reversed) out["reversed"] = true;
  if (clip.speed_ramp) out["speed_ramp"] = true;
  if (clip.pitch_follows_speed) out["pitch_follows_speed"] = true;
  if (clip.volume) out["volume"] = *clip.volume;
  if (clip.fade_in) out["fade_in"] = *clip.fade_in;
  if (clip.fade_out) out["fade_out"] = *clip.fade_out;
  if (clip.crop) out["crop"] = json::Value::array({(*clip.crop)[0], (*clip.crop)[1], (*clip.crop)[2], (*clip.crop)[3]});
  if (clip.flip_h) out["flip_h"] = true;
  if (clip.flip_v) out["flip_v"] = true;
  if (!clip.effects.empty()) {
    json::Value effects = json::Value::array();
    for (const EffectSnapshot& effect : clip.effects) effects.push_back(snapshot_effect_to_json(effect));
    out["effects"] = std::move(effects);
  }
  if (clip.transition) out["transition"] = *clip.transition;
  if (clip.mask) out["mask"] = *clip.mask;
  if (clip.filter) out["filter"] = *clip.filter;
  if (clip.animation_in) out["animation_in"] = *clip.animation_in;
  if (clip.animation_out) out["animation_out"] = *clip.animation_out;
  if (clip.animation_combo) out["animation_combo"] = *clip.animation_combo;
  if (clip.audio_role) out["audio_role"] = *clip.audio_role;
  return out;
}

json::Value snapshot_track_to_json(const TrackSnapshot& track) {
  json::Value clips = json::Value::array();
  for (const ClipSnapshot& clip : track.clips) clips.push_back(snapshot_clip_to_json(clip));
  json::Value out = {{"id", track.id},           {"kind", track.kind},     {"name", track.name},
                     {"enabled", track.enabled}, {"muted", track.muted},   {"locked", track.locked},
                     {"clips", std::move(clips)}};
  if (track.main) out["main"] = true;
  return out;
}

json::Value snapshot_marker_to_json(const MarkerSnapshot& marker) {
  json::Value out = {{"id", marker.id},
                     {"at_frames", marker.at_frames},
                     {"at_seconds", marker.at_seconds},
                     {"color", marker.color}};
  if (!marker.name.empty()) out["name"] = marker.name;
  return out;
}

json::Value snapshot_canvas_to_json(const CanvasSnapshot& canvas) {
  return {{"aspect", canvas.aspect},
          {"background", json::Value::array({canvas.background[0], canvas.background[1], canvas.background[2]})}};
}

json::Value snapshot_media_to_json(const MediaSnapshot& media) {
  return {{"id", media.id},         {"file", media.file},     {"duration_seconds", media.duration_seconds},
          {"fps", media.fps},       {"width", media.width},   {"height", media.height},
          {"has_audio", media.has_audio}};
}

json::Value snapshot_project_to_json(const AgentSnapshot& snapshot) {
  json::Value tracks = json::Value::array();
  for (const TrackSnapshot& track : snapshot.tracks) tracks.push_back(snapshot_track_to_json(track));
  json::Value media = json::Value::array();
  for (const MediaSnapshot& entry : snapshot.media) media.push_back(snapshot_media_to_json(entry));
  json::Value out = {{"name", snapshot.name},
                     {"frame_rate_fps", snapshot.frame_rate_fps},
                     {"duration_seconds", snapshot.duration_seconds},
                     {"tracks", std::move(tracks)},
                     {"media", std::move(media)}};
  if (!snapshot.markers.empty()) {
    json::Value markers = json::Value::array();
    for (const MarkerSnapshot& marker : snapshot.markers) markers.push_back(snapshot_marker_to_json(marker));
    out["markers"] = std::move(markers);
  }
  if (snapshot.canvas) out["canvas"] = snapshot_canvas_to_json(*snapshot.canvas);
  return out;
}

json::Value agent_snapshot_document(const AgentEditorState& editor, const AgentSnapshot& snapshot) {
  return {{"editor", snapshot_editor_to_json(editor)}, {"project", snapshot_project_to_json(snapshot)}};
}

}  // namespace morvane::ai
