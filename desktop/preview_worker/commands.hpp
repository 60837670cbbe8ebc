#pragma once
// PreviewCommand: the only way another thread asks the preview worker to do
// something. A command is built by value at the call site, moved into the
// worker's channel (see handle.hpp) and owned by the worker from then on; no
// payload refers into the sender's memory.
//
// Ids of clips, tracks, media and markers travel as the decimal text the UI
// holds; the worker parses them (edit_helpers.hpp). Ticks are signed 64-bit
// timeline ticks; sizes are physical pixels.
//
// Three kinds of command: fire-and-forget (most), claimed requests (a reply
// channel of capacity 1 and a `ReplyClaim`; the requester may give up), and
// plain requests (a reply channel only; the requester waits for as long as
// it takes).

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ai/wire/remap_ids.hpp"
#include "core/channel.hpp"
#include "engine/action.hpp"
#include "models/clip.hpp"
#include "models/generator.hpp"
#include "models/look.hpp"
#include "models/media.hpp"
#include "models/param.hpp"
#include "models/project.hpp"
#include "models/retiming.hpp"
#include "models/transform.hpp"

namespace morvane::desktop::preview_worker {

// The shared flag through which a requester and the worker agree, without a
// lock, whether a request runs. Both moves go from Pending only; whichever
// compare-and-swap lands first decides for good.
class ReplyClaim {
 public:
  enum class State : std::uint8_t { Pending = 0, Claimed = 1, Withdrawn = 2 };

  // The worker's move: Pending to Claimed. False when the requester withdrew.
  bool claim() noexcept { return swap_from_pending(State::Claimed); }
  // The requester's move: Pending to Withdrawn. False when the worker claimed.
  bool withdraw() noexcept { return swap_from_pending(State::Withdrawn); }
  State state() const noexcept { return static_cast<State>(value_.load()); }

