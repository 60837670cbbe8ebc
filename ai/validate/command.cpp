#include "ai/validate/command.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "ai/wire/wire_value.hpp"
#include "core/error.hpp"
#include "models/catalog.hpp"
#include "models/retiming.hpp"
#include "models/transform.hpp"

namespace morvane::ai {

namespace {

using models::Clip;
using models::ClipId;
using models::Project;
using models::TrackId;
using models::TrackKind;

constexpr std::size_t max_link_ids = 64;
constexpr std::size_t listed_ids = 32;

constexpr std::array<std::string_view, 7> lower_kind_names = {"video",  "audio",  "text",      "sticker",
                                                              "effect", "filter", "adjustment"};

std::string_view lower_kind(TrackKind kind) { return lower_kind_names[static_cast<std::size_t>(kind)]; }
std::string_view capital_kind(TrackKind kind) { return models::track_kind_names[static_cast<std::size_t>(kind)]; }

std::unexpected<std::string> reject(std::string text) { return std::unexpected(std::move(text)); }

// A name the model sent, echoed so that the rejection stays one line.
std::string shown(std::string_view name) { return wire::printable_name(name); }

bool is_media(const Clip& clip) { return clip.content.is<models::ClipSource::Media>(); }

const models::Generator* generator_of(const Clip& clip) {
  const auto* generated = clip.content.get_if<models::ClipSource::Generated>();
  return generated != nullptr ? &generated->generator : nullptr;
}

engine::ParamTarget param_target(wire::WireClipParam param) {
  using T = engine::ParamTarget;
  switch (param) {
    case wire::WireClipParam::Position: return T{T::Position{}};
    case wire::WireClipParam::Scale: return T{T::Scale{}};
    case wire::WireClipParam::Rotation: return T{T::Rotation{}};
    case wire::WireClipParam::Opacity: return T{T::Opacity{}};
    case wire::WireClipParam::Volume: return T{T::Volume{}};
  }
  return T{T::Position{}};
}

models::Easing easing_of(std::optional<wire::WireEasing> easing) {
  switch (easing.value_or(wire::WireEasing::Linear)) {
    case wire::WireEasing::Linear: return models::Easing::linear();
    case wire::WireEasing::EaseIn: return models::Easing::ease_in();
    case wire::WireEasing::EaseOut: return models::Easing::ease_out();
    case wire::WireEasing::EaseInOut: return models::Easing::ease_in_out();
  }
  return models::Easing::linear();
}

constexpr std::string_view animation_slot_names[] = {"in", "out", "combo"};

// One command's checks; each call operator runs them in order.
class Validator {
 public:
  explicit Validator(const Project& project) : project_(project), timeline_(project.timeline) {}

  // ---- shared checks ----

  Checked<const Clip*> find_clip(wire::WireId id) const {
    if (const Clip* clip = project_.clip(ClipId{id})) return clip;
    std::vector<std::uint64_t> ids;
    ids.reserve(timeline_.clip_index.size());
    for (const auto& [clip_id, track] : timeline_.clip_index) ids.push_back(clip_id.value);
    return reject(fmt::format("clip {} does not exist; clips on the timeline: {}", id, format_id_list(std::move(ids))));
  }

  Checked<const models::Track*> find_track(wire::WireId id) const {
    if (const models::Track* track = timeline_.track(TrackId{id})) return track;
    std::vector<std::uint64_t> ids;
    for (TrackId lane : timeline_.order)
      if (timeline_.track(lane) != nullptr) ids.push_back(lane.value);
    return reject(
        fmt::format("track {} does not exist; tracks on the timeline: {}", id, format_id_list(std::move(ids))));
  }

  Checked<const models::MediaSource*> find_media(wire::WireId id) const {
    if (const models::MediaSource* media = project_.media(models::MediaId{id})) return media;
    std::vector<std::uint64_t> ids;
    for (const auto& [media_id, entry] : project_.media_iter()) ids.push_back(media_id.value);
    return reject(fmt::format("media {} does not exist; media in the pool: {}", id, format_id_list(std::move(ids))));
  }

  Checked<const models::Marker*> find_marker(wire::WireId id) const {
    if (const models::Marker* marker = timeline_.marker(models::MarkerId{id})) return marker;
    std::vector<std::uint64_t> ids;
    for (const models::Marker& m : timeline_.markers) ids.push_back(m.id.value);
    return reject(
        fmt::format("marker {} does not exist; markers on the timeline: {}", id, format_id_list(std::move(ids))));
  }

  const models::Track* track_of(const Clip& clip) const {
    const auto lane = timeline_.track_of_clip(clip.id);
    return lane ? timeline_.track(*lane) : nullptr;
  }

  CheckStatus require_visual_lane(const Clip& clip, std::string_view reason) const {
    const models::Track* track = track_of(clip);
    if (track != nullptr && track->kind == TrackKind::Audio)
      return reject(fmt::format("clip {} is on an audio lane; {}", clip.id.value, reason));
    return {};
  }

