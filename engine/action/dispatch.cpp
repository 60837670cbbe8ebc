#include "engine/action/dispatch.hpp"

#include "core/error.hpp"
#include "core/json.hpp"
#include "engine/action/edit/clip_edits.hpp"
#include "engine/action/edit/extract_audio.hpp"
#include "engine/action/edit/freeze_frame.hpp"
#include "engine/action/edit/placement.hpp"
#include "engine/action/edit/split.hpp"
#include "engine/action/edit/tracks.hpp"
#include "engine/action/edit/transitions.hpp"
#include "engine/action/project/files.hpp"
#include "models/project_file.hpp"

namespace morvane::engine {

using models::ModelError;

EngineResult<InversePtr> RestoreTransitionsInverse::apply(DispatchContext& context) {
  models::TransitionSnapshot current = models::transition_snapshot(context.project);
  models::restore_transitions(context.project, std::move(snapshot_));
  return make_inverse<RestoreTransitionsInverse>(std::move(current));
}

std::optional<models::TransitionSnapshot> snapshot_transitions(const models::Project& project) {
  if (!project.has_transitions()) return std::nullopt;
  return models::transition_snapshot(project);
}

InversePtr prune_transitions_after_edit(models::Project& project, std::optional<models::TransitionSnapshot> snapshot,
                                        InversePtr applied) {
  if (!snapshot) return applied;
  if (!models::prune_stale_transitions(project)) return applied;
  std::vector<InversePtr> entries;
  entries.push_back(std::move(applied));
  entries.push_back(make_inverse<RestoreTransitionsInverse>(std::move(*snapshot)));
  return make_inverse<CompoundInverse>(std::move(entries));
}

namespace {

// One overload per variant that has an applier; the template at the end
// refuses every other variant. Building an applier means adding its overload
// (and wrapping it in `structural` when it moves, trims, cuts, removes or
// inserts clips).
class Dispatcher {
 public:
  explicit Dispatcher(DispatchContext& context) : ctx_(context) {}

  // ---- clip placement ----
  EngineResult<Dispatched> operator()(Action::AddClip& a) {
    auto made = MORVANE_TRY(apply_add_clip(ctx_, a.track, a.media, a.source, a.start));
    return created(std::move(made));
  }
  EngineResult<Dispatched> operator()(Action::DuplicateClip& a) {
    return structural_created([&] { return apply_duplicate_clip(ctx_, a.clip, a.to_track, a.start); });
  }
  EngineResult<Dispatched> operator()(Action::TrimClip& a) {
    return structural(EditChange::Updated{a.clip}, [&] { return apply_trim_clip(ctx_, a.clip, a.range); });
  }
  EngineResult<Dispatched> operator()(Action::MoveClip& a) {
    return structural(EditChange::Updated{a.clip}, [&] { return apply_move_clip(ctx_, a.clip, a.to_track, a.start); });
  }
  EngineResult<Dispatched> operator()(Action::RemoveClip& a) {
    return structural(EditChange::Removed{a.clip}, [&] { return RemoveClipInverse(a.clip).apply(ctx_); });
  }
  EngineResult<Dispatched> operator()(Action::ShiftClips& a) {
    return structural(EditChange::ShiftedTrack{a.track},
                      [&] { return apply_shift_clips(ctx_, a.track, a.from, a.delta); });
  }

  // ---- split and ripple ----
  EngineResult<Dispatched> operator()(Action::SplitClip& a) {
    return structural_created([&] { return apply_split_clip(ctx_, a.clip, a.at); });
  }
  EngineResult<Dispatched> operator()(Action::RippleDelete& a) {
    return structural(EditChange::Removed{a.clip}, [&] { return apply_ripple_delete(ctx_, a.clip); });
  }
  EngineResult<Dispatched> operator()(Action::RippleInsert& a) {
    return structural_created([&] { return ripple_insert(ctx_, a.track, a.media, a.source, a.at); });
  }