 private:
  bool swap_from_pending(State to) noexcept {
    std::uint8_t expected = 0;
    return value_.compare_exchange_strong(expected, static_cast<std::uint8_t>(to));
  }
  std::atomic<std::uint8_t> value_{0};
};

// The reply end and the claim of a claimed request, as the command carries them.
template <class R>
struct ClaimedReply {
  Sender<R> reply;
  std::shared_ptr<ReplyClaim> claim;
};

// ---- replies ----

struct ImportedMedia {
  models::MediaSource media;
  std::filesystem::path path;
};
struct RelinkedMedia {
  models::MediaId media;
  std::filesystem::path path;
};
// What opening a project, starting a new session or applying a template
// came to; filled by the session handlers.
struct SessionOutcome {
  bool ok = false;
  std::size_t missing_media = 0;
  std::string user_message;  // empty on success
  bool uncertain = false;    // the project changed but the file binding could not be confirmed
  std::filesystem::path path;  // the bound project path on success (empty when unbound)
  std::string name;            // the project's name on success
  std::string log_message;     // the logged failure text
  bool unbound = false;        // a new session: no project path is bound yet
};
struct PreviewCacheCounts {
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
  friend bool operator==(const PreviewCacheCounts&, const PreviewCacheCounts&) = default;
};

using ImportReply = std::expected<ImportedMedia, std::string>;
using SaveReply = std::expected<std::filesystem::path, std::string>;
using SessionReply = std::expected<SessionOutcome, std::string>;
using RelinkReply = std::expected<RelinkedMedia, std::string>;
using RelinkFolderReply = std::expected<std::vector<RelinkedMedia>, std::string>;
using PlanReply = std::expected<void, std::string>;

// An assistant's staged plan: phases of steps, each phase one undo step.
using StagedPlan = std::vector<std::vector<ai::wire::StagedEdit>>;

// A generated clip's preset animations as the library offers them.
struct PresetAnimations {
  std::string entrance;
  std::string exit;
  std::string combo;
};

struct ClipMove {
  std::string clip;
  std::string track;
  std::int64_t start = 0;
};

enum class TrackFlag : std::uint8_t { Enabled, Muted, Locked, DuckSource };

// ---- the commands, in their fixed order ----

struct PreviewCommand {
  struct RequestFrame { std::int64_t tick = 0; };
  struct SetViewportSize { std::uint32_t width = 0; std::uint32_t height = 0; };
  struct ImportMedia { std::filesystem::path path; };
  struct ImportMediaWithReply { std::filesystem::path path; ClaimedReply<ImportReply> request; };
  struct DropFiles {
    std::vector<std::filesystem::path> paths;
    std::optional<std::pair<std::int32_t, std::int64_t>> row_and_tick;
  };
  struct ProxyReady { std::string media; std::filesystem::path source; std::filesystem::path proxy; };
  struct DropMedia { std::string media; std::string track; std::int64_t start = 0; std::int32_t lane = 0; bool ripple = false; };
  struct DropGenerator {
    models::Generator generator;
    std::string track;
    std::int64_t start = 0;
    std::int64_t duration = 0;
    std::int32_t lane = 0;
    std::optional<std::string> effect;
    PresetAnimations animations;
  };
  struct MoveClip {
    std::string clip;
    std::string track;
    std::int32_t lane = 0;
    std::int64_t start = 0;
    bool insert = false;     // insert-move: later clips make room
    bool new_lane = false;   // drop on a new lane at `lane`
  };
  struct MoveClipGroup { std::vector<ClipMove> moves; };
  struct TrimClip { std::string clip; std::int64_t start = 0; std::int64_t duration = 0; };
  struct DeleteClips { std::vector<std::string> clips; };
  struct RippleDeleteClips { std::vector<std::string> clips; };
  struct ReverseClip { std::string clip; };
  struct ExtractAudio { std::string clip; };
  struct SetGenerator { std::string clip; models::Generator generator; };
  struct SetGeneratorSize { std::string clip; float width = 0; float height = 0; };
  struct OverrideGeneratorSize { std::string clip; std::int64_t tick = 0; float width = 0; float height = 0; };
  struct SetClipSpeed { std::string clip; std::int64_t num = 1; std::int64_t den = 1; bool reversed = false; };
  struct SetClipPitch { std::string clip; bool preserve = true; };
  struct SetDenoise { std::string clip; bool denoise = false; };
  struct SetSpeedCurve { std::string clip; std::optional<models::SpeedCurve> curve; };
  struct SetSpeedCurvePoint { std::string clip; std::uint32_t index = 0; float value = 0; };
  struct SetClipAudio {
    std::string clip;
    std::optional<float> volume;
    double fade_in_s = 0;
    double fade_out_s = 0;
  };
  struct DuckUnderVoice { std::string clip; };
  struct DetectBeats { std::string clip; };
  struct ClearBeats { std::string clip; };
  struct SetClipCrop { std::string clip; models::CropRect crop; bool flip_h = false; bool flip_v = false; };
  struct SetClipFilter { std::string clip; std::string filter; float intensity = 1.0F; };
  struct SetClipLut { std::string clip; std::string path; float intensity = 1.0F; };
  struct SetClipAdjust { std::string clip; models::ColorAdjustments adjust; };
  struct SetProjectRules { std::string rules; };
  struct SetClipAnimation { std::string clip; std::uint8_t slot = 0; std::string animation; };
  struct OverrideLook {
    std::string clip;
    std::int64_t tick = 0;
    std::string filter;
    float intensity = 1.0F;
    models::ColorAdjustments adjust;
  };
  struct AddEffect { std::string clip; std::string effect; };
  struct RemoveEffect { std::string clip; std::uint64_t index = 0; };
  struct SetEffectParam { std::string clip; std::string param; std::uint64_t index = 0; float value = 0; };
  struct AddTransition { std::string clip; std::string transition; };
  struct RemoveTransition { std::string clip; };
  struct SetTransition { std::string clip; std::int64_t duration = 0; };
  struct SetCanvasSettings { std::int32_t aspect = 0; std::array<std::uint8_t, 3> background{0, 0, 0}; };
  struct FitClip { std::string clip; bool fill = false; std::int64_t tick = 0; };
  struct OverrideTransform { std::string clip; std::int64_t tick = 0; models::ClipTransform transform; };
  struct BeginTransformGesture { std::string clip; std::int64_t tick = 0; };
  struct EndGestureSprite {};
  struct RerenderFrame { std::int64_t tick = 0; };
  struct OverrideGenerator { std::string clip; std::int64_t tick = 0; models::Generator generator; };
  struct ClearOverride { std::int64_t tick = 0; };
  struct SetTransform { std::string clip; std::int64_t tick = 0; models::ClipTransform transform; };
  struct SetParamKeyframe {
    std::string clip;
    std::string param;
    std::int64_t tick = 0;
    float value = 0;
    models::Easing easing;
  };
  struct RemoveParamKeyframe { std::string clip; std::string param; std::int64_t tick = 0; };
  struct RetimeKeyframes { std::string clip; std::int64_t from = 0; std::int64_t to = 0; };
  struct RemoveKeyframes { std::string clip; std::int64_t tick = 0; };
  struct SplitClip { std::string clip; std::int64_t tick = 0; };
  struct AddMarker { std::string name; std::string color; std::int64_t tick = 0; };
  struct RemoveMarker { std::string marker; };
  struct SetMarker { std::string marker; std::string name; std::string color; std::int64_t tick = 0; };
  struct RemoveTrack { std::string track; };
  struct MoveTrack { std::string track; std::int64_t index = 0; };
  struct SetTrackName { std::string track; std::string name; };
  struct Undo {};
  struct Redo {};
  struct CopyClips { std::vector<std::string> clips; };
  struct Paste { std::int64_t tick = 0; };
  struct DuplicateClips { std::vector<std::string> clips; };
  struct UnlinkClips { std::vector<std::string> clips; };
  struct SetMainLaneMagnet { bool enabled = true; };
  struct SetLinkMode { bool enabled = true; };
  struct SetTrackFlag { std::string track; TrackFlag flag = TrackFlag::Enabled; bool value = false; };
  struct Export {
    std::filesystem::path path;
    std::optional<std::uint32_t> height;
    std::optional<models::Rational> frame_rate;
  };
  struct CancelExport {};
  struct SaveProject { std::optional<std::filesystem::path> path; };
  struct SaveProjectWithReply { std::optional<std::filesystem::path> path; ClaimedReply<SaveReply> request; };
  struct OpenProject { std::filesystem::path path; };
  struct OpenProjectWithReply { std::filesystem::path path; ClaimedReply<SessionReply> request; };
  struct RelinkMedia { std::string media; std::filesystem::path path; };
  struct RelinkMediaWithReply { std::string media; std::filesystem::path path; ClaimedReply<RelinkReply> request; };
  struct RelinkFolder { std::filesystem::path folder; };
  struct RelinkFolderWithReply { std::filesystem::path folder; ClaimedReply<RelinkFolderReply> request; };
  struct DeleteMedia { std::string media; bool with_clips = false; };
  struct NewSession {};
  struct NewSessionWithReply { ClaimedReply<SessionReply> request; };
  struct ApplyTemplate { std::filesystem::path path; std::vector<engine::TemplatePick> picks; };
  struct ApplyTemplateWithReply {
    std::filesystem::path path;
    std::vector<engine::TemplatePick> picks;
    ClaimedReply<SessionReply> request;
  };
  struct RenameProject { std::string name; };
  struct PreviewCacheStats { ClaimedReply<PreviewCacheCounts> request; };
  struct ClearPreviewCache { ClaimedReply<PreviewCacheCounts> request; };
  struct CacheMaintenance {
    Sender<models::Project> snapshot;
    Receiver<bool> verdict;
    std::shared_ptr<ReplyClaim> claim;
  };
  struct SnapshotProject { Sender<models::Project> reply; };
  // `source_project`: the id of the project the plan was staged on; the
  // worker refuses the plan on any other project.
  struct ApplyAgentPlan { StagedPlan plan; Sender<PlanReply> reply; std::uint64_t source_project = 0; };