  static CheckStatus require_footage(const Clip& clip, std::string_view tool) {
    if (is_media(clip)) return {};
    return reject(fmt::format("clip {} is a generated clip; {} only works on media clips (footage with a source file)",
                              clip.id.value, tool));
  }

  static CheckStatus require_media_lane(const models::Track& track) {
    if (track.kind == TrackKind::Video || track.kind == TrackKind::Audio) return {};
    return reject(fmt::format("track {} is a {} lane; media clips need a video or audio track", track.id.value,
                              lower_kind(track.kind)));
  }

  static CheckStatus require_generator_lane(const models::Track& track, const models::Generator& generator) {
    if (clip_content_fits_track(track.kind, models::ClipSource::Generated{generator})) return {};
    const std::string_view needs =
        generator.is<models::Generator::Text>() ? "a text track" : "a sticker (overlay) track";
    return reject(fmt::format("track {} is a {} lane; this generator needs {}", track.id.value,
                              lower_kind(track.kind), needs));
  }

  CheckStatus require_transition_lane(const Clip& clip) const {
    const models::Track* track = track_of(clip);
    if (track == nullptr) return {};
    switch (track->kind) {
      case TrackKind::Audio:
      case TrackKind::Effect:
      case TrackKind::Filter:
      case TrackKind::Adjustment:
        return reject(fmt::format(
            "clip {} is on a {} lane; transitions need a lane that composites frames (video, sticker, or text)",
            clip.id.value, capital_kind(track->kind)));
      default: return {};
    }
  }

  CheckStatus has_butting_neighbour(const Clip& clip) const {
    if (const models::Track* track = track_of(clip)) {
      const std::int64_t end = models::saturating_end(clip.timeline);
      for (const auto& [id, other] : track->clips)
        if (id != clip.id && other.timeline.start.value == end) return {};
    }
    return reject(fmt::format("clip {} has no clip butting against its right edge to transition into", clip.id.value));
  }

  CheckStatus require_transition_at_right_cut(const Clip& clip) const {
    const models::Track* track = track_of(clip);
    if (track != nullptr && track->transition_from(clip.id) != nullptr) return {};
    return reject(fmt::format("clip {} has no transition at its right cut", clip.id.value));
  }

  static CheckStatus require_effect_index(const Clip& clip, std::uint32_t index) {
    if (index < clip.effects.size()) return {};
    return reject(fmt::format("clip {} has no effect at index {} (chain length {})", clip.id.value, index,
                              clip.effects.size()));
  }

  CheckStatus require_audible(const Clip& clip, std::string_view tool, std::string_view verb) const {
    if (timeline_.clip_plays_audio(clip.id)) return {};
    if (const Clip* companion = linked_audio_companion(project_, clip))
      return reject(fmt::format(
          "clip {} is not on an audio lane; its audio plays through linked clip {} — call {} on clip {} instead",
          clip.id.value, companion->id.value, tool, companion->id.value));
    return reject(fmt::format(
        "clip {} is not on an audio lane and has no linked audio companion; there is nothing audible to {}",
        clip.id.value, verb));
  }

  // The model's range check of a lane: its own error text, or none when the
  // range is free.
  static Checked<bool> range_taken(const models::Track& track, const models::TimeRange& range) {
    auto overlaps = track.range_overlaps(range);
    if (!overlaps) return reject(overlaps.error().message());
    return *overlaps;
  }

  models::Rational rate() const { return timeline_.frame_rate; }
  models::RationalTime at_rate(std::int64_t ticks) const { return {ticks, timeline_.frame_rate}; }
  double seconds(std::int64_t ticks) const { return ticks_to_seconds(ticks, timeline_.frame_rate); }

  // ---- commands ----

  Checked<engine::Action> operator()(const wire::AddTrack& c) const {
    engine::Action::AddTrack out;
    out.kind = static_cast<TrackKind>(c.kind);
    out.name = c.name;
    if (c.index) out.index = *c.index;
    return out;
  }

  Checked<engine::Action> operator()(const wire::AddClip& c) const {
    const models::Track* track = MORVANE_TRY(find_track(c.track));
    const models::MediaSource* media = MORVANE_TRY(find_media(c.media));
    MORVANE_TRY_VOID(require_media_lane(*track));
    SourcePlacement placed =
        MORVANE_TRY(check_source_range(project_, *media, c.source_start, c.source_duration, c.start, "start"));
    return engine::Action::AddClip{track->id, media->id, placed.source, placed.start};
  }

