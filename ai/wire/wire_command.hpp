#pragma once
// The edit commands the assistant's model may issue, one argument record per
// edit tool, and `WireCommand`, the tagged union of all 47 in catalogue order.
//
// A record carries only what the model asked for: ids are bare numbers, an
// absent optional member is an empty optional (never a filled-in default), and
// no range has been checked. What absence means and which values are allowed
// is decided when the command is validated against the project.
//
// Plain values: copying a command copies everything in it; any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace morvane::ai::wire {

using WireId = std::uint64_t;
using Rgb = std::array<std::uint8_t, 3>;
using Rgba = std::array<std::uint8_t, 4>;
using Pair = std::array<double, 2>;

// ---- enumerations (declaration order is the wire order) ----------------------

enum class WireTrackKind : std::uint8_t { Video, Audio, Text, Sticker };
enum class WireShape : std::uint8_t { Rectangle, Ellipse };
enum class WireMaskKind : std::uint8_t { Linear, Band, Circle, Rectangle, Heart, Star };
enum class WireStabilizeLevel : std::uint8_t { Recommended, Smooth, MaxSmooth };
enum class WireAnimationSlot : std::uint8_t { In, Out, Combo };
enum class WireClipParam : std::uint8_t { Position, Scale, Rotation, Opacity, Volume };
enum class WireEasing : std::uint8_t { Linear, EaseIn, EaseOut, EaseInOut };
enum class WireAudioRole : std::uint8_t { Music, Sfx, Voiceover, Extracted };
enum class WireMarkerColor : std::uint8_t { Teal, Blue, Purple, Pink, Red, Orange, Yellow, Green };
enum class WireCanvasAspect : std::uint8_t { Auto, Wide16x9, Vertical9x16, Square1x1, Portrait4x5, Cinema21x9 };

// ---- nested values -----------------------------------------------------------

// Generated clip content; the variant is the tag (`type` on the wire).
struct WireGenerator {
  struct Text {
    std::string content;
    friend bool operator==(const Text&, const Text&) = default;
  };
  struct Solid {
    Rgba rgba{};
    friend bool operator==(const Solid&, const Solid&) = default;
  };
  struct Shape {
    WireShape shape = WireShape::Rectangle;
    Rgba rgba{};
    std::optional<float> width;
    std::optional<float> height;
    friend bool operator==(const Shape&, const Shape&) = default;
  };
  std::variant<Text, Solid, Shape> content;
  friend bool operator==(const WireGenerator&, const WireGenerator&) = default;
};

struct WireMask {
  WireMaskKind kind = WireMaskKind::Linear;
  std::optional<double> feather{};
  std::optional<bool> invert{};
  friend bool operator==(const WireMask&, const WireMask&) = default;
};

struct WireChromaKey {
  Rgb rgb{};
  std::optional<double> strength{};
  std::optional<double> shadow{};
  friend bool operator==(const WireChromaKey&, const WireChromaKey&) = default;
};

struct WireFilter {
  std::string id;
  std::optional<double> intensity{};
  friend bool operator==(const WireFilter&, const WireFilter&) = default;
};

// ---- argument records ----------------------------------------------------------

#define MORVANE_WIRE_EQ(T) friend bool operator==(const T&, const T&) = default