  using Variant = std::variant<
      RequestFrame, SetViewportSize, ImportMedia, ImportMediaWithReply, DropFiles, ProxyReady, DropMedia,
      DropGenerator, MoveClip, MoveClipGroup, TrimClip, DeleteClips, RippleDeleteClips, ReverseClip, ExtractAudio,
      SetGenerator, SetGeneratorSize, OverrideGeneratorSize, SetClipSpeed, SetClipPitch, SetDenoise, SetSpeedCurve,
      SetSpeedCurvePoint, SetClipAudio, DuckUnderVoice, DetectBeats, ClearBeats, SetClipCrop, SetClipFilter,
      SetClipLut, SetClipAdjust, SetProjectRules, SetClipAnimation, OverrideLook, AddEffect, RemoveEffect,
      SetEffectParam, AddTransition, RemoveTransition, SetTransition, SetCanvasSettings, FitClip, OverrideTransform,
      BeginTransformGesture, EndGestureSprite, RerenderFrame, OverrideGenerator, ClearOverride, SetTransform,
      SetParamKeyframe, RemoveParamKeyframe, RetimeKeyframes, RemoveKeyframes, SplitClip, AddMarker, RemoveMarker,
      SetMarker, RemoveTrack, MoveTrack, SetTrackName, Undo, Redo, CopyClips, Paste, DuplicateClips, UnlinkClips,
      SetMainLaneMagnet, SetLinkMode, SetTrackFlag, Export, CancelExport, SaveProject, SaveProjectWithReply,
      OpenProject, OpenProjectWithReply, RelinkMedia, RelinkMediaWithReply, RelinkFolder, RelinkFolderWithReply,
      DeleteMedia, NewSession, NewSessionWithReply, ApplyTemplate, ApplyTemplateWithReply, RenameProject,
      PreviewCacheStats, ClearPreviewCache, CacheMaintenance, SnapshotProject, ApplyAgentPlan>;
  Variant value;

  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  PreviewCommand(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit by design

  template <class T>
  bool is() const noexcept { return std::holds_alternative<T>(value); }
  template <class T>
  T* get_if() noexcept { return std::get_if<T>(&value); }

  // The kebab-case name used in log lines ("request-frame", "set-clip-audio").
  std::string_view name() const noexcept;
};

inline constexpr std::size_t preview_command_count = std::variant_size_v<PreviewCommand::Variant>;
static_assert(preview_command_count == 90);

}  // namespace morvane::desktop::preview_worker