  Checked<engine::Action> operator()(const wire::ExtractAudio& c) const {
    const Clip* clip = MORVANE_TRY(find_clip(c.clip));
    const auto lane = timeline_.track_of_clip(clip->id);
    if (!lane) return reject(fmt::format("clip {} is not on the timeline", c.clip));
    const models::Track* source_track = timeline_.track(*lane);
    if (source_track == nullptr) return reject(fmt::format("clip {} refers to missing track {}", c.clip, lane->value));
    const auto* media_content = clip->content.get_if<models::ClipSource::Media>();
    if (media_content == nullptr)
      return reject(fmt::format("clip {} is generated; extract_audio requires a media-backed video clip", c.clip));
    if (source_track->kind != TrackKind::Video)
      return reject(fmt::format("clip {} is on a {} track; extract_audio requires a video-track clip", c.clip,
                                lower_kind(source_track->kind)));
    if (source_track->locked)
      return reject(fmt::format("video track {} is locked; unlock it before extracting clip {}'s audio",
                                source_track->id.value, c.clip));
    const models::MediaSource* media = MORVANE_TRY(find_media(media_content->media.value));
    const std::string not_video =
        fmt::format("clip {} does not reference video media; extract_audio requires a video file", c.clip);
    if (media->is_image) return reject(not_video);
    if (!media->has_audio)
      return reject(fmt::format("clip {} uses media {} with no audio stream to extract", c.clip, media->id.value));
    if (media->width == 0) return reject(not_video);
    if (timeline_.has_linked_audio(clip->id))
      return reject(fmt::format("clip {} already has extracted audio; use its linked audio-lane companion", c.clip));
    if (auto others = other_linked_clips(project_, *clip); !others.empty())
      return reject(fmt::format("clip {} is already linked to clips {}; call unlink_clips first, then retry "
                                "extract_audio",
                                c.clip, format_id_list(std::move(others))));
    const models::Track* target = MORVANE_TRY(find_track(c.track));
    if (target->kind != TrackKind::Audio)
      return reject(fmt::format("track {} is a {} track; extract_audio needs an audio track", c.track,
                                lower_kind(target->kind)));
    if (target->locked)
      return reject(fmt::format("audio track {} is locked; unlock it or choose another audio track", c.track));
    if (MORVANE_TRY(range_taken(*target, clip->timeline)))
      return reject(fmt::format("audio track {} already has a clip overlapping clip {}'s exact timeline range; choose "
                                "or add a free audio track",
                                c.track, c.clip));
    return engine::Action::ExtractAudio{clip->id, target->id};
  }

  Checked<engine::Action> operator()(const wire::DuplicateClip& c) const {
    const Clip* clip = MORVANE_TRY(find_clip(c.clip));
    const models::Track* target = MORVANE_TRY(find_track(c.to_track));
    if (!clip_content_fits_track(target->kind, clip->content))
      return reject(fmt::format("clip {} cannot be duplicated onto track {} ({} lane); choose a track compatible with "
                                "the source clip's content",
                                c.clip, c.to_track, lower_kind(target->kind)));
    if (target->locked)
      return reject(fmt::format("destination track {} is locked; unlock it or choose another compatible track",
                                c.to_track));
    const models::RationalTime start = MORVANE_TRY(seconds_to_ticks(project_, c.start, "start"));
    MORVANE_TRY_VOID(check_not_negative(c.start, "start"));
    const models::TimeRange range{start, clip->timeline.duration};
    if (MORVANE_TRY(range_taken(*target, range))) {
      const std::int64_t length = clip->timeline.duration.value;
      return reject(fmt::format(
          "track {} has a clip overlapping duplicate of clip {} in the exact destination range {}s to {}s; choose "
          "another target track or a start with {}s of free space — duplicate_clip does not ripple or search for "
          "space",
          c.to_track, c.clip, three_decimals(seconds(start.value)),
          three_decimals(seconds(models::saturating_add(start.value, length))), three_decimals(seconds(length))));
    }
    return engine::Action::DuplicateClip{clip->id, target->id, start};
  }

  Checked<engine::Action> operator()(const wire::AddGenerated& c) const {
    const models::Track* track = MORVANE_TRY(find_track(c.track));
    MORVANE_TRY_VOID(check_generator_size(c.generator));
    models::Generator generator = generator_from_wire(c.generator, nullptr);
    MORVANE_TRY_VOID(require_generator_lane(*track, generator));
    const models::TimeRange range = MORVANE_TRY(check_timeline_range(project_, c.start, c.duration));
    return engine::Action::AddGenerated{track->id, std::move(generator), range};
  }

  Checked<engine::Action> operator()(const wire::SetGenerator& c) const {
    const Clip* clip = MORVANE_TRY(find_clip(c.clip));
    const models::Generator* current = generator_of(*clip);
    if (current == nullptr)
      return reject(fmt::format(
          "clip {} is a media clip; set_generator only works on generated clips (text, solid, shape)", c.clip));
    MORVANE_TRY_VOID(check_generator_size(c.generator));
    return engine::Action::SetGenerator{clip->id, generator_from_wire(c.generator, current)};
  }

  Checked<engine::Action> operator()(const wire::SetClipTransform& c) const {
    const Clip* clip = MORVANE_TRY(find_clip(c.clip));
    models::ClipTransform values = clip->transform.evaluate(0);
    const std::pair<const std::optional<double>*, std::pair<float*, std::string_view>> fields[] = {
        {&c.position_x, {&values.position[0], "position_x"}}, {&c.position_y, {&values.position[1], "position_y"}},
        {&c.anchor_x, {&values.anchor_point[0], "anchor_x"}}, {&c.anchor_y, {&values.anchor_point[1], "anchor_y"}},
        {&c.scale, {&values.scale, "scale"}},                 {&c.rotation, {&values.rotation, "rotation"}},
        {&c.opacity, {&values.opacity, "opacity"}},
    };
    for (const auto& [given, slot] : fields)
      if (*given) *slot.first = MORVANE_TRY(narrow_finite(**given, slot.second));
    if (auto ok = models::validate_transform(values); !ok) {
      const auto* bad = ok.error().get_if<models::ModelError::InvalidTransform>();
      return reject(bad != nullptr ? fmt::format("invalid transform: {}", bad->message) : ok.error().message());
    }
    return engine::Action::SetClipTransform{clip->id, values, std::nullopt};
  }