struct AddTrack {
  WireTrackKind kind = WireTrackKind::Video;
  std::string name;
  std::optional<std::uint32_t> index{};
  MORVANE_WIRE_EQ(AddTrack);
};
struct AddClip {
  WireId track = 0;
  WireId media = 0;
  double source_start = 0;
  double source_duration = 0;
  double start = 0;
  MORVANE_WIRE_EQ(AddClip);
};
struct ExtractAudio {
  WireId clip = 0;
  WireId track = 0;
  MORVANE_WIRE_EQ(ExtractAudio);
};
struct DuplicateClip {
  WireId clip = 0;
  WireId to_track = 0;
  double start = 0;
  MORVANE_WIRE_EQ(DuplicateClip);
};
struct AddGenerated {
  WireId track = 0;
  WireGenerator generator;
  double start = 0;
  double duration = 0;
  MORVANE_WIRE_EQ(AddGenerated);
};
struct SetGenerator {
  WireId clip = 0;
  WireGenerator generator;
  MORVANE_WIRE_EQ(SetGenerator);
};
struct SetClipTransform {
  WireId clip = 0;
  std::optional<double> position_x{};
  std::optional<double> position_y{};
  std::optional<double> anchor_x{};
  std::optional<double> anchor_y{};
  std::optional<double> scale{};
  std::optional<double> rotation{};
  std::optional<double> opacity{};
  MORVANE_WIRE_EQ(SetClipTransform);
};
struct SetClipCrop {
  WireId clip = 0;
  std::optional<double> left{};
  std::optional<double> top{};
  std::optional<double> right{};
  std::optional<double> bottom{};
  std::optional<bool> flip_h{};
  std::optional<bool> flip_v{};
  MORVANE_WIRE_EQ(SetClipCrop);
};
struct AddEffect {
  WireId clip = 0;
  std::string effect;
  MORVANE_WIRE_EQ(AddEffect);
};
struct RemoveEffect {
  WireId clip = 0;
  std::uint32_t index = 0;
  MORVANE_WIRE_EQ(RemoveEffect);
};
struct MoveEffect {
  WireId clip = 0;
  std::uint32_t from_index = 0;
  std::uint32_t to_index = 0;
  MORVANE_WIRE_EQ(MoveEffect);
};
struct SetEffectParam {
  WireId clip = 0;
  std::uint32_t index = 0;
  std::string param;
  double value = 0;
  MORVANE_WIRE_EQ(SetEffectParam);
};
struct AddTransition {
  WireId clip = 0;
  std::string transition;
  MORVANE_WIRE_EQ(AddTransition);
};
struct RemoveTransition {
  WireId clip = 0;
  MORVANE_WIRE_EQ(RemoveTransition);
};
struct SetTransition {
  WireId clip = 0;
  double seconds = 0;
  MORVANE_WIRE_EQ(SetTransition);
};
struct SetParamKeyframe {
  WireId clip = 0;
  WireClipParam param = WireClipParam::Position;
  double at = 0;
  std::optional<double> value{};
  std::optional<Pair> position{};
  std::optional<WireEasing> easing{};
  MORVANE_WIRE_EQ(SetParamKeyframe);
};
struct RemoveParamKeyframe {
  WireId clip = 0;
  WireClipParam param = WireClipParam::Position;
  double at = 0;
  MORVANE_WIRE_EQ(RemoveParamKeyframe);
};
struct SetParamConstant {
  WireId clip = 0;
  WireClipParam param = WireClipParam::Position;
  std::optional<double> value{};
  std::optional<Pair> position{};
  MORVANE_WIRE_EQ(SetParamConstant);
};
struct SetClipSpeed {
  WireId clip = 0;
  std::optional<double> speed{};
  std::optional<bool> reversed{};
  MORVANE_WIRE_EQ(SetClipSpeed);
};
struct SetSpeedCurve {
  WireId clip = 0;
  std::optional<std::string> preset{};
  MORVANE_WIRE_EQ(SetSpeedCurve);
};
struct SetClipPitch {
  WireId clip = 0;
  bool preserve_pitch = true;
  MORVANE_WIRE_EQ(SetClipPitch);
};
struct SetClipAudio {
  WireId clip = 0;
  std::optional<double> volume{};
  std::optional<double> fade_in{};
  std::optional<double> fade_out{};
  MORVANE_WIRE_EQ(SetClipAudio);
};
struct SetDenoise {
  WireId clip = 0;
  bool denoise = false;
  MORVANE_WIRE_EQ(SetDenoise);
};
struct SetClipMask {
  WireId clip = 0;
  std::optional<WireMask> mask{};
  MORVANE_WIRE_EQ(SetClipMask);
};
struct SetClipChroma {
  WireId clip = 0;
  std::optional<WireChromaKey> chroma{};
  MORVANE_WIRE_EQ(SetClipChroma);
};
struct SetClipStabilize {
  WireId clip = 0;
  std::optional<WireStabilizeLevel> level{};
  MORVANE_WIRE_EQ(SetClipStabilize);
};
struct SetClipFilter {
  WireId clip = 0;
  std::optional<WireFilter> filter{};
  MORVANE_WIRE_EQ(SetClipFilter);
};
struct SetClipAdjustments {
  WireId clip = 0;
  std::optional<double> brightness{};
  std::optional<double> contrast{};
  std::optional<double> saturation{};
  std::optional<double> exposure{};
  std::optional<double> temperature{};
  MORVANE_WIRE_EQ(SetClipAdjustments);
};
struct SetClipAnimation {
  WireId clip = 0;
  WireAnimationSlot slot = WireAnimationSlot::In;
  std::optional<std::string> animation{};
  MORVANE_WIRE_EQ(SetClipAnimation);
};
struct SetAudioRole {
  WireId clip = 0;
  std::optional<WireAudioRole> role{};
  MORVANE_WIRE_EQ(SetAudioRole);
};
struct SplitClip {
  WireId clip = 0;
  double at = 0;
  MORVANE_WIRE_EQ(SplitClip);
};
struct TrimClip {
  WireId clip = 0;
  double start = 0;
  double duration = 0;
  MORVANE_WIRE_EQ(TrimClip);
};
struct MoveClip {
  WireId clip = 0;
  WireId to_track = 0;
  double start = 0;
  MORVANE_WIRE_EQ(MoveClip);
};
struct RemoveClip {
  WireId clip = 0;
  MORVANE_WIRE_EQ(RemoveClip);
};
struct RemoveTrack {
  WireId track = 0;
  MORVANE_WIRE_EQ(RemoveTrack);
};
struct SetTrackEnabled {
  WireId track = 0;
  bool enabled = true;
  MORVANE_WIRE_EQ(SetTrackEnabled);
};
struct SetTrackMuted {
  WireId track = 0;
  bool muted = false;
  MORVANE_WIRE_EQ(SetTrackMuted);
};
struct SetTrackLocked {
  WireId track = 0;
  bool locked = false;
  MORVANE_WIRE_EQ(SetTrackLocked);
};
struct RippleDelete {
  WireId clip = 0;
  MORVANE_WIRE_EQ(RippleDelete);
};
struct ShiftClips {
  WireId track = 0;
  double from = 0;
  double delta = 0;
  MORVANE_WIRE_EQ(ShiftClips);
};
struct RippleInsert {
  WireId track = 0;
  WireId media = 0;
  double source_start = 0;
  double source_duration = 0;
  double at = 0;
  MORVANE_WIRE_EQ(RippleInsert);
};
struct LinkClips {
  std::vector<WireId> clips;
  MORVANE_WIRE_EQ(LinkClips);
};
struct UnlinkClips {
  std::vector<WireId> clips;
  MORVANE_WIRE_EQ(UnlinkClips);
};
struct AddMarker {
  double at = 0;
  std::optional<std::string> name{};
  std::optional<WireMarkerColor> color{};
  MORVANE_WIRE_EQ(AddMarker);
};
struct RemoveMarker {
  WireId marker = 0;
  MORVANE_WIRE_EQ(RemoveMarker);
};
struct SetMarker {
  WireId marker = 0;
  std::optional<double> at{};
  std::optional<std::string> name{};
  std::optional<WireMarkerColor> color{};
  MORVANE_WIRE_EQ(SetMarker);
};
struct SetCanvas {
  std::optional<WireCanvasAspect> aspect{};
  std::optional<Rgb> background{};
  MORVANE_WIRE_EQ(SetCanvas);
};

