#pragma once
// Action: one edit of the open project, or one project-level request, as a
// plain value. Callers build actions; `Engine::apply` consumes them and hands
// every one but the export to `dispatch`. Nothing is checked when an action
// is built: the applier checks it against the project.
//
// Indexes (track positions, effect chain positions, effect parameters) are
// carried as 64-bit values and checked where they are used, never narrowed.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "models/canvas.hpp"
#include "models/catalog.hpp"
#include "models/clip.hpp"
#include "models/generator.hpp"
#include "models/ids.hpp"
#include "models/look.hpp"
#include "models/marker.hpp"
#include "models/param.hpp"
#include "models/schema.hpp"
#include "models/time.hpp"
#include "models/template.hpp"
#include "models/transform.hpp"

namespace morvane::engine {

// Which keyframable value of a clip an edit addresses. An effect parameter
// is named by its position in the effect's catalogue definition.
struct ParamTarget {
  struct Position {};
  struct AnchorPoint {};
  struct Scale {};
  struct Rotation {};
  struct Opacity {};
  struct Speed {};
  struct Volume {};
  struct Effect {
    std::uint64_t effect = 0;  // position in the clip's effect chain
    std::uint64_t param = 0;   // position in the effect's parameter list
  };
  struct Shape {
    models::ShapeParam param = models::ShapeParam::Width;
  };
  using Variant = std::variant<Position, AnchorPoint, Scale, Rotation, Opacity, Speed, Volume, Effect, Shape>;
  Variant value;
};

// The descriptive part of a template file.
using TemplateMeta = models::TemplateMeta;

// A file picked for a template slot, with an optional start inside it.
struct TemplatePick {
  std::filesystem::path path;
  std::optional<models::RationalTime> start;
};

// The project-level requests carried by `Action::Project`.
struct ProjectAction {
  struct ImportMedia {
    static constexpr std::string_view variant_name = "ImportMedia";
    std::filesystem::path path;
  };
  struct RemoveMedia {
    static constexpr std::string_view variant_name = "RemoveMedia";
    models::MediaId media;
  };
  struct SaveProject {
    static constexpr std::string_view variant_name = "SaveProject";
    std::filesystem::path path;
  };
  struct OpenProject {
    static constexpr std::string_view variant_name = "OpenProject";
    std::filesystem::path path;
  };
  struct LoadProject {
    static constexpr std::string_view variant_name = "LoadProject";
    std::filesystem::path path;
  };
  struct RelinkMedia {
    static constexpr std::string_view variant_name = "RelinkMedia";
    models::MediaId media;
    std::filesystem::path path;
  };
  struct Export {
    static constexpr std::string_view variant_name = "Export";
    std::filesystem::path path;
  };
  struct SaveTemplate {
    static constexpr std::string_view variant_name = "SaveTemplate";
    TemplateMeta meta;
    std::filesystem::path path;
  };
  struct ApplyTemplate {
    static constexpr std::string_view variant_name = "ApplyTemplate";
    std::filesystem::path path;
    std::vector<TemplatePick> picks;
  };
  using Variant = std::variant<ImportMedia, RemoveMedia, SaveProject, OpenProject, LoadProject, RelinkMedia, Export,
                               SaveTemplate, ApplyTemplate>;
  Variant value;
};

// The edit variants in their fixed order, then the project-level requests.
struct Action {
  struct AddTrack {
    static constexpr std::string_view variant_name = "AddTrack";
    models::TrackKind kind = models::TrackKind::Video;
    std::string name;
    std::optional<std::uint64_t> index;
    bool pinned = false;
  };
  struct AddClip {
    static constexpr std::string_view variant_name = "AddClip";
    models::TrackId track;
    models::MediaId media;
    models::TimeRange source;
    models::RationalTime start;
  };
  struct ExtractAudio {
    static constexpr std::string_view variant_name = "ExtractAudio";
    models::ClipId clip;
    std::optional<models::TrackId> track;
  };
  struct DuplicateClip {
    static constexpr std::string_view variant_name = "DuplicateClip";
    models::ClipId clip;
    models::TrackId to_track;
    models::RationalTime start;
  };
  struct FreezeFrame {
    static constexpr std::string_view variant_name = "FreezeFrame";
    models::ClipId clip;
    models::RationalTime at;
    models::RationalTime duration;
  };
  struct AddGenerated {
    static constexpr std::string_view variant_name = "AddGenerated";
    models::TrackId track;
    models::Generator generator;
    models::TimeRange range;
  };
  struct SetGenerator {
    static constexpr std::string_view variant_name = "SetGenerator";
    models::ClipId clip;
    models::Generator generator;
  };
  struct ReplaceClipMedia {
    static constexpr std::string_view variant_name = "ReplaceClipMedia";
    models::ClipId clip;
    models::MediaId media;
    models::TimeRange source;
  };
  struct SetReplaceable {
    static constexpr std::string_view variant_name = "SetReplaceable";
    models::ClipId clip;
    std::optional<models::Replaceable> slot;
  };
  struct SetTextEditable {
    static constexpr std::string_view variant_name = "SetTextEditable";
    models::ClipId clip;
    bool editable = false;
  };
  struct SetClipTransform {
    static constexpr std::string_view variant_name = "SetClipTransform";
    models::ClipId clip;
    models::ClipTransform values;
    std::optional<models::RationalTime> at;
  };
  struct SetParamKeyframe {
    static constexpr std::string_view variant_name = "SetParamKeyframe";
    models::ClipId clip;
    ParamTarget param;
    models::RationalTime at;
    models::ParamValue value;
    models::Easing easing;
  };
  struct RemoveParamKeyframe {
    static constexpr std::string_view variant_name = "RemoveParamKeyframe";
    models::ClipId clip;
    ParamTarget param;
    models::RationalTime at;
  };
  struct SetParamConstant {
    static constexpr std::string_view variant_name = "SetParamConstant";
    models::ClipId clip;
    ParamTarget param;
    models::ParamValue value;
  };
  struct SetClipSpeed {
    static constexpr std::string_view variant_name = "SetClipSpeed";
    models::ClipId clip;
    models::Rational speed{1, 1};
    bool reversed = false;
  };
  struct SetSpeedCurve {
    static constexpr std::string_view variant_name = "SetSpeedCurve";
    models::ClipId clip;
    std::optional<models::Param<float>> curve;
  };
  struct SetClipPitch {
    static constexpr std::string_view variant_name = "SetClipPitch";
    models::ClipId clip;
    bool preserve_pitch = true;
  };
  struct SetClipCrop {
    static constexpr std::string_view variant_name = "SetClipCrop";
    models::ClipId clip;
    models::CropRect crop;
    bool flip_h = false;
    bool flip_v = false;
  };
  struct SetClipAudio {
    static constexpr std::string_view variant_name = "SetClipAudio";
    models::ClipId clip;
    std::optional<float> volume;
    models::RationalTime fade_in;
    models::RationalTime fade_out;
  };
  struct SetDenoise {
    static constexpr std::string_view variant_name = "SetDenoise";
    models::ClipId clip;
    bool denoise = false;
  };
  struct SetClipMask {
    static constexpr std::string_view variant_name = "SetClipMask";
    models::ClipId clip;
    std::optional<models::Mask> mask;
  };
  struct SetClipChroma {
    static constexpr std::string_view variant_name = "SetClipChroma";
    models::ClipId clip;
    std::optional<models::ChromaKey> chroma;
  };
  struct SetClipStabilize {
    static constexpr std::string_view variant_name = "SetClipStabilize";
    models::ClipId clip;
    std::optional<models::StabilizeLevel> level;
  };
  struct SetClipFilter {
    static constexpr std::string_view variant_name = "SetClipFilter";
    models::ClipId clip;
    std::optional<models::Filter> filter;
  };
  struct SetClipLut {
    static constexpr std::string_view variant_name = "SetClipLut";
    models::ClipId clip;
    std::optional<models::Lut> lut;
  };
  struct SetClipAdjustments {
    static constexpr std::string_view variant_name = "SetClipAdjustments";
    models::ClipId clip;
    models::ColorAdjustments adjust;
  };
  struct SetClipAnimation {
    static constexpr std::string_view variant_name = "SetClipAnimation";
    models::ClipId clip;
    models::AnimationSlot slot = models::AnimationSlot::In;
    std::optional<models::AnimationRef> animation;
  };
  struct SetAudioRole {
    static constexpr std::string_view variant_name = "SetAudioRole";
    models::ClipId clip;
    std::optional<models::AudioRole> role;
  };
  struct AddEffect {
    static constexpr std::string_view variant_name = "AddEffect";
    models::ClipId clip;
    std::string effect;
  };
  struct RemoveEffect {
    static constexpr std::string_view variant_name = "RemoveEffect";
    models::ClipId clip;
    std::uint64_t index = 0;
  };
  struct MoveEffect {
    static constexpr std::string_view variant_name = "MoveEffect";
    models::ClipId clip;
    std::uint64_t from_index = 0;
    std::uint64_t to_index = 0;
  };
  struct SetEffectParam {
    static constexpr std::string_view variant_name = "SetEffectParam";
    models::ClipId clip;
    std::uint64_t index = 0;
    std::uint64_t param = 0;
    float value = 0;
  };
  struct AddTransition {
    static constexpr std::string_view variant_name = "AddTransition";
    models::ClipId clip;
    std::string transition;
  };
  struct RemoveTransition {
    static constexpr std::string_view variant_name = "RemoveTransition";
    models::ClipId clip;
  };
  struct SetTransition {
    static constexpr std::string_view variant_name = "SetTransition";
    models::ClipId clip;
    std::int64_t duration = 0;
  };
  struct SplitClip {
    static constexpr std::string_view variant_name = "SplitClip";
    models::ClipId clip;
    models::RationalTime at;
  };
  struct TrimClip {
    static constexpr std::string_view variant_name = "TrimClip";
    models::ClipId clip;
    models::TimeRange range;
  };
  struct MoveClip {
    static constexpr std::string_view variant_name = "MoveClip";
    models::ClipId clip;
    models::TrackId to_track;
    models::RationalTime start;
  };
  struct RemoveClip {
    static constexpr std::string_view variant_name = "RemoveClip";
    models::ClipId clip;
  };
  struct RemoveTrack {
    static constexpr std::string_view variant_name = "RemoveTrack";
    models::TrackId track;
  };
  struct MoveTrack {
    static constexpr std::string_view variant_name = "MoveTrack";
    models::TrackId track;
    std::uint64_t index = 0;
  };
  struct SetTrackName {
    static constexpr std::string_view variant_name = "SetTrackName";
    models::TrackId track;
    std::string name;
  };
  struct SetTrackEnabled {
    static constexpr std::string_view variant_name = "SetTrackEnabled";
    models::TrackId track;
    bool enabled = true;
  };
  struct SetTrackMuted {
    static constexpr std::string_view variant_name = "SetTrackMuted";
    models::TrackId track;
    bool muted = false;
  };
  struct SetTrackLocked {
    static constexpr std::string_view variant_name = "SetTrackLocked";
    models::TrackId track;
    bool locked = false;
  };
  struct SetTrackDuckSource {
    static constexpr std::string_view variant_name = "SetTrackDuckSource";
    models::TrackId track;
    bool duck_source = false;
  };
  struct RippleDelete {
    static constexpr std::string_view variant_name = "RippleDelete";
    models::ClipId clip;
  };
  struct ShiftClips {
    static constexpr std::string_view variant_name = "ShiftClips";
    models::TrackId track;
    models::RationalTime from;
    models::RationalTime delta;
  };
  struct RippleInsert {
    static constexpr std::string_view variant_name = "RippleInsert";
    models::TrackId track;
    models::MediaId media;
    models::TimeRange source;
    models::RationalTime at;
  };
  struct LinkClips {
    static constexpr std::string_view variant_name = "LinkClips";
    std::vector<models::ClipId> clips;
  };
  struct UnlinkClips {
    static constexpr std::string_view variant_name = "UnlinkClips";
    std::vector<models::ClipId> clips;
  };
  struct DuckUnderVoice {
    static constexpr std::string_view variant_name = "DuckUnderVoice";
    std::vector<models::ClipId> voice;
    std::vector<models::ClipId> targets;
    float threshold = 0;
    float depth = 0;
    float attack = 0;
    float release = 0;
  };
  struct DetectBeats {
    static constexpr std::string_view variant_name = "DetectBeats";
    models::ClipId clip;
  };
  struct ClearBeats {
    static constexpr std::string_view variant_name = "ClearBeats";
    models::ClipId clip;
  };
  struct AddMarker {
    static constexpr std::string_view variant_name = "AddMarker";
    models::RationalTime at;
    std::string name;
    std::optional<models::MarkerColor> color;
  };
  struct RemoveMarker {
    static constexpr std::string_view variant_name = "RemoveMarker";
    models::MarkerId marker;
  };
  struct SetMarker {
    static constexpr std::string_view variant_name = "SetMarker";
    models::MarkerId marker;
    models::RationalTime at;
    std::string name;
    models::MarkerColor color = models::MarkerColor::Teal;
  };
  struct RenameProject {
    static constexpr std::string_view variant_name = "RenameProject";
    std::string name;
  };
  struct SetCanvas {
    static constexpr std::string_view variant_name = "SetCanvas";
    models::CanvasAspect aspect = models::CanvasAspect::Auto;
    std::array<std::uint8_t, 3> background{0, 0, 0};
  };
  struct Project {
    static constexpr std::string_view variant_name = "Project";
    ProjectAction request;
  };
  using Variant = std::variant<AddTrack, AddClip, ExtractAudio, DuplicateClip, FreezeFrame, AddGenerated,
                               SetGenerator, ReplaceClipMedia, SetReplaceable, SetTextEditable, SetClipTransform,
                               SetParamKeyframe, RemoveParamKeyframe, SetParamConstant, SetClipSpeed, SetSpeedCurve,
                               SetClipPitch, SetClipCrop, SetClipAudio, SetDenoise, SetClipMask, SetClipChroma,
                               SetClipStabilize, SetClipFilter, SetClipLut, SetClipAdjustments, SetClipAnimation,
                               SetAudioRole, AddEffect, RemoveEffect, MoveEffect, SetEffectParam, AddTransition,
                               RemoveTransition, SetTransition, SplitClip, TrimClip, MoveClip, RemoveClip,
                               RemoveTrack, MoveTrack, SetTrackName, SetTrackEnabled, SetTrackMuted, SetTrackLocked,
                               SetTrackDuckSource, RippleDelete, ShiftClips, RippleInsert, LinkClips, UnlinkClips,
                               DuckUnderVoice, DetectBeats, ClearBeats, AddMarker, RemoveMarker, SetMarker,
                               RenameProject, SetCanvas, Project>;
  Variant value;

  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  Action(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit by design

  // The variant's name ("MoveClip", "Project").
  std::string_view name() const noexcept;
};

}  // namespace morvane::engine