  Checked<engine::Action> operator()(const wire::SetClipCrop& c) const {
    const Clip* clip = MORVANE_TRY(find_clip(c.clip));
    if (const models::Track* track = track_of(*clip); track != nullptr && track->kind == TrackKind::Audio)
      return reject(fmt::format("clip {} is on an audio lane; there is no frame to crop", c.clip));
    const models::CropRect& now = clip->crop;
    const float left = MORVANE_TRY(check_crop_side(c.left, now.x, "left"));
    const float top = MORVANE_TRY(check_crop_side(c.top, now.y, "top"));
    const float right = MORVANE_TRY(check_crop_side(c.right, 1.0f - now.x - now.w, "right"));
    const float bottom = MORVANE_TRY(check_crop_side(c.bottom, 1.0f - now.y - now.h, "bottom"));
    const models::CropRect crop{left, top, 1.0f - left - right, 1.0f - top - bottom};
    if (!crop.validate())
      return reject(fmt::format("crop leaves no visible frame: left {} + right {} and top {} + bottom {} must each "
                                "keep at least 1% of the frame",
                                plain_number(left), plain_number(right), plain_number(top), plain_number(bottom)));
    return engine::Action::SetClipCrop{clip->id, crop, c.flip_h.value_or(clip->flip_h),
                                       c.flip_v.value_or(clip->flip_v)};
  }

  Checked<engine::Action> operator()(const wire::AddEffect& c) const {
    const Clip* clip = MORVANE_TRY(find_clip(c.clip));
    MORVANE_TRY_VOID(require_visual_lane(*clip, "effects need a visual frame"));
    if (models::effect_by_id(c.effect) == nullptr)
      return reject(fmt::format("unknown effect '{}'; available effects: {}", shown(c.effect), effect_catalogue_list));
    return engine::Action::AddEffect{clip->id, c.effect};
  }

  Checked<engine::Action> operator()(const wire::RemoveEffect& c) const {
    const Clip* clip = MORVANE_TRY(find_clip(c.clip));
    MORVANE_TRY_VOID(require_effect_index(*clip, c.index));
    return engine::Action::RemoveEffect{clip->id, c.index};
  }

  Checked<engine::Action> operator()(const wire::MoveEffect& c) const {
    const Clip* clip = MORVANE_TRY(find_clip(c.clip));
    MORVANE_TRY_VOID(require_effect_index(*clip, c.from_index));
    MORVANE_TRY_VOID(require_effect_index(*clip, c.to_index));
    if (c.from_index == c.to_index)
      return reject(fmt::format("effect {} on clip {} is already at index {}; move_effect would make no change",
                                c.from_index, c.clip, c.to_index));
    return engine::Action::MoveEffect{clip->id, c.from_index, c.to_index};
  }

  Checked<engine::Action> operator()(const wire::SetEffectParam& c) const {
    const Clip* clip = MORVANE_TRY(find_clip(c.clip));
    MORVANE_TRY_VOID(require_effect_index(*clip, c.index));
    const models::EffectInstance& effect = clip->effects[c.index];
    const models::EffectPreset* preset = models::effect_by_id(effect.effect_id);
    if (preset == nullptr)
      return reject(fmt::format("effect '{}' on clip {} is not in the catalog", shown(effect.effect_id), c.clip));
    std::size_t position = preset->params.size();
    for (std::size_t i = 0; i < preset->params.size(); ++i)
      if (preset->params[i].name == c.param) {
        position = i;
        break;
      }
    if (position == preset->params.size()) {
      std::string names;
      for (const auto& spec : preset->params) {
        if (!names.empty()) names += ", ";
        names += spec.name;
      }
      return reject(
          fmt::format("effect '{}' has no parameter '{}'; parameters: {}", effect.effect_id, shown(c.param), names));
    }
    const models::EffectParamSpec& spec = preset->params[position];
    if (!std::isfinite(c.value) || c.value < static_cast<double>(spec.min) || c.value > static_cast<double>(spec.max))
      return reject(fmt::format("{} must be between {} and {} (got {})", spec.name, plain_number(spec.min),
                                plain_number(spec.max), plain_number(c.value)));
    return engine::Action::SetEffectParam{clip->id, c.index, position, static_cast<float>(c.value)};
  }

