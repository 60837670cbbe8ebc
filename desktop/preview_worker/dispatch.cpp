#include "desktop/preview_worker/dispatch.hpp"

#include <string>
#include <type_traits>
#include <utility>

#include "core/log.hpp"
#include "desktop/preview_worker/agent_bridge.hpp"
#include "desktop/preview_worker/clip_audio.hpp"
#include "desktop/preview_worker/clip_look.hpp"
#include "desktop/preview_worker/clip_place.hpp"
#include "desktop/preview_worker/clip_retime.hpp"
#include "desktop/preview_worker/clipboard.hpp"
#include "desktop/preview_worker/effects.hpp"
#include "desktop/preview_worker/export.hpp"
#include "desktop/preview_worker/import_drop.hpp"
#include "desktop/preview_worker/markers_tracks.hpp"
#include "desktop/preview_worker/overrides.hpp"
#include "desktop/preview_worker/project.hpp"
#include "desktop/preview_worker/render.hpp"
#include "desktop/preview_worker/sessions.hpp"
#include "desktop/preview_worker/timeline_ops.hpp"

namespace morvane::desktop::preview_worker {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::preview_worker::dispatch";

using C = PreviewCommand;

// One overload per command handled here; the template catches the commands
// whose handlers are not on this build yet, which are logged and dropped.
struct Arms {
  WorkerState& s;
  std::string_view name;

