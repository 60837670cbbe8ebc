#include "desktop/preview_worker/clip_audio.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/log.hpp"
#include "desktop/preview_worker/edit_helpers.hpp"

namespace morvane::desktop::preview_worker {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::preview_worker::clip_audio";

using engine::Action;

std::string volume_text(const std::optional<float>& volume) {
  return volume ? fmt::format("{}", *volume) : std::string("none");
}

// One action on one clip whose outcome must be an update of it.
void single_clip_action(WorkerState& s, models::ClipId clip, Action action, std::string_view failed,
                        std::string_view done, std::string_view short_name, std::string_view field) {
  auto outcome = s.engine.apply(std::move(action));
  if (!outcome) {
    log::error(kLogTarget, std::string(failed) + outcome.error().message(), log::kv(field, clip.value));
    return;
  }
  const engine::EditChange* change = outcome->edit();
  if (change == nullptr || !std::holds_alternative<engine::EditChange::Updated>(change->value)) {
    log::error(kLogTarget, "unexpected " + std::string(short_name) + " outcome: " + outcome->debug_string(),
               log::kv(field, clip.value));
    return;
  }
  log::info(kLogTarget, done, log::kv(field, clip.value));
  publish_projection(s.engine, s.ctx);
}

}  // namespace

std::int64_t seconds_to_ticks(double seconds, models::Rational rate) noexcept {
  const double ticks = std::round(seconds * rate.num / rate.den);
  if (std::isnan(ticks) || ticks <= 0.0) return 0;
  if (ticks >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(ticks);
}

void set_clip_audio(WorkerState& state, const PreviewCommand::SetClipAudio& command) {
  auto clip = parse_clip_id(kLogTarget, "set-clip-audio", command.clip);
  if (!clip) return;
  const models::Project& project = state.engine.project;
  std::vector<models::ClipId> targets;
  if (project.timeline.clip_plays_audio(*clip)) {
    targets.push_back(*clip);
  } else {
    for (const models::ClipId partner : linked_partner_ids(project, *clip)) {
      if (project.timeline.clip_plays_audio(partner)) targets.push_back(partner);
    }
  }
  if (targets.empty()) {
    log::warn(kLogTarget, "set-clip-audio ignored: no audible clip to adjust", log::kv("clip_id", clip->value));
    return;
  }
  const models::Rational rate = project.timeline.frame_rate;
  const models::RationalTime fade_in{seconds_to_ticks(command.fade_in_s, rate), rate};
  const models::RationalTime fade_out{seconds_to_ticks(command.fade_out_s, rate), rate};
  state.engine.begin_group();
  for (const models::ClipId target : targets) {
    if (auto error =
            apply_or_message(state.engine, Action::SetClipAudio{target, command.volume, fade_in, fade_out})) {
      log::error(kLogTarget, "set clip audio failed: " + *error, log::kv("clip_id", target.value));
      (void)engine::history_rollback_group(state.engine);
      publish_projection(state.engine, state.ctx);
      return;
    }
  }
  state.engine.end_group();
  log::info(kLogTarget, "set clip audio", log::kv("clip_id", clip->value), log::kv("volume", volume_text(command.volume)),
            log::kv("fade_in_s", command.fade_in_s), log::kv("fade_out_s", command.fade_out_s),
            log::kv("clips", targets.size()));
  publish_projection(state.engine, state.ctx);
}

void duck_under_voice(WorkerState& state, const PreviewCommand::DuckUnderVoice& command) {
  auto music = parse_clip_id(kLogTarget, "duck-under-voice", command.clip);
  if (!music) return;
  const models::Timeline& timeline = state.engine.project.timeline;
  const models::Clip* found = timeline.clip(*music);
  const auto music_track = timeline.track_of_clip(*music);
  if (found == nullptr || !music_track) {
    log::warn(kLogTarget, "duck-under-voice ignored: unknown clip", log::kv("music_id", music->value));
    return;
  }
  const models::TimeRange span = found->timeline;
  std::vector<models::ClipId> voices;
  for (const models::TrackId id : timeline.order) {
    const models::Track* track = timeline.track(id);
    if (track == nullptr || track->kind != models::TrackKind::Audio || !track->duck_source || id == *music_track)
      continue;
    for (const models::Clip* c : track->clips_in_order()) {
      const models::TimeRange& r = c->timeline;
      if (r.start.rate != span.start.rate || r.duration.value <= 0 || span.duration.value <= 0) continue;
      if (span.start.value < r.start.value + r.duration.value && r.start.value < span.start.value + span.duration.value)
        voices.push_back(c->id);
    }
  }
  if (voices.empty()) {
    log::warn(kLogTarget, "duck-under-voice: no voice-lane clips overlap the selected music",
              log::kv("music_id", music->value));
    return;
  }
  auto outcome =
      state.engine.apply(Action::DuckUnderVoice{std::move(voices), {*music}, 0.025F, 0.66F, 0.08F, 0.32F});
  if (!outcome) {
    log::error(kLogTarget, "duck under voice failed: " + outcome.error().message(), log::kv("music_id", music->value));
    return;
  }
  const engine::EditChange* change = outcome->edit();
  if (change == nullptr || !std::holds_alternative<engine::EditChange::Updated>(change->value)) {
    log::error(kLogTarget, "unexpected duck-under-voice outcome: " + outcome->debug_string(),
               log::kv("music_id", music->value));
    return;
  }
  log::info(kLogTarget, "ducked music under voice", log::kv("music_id", music->value));
  publish_projection(state.engine, state.ctx);
}

void detect_beats(WorkerState& state, const PreviewCommand::DetectBeats& command) {
  auto clip = parse_clip_id(kLogTarget, "detect-beats", command.clip);
  if (!clip) return;
  single_clip_action(state, *clip, Action::DetectBeats{*clip}, "detect beats failed: ", "detected beats",
                     "detect-beats", "clip_id");
}

void clear_beats(WorkerState& state, const PreviewCommand::ClearBeats& command) {
  auto clip = parse_clip_id(kLogTarget, "clear-beats", command.clip);
  if (!clip) return;
  single_clip_action(state, *clip, Action::ClearBeats{*clip}, "clear beats failed: ", "cleared beats", "clear-beats",
                     "clip_id");
}

}  // namespace morvane::desktop::preview_worker