  Checked<engine::Action> operator()(const wire::AddTransition& c) const {
    const Clip* clip = MORVANE_TRY(find_clip(c.clip));
    MORVANE_TRY_VOID(require_transition_lane(*clip));
    if (models::transition_by_id(c.transition) == nullptr)
      return reject(
          fmt::format("unknown transition '{}'; available transitions: {}", shown(c.transition),
                      transition_catalogue_list));
    MORVANE_TRY_VOID(has_butting_neighbour(*clip));
    return engine::Action::AddTransition{clip->id, c.transition};
  }

  Checked<engine::Action> operator()(const wire::RemoveTransition& c) const {
    const Clip* clip = MORVANE_TRY(find_clip(c.clip));
    MORVANE_TRY_VOID(require_transition_at_right_cut(*clip));
    return engine::Action::RemoveTransition{clip->id};
  }

  Checked<engine::Action> operator()(const wire::SetTransition& c) const {
    const Clip* clip = MORVANE_TRY(find_clip(c.clip));
    MORVANE_TRY_VOID(require_transition_at_right_cut(*clip));
    if (!(std::isfinite(c.seconds) && c.seconds > 0))
      return reject(fmt::format("transition duration must be positive (got {}s)", plain_number(c.seconds)));
    const std::int64_t ticks = MORVANE_TRY(seconds_to_ticks_at(c.seconds, rate(), "duration"));
    return engine::Action::SetTransition{clip->id, std::max<std::int64_t>(ticks, 1)};
  }

  Checked<engine::Action> operator()(const wire::SetParamKeyframe& c) const {
    const Clip* clip = MORVANE_TRY(find_clip(c.clip));
    const models::RationalTime at = MORVANE_TRY(check_keyframe_time(project_, *clip, c.at));
    models::ParamValue value = MORVANE_TRY(param_value(c.param, c.value, c.position));
    return engine::Action::SetParamKeyframe{clip->id, param_target(c.param), at, std::move(value),
                                            easing_of(c.easing)};
  }

  Checked<engine::Action> operator()(const wire::RemoveParamKeyframe& c) const {
    const Clip* clip = MORVANE_TRY(find_clip(c.clip));
    const models::RationalTime at = MORVANE_TRY(check_keyframe_time(project_, *clip, c.at));
    return engine::Action::RemoveParamKeyframe{clip->id, param_target(c.param), at};
  }

  Checked<engine::Action> operator()(const wire::SetParamConstant& c) const {
    const Clip* clip = MORVANE_TRY(find_clip(c.clip));
    models::ParamValue value = MORVANE_TRY(param_value(c.param, c.value, c.position));
    return engine::Action::SetParamConstant{clip->id, param_target(c.param), std::move(value)};
  }

  Checked<engine::Action> operator()(const wire::SetClipSpeed& c) const {
    const Clip* clip = MORVANE_TRY(find_clip(c.clip));
    MORVANE_TRY_VOID(require_footage(*clip, "set_clip_speed"));
    models::Rational speed = clip->speed;
    if (c.speed) speed = MORVANE_TRY(check_speed(*c.speed));
    return engine::Action::SetClipSpeed{clip->id, speed, c.reversed.value_or(clip->reversed)};
  }

  Checked<engine::Action> operator()(const wire::SetSpeedCurve& c) const {
    const Clip* clip = MORVANE_TRY(find_clip(c.clip));
    MORVANE_TRY_VOID(require_footage(*clip, "set_speed_curve"));
    std::optional<models::Param<float>> curve;
    if (c.preset) {
      curve = models::speed_curve_preset(*c.preset);
      if (!curve)
        return reject(fmt::format(
            "unknown speed ramp preset '{}'; choose one of: ramp_up, ramp_down, sway, plunge, lull", shown(*c.preset)));
    }
    return engine::Action::SetSpeedCurve{clip->id, std::move(curve)};
  }

  Checked<engine::Action> operator()(const wire::SetClipPitch& c) const {
    const Clip* clip = MORVANE_TRY(find_clip(c.clip));
    MORVANE_TRY_VOID(require_footage(*clip, "set_clip_pitch"));
    return engine::Action::SetClipPitch{clip->id, c.preserve_pitch};
  }

  Checked<engine::Action> operator()(const wire::SetClipAudio& c) const {
    const Clip* clip = MORVANE_TRY(find_clip(c.clip));
    MORVANE_TRY_VOID(require_footage(*clip, "set_clip_audio"));
    MORVANE_TRY_VOID(require_audible(*clip, "set_clip_audio", "adjust"));
    std::optional<float> volume;
    if (c.volume) {
      if (!(std::isfinite(*c.volume) && *c.volume >= 0.0 && *c.volume <= 10.0))
        return reject(fmt::format("volume must be between 0 (mute) and 10 (got {})", plain_number(*c.volume)));
      volume = static_cast<float>(*c.volume);
    }
    const std::int64_t fade_in = MORVANE_TRY(check_fade(rate(), *clip, clip->fade_in, c.fade_in, "fade_in"));
    const std::int64_t fade_out = MORVANE_TRY(check_fade(rate(), *clip, clip->fade_out, c.fade_out, "fade_out"));
    return engine::Action::SetClipAudio{clip->id, volume, at_rate(fade_in), at_rate(fade_out)};
  }

