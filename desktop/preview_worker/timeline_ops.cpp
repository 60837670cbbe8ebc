#include "desktop/preview_worker/timeline_ops.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/log.hpp"
#include "desktop/preview_worker/edit_helpers.hpp"

namespace morvane::desktop::preview_worker {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::preview_worker::timeline_ops";

using engine::Action;

std::string_view kind_name(models::TrackKind kind) {
  switch (kind) {
    case models::TrackKind::Video: return "Video";
    case models::TrackKind::Audio: return "Audio";
    case models::TrackKind::Text: return "Text";
    case models::TrackKind::Sticker: return "Sticker";
    case models::TrackKind::Effect: return "Effect";
    case models::TrackKind::Filter: return "Filter";
    case models::TrackKind::Adjustment: return "Adjustment";
  }
  return "Video";
}

models::RationalTime at_rate(std::int64_t tick, models::Rational rate) { return models::RationalTime{tick, rate}; }

void rollback(engine::Engine& engine) { (void)engine::history_rollback_group(engine); }

void insert_move(WorkerState& s, const PreviewCommand::MoveClip& c, models::ClipId clip, models::TrackId source) {
  const auto target_id = parse_id(c.track);
  if (!target_id) {
    log::error(kLogTarget, "insert-move ignored: unparsable track id", log::kv("clip_id", clip.value),
               log::kv("track", c.track));
    return;
  }
  const models::TrackId target{*target_id};
  const models::Rational rate = s.engine.project.timeline.frame_rate;
  const std::int64_t start = std::max<std::int64_t>(c.start, 0);
  s.engine.begin_group();
  const auto run = [&]() -> std::optional<std::string> {
    const models::Clip* found = s.engine.project.clip(clip);
    if (found == nullptr) return std::string("clip not on the timeline");
    const std::int64_t length = found->timeline.duration.value;
    const models::RationalTime old_start = found->timeline.start;
    if (target == source) {
      const models::Track* track = s.engine.project.timeline.track(source);
      if (track == nullptr) return std::string("main lane missing");
      if (auto e = apply_or_message(s.engine, Action::MoveClip{clip, source, at_rate(track->end_tick(), rate)}))
        return e;
      if (auto e = apply_or_message(s.engine, Action::ShiftClips{source, old_start, at_rate(-length, rate)})) return e;
      if (auto e = apply_or_message(s.engine, Action::ShiftClips{source, at_rate(start, rate), at_rate(length, rate)}))
        return e;
      return apply_or_message(s.engine, Action::MoveClip{clip, source, at_rate(start, rate)});
    }
    if (auto e = apply_or_message(s.engine, Action::ShiftClips{target, at_rate(start, rate), at_rate(length, rate)}))
      return e;
    if (auto e = apply_or_message(s.engine, Action::MoveClip{clip, target, at_rate(start, rate)})) return e;
    remove_track_if_emptied(s.engine, source);
    return std::nullopt;
  };
  if (auto error = run()) {
    log::error(kLogTarget, "insert move failed: " + *error, log::kv("clip_id", clip.value),
               log::kv("to_track", target.value), log::kv("start_tick", c.start));
    rollback(s.engine);
    publish_projection(s.engine, s.ctx);
    return;
  }
  s.engine.end_group();
  log::info(kLogTarget, "ripple-inserted moved clip", log::kv("clip_id", clip.value), log::kv("to_track", target.value),
            log::kv("start_tick", c.start));
  publish_projection(s.engine, s.ctx);
}

void plain_move(WorkerState& s, const PreviewCommand::MoveClip& c, models::ClipId clip, models::TrackId source) {
  models::Timeline& timeline = s.engine.project.timeline;
  const models::Clip* found = timeline.clip(clip);
  const models::TrackKind kind = timeline.track(source)->kind;
  const models::RationalTime old_start = found->timeline.start;
  const std::int64_t length = found->timeline.duration.value;
  const models::Rational rate = timeline.frame_rate;
  const bool main_lane = s.main_lane_magnet && timeline.main_track() == source;

  s.engine.begin_group();
  std::optional<std::uint64_t> parsed = c.new_lane ? std::nullopt : parse_id(c.track);
  models::TrackId target{};
  if (parsed) {
    target = models::TrackId{*parsed};
  } else {
    auto created = add_lane_track(s.engine, kind, c.lane);
    if (!created) {
      log::error(kLogTarget, "move failed creating " + std::string(kind_name(kind)) + " track: " + created.error(),
                 log::kv("clip_id", clip.value));
      rollback(s.engine);
      return;
    }
    target = *created;
  }
  auto outcome =
      s.engine.apply(Action::MoveClip{clip, target, at_rate(std::max<std::int64_t>(c.start, 0), rate)});
  if (!outcome) {
    log::error(kLogTarget, "move clip failed: " + outcome.error().message(), log::kv("clip_id", clip.value),
               log::kv("to_track", target.value), log::kv("start_tick", c.start));
    rollback(s.engine);
    publish_projection(s.engine, s.ctx);
    return;
  }
  const engine::EditChange* change = outcome->edit();
  if (change == nullptr || !std::holds_alternative<engine::EditChange::Updated>(change->value)) {
    log::error(kLogTarget, "unexpected move-clip outcome: " + outcome->debug_string(), log::kv("clip_id", clip.value));
    rollback(s.engine);
    publish_projection(s.engine, s.ctx);
    return;
  }
  if (target != source) {
    if (main_lane) {
      if (auto error = apply_or_message(s.engine, Action::ShiftClips{source, old_start, at_rate(-length, rate)})) {
        log::error(kLogTarget, "move failed closing main-lane gap: " + *error, log::kv("clip_id", clip.value));
        rollback(s.engine);
        publish_projection(s.engine, s.ctx);
        return;
      }
    }
    remove_track_if_emptied(s.engine, source);
  }
  s.engine.end_group();
  log::info(kLogTarget, "moved clip", log::kv("clip_id", clip.value), log::kv("to_track", target.value),
            log::kv("start_tick", c.start));
  publish_projection(s.engine, s.ctx);
}

struct TrimEntry {
  models::ClipId clip;
  std::int64_t start = 0;
  std::int64_t duration = 1;
};

// One entry's steps on a rippled track; the error text on failure.
std::optional<std::string> ripple_trim(engine::Engine& engine, const TrimEntry& entry) {
  const models::Rational rate = engine.project.timeline.frame_rate;
  const models::Clip* clip = engine.project.clip(entry.clip);
  if (clip == nullptr) return std::string("clip is not on the timeline");
  const auto track = engine.project.timeline.track_of_clip(entry.clip);
  if (!track) return std::string("clip has no track");
  const std::int64_t s0 = clip->timeline.start.value;
  const std::int64_t d0 = clip->timeline.duration.value;
  const std::int64_t delta = entry.duration - d0;
  const auto trim = [&](std::int64_t start) {
    return apply_or_message(engine, Action::TrimClip{entry.clip, models::TimeRange{at_rate(start, rate),
                                                                                    at_rate(entry.duration, rate)}});
  };
  const auto shift = [&](std::int64_t from, std::int64_t by) {
    return apply_or_message(engine, Action::ShiftClips{*track, at_rate(from, rate), at_rate(by, rate)});
  };
  if (entry.start == s0) {
    if (delta > 0) {
      if (auto e = shift(s0 + d0, delta)) return e;
      return trim(entry.start);
    }
    if (auto e = trim(entry.start)) return e;
    if (delta < 0) return shift(s0 + d0, delta);
    return std::nullopt;
  }
  if (delta <= 0) {
    if (auto e = trim(entry.start)) return e;
    return shift(entry.start, s0 - entry.start);
  }
  if (auto e = shift(s0, delta)) return e;
  return trim(s0);
}

}  // namespace