  void operator()(C::RequestFrame&) {
    log::error(kLogTarget, "internal error: entered unreachable code: frames are handled by the drain below");
  }
  void operator()(C::OverrideTransform&) {
    log::error(kLogTarget, "internal error: entered unreachable code: overrides are handled by the drain below");
  }
  void operator()(C::SetViewportSize& c) { (void)set_viewport_size(s.fit, c.width, c.height); }
  void operator()(C::SetProjectRules& c) {
    s.engine.set_project_rules(std::move(c.rules));
    publish_projection(s.engine, s.ctx);
  }
  void operator()(C::OverrideLook& c) {
    const std::int64_t tick = c.tick;
    apply_live_override(s, C{std::move(c)});
    render_tick(s, tick, false);
  }
  void operator()(C::OverrideGenerator& c) {
    const std::int64_t tick = c.tick;
    apply_live_override(s, C{std::move(c)});
    render_tick(s, tick, false);
  }
  void operator()(C::ClearOverride& c) {
    s.engine.set_live_override(std::nullopt);
    render_tick(s, c.tick, false);
  }
  void operator()(C::OverrideGeneratorSize& c) {
    const std::int64_t tick = c.tick;
    if (!sized_shape_generator(s.engine.project, c.clip, c.width, c.height)) return;
    apply_live_override(s, C{std::move(c)});
    render_tick(s, tick, false);
  }
  void operator()(C::FitClip& c) {
    fit_clip(s, c);
    render_tick(s, c.tick, false);
  }
  void operator()(C::RerenderFrame& c) {
    s.engine.transform_override.reset();
    render_exact_frame(s, c.tick);
  }
  void operator()(C::SetTransform& c) {
    s.engine.transform_override.reset();
    commit_transform(s, c.clip, c.tick, c.transform);
    render_exact_frame(s, c.tick);
  }
  void operator()(C::SetParamKeyframe& c) { set_param_keyframe(s, c); }
  void operator()(C::RemoveParamKeyframe& c) { remove_param_keyframe(s, c); }
  void operator()(C::RetimeKeyframes& c) { retime_keyframes(s, c); }
  void operator()(C::RemoveKeyframes& c) { remove_keyframes_at(s, c); }
  void operator()(C::MoveClip& c) { move_clip(s, c); }
  void operator()(C::TrimClip& c) { trim_clip(s, c); }
  void operator()(C::SetGenerator& c) { set_generator(s, std::move(c)); }
  void operator()(C::SetGeneratorSize& c) { set_generator_size(s, c); }
  void operator()(C::SetTrackFlag& c) { set_track_flag(s, c); }
  void operator()(C::SetClipSpeed& c) { set_clip_speed(s, c); }
  void operator()(C::SetClipPitch& c) { set_clip_pitch(s, c); }
  void operator()(C::SetDenoise& c) { set_denoise(s, c); }
  void operator()(C::SetSpeedCurve& c) { set_speed_curve(s, c); }
  void operator()(C::SetSpeedCurvePoint& c) { set_speed_curve_point(s, c); }
  void operator()(C::SetClipAudio& c) { set_clip_audio(s, c); }
  void operator()(C::DuckUnderVoice& c) { duck_under_voice(s, c); }
  void operator()(C::DetectBeats& c) { detect_beats(s, c); }
  void operator()(C::ClearBeats& c) { clear_beats(s, c); }
  void operator()(C::SetClipCrop& c) { set_clip_crop(s, c); }
  void operator()(C::SetClipFilter& c) { set_clip_filter(s, c); }
  void operator()(C::SetClipLut& c) { set_clip_lut(s, c); }
  void operator()(C::SetClipAdjust& c) { set_clip_adjust(s, c); }
  void operator()(C::SetClipAnimation& c) { set_clip_animation(s, c); }
  void operator()(C::SetCanvasSettings& c) { set_canvas_settings(s, c); }
  void operator()(C::AddEffect& c) { add_effect(s, c); }
  void operator()(C::RemoveEffect& c) { remove_effect(s, c); }
  void operator()(C::SetEffectParam& c) { set_effect_param(s, c); }
  void operator()(C::AddTransition& c) { add_transition(s, c); }
  void operator()(C::RemoveTransition& c) { remove_transition(s, c); }
  void operator()(C::SetTransition& c) { set_transition(s, c); }
  void operator()(C::AddMarker& c) { add_marker(s, c); }
  void operator()(C::SetMarker& c) { set_marker(s, c); }
  void operator()(C::RemoveMarker& c) { remove_marker(s, c); }
  void operator()(C::RemoveTrack& c) { remove_track(s, c); }
  void operator()(C::MoveTrack& c) { move_track(s, c); }
  void operator()(C::SetTrackName& c) { set_track_name(s, c); }
  void operator()(C::BeginTransformGesture& c) { begin_transform_gesture(s, std::move(c)); }
  void operator()(C::EndGestureSprite&) { end_gesture_sprite_mode(s); }
  void operator()(C::CopyClips& c) {
    auto block = copy_selection(s.engine.project, c.clips);
    if (!block) return;
    log::info(kLogTarget, "copied clips to clipboard", log::kv("count", block->entries.size()));
    s.clipboard = std::move(block);
  }
  void operator()(C::Paste& c) {
    if (!s.clipboard) {
      log::info(kLogTarget, "paste ignored: clipboard empty");
      return;
    }
    paste_clipboard(s, *s.clipboard, c.tick, s.main_lane_magnet);
  }
  void operator()(C::SetMainLaneMagnet& c) {
    s.main_lane_magnet = c.enabled;
    log::info(kLogTarget, "main-lane magnet toggled", log::kv("enabled", c.enabled));
    if (c.enabled) pack_main_track(s);
  }
  void operator()(C::DropMedia& c) { place_library_media(s, c); }
  void operator()(C::DropGenerator& c) { place_generated_clip(s, c); }
  void operator()(C::RenameProject& c) { rename_project(s, c); }
  void operator()(C::ImportMedia& c) { import_media(s, c); }
  void operator()(C::ImportMediaWithReply& c) { import_media_with_reply(s, c); }
  void operator()(C::DropFiles& c) { drop_files(s, c); }
  void operator()(C::DuplicateClips& c) { duplicate_clips(s, c.clips, s.main_lane_magnet); }
  void operator()(C::DeleteClips& c) { delete_clips(s, c.clips, s.main_lane_magnet); }
  void operator()(C::RippleDeleteClips& c) { ripple_delete_clips(s, c.clips); }
  void operator()(C::MoveClipGroup& c) { move_clip_group(s, c.moves); }
  void operator()(C::SplitClip& c) { split_with_partners(s, c.clip, c.tick, s.link_mode); }
  void operator()(C::UnlinkClips& c) { dissolve_link_groups(s, c.clips); }
  void operator()(C::ReverseClip& c) { reverse_clip(s, c.clip); }
  void operator()(C::ExtractAudio& c) { extract_clip_audio(s, c.clip); }
  void operator()(C::Undo&) { history_step(s, false); }
  void operator()(C::Redo&) { history_step(s, true); }
  void operator()(C::SetLinkMode& c) {
    s.link_mode = c.enabled;
    log::info(kLogTarget, "link mode toggled", log::kv("enabled", c.enabled));
  }
  void operator()(C::Export& c) { start_export(s.engine, s.ctx, s.exports, std::move(c)); }
  void operator()(C::CancelExport&) {
    log::info(kLogTarget, "export cancel requested");
    s.exports.flags.cancel->store(true);
  }
  void operator()(C::SaveProject& c) { handle_save(s, c); }
  void operator()(C::SaveProjectWithReply& c) { handle_save(s, c); }
  void operator()(C::OpenProject& c) { handle_open(s, c); }
  void operator()(C::OpenProjectWithReply& c) { handle_open(s, c); }
  void operator()(C::NewSession& c) { handle_new_session(s, c); }
  void operator()(C::NewSessionWithReply& c) { handle_new_session(s, c); }
  void operator()(C::ApplyTemplate& c) { handle_apply_template(s, c); }
  void operator()(C::ApplyTemplateWithReply& c) { handle_apply_template(s, c); }
  void operator()(C::RelinkMedia& c) { handle_relink(s, c); }
  void operator()(C::RelinkMediaWithReply& c) { handle_relink(s, c); }
  void operator()(C::RelinkFolder& c) { handle_relink_folder(s, c); }
  void operator()(C::RelinkFolderWithReply& c) { handle_relink_folder(s, c); }
  void operator()(C::DeleteMedia& c) { handle_delete_media(s, c); }
  void operator()(C::ProxyReady& c) { handle_proxy_ready(s, c); }
  void operator()(C::PreviewCacheStats& c) {
    run_claimed(std::move(c.request), [&] { return s.frames.stats(); });
  }
  void operator()(C::ClearPreviewCache& c) {
    run_claimed(std::move(c.request), [&] { return s.frames.clear(); });
  }
  void operator()(C::SnapshotProject& c) { handle_snapshot_project(s, c); }
  void operator()(C::ApplyAgentPlan& c) { handle_apply_agent_plan(s, c); }
  void operator()(C::CacheMaintenance& c) { handle_cache_maintenance(s, c); }

