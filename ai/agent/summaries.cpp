#include "ai/agent/summaries.hpp"

#include <array>
#include <cctype>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/number_format.hpp"

namespace morvane::ai {

namespace {

using namespace wire;

constexpr std::array<std::string_view, 4> track_kind_words = {"video", "audio", "text", "sticker"};
constexpr std::array<std::string_view, 6> mask_words = {"linear", "band", "circle", "rectangle", "heart", "star"};
constexpr std::array<std::string_view, 3> stabilize_words = {"recommended", "smooth", "max smooth"};
constexpr std::array<std::string_view, 3> slot_words = {"in", "out", "combo"};
constexpr std::array<std::string_view, 4> role_words = {"music", "sfx", "voiceover", "extracted"};
constexpr std::array<std::string_view, 8> marker_colour_words = {"teal", "blue",   "purple", "pink",
                                                                 "red",  "orange", "yellow", "green"};
constexpr std::array<std::string_view, 6> aspect_words = {"auto", "16:9", "9:16", "1:1", "4:5", "21:9"};
constexpr std::array<std::string_view, 5> param_words = {"position", "scale", "rotation", "opacity", "volume"};

template <std::size_t N, class E>
std::string_view word(const std::array<std::string_view, N>& words, E value) {
  return words[static_cast<std::size_t>(value)];
}

std::string percent(double fraction) { return no_decimals(fraction * 100.0) + "%"; }

std::string colour(const Rgba& rgba) {
  return fmt::format("#{:02x}{:02x}{:02x}{:02x}", rgba[0], rgba[1], rgba[2], rgba[3]);
}

std::string generator_words(const WireGenerator& generator) {
  struct Describe {
    std::string operator()(const WireGenerator::Text& t) const { return fmt::format("text '{}'", t.content); }
    std::string operator()(const WireGenerator::Solid& s) const { return "solid " + colour(s.rgba); }
    std::string operator()(const WireGenerator::Shape& s) const {
      std::string out = fmt::format("{} {}", s.shape == WireShape::Ellipse ? "ellipse" : "rectangle", colour(s.rgba));
      if (s.width && s.height)
        out += fmt::format(" {}\u00d7{} ref px", no_decimals(*s.width), no_decimals(*s.height));
      return out;
    }
  };
  return std::visit(Describe{}, generator.content);
}

std::string param_value_words(WireClipParam param, const std::optional<double>& value,
                              const std::optional<Pair>& position) {
  switch (param) {
    case WireClipParam::Position:
      if (!position) return "?";
      return fmt::format("[{}, {}]", two_decimals((*position)[0]), two_decimals((*position)[1]));
    case WireClipParam::Rotation:
      if (!value) return "?";
      return no_decimals(*value) + "\u00b0";
    case WireClipParam::Scale:
    case WireClipParam::Opacity:
    case WireClipParam::Volume:
      if (!value) return "?";
      return percent(*value);
  }
  return "?";
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += ", ";
    out += part;
  }
  return out;
}

std::string id_list(const std::vector<WireId>& ids) {
  std::string out;
  for (WireId id : ids) {
    if (!out.empty()) out += ", ";
    out += std::to_string(id);
  }
  return out;
}

struct Summarize {
  std::string operator()(const AddTrack& c) const {
    std::string out = fmt::format("added {} track '{}'", word(track_kind_words, c.kind), c.name);
    for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
  }
  std::string operator()(const AddClip& c) const {
    return fmt::format("placed media {} ({}\u2013{} of source) at {} on track {}", c.media,
                       summary_seconds(c.source_start), summary_seconds(c.source_start + c.source_duration),
                       summary_seconds(c.start), c.track);
  }
  std::string operator()(const ExtractAudio& c) const {
    return fmt::format("extracted audio from clip {} onto track {}", c.clip, c.track);
  }
  std::string operator()(const DuplicateClip& c) const {
    return fmt::format("duplicated clip {} onto track {} at {}", c.clip, c.to_track, summary_seconds(c.start));
  }
  std::string operator()(const AddGenerated& c) const {
    return fmt::format("added {} at {} for {} on track {}", generator_words(c.generator), summary_seconds(c.start),
                       summary_seconds(c.duration), c.track);
  }
  std::string operator()(const SetGenerator& c) const {
    return fmt::format("changed clip {} to {}", c.clip, generator_words(c.generator));
  }
  std::string operator()(const SetClipTransform& c) const {
    std::vector<std::string> parts;
    if (c.position_x || c.position_y) parts.emplace_back("position");
    if (c.scale) parts.push_back("scale " + percent(*c.scale));
    if (c.rotation) parts.push_back("rotation " + no_decimals(*c.rotation) + "\u00b0");
    if (c.opacity) parts.push_back("opacity " + percent(*c.opacity));
    return fmt::format("set clip {} {}", c.clip, joined(parts));
  }
  std::string operator()(const SetClipCrop& c) const {
    std::vector<std::string> parts;
    std::vector<std::string> edges;
    const std::pair<const std::optional<double>*, std::string_view> sides[] = {
        {&c.left, "left"}, {&c.top, "top"}, {&c.right, "right"}, {&c.bottom, "bottom"}};
    for (const auto& [value, name] : sides)
      if (*value) edges.push_back(fmt::format("{} {}", name, percent(**value)));
    if (!edges.empty()) parts.push_back("cropped " + joined(edges));
    if (c.flip_h) parts.emplace_back(*c.flip_h ? "flipped horizontally" : "unflipped horizontally");
    if (c.flip_v) parts.emplace_back(*c.flip_v ? "flipped vertically" : "unflipped vertically");
    return fmt::format("set clip {} {}", c.clip, parts.empty() ? std::string("framing unchanged") : joined(parts));
  }
  std::string operator()(const AddEffect& c) const {
    return fmt::format("added {} effect to clip {}", c.effect, c.clip);
  }
  std::string operator()(const RemoveEffect& c) const {
    return fmt::format("removed effect {} from clip {}", c.index, c.clip);
  }
  std::string operator()(const MoveEffect& c) const {
    return fmt::format("moved effect {} to {} on clip {}", c.from_index, c.to_index, c.clip);
  }
  std::string operator()(const SetEffectParam& c) const {
    return fmt::format("set clip {} effect {} {} = {}", c.clip, c.index, c.param, shortest(c.value));
  }
  std::string operator()(const AddTransition& c) const {
    return fmt::format("added {} transition after clip {}", c.transition, c.clip);
  }
  std::string operator()(const RemoveTransition& c) const {
    return fmt::format("removed transition after clip {}", c.clip);
  }
  std::string operator()(const SetTransition& c) const {
    return fmt::format("set transition after clip {} to {}s", c.clip, shortest(c.seconds));
  }
  std::string operator()(const SetParamKeyframe& c) const {
    return fmt::format("keyframed clip {} {} = {} at {}", c.clip, word(param_words, c.param),
                       param_value_words(c.param, c.value, c.position), summary_seconds(c.at));
  }
  std::string operator()(const RemoveParamKeyframe& c) const {
    return fmt::format("removed clip {} {} keyframe at {}", c.clip, word(param_words, c.param), summary_seconds(c.at));
  }
  std::string operator()(const SetParamConstant& c) const {
    return fmt::format("set clip {} {} to {} (animation cleared)", c.clip, word(param_words, c.param),
                       param_value_words(c.param, c.value, c.position));
  }
  std::string operator()(const SetClipSpeed& c) const {
    std::vector<std::string> parts;
    if (c.speed) parts.push_back("speed " + shortest(*c.speed) + "x");
    if (c.reversed) parts.emplace_back(*c.reversed ? "reversed" : "forward");
    return fmt::format("set clip {} {}", c.clip, parts.empty() ? std::string("retiming unchanged") : joined(parts));
  }
  std::string operator()(const SetSpeedCurve& c) const {
    if (c.preset) return fmt::format("applied {} speed ramp to clip {}", *c.preset, c.clip);
    return fmt::format("cleared speed ramp on clip {}", c.clip);
  }
  std::string operator()(const SetClipPitch& c) const {
    return fmt::format("set clip {} pitch to {}", c.clip, c.preserve_pitch ? "preserved" : "follow speed");
  }
  std::string operator()(const SetClipAudio& c) const {
    std::vector<std::string> parts;
    if (c.volume) parts.push_back(*c.volume == 0.0 ? std::string("muted") : "volume " + percent(*c.volume));
    if (c.fade_in) parts.push_back("fade in " + summary_seconds(*c.fade_in));
    if (c.fade_out) parts.push_back("fade out " + summary_seconds(*c.fade_out));
    return fmt::format("set clip {} {}", c.clip, parts.empty() ? std::string("audio unchanged") : joined(parts));
  }
  std::string operator()(const SetDenoise& c) const {
    return fmt::format("turned noise reduction {} on clip {}", c.denoise ? "on" : "off", c.clip);
  }
  std::string operator()(const SetClipMask& c) const {
    if (c.mask) return fmt::format("set {} mask on clip {}", word(mask_words, c.mask->kind), c.clip);
    return fmt::format("cleared mask on clip {}", c.clip);
  }
  std::string operator()(const SetClipChroma& c) const {
    if (c.chroma) return fmt::format("set chroma key on clip {}", c.clip);
    return fmt::format("cleared chroma key on clip {}", c.clip);
  }
  std::string operator()(const SetClipStabilize& c) const {
    if (c.level) return fmt::format("set {} stabilization on clip {}", word(stabilize_words, *c.level), c.clip);
    return fmt::format("cleared stabilization on clip {}", c.clip);
  }
  std::string operator()(const SetClipFilter& c) const {
    if (c.filter) return fmt::format("set {} filter on clip {}", c.filter->id, c.clip);
    return fmt::format("cleared filter on clip {}", c.clip);
  }
  std::string operator()(const SetClipAdjustments& c) const {
    std::vector<std::string> parts;
    const std::pair<const std::optional<double>*, std::string_view> sliders[] = {
        {&c.brightness, "brightness"}, {&c.contrast, "contrast"},       {&c.saturation, "saturation"},
        {&c.exposure, "exposure"},     {&c.temperature, "temperature"}};
    for (const auto& [value, name] : sliders)
      if (*value) parts.push_back(fmt::format("{} {}", name, two_decimals(**value)));
    return fmt::format("set clip {} {}", c.clip, parts.empty() ? std::string("adjustments unchanged") : joined(parts));
  }
  std::string operator()(const SetClipAnimation& c) const {
    if (c.animation)
      return fmt::format("set {} animation on clip {} ({} slot)", *c.animation, c.clip, word(slot_words, c.slot));
    return fmt::format("cleared {} animation on clip {}", word(slot_words, c.slot), c.clip);
  }
  std::string operator()(const SetAudioRole& c) const {
    if (c.role) return fmt::format("tagged clip {} as {}", c.clip, word(role_words, *c.role));
    return fmt::format("cleared audio role on clip {}", c.clip);
  }
  std::string operator()(const SplitClip& c) const {
    return fmt::format("split clip {} at {}", c.clip, summary_seconds(c.at));
  }
  std::string operator()(const TrimClip& c) const {
    return fmt::format("trimmed clip {} to {}\u2013{}", c.clip, summary_seconds(c.start),
                       summary_seconds(c.start + c.duration));
  }
  std::string operator()(const MoveClip& c) const {
    return fmt::format("moved clip {} to {} on track {}", c.clip, summary_seconds(c.start), c.to_track);
  }
  std::string operator()(const RemoveClip& c) const { return fmt::format("removed clip {}", c.clip); }
  std::string operator()(const RemoveTrack& c) const { return fmt::format("removed track {}", c.track); }
  std::string operator()(const SetTrackEnabled& c) const {
    return fmt::format("{} track {}", c.enabled ? "showed" : "hid", c.track);
  }
  std::string operator()(const SetTrackMuted& c) const {
    return fmt::format("{} track {}", c.muted ? "muted" : "unmuted", c.track);
  }
  std::string operator()(const SetTrackLocked& c) const {
    return fmt::format("{} track {}", c.locked ? "locked" : "unlocked", c.track);
  }
  std::string operator()(const RippleDelete& c) const {
    return fmt::format("ripple-deleted clip {} (later clips closed the gap)", c.clip);
  }
  std::string operator()(const ShiftClips& c) const {
    const std::string delta = two_decimals(c.delta);
    return fmt::format("shifted clips on track {} from {} by {}{}s", c.track, summary_seconds(c.from),
                       delta.starts_with('-') ? "" : "+", delta);
  }
  std::string operator()(const RippleInsert& c) const {
    return fmt::format("ripple-inserted media {} at {} on track {} (later clips moved right)", c.media,
                       summary_seconds(c.at), c.track);
  }
  std::string operator()(const LinkClips& c) const { return "linked clips " + id_list(c.clips); }
  std::string operator()(const UnlinkClips& c) const {
    return "unlinked complete groups touched by clips " + id_list(c.clips);
  }
  std::string operator()(const AddMarker& c) const {
    const std::string name = c.name && !c.name->empty() ? fmt::format(" '{}'", *c.name) : std::string();
    const std::string tint = c.color ? fmt::format(" ({})", word(marker_colour_words, *c.color)) : std::string();
    return fmt::format("added marker{} at {}{}", name, summary_seconds(c.at), tint);
  }
  std::string operator()(const RemoveMarker& c) const { return fmt::format("removed marker {}", c.marker); }
  std::string operator()(const SetMarker& c) const {
    std::vector<std::string> parts;
    if (c.at) parts.push_back("moved to " + summary_seconds(*c.at));
    if (c.name) parts.push_back(fmt::format("named '{}'", *c.name));
    if (c.color) parts.push_back(fmt::format("colored {}", word(marker_colour_words, *c.color)));
    return fmt::format("set marker {} {}", c.marker, parts.empty() ? std::string("unchanged") : joined(parts));
  }
  std::string operator()(const SetCanvas& c) const {
    std::vector<std::string> parts;
    if (c.aspect) parts.push_back(fmt::format("aspect {}", word(aspect_words, *c.aspect)));
    if (c.background)
      parts.push_back(
          fmt::format("background rgb({}, {}, {})", (*c.background)[0], (*c.background)[1], (*c.background)[2]));
    return "set canvas " + (parts.empty() ? std::string("unchanged") : joined(parts));
  }
};

std::string created_suffix(const engine::EditChange& change) {
  using C = engine::EditChange;
  if (const auto* clip = std::get_if<C::Created>(&change.value)) return fmt::format(" (new clip {})", clip->clip.value);
  if (const auto* track = std::get_if<C::CreatedTrack>(&change.value))
    return fmt::format(" (track {})", track->track.value);
  if (const auto* marker = std::get_if<C::CreatedMarker>(&change.value))
    return fmt::format(" (marker {})", marker->marker.value);
  return {};
}

}  // namespace

std::string two_decimals(double value) { return fmt::format("{:.2f}", value); }
std::string no_decimals(double value) { return fmt::format("{:.0f}", value); }
std::string summary_seconds(double seconds) { return two_decimals(seconds) + "s"; }
std::string shortest(double value) { return display_number(value); }

std::string summarize_edit(const wire::WireCommand& command, const std::optional<engine::EditChange>& change) {
  std::string out = std::visit(Summarize{}, command);
  if (change) out += created_suffix(*change);
  return out;
}

}  // namespace morvane::ai