  // ---- clip look ----
  EngineResult<Dispatched> operator()(Action::SetClipFilter& a) {
    return updated(a.clip, apply_set_clip_filter(ctx_, a.clip, std::move(a.filter)));
  }
  EngineResult<Dispatched> operator()(Action::SetClipLut& a) {
    return updated(a.clip, apply_set_clip_lut(ctx_, a.clip, std::move(a.lut)));
  }
  EngineResult<Dispatched> operator()(Action::SetClipMask& a) {
    return updated(a.clip, apply_set_clip_mask(ctx_, a.clip, a.mask));
  }
  EngineResult<Dispatched> operator()(Action::SetClipChroma& a) {
    return updated(a.clip, apply_set_clip_chroma(ctx_, a.clip, a.chroma));
  }
  EngineResult<Dispatched> operator()(Action::SetClipAdjustments& a) {
    return updated(a.clip, apply_set_clip_adjustments(ctx_, a.clip, a.adjust));
  }
  EngineResult<Dispatched> operator()(Action::SetClipAnimation& a) {
    return updated(a.clip, apply_set_clip_animation(ctx_, a.clip, a.slot, std::move(a.animation)));
  }
  EngineResult<Dispatched> operator()(Action::SetClipStabilize& a) {
    return updated(a.clip, apply_set_clip_stabilize(ctx_, a.clip, a.level));
  }

  // ---- clip audio and timing ----
  EngineResult<Dispatched> operator()(Action::SetClipAudio& a) {
    return updated(a.clip, apply_set_clip_audio(ctx_, a.clip, a.volume, a.fade_in, a.fade_out));
  }
  EngineResult<Dispatched> operator()(Action::SetClipPitch& a) {
    return updated(a.clip, apply_set_clip_pitch(ctx_, a.clip, a.preserve_pitch));
  }
  EngineResult<Dispatched> operator()(Action::SetDenoise& a) {
    return updated(a.clip, apply_set_denoise(ctx_, a.clip, a.denoise));
  }
  EngineResult<Dispatched> operator()(Action::SetClipSpeed& a) {
    return updated(a.clip, apply_set_clip_speed(ctx_, a.clip, a.speed, a.reversed));
  }
  EngineResult<Dispatched> operator()(Action::SetSpeedCurve& a) {
    return updated(a.clip, apply_set_speed_curve(ctx_, a.clip, std::move(a.curve)));
  }
  EngineResult<Dispatched> operator()(Action::SetAudioRole& a) {
    return updated(a.clip, apply_set_audio_role(ctx_, a.clip, a.role));
  }
  EngineResult<Dispatched> operator()(Action::ClearBeats& a) {
    return updated(a.clip, apply_clear_beats(ctx_, a.clip));
  }

  // ---- effects and parameters ----
  EngineResult<Dispatched> operator()(Action::AddEffect& a) {
    return updated(a.clip, apply_add_effect(ctx_, a.clip, std::move(a.effect)));
  }
  EngineResult<Dispatched> operator()(Action::RemoveEffect& a) {
    return updated(a.clip, apply_remove_effect(ctx_, a.clip, a.index));
  }
  EngineResult<Dispatched> operator()(Action::MoveEffect& a) {
    return updated(a.clip, apply_move_effect(ctx_, a.clip, a.from_index, a.to_index));
  }
  EngineResult<Dispatched> operator()(Action::SetEffectParam& a) {
    return updated(a.clip, apply_set_effect_param(ctx_, a.clip, a.index, a.param, a.value));
  }
  EngineResult<Dispatched> operator()(Action::SetClipTransform& a) {
    return updated(a.clip, apply_set_clip_transform(ctx_, a.clip, a.values, a.at));
  }
  EngineResult<Dispatched> operator()(Action::SetParamKeyframe& a) {
    return updated(a.clip, apply_set_param_keyframe(ctx_, a.clip, a.param, a.at, a.value, a.easing));
  }
  EngineResult<Dispatched> operator()(Action::RemoveParamKeyframe& a) {
    return updated(a.clip, apply_remove_param_keyframe(ctx_, a.clip, a.param, a.at));
  }
  EngineResult<Dispatched> operator()(Action::SetParamConstant& a) {
    return updated(a.clip, apply_set_param_constant(ctx_, a.clip, a.param, a.value));
  }