  Checked<engine::Action> operator()(const wire::SetDenoise& c) const {
    const Clip* clip = MORVANE_TRY(find_clip(c.clip));
    MORVANE_TRY_VOID(require_footage(*clip, "set_denoise"));
    MORVANE_TRY_VOID(require_audible(*clip, "set_denoise", "clean"));
    return engine::Action::SetDenoise{clip->id, c.denoise};
  }

  Checked<engine::Action> operator()(const wire::SetClipMask& c) const {
    const Clip* clip = MORVANE_TRY(find_clip(c.clip));
    MORVANE_TRY_VOID(require_visual_lane(*clip, "masks need a visual frame"));
    MORVANE_TRY_VOID(require_footage(*clip, "set_clip_mask"));
    std::optional<models::Mask> mask;
    if (c.mask) mask = MORVANE_TRY(mask_from_wire(*c.mask));
    return engine::Action::SetClipMask{clip->id, mask};
  }

  Checked<engine::Action> operator()(const wire::SetClipChroma& c) const {
    const Clip* clip = MORVANE_TRY(find_clip(c.clip));
    MORVANE_TRY_VOID(require_visual_lane(*clip, "chroma key needs a visual frame"));
    MORVANE_TRY_VOID(require_footage(*clip, "set_clip_chroma"));
    std::optional<models::ChromaKey> chroma;
    if (c.chroma) chroma = MORVANE_TRY(chroma_from_wire(*c.chroma));
    return engine::Action::SetClipChroma{clip->id, chroma};
  }

  Checked<engine::Action> operator()(const wire::SetClipStabilize& c) const {
    const Clip* clip = MORVANE_TRY(find_clip(c.clip));
    MORVANE_TRY_VOID(require_visual_lane(*clip, "stabilization needs a visual frame"));
    MORVANE_TRY_VOID(require_footage(*clip, "set_clip_stabilize"));
    const auto& content = *clip->content.get_if<models::ClipSource::Media>();
    if (const models::MediaSource* media = project_.media(content.media); media != nullptr && media->is_image)
      return reject(fmt::format("clip {} is a still image; stabilization requires video", c.clip));
    std::optional<models::StabilizeLevel> level;
    if (c.level) level = static_cast<models::StabilizeLevel>(*c.level);
    return engine::Action::SetClipStabilize{clip->id, level};
  }

  Checked<engine::Action> operator()(const wire::SetClipFilter& c) const {
    const Clip* clip = MORVANE_TRY(find_clip(c.clip));
    MORVANE_TRY_VOID(require_visual_lane(*clip, "filters need a visual frame"));
    std::optional<models::Filter> filter;
    if (c.filter) filter = MORVANE_TRY(filter_from_wire(*c.filter));
    return engine::Action::SetClipFilter{clip->id, std::move(filter)};
  }

  Checked<engine::Action> operator()(const wire::SetClipAdjustments& c) const {
    const Clip* clip = MORVANE_TRY(find_clip(c.clip));
    MORVANE_TRY_VOID(require_visual_lane(*clip, "adjustments need a visual frame"));
    models::ColorAdjustments adjust = clip->adjust;
    const std::pair<const std::optional<double>*, std::pair<float*, std::string_view>> fields[] = {
        {&c.brightness, {&adjust.brightness, "brightness"}}, {&c.contrast, {&adjust.contrast, "contrast"}},
        {&c.saturation, {&adjust.saturation, "saturation"}}, {&c.exposure, {&adjust.exposure, "exposure"}},
        {&c.temperature, {&adjust.temperature, "temperature"}},
    };
    for (const auto& [given, slot] : fields)
      if (*given) *slot.first = MORVANE_TRY(check_unit_signed(**given, slot.second));
    if (auto ok = adjust.validate(); !ok) return reject(ok.error().message());
    return engine::Action::SetClipAdjustments{clip->id, adjust};
  }

  Checked<engine::Action> operator()(const wire::SetClipAnimation& c) const {
    const Clip* clip = MORVANE_TRY(find_clip(c.clip));
    MORVANE_TRY_VOID(require_visual_lane(*clip, "animations need a visual frame"));
    const auto slot = static_cast<models::AnimationSlot>(c.slot);
    std::optional<models::AnimationRef> animation;
    if (c.animation) {
      const models::AnimationPreset* preset = models::animation_by_id(*c.animation);
      if (preset == nullptr)
        return reject(fmt::format("unknown animation '{}'; available animations include fade_in, fade_out, pulse, "
                                  "slide_up, zoom_in, and others from the catalog",
                                  shown(*c.animation)));
      if (preset->slot != slot)
        return reject(fmt::format("animation '{}' does not fit the {} slot", *c.animation,
                                  animation_slot_names[static_cast<std::size_t>(c.slot)]));
      const models::Generator* generator = generator_of(*clip);
      if (preset->text_preset && (generator == nullptr || !generator->is<models::Generator::Text>()))
        return reject(fmt::format("animation '{}' is a text-only preset", *c.animation));
      animation = models::AnimationRef{*c.animation};
    }
    return engine::Action::SetClipAnimation{clip->id, slot, std::move(animation)};
  }