void move_clip(WorkerState& state, const PreviewCommand::MoveClip& command) {
  const auto id = parse_id(command.clip);
  if (!id) {
    log::error(kLogTarget, "move ignored: unparsable clip id", log::kv("clip", command.clip));
    return;
  }
  const models::ClipId clip{*id};
  const auto source = state.engine.project.timeline.track_of_clip(clip);
  if (!source || state.engine.project.clip(clip) == nullptr || !state.engine.project.timeline.track(*source)) {
    log::error(kLogTarget, "move ignored: clip not on the timeline", log::kv("clip_id", clip.value));
    return;
  }
  if (command.insert)
    insert_move(state, command, clip, *source);
  else
    plain_move(state, command, clip, *source);
}

void trim_clip(WorkerState& state, const PreviewCommand::TrimClip& command) {
  const auto id = parse_id(command.clip);
  if (!id) {
    log::error(kLogTarget, "trim ignored: unparsable clip id", log::kv("clip", command.clip));
    return;
  }
  const models::ClipId clip{*id};
  const models::Project& project = state.engine.project;
  const models::Clip* found = project.clip(clip);
  if (found == nullptr) {
    log::error(kLogTarget, "trim ignored: clip not on the timeline", log::kv("clip_id", clip.value));
    return;
  }
  const std::int64_t start = std::max<std::int64_t>(command.start, 0);
  const std::int64_t duration = std::max<std::int64_t>(command.duration, 1);
  const std::int64_t delta_start = start - found->timeline.start.value;
  const std::int64_t delta_length = duration - found->timeline.duration.value;
  std::vector<TrimEntry> entries{{clip, start, duration}};
  if (state.link_mode) {
    for (const models::ClipId partner : linked_partner_ids(project, clip)) {
      if (partner == clip) continue;
      const models::Clip* p = project.clip(partner);
      if (p == nullptr) continue;
      entries.push_back({partner, p->timeline.start.value + delta_start,
                         std::max<std::int64_t>(p->timeline.duration.value + delta_length, 1)});
    }
  }
  const auto main = project.timeline.main_track();
  const bool ripple = state.main_lane_magnet && main &&
                      std::ranges::any_of(entries, [&](const TrimEntry& e) {
                        return project.timeline.track_of_clip(e.clip) == main;
                      });
  const models::Rational rate = project.timeline.frame_rate;
  state.engine.begin_group();
  for (const TrimEntry& entry : entries) {
    auto error = ripple ? ripple_trim(state.engine, entry)
                        : apply_or_message(state.engine,
                                           Action::TrimClip{entry.clip, models::TimeRange{at_rate(entry.start, rate),
                                                                                          at_rate(entry.duration, rate)}});
    if (error) {
      rollback(state.engine);
      log::error(kLogTarget, "trim clip failed: clip " + entry.clip.to_string() + ": " + *error,
                 log::kv("clip_id", clip.value));
      publish_projection(state.engine, state.ctx);
      return;
    }
  }
  state.engine.end_group();
  log::info(kLogTarget, "trimmed clip", log::kv("clip_id", clip.value), log::kv("start_tick", command.start),
            log::kv("duration_ticks", command.duration), log::kv("link mode", state.link_mode),
            log::kv("ripple", ripple));
  publish_projection(state.engine, state.ctx);
}