  // ---- content, slots and crop ----
  EngineResult<Dispatched> operator()(Action::AddGenerated& a) {
    auto made = MORVANE_TRY(apply_add_generated(ctx_, a.track, std::move(a.generator), a.range));
    return created(std::move(made));
  }
  EngineResult<Dispatched> operator()(Action::SetGenerator& a) {
    return updated(a.clip, apply_set_generator(ctx_, a.clip, std::move(a.generator)));
  }
  EngineResult<Dispatched> operator()(Action::ReplaceClipMedia& a) {
    return updated(a.clip, apply_replace_clip_media(ctx_, a.clip, a.media, a.source));
  }
  EngineResult<Dispatched> operator()(Action::SetReplaceable& a) {
    return updated(a.clip, apply_set_replaceable(ctx_, a.clip, std::move(a.slot)));
  }
  EngineResult<Dispatched> operator()(Action::SetTextEditable& a) {
    return updated(a.clip, apply_set_text_editable(ctx_, a.clip, a.editable));
  }
  EngineResult<Dispatched> operator()(Action::SetClipCrop& a) {
    return updated(a.clip, apply_set_clip_crop(ctx_, a.clip, a.crop, a.flip_h, a.flip_v));
  }

  // ---- compound edits ----
  EngineResult<Dispatched> operator()(Action::FreezeFrame& a) {
    return structural_created([&] { return freeze_frame(ctx_, a.clip, a.at, a.duration); });
  }
  EngineResult<Dispatched> operator()(Action::ExtractAudio& a) {
    auto made = MORVANE_TRY(extract_audio(ctx_, a.clip, a.track));
    return created(std::move(made));
  }

  // ---- transitions ----
  EngineResult<Dispatched> operator()(Action::AddTransition& a) {
    return edited(EditChange::Updated{a.clip}, apply_add_transition(ctx_, a.clip, a.transition));
  }
  EngineResult<Dispatched> operator()(Action::RemoveTransition& a) {
    return edited(EditChange::Updated{a.clip}, apply_remove_transition(ctx_, a.clip));
  }
  EngineResult<Dispatched> operator()(Action::SetTransition& a) {
    return edited(EditChange::Updated{a.clip}, apply_set_transition(ctx_, a.clip, a.duration));
  }

  // ---- tracks ----
  EngineResult<Dispatched> operator()(Action::AddTrack& a) {
    auto made = MORVANE_TRY(apply_add_track(ctx_, a.kind, std::move(a.name), a.index, a.pinned));
    return Dispatched{EngineOutcome::Edited{EditChange::CreatedTrack{made.track}}, std::move(made.inverse)};
  }
  EngineResult<Dispatched> operator()(Action::RemoveTrack& a) {
    return structural(EditChange::RemovedTrack{a.track}, [&] { return RemoveTrackInverse(a.track).apply(ctx_); });
  }
  EngineResult<Dispatched> operator()(Action::MoveTrack& a) {
    return edited(EditChange::UpdatedTrack{a.track}, apply_move_track(ctx_, a.track, a.index));
  }
  EngineResult<Dispatched> operator()(Action::SetTrackName& a) {
    return edited(EditChange::UpdatedTrack{a.track}, apply_set_track_name(ctx_, a.track, std::move(a.name)));
  }
  EngineResult<Dispatched> operator()(Action::SetTrackEnabled& a) {
    return flags(a.track, flag_arg(a.enabled), FlagArg::Unchanged, FlagArg::Unchanged, FlagArg::Unchanged);
  }
  EngineResult<Dispatched> operator()(Action::SetTrackMuted& a) {
    return flags(a.track, FlagArg::Unchanged, flag_arg(a.muted), FlagArg::Unchanged, FlagArg::Unchanged);
  }
  EngineResult<Dispatched> operator()(Action::SetTrackLocked& a) {
    return flags(a.track, FlagArg::Unchanged, FlagArg::Unchanged, flag_arg(a.locked), FlagArg::Unchanged);
  }
  EngineResult<Dispatched> operator()(Action::SetTrackDuckSource& a) {
    return flags(a.track, FlagArg::Unchanged, FlagArg::Unchanged, FlagArg::Unchanged, flag_arg(a.duck_source));
  }