#undef MORVANE_WIRE_EQ

// One parsed edit tool call. The position of a variant is its tool's position
// in the catalogue.
using WireCommand = std::variant<
    AddTrack, AddClip, ExtractAudio, DuplicateClip, AddGenerated, SetGenerator, SetClipTransform, SetClipCrop,
    AddEffect, RemoveEffect, MoveEffect, SetEffectParam, AddTransition, RemoveTransition, SetTransition,
    SetParamKeyframe, RemoveParamKeyframe, SetParamConstant, SetClipSpeed, SetSpeedCurve, SetClipPitch,
    SetClipAudio, SetDenoise, SetClipMask, SetClipChroma, SetClipStabilize, SetClipFilter, SetClipAdjustments,
    SetClipAnimation, SetAudioRole, SplitClip, TrimClip, MoveClip, RemoveClip, RemoveTrack, SetTrackEnabled,
    SetTrackMuted, SetTrackLocked, RippleDelete, ShiftClips, RippleInsert, LinkClips, UnlinkClips, AddMarker,
    RemoveMarker, SetMarker, SetCanvas>;

inline constexpr std::size_t wire_tool_count = std::variant_size_v<WireCommand>;

inline constexpr std::array<std::string_view, wire_tool_count> wire_tool_names{
    "add_track",          "add_clip",           "extract_audio",        "duplicate_clip",
    "add_generated",      "set_generator",      "set_clip_transform",   "set_clip_crop",
    "add_effect",         "remove_effect",      "move_effect",          "set_effect_param",
    "add_transition",     "remove_transition",  "set_transition",       "set_param_keyframe",
    "remove_param_keyframe", "set_param_constant", "set_clip_speed",    "set_speed_curve",
    "set_clip_pitch",     "set_clip_audio",     "set_denoise",          "set_clip_mask",
    "set_clip_chroma",    "set_clip_stabilize", "set_clip_filter",      "set_clip_adjustments",
    "set_clip_animation", "set_audio_role",     "split_clip",           "trim_clip",
    "move_clip",          "remove_clip",        "remove_track",         "set_track_enabled",
    "set_track_muted",    "set_track_locked",   "ripple_delete",        "shift_clips",
    "ripple_insert",      "link_clips",         "unlink_clips",         "add_marker",
    "remove_marker",      "set_marker",         "set_canvas"};

// The tool name of a command's variant.
inline std::string_view wire_tool_name(const WireCommand& command) { return wire_tool_names[command.index()]; }

}  // namespace morvane::ai::wire