void set_generator(WorkerState& state, PreviewCommand::SetGenerator command) {
  state.engine.set_live_override(std::nullopt);
  const auto id = parse_id(command.clip);
  if (!id) {
    log::error(kLogTarget, "set-generator ignored: unparsable clip id", log::kv("clip", command.clip));
    return;
  }
  if (auto error =
          apply_or_message(state.engine, Action::SetGenerator{models::ClipId{*id}, std::move(command.generator)})) {
    log::error(kLogTarget, "set generator failed: " + *error, log::kv("clip_id", *id));
    return;
  }
  log::info(kLogTarget, "updated generated clip content", log::kv("clip_id", *id));
  publish_projection(state.engine, state.ctx);
}

void set_generator_size(WorkerState& state, const PreviewCommand::SetGeneratorSize& command) {
  auto generator = sized_shape_generator(state.engine.project, command.clip, command.width, command.height);
  if (!generator) return;
  set_generator(state, PreviewCommand::SetGenerator{command.clip, std::move(*generator)});
}

std::optional<models::Generator> sized_shape_generator(const models::Project& project, std::string_view clip,
                                                       float width, float height) {
  if (!std::isfinite(width) || !std::isfinite(height)) return std::nullopt;
  const auto id = parse_id(clip);
  if (!id) return std::nullopt;
  const models::Clip* found = project.clip(models::ClipId{*id});
  if (found == nullptr) return std::nullopt;
  const auto* generated = found->content.get_if<models::ClipSource::Generated>();
  if (generated == nullptr || generated->generator.get_if<models::Generator::Shape>() == nullptr) return std::nullopt;
  models::Generator resized = generated->generator;
  auto* shape = resized.get_if<models::Generator::Shape>();
  shape->width = models::Param<float>::constant(width > 1.0F ? width : 1.0F);
  shape->height = models::Param<float>::constant(height > 1.0F ? height : 1.0F);
  return resized;
}

void set_track_flag(WorkerState& state, const PreviewCommand::SetTrackFlag& command) {
  const auto id = parse_id(command.track);
  if (!id) {
    log::error(kLogTarget, "set-track-flag ignored: unparsable track id", log::kv("track", command.track));
    return;
  }
  const models::TrackId track{*id};
  std::optional<Action> action;
  switch (command.flag) {
    case TrackFlag::Enabled: action = Action::SetTrackEnabled{track, command.value}; break;
    case TrackFlag::Muted: action = Action::SetTrackMuted{track, command.value}; break;
    case TrackFlag::Locked: action = Action::SetTrackLocked{track, command.value}; break;
    case TrackFlag::DuckSource: action = Action::SetTrackDuckSource{track, command.value}; break;
  }
  if (!action) {
    log::warn(kLogTarget, "set-track-flag ignored: unknown flag", log::kv("track_id", track.value),
              log::kv("flag", static_cast<unsigned>(command.flag)));
    return;
  }
  auto outcome = state.engine.apply(std::move(*action));
  if (!outcome) {
    log::error(kLogTarget, "set track flag failed: " + outcome.error().message(), log::kv("track_id", track.value));
    return;
  }
  const engine::EditChange* change = outcome->edit();
  if (change == nullptr || !std::holds_alternative<engine::EditChange::UpdatedTrack>(change->value)) {
    log::error(kLogTarget, "unexpected set-track-flag outcome: " + outcome->debug_string(),
               log::kv("track_id", track.value));
    return;
  }
  log::info(kLogTarget, "set track flag", log::kv("track_id", track.value), log::kv("value", command.value));
  publish_projection(state.engine, state.ctx);
}

}  // namespace morvane::desktop::preview_worker