  // ---- links ----
  EngineResult<Dispatched> operator()(Action::LinkClips& a) {
    if (a.clips.empty()) return std::unexpected(ModelError{ModelError::InvalidTimeRange{}});
    return edited(EditChange::Updated{a.clips.front()}, apply_link_clips(ctx_, a.clips));
  }
  EngineResult<Dispatched> operator()(Action::UnlinkClips& a) {
    if (a.clips.empty()) return std::unexpected(ModelError{ModelError::InvalidTimeRange{}});
    return edited(EditChange::Updated{a.clips.front()}, apply_unlink_clips(ctx_, a.clips));
  }

  // ---- refusals ----
  EngineResult<Dispatched> operator()(Action::DuckUnderVoice&) {
    return std::unexpected(
        EngineError::Unsupported{"audio ducking needs the decoder's audio reader (deferred on mobile-support)"});
  }
  EngineResult<Dispatched> operator()(Action::DetectBeats&) {
    return std::unexpected(EngineError::Unsupported{
        "beat detection must run as an async decode/analysis background job outside pure dispatch, then apply its "
        "result in a follow-up edit"});
  }

  // ---- markers, project, canvas ----
  EngineResult<Dispatched> operator()(Action::AddMarker& a) {
    auto made = MORVANE_TRY(apply_add_marker(ctx_, a.at, std::move(a.name), a.color));
    return Dispatched{EngineOutcome::Edited{EditChange::CreatedMarker{made.marker}}, std::move(made.inverse)};
  }
  EngineResult<Dispatched> operator()(Action::RemoveMarker& a) {
    return edited(EditChange::RemovedMarker{a.marker}, RemoveMarkerInverse(a.marker).apply(ctx_));
  }
  EngineResult<Dispatched> operator()(Action::SetMarker& a) {
    return edited(EditChange::UpdatedMarker{a.marker}, apply_set_marker(ctx_, a.marker, a.at, std::move(a.name), a.color));
  }
  EngineResult<Dispatched> operator()(Action::RenameProject& a) {
    return edited(EditChange::UpdatedProject{}, apply_rename_project(ctx_, std::move(a.name)));
  }
  EngineResult<Dispatched> operator()(Action::SetCanvas& a) {
    return edited(EditChange::UpdatedCanvas{}, apply_set_canvas(ctx_, a.aspect, a.background));
  }

  // ---- project-level requests ----
  EngineResult<Dispatched> operator()(Action::Project& a) {
    return std::visit([this](auto& request) { return project(request); }, a.request.value);
  }

  // Every other edit: its applier is not built yet.
  template <class A>
  EngineResult<Dispatched> operator()(A&) {
    return std::unexpected(EngineError::not_supported_yet(A::variant_name));
  }