  Checked<engine::Action> operator()(const wire::SetAudioRole& c) const {
    const Clip* clip = MORVANE_TRY(find_clip(c.clip));
    const models::Track* track = track_of(*clip);
    if (track == nullptr || track->kind != TrackKind::Audio)
      return reject(
          fmt::format("clip {} is not on an audio lane; set_audio_role only works on audio clips", c.clip));
    std::optional<models::AudioRole> role;
    if (c.role) role = static_cast<models::AudioRole>(*c.role);
    return engine::Action::SetAudioRole{clip->id, role};
  }

  Checked<engine::Action> operator()(const wire::SplitClip& c) const {
    const Clip* clip = MORVANE_TRY(find_clip(c.clip));
    const models::RationalTime at = MORVANE_TRY(seconds_to_ticks(project_, c.at, "at"));
    const std::int64_t first = clip->timeline.start.value;
    const std::int64_t end = models::saturating_end(clip->timeline);
    if (!(first < at.value && at.value < end))
      return reject(fmt::format("split position {}s is not strictly inside clip {} ({}s to {}s)", three_decimals(c.at),
                                c.clip, three_decimals(seconds(first)), three_decimals(seconds(end))));
    return engine::Action::SplitClip{clip->id, at};
  }

  Checked<engine::Action> operator()(const wire::TrimClip& c) const {
    const Clip* clip = MORVANE_TRY(find_clip(c.clip));
    const models::TimeRange range = MORVANE_TRY(check_timeline_range(project_, c.start, c.duration));
    return engine::Action::TrimClip{clip->id, range};
  }

  Checked<engine::Action> operator()(const wire::MoveClip& c) const {
    const Clip* clip = MORVANE_TRY(find_clip(c.clip));
    const models::Track* target = MORVANE_TRY(find_track(c.to_track));
    if (!clip_content_fits_track(target->kind, clip->content))
      return reject(
          fmt::format("clip {} cannot live on track {} ({} lane)", c.clip, c.to_track, lower_kind(target->kind)));
    const models::RationalTime start = MORVANE_TRY(seconds_to_ticks(project_, c.start, "start"));
    MORVANE_TRY_VOID(check_not_negative(c.start, "start"));
    return engine::Action::MoveClip{clip->id, target->id, start};
  }

  Checked<engine::Action> operator()(const wire::RemoveClip& c) const {
    const Clip* clip = MORVANE_TRY(find_clip(c.clip));
    return engine::Action::RemoveClip{clip->id};
  }

  Checked<engine::Action> operator()(const wire::RemoveTrack& c) const {
    const models::Track* track = MORVANE_TRY(find_track(c.track));
    if (track->main)
      return reject(fmt::format("track {} is the main track and cannot be removed; it is the permanent video lane "
                                "every edit builds on",
                                c.track));
    return engine::Action::RemoveTrack{track->id};
  }

  Checked<engine::Action> operator()(const wire::SetTrackEnabled& c) const {
    const models::Track* track = MORVANE_TRY(find_track(c.track));
    return engine::Action::SetTrackEnabled{track->id, c.enabled};
  }

  Checked<engine::Action> operator()(const wire::SetTrackMuted& c) const {
    const models::Track* track = MORVANE_TRY(find_track(c.track));
    return engine::Action::SetTrackMuted{track->id, c.muted};
  }

  Checked<engine::Action> operator()(const wire::SetTrackLocked& c) const {
    const models::Track* track = MORVANE_TRY(find_track(c.track));
    return engine::Action::SetTrackLocked{track->id, c.locked};
  }

  Checked<engine::Action> operator()(const wire::RippleDelete& c) const {
    const Clip* clip = MORVANE_TRY(find_clip(c.clip));
    return engine::Action::RippleDelete{clip->id};
  }

  Checked<engine::Action> operator()(const wire::ShiftClips& c) const {
    const models::Track* track = MORVANE_TRY(find_track(c.track));
    MORVANE_TRY_VOID(check_not_negative(c.from, "from"));
    const models::RationalTime from = MORVANE_TRY(seconds_to_ticks(project_, c.from, "from"));
    const models::RationalTime delta = MORVANE_TRY(seconds_to_ticks(project_, c.delta, "delta"));
    if (delta.value == 0)
      return reject(fmt::format("delta of {:+.4f}s rounds to zero frames at the timeline rate; nothing would move",
                                c.delta));
    return engine::Action::ShiftClips{track->id, from, delta};
  }

  Checked<engine::Action> operator()(const wire::RippleInsert& c) const {
    const models::Track* track = MORVANE_TRY(find_track(c.track));
    const models::MediaSource* media = MORVANE_TRY(find_media(c.media));
    MORVANE_TRY_VOID(require_media_lane(*track));
    SourcePlacement placed =
        MORVANE_TRY(check_source_range(project_, *media, c.source_start, c.source_duration, c.at, "at"));
    return engine::Action::RippleInsert{track->id, media->id, placed.source, placed.start};
  }