  template <class Other>
  void operator()(Other&) {
    unhandled(name);
  }

  void unhandled(std::string_view command) {
    log::warn(kLogTarget, "preview command not handled on this build", log::kv("command", command));
  }
};

}  // namespace

void render_tick(WorkerState& state, std::int64_t tick, bool burst) {
  render_and_deliver_frame(state.engine, models::RationalTime{tick, state.tick_rate}, state.fit, state.frames, burst,
                           state.ctx, state.preview);
}

void dispatch_command(PreviewCommand command, WorkerState& state) {
  const bool reread = command_rereads_tick_rate(command);
  std::visit(Arms{state, command.name()}, command.value);
  if (reread) state.tick_rate = state.engine.project.timeline.frame_rate;
}

bool command_owes_frame(const PreviewCommand& command) noexcept {
  return std::visit(
      [](const auto& c) -> bool {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, C::DeleteMedia>) {
          return c.with_clips;
        } else {
          return std::is_same_v<T, C::ProxyReady> || std::is_same_v<T, C::DropMedia> ||
                 std::is_same_v<T, C::DropGenerator> || std::is_same_v<T, C::MoveClip> ||
                 std::is_same_v<T, C::MoveClipGroup> || std::is_same_v<T, C::TrimClip> ||
                 std::is_same_v<T, C::DeleteClips> || std::is_same_v<T, C::RippleDeleteClips> ||
                 std::is_same_v<T, C::ReverseClip> || std::is_same_v<T, C::SetGenerator> ||
                 std::is_same_v<T, C::SetClipSpeed> || std::is_same_v<T, C::SetClipPitch> ||
                 std::is_same_v<T, C::SetSpeedCurve> || std::is_same_v<T, C::SetSpeedCurvePoint> ||
                 std::is_same_v<T, C::SetClipCrop> || std::is_same_v<T, C::SetClipFilter> ||
                 std::is_same_v<T, C::SetClipAdjust> || std::is_same_v<T, C::AddEffect> ||
                 std::is_same_v<T, C::RemoveEffect> || std::is_same_v<T, C::SetEffectParam> ||
                 std::is_same_v<T, C::AddTransition> || std::is_same_v<T, C::RemoveTransition> ||
                 std::is_same_v<T, C::SetTransition> || std::is_same_v<T, C::SetCanvasSettings> ||
                 std::is_same_v<T, C::SetParamKeyframe> || std::is_same_v<T, C::RemoveParamKeyframe> ||
                 std::is_same_v<T, C::RetimeKeyframes> || std::is_same_v<T, C::RemoveKeyframes> ||
                 std::is_same_v<T, C::SplitClip> || std::is_same_v<T, C::Undo> || std::is_same_v<T, C::Redo> ||
                 std::is_same_v<T, C::Paste> || std::is_same_v<T, C::DuplicateClips> ||
                 std::is_same_v<T, C::SetMainLaneMagnet> || std::is_same_v<T, C::SetTrackFlag> ||
                 std::is_same_v<T, C::OpenProject> || std::is_same_v<T, C::OpenProjectWithReply> ||
                 std::is_same_v<T, C::RelinkMedia> || std::is_same_v<T, C::RelinkMediaWithReply> ||
                 std::is_same_v<T, C::RelinkFolder> || std::is_same_v<T, C::RelinkFolderWithReply> ||
                 std::is_same_v<T, C::NewSession> || std::is_same_v<T, C::NewSessionWithReply> ||
                 std::is_same_v<T, C::ApplyTemplate> || std::is_same_v<T, C::ApplyTemplateWithReply> ||
                 std::is_same_v<T, C::ApplyAgentPlan>;
        }
      },
      command.value);
}

bool command_rereads_tick_rate(const PreviewCommand& command) noexcept {
  return command.is<C::OpenProject>() || command.is<C::OpenProjectWithReply>() || command.is<C::NewSession>() ||
         command.is<C::NewSessionWithReply>() || command.is<C::ApplyTemplate>() ||
         command.is<C::ApplyTemplateWithReply>() || command.is<C::ApplyAgentPlan>();
}

}  // namespace morvane::desktop::preview_worker