 private:
  EngineResult<Dispatched> project(ProjectAction::SaveProject& request) {
    auto saved = ctx_.project.save(request.path, *ctx_.file_ops);
    if (!saved) return std::unexpected(EngineError::Io{std::move(saved).error()});
    ctx_.project_path = std::move(request.path);
    return Dispatched{EngineOutcome::Saved{}, nullptr};
  }
  EngineResult<Dispatched> project(ProjectAction::Export&) {
    return std::unexpected(EngineError::Export{"export is handled by Engine::apply, not dispatch"});
  }
  EngineResult<Dispatched> project(ProjectAction::ImportMedia& request) {
    ImportedMedia made = MORVANE_TRY(apply_import_media(ctx_, request.path));
    return Dispatched{EngineOutcome::Imported{made.media}, std::move(made.inverse)};
  }
  EngineResult<Dispatched> project(ProjectAction::RemoveMedia& request) {
    InversePtr restore = MORVANE_TRY(apply_remove_media(ctx_, request.media));
    return Dispatched{EngineOutcome::RemovedMedia{request.media}, std::move(restore)};
  }
  EngineResult<Dispatched> project(ProjectAction::OpenProject& request) {
    MORVANE_TRY_VOID(load_project_into_engine(ctx_, request.path, true));
    return Dispatched{EngineOutcome::Opened{}, nullptr};
  }
  EngineResult<Dispatched> project(ProjectAction::LoadProject& request) {
    MORVANE_TRY_VOID(load_project_into_engine(ctx_, request.path, false));
    return Dispatched{EngineOutcome::Loaded{}, nullptr};
  }
  EngineResult<Dispatched> project(ProjectAction::RelinkMedia& request) {
    MORVANE_TRY_VOID(relink_media(ctx_, request.media, request.path));
    return Dispatched{EngineOutcome::Relinked{request.media}, nullptr};
  }
  EngineResult<Dispatched> project(ProjectAction::SaveTemplate& request) {
    MORVANE_TRY_VOID(apply_save_template(ctx_, request.meta, request.path));
    return Dispatched{EngineOutcome::SavedTemplate{}, nullptr};
  }
  EngineResult<Dispatched> project(ProjectAction::ApplyTemplate& request) {
    InversePtr restore = MORVANE_TRY(apply_template(ctx_, request.path, request.picks));
    return Dispatched{EngineOutcome::AppliedTemplate{}, std::move(restore)};
  }

  static EngineResult<Dispatched> created(CreatedClip made) {
    return Dispatched{EngineOutcome::Edited{EditChange::Created{made.clip}}, std::move(made.inverse)};
  }

  static EngineResult<Dispatched> updated(models::ClipId clip, EngineResult<InversePtr> applied) {
    return edited(EditChange::Updated{clip}, std::move(applied));
  }

  static EngineResult<Dispatched> edited(EditChange change, EngineResult<InversePtr> applied) {
    if (!applied) return std::unexpected(std::move(applied).error());
    return Dispatched{EngineOutcome::Edited{std::move(change)}, std::move(*applied)};
  }

  EngineResult<Dispatched> flags(models::TrackId track, FlagArg enabled, FlagArg muted, FlagArg locked,
                                 FlagArg duck_source) {
    return edited(EditChange::UpdatedTrack{track},
                  apply_set_track_flags(ctx_, track, enabled, muted, locked, duck_source));
  }

  // Runs a structural edit inside the transition upkeep.
  template <class F>
  EngineResult<Dispatched> structural(EditChange change, F&& applier) {
    auto snapshot = snapshot_transitions(ctx_.project);
    InversePtr applied = MORVANE_TRY(applier());
    return Dispatched{EngineOutcome::Edited{std::move(change)},
                      prune_transitions_after_edit(ctx_.project, std::move(snapshot), std::move(applied))};
  }

  template <class F>
  EngineResult<Dispatched> structural_created(F&& applier) {
    auto snapshot = snapshot_transitions(ctx_.project);
    CreatedClip made = MORVANE_TRY(applier());
    made.inverse = prune_transitions_after_edit(ctx_.project, std::move(snapshot), std::move(made.inverse));
    return created(std::move(made));
  }

  DispatchContext& ctx_;
};

}  // namespace

EngineResult<Dispatched> dispatch(DispatchContext& context, Action action) {
  Dispatcher dispatcher(context);
  return std::visit(dispatcher, action.value);
}

}  // namespace morvane::engine