  Checked<engine::Action> operator()(const wire::LinkClips& c) const {
    if (c.clips.size() < 2) return reject("link_clips needs at least two clip ids");
    if (c.clips.size() > max_link_ids)
      return reject(fmt::format("link_clips accepts at most {} clip ids (got {})", max_link_ids, c.clips.size()));
    std::vector<ClipId> ids;
    ids.reserve(c.clips.size());
    for (wire::WireId id : c.clips) ids.push_back(MORVANE_TRY(find_clip(id))->id);
    return engine::Action::LinkClips{std::move(ids)};
  }

  Checked<engine::Action> operator()(const wire::UnlinkClips& c) const {
    if (c.clips.empty()) return reject("unlink_clips needs at least one clip id");
    if (c.clips.size() > max_link_ids)
      return reject(fmt::format("unlink_clips accepts at most {} clip ids (got {})", max_link_ids, c.clips.size()));
    for (std::size_t i = 1; i < c.clips.size(); ++i)
      if (std::find(c.clips.begin(), c.clips.begin() + static_cast<std::ptrdiff_t>(i), c.clips[i]) !=
          c.clips.begin() + static_cast<std::ptrdiff_t>(i))
        return reject(
            fmt::format("unlink_clips contains duplicate clip id {}; list each clip once", c.clips[i]));
    std::vector<ClipId> ids;
    ids.reserve(c.clips.size());
    bool any_linked = false;
    for (wire::WireId id : c.clips) {
      const Clip* clip = MORVANE_TRY(find_clip(id));
      any_linked = any_linked || clip->link.has_value();
      ids.push_back(clip->id);
    }
    if (!any_linked) return reject("unlink_clips found no linked clips; all referenced clips are already unlinked");
    return engine::Action::UnlinkClips{std::move(ids)};
  }

  Checked<engine::Action> operator()(const wire::AddMarker& c) const {
    MORVANE_TRY_VOID(check_not_negative(c.at, "at"));
    const models::RationalTime at = MORVANE_TRY(seconds_to_ticks(project_, c.at, "at"));
    std::optional<models::MarkerColor> color;
    if (c.color) color = static_cast<models::MarkerColor>(*c.color);
    return engine::Action::AddMarker{at, c.name.value_or(std::string()), color};
  }

  Checked<engine::Action> operator()(const wire::RemoveMarker& c) const {
    const models::Marker* marker = MORVANE_TRY(find_marker(c.marker));
    return engine::Action::RemoveMarker{marker->id};
  }

  Checked<engine::Action> operator()(const wire::SetMarker& c) const {
    const models::Marker* marker = MORVANE_TRY(find_marker(c.marker));
    models::RationalTime at = marker->tick;
    if (c.at) {
      MORVANE_TRY_VOID(check_not_negative(*c.at, "at"));
      at = MORVANE_TRY(seconds_to_ticks(project_, *c.at, "at"));
    }
    const models::MarkerColor color = c.color ? static_cast<models::MarkerColor>(*c.color) : marker->color;
    return engine::Action::SetMarker{marker->id, at, c.name.value_or(marker->name), color};
  }

  Checked<engine::Action> operator()(const wire::SetCanvas& c) const {
    const models::CanvasSettings& now = timeline_.canvas;
    const models::CanvasAspect aspect = c.aspect ? static_cast<models::CanvasAspect>(*c.aspect) : now.aspect;
    return engine::Action::SetCanvas{aspect, c.background.value_or(now.background)};
  }

 private:
  const Project& project_;
  const models::Timeline& timeline_;
};

}  // namespace

std::string format_id_list(std::vector<std::uint64_t> ids) {
  if (ids.empty()) return "none";
  const std::size_t shown = std::min(ids.size(), listed_ids);
  std::partial_sort(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(shown), ids.end());
  std::string out;
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) out += ", ";
    fmt::format_to(std::back_inserter(out), "{}", ids[i]);
  }
  if (ids.size() > shown) fmt::format_to(std::back_inserter(out), " (and {} more)", ids.size() - shown);
  return out;
}

bool clip_content_fits_track(models::TrackKind kind, const models::ClipSource& content) noexcept {
  return models::Generator::fits_track_kind(content, kind);
}

const models::Clip* linked_audio_companion(const models::Project& project, const models::Clip& clip) {
  if (!clip.link) return nullptr;
  const models::Timeline& timeline = project.timeline;
  for (TrackId lane : timeline.order) {
    const models::Track* track = timeline.track(lane);
    if (track == nullptr || track->kind != TrackKind::Audio) continue;
    for (const auto& [id, other] : track->clips)
      if (other.link == clip.link) return &other;
  }
  return nullptr;
}

std::vector<std::uint64_t> other_linked_clips(const models::Project& project, const models::Clip& clip) {
  std::vector<std::uint64_t> ids;
  if (!clip.link) return ids;
  for (const auto& [lane, track] : project.timeline.tracks)
    for (const auto& [id, other] : track.clips)
      if (id != clip.id && other.link == clip.link) ids.push_back(id.value);
  return ids;
}

Checked<engine::Action> validate_wire_command(const models::Project& project, const wire::WireCommand& command) {
  return std::visit(Validator(project), command);
}

}  // namespace morvane::ai
