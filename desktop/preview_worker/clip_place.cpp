#include "desktop/preview_worker/clip_place.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/log.hpp"
#include "desktop/preview_worker/edit_helpers.hpp"
#include "models/catalog.hpp"
#include "models/schema.hpp"

namespace morvane::desktop::preview_worker {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::preview_worker::clip_place";

using engine::Action;

void rollback(engine::Engine& engine) { (void)engine::history_rollback_group(engine); }

models::TrackKind kind_of_media(const models::MediaSource& media) noexcept {
  return media.width == 0 && media.has_audio ? models::TrackKind::Audio : models::TrackKind::Video;
}

models::TrackKind kind_of_generator(const models::Generator& generator) noexcept {
  using G = models::Generator;
  if (generator.is<G::Text>()) return models::TrackKind::Text;
  if (generator.is<G::Effect>()) return models::TrackKind::Effect;
  if (generator.is<G::Filter>()) return models::TrackKind::Filter;
  if (generator.is<G::Adjustment>()) return models::TrackKind::Adjustment;
  return models::TrackKind::Sticker;
}

// The existing track the text names, when it has the kind.
const models::Track* usable_track(const models::Timeline& timeline, const std::string& text, models::TrackKind kind) {
  if (text.empty()) return nullptr;
  const auto id = parse_id(text);
  if (!id) return nullptr;
  const models::Track* track = timeline.track(models::TrackId{*id});
  return track != nullptr && track->kind == kind ? track : nullptr;
}

const models::Clip* created_clip(const engine::EngineOutcome& outcome, const models::Project& project) {
  const engine::EditChange* change = outcome.edit();
  if (change == nullptr) return nullptr;
  const auto* created = std::get_if<engine::EditChange::Created>(&change->value);
  return created == nullptr ? nullptr : project.clip(created->clip);
}

}  // namespace

std::int64_t media_ticks_on_timeline(std::int64_t value, models::Rational media_rate,
                                     models::Rational timeline_rate) noexcept {
  if (media_rate.num < 1 || media_rate.den < 1 || timeline_rate.num < 1 || timeline_rate.den < 1) return 0;
  if (media_rate == timeline_rate) return value;
  using Wide = __int128;
  const Wide numerator = Wide{value} * media_rate.den * timeline_rate.num;
  const Wide denominator = Wide{media_rate.num} * timeline_rate.den;
  const Wide magnitude = numerator < 0 ? -numerator : numerator;
  Wide rounded = (2 * magnitude + denominator) / (2 * denominator);
  if (numerator < 0) rounded = -rounded;
  if (rounded > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  if (rounded < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(rounded);
}

std::int64_t media_placement_ticks(const models::MediaSource& media, models::Rational timeline_rate) noexcept {
  return std::max<std::int64_t>(media_ticks_on_timeline(media.duration.value, media.frame_rate, timeline_rate), 1);
}

models::TimeRange whole_media(const models::MediaSource& media) noexcept {
  return models::TimeRange{models::RationalTime{0, media.frame_rate},
                           models::RationalTime{media.duration.value, media.frame_rate}};
}

std::int64_t first_free_start(const models::Track& track, std::int64_t start, std::int64_t length) {
  for (const models::Clip* clip : track.clips_in_order()) {
    const std::int64_t clip_start = clip->timeline.start.value;
    if (start + length <= clip_start) break;
    start = std::max(start, clip_start + clip->timeline.duration.value);
  }
  return start;
}

std::expected<LaneChoice, std::string> lane_of_kind(engine::Engine& engine, const std::string& track_id,
                                                    models::TrackKind kind, std::int64_t lane, std::int64_t start,
                                                    std::int64_t length) {
  const models::Timeline& timeline = engine.project.timeline;
  if (const models::Track* track = usable_track(timeline, track_id, kind))
    return LaneChoice{track->id, first_free_start(*track, start, length)};
  if (kind == models::TrackKind::Video) {
    if (const auto main = timeline.main_track()) {
      const models::Track* track = timeline.track(*main);
      if (track != nullptr && track->clips.empty()) return LaneChoice{*main, first_free_start(*track, start, length)};
    }
  }
  auto created = add_lane_track(engine, kind, lane);
  if (!created) return std::unexpected(created.error());
  return LaneChoice{*created, start};
}

void place_library_media(WorkerState& state, const PreviewCommand::DropMedia& command) {
  engine::Engine& engine = state.engine;
  const auto parsed = parse_id(command.media);
  if (!parsed) {
    log::error(kLogTarget, "drop ignored: unparsable media id", log::kv("media", command.media));
    return;
  }
  const models::MediaId media_id{*parsed};
  const models::MediaSource* found = engine.project.media(media_id);
  if (found == nullptr) {
    log::error(kLogTarget, "drop ignored: media not in pool", log::kv("media_id", media_id.value));
    return;
  }
  const models::MediaSource media = *found;
  const models::TrackKind kind = kind_of_media(media);
  const models::Rational rate = engine.project.timeline.frame_rate;
  const std::int64_t length = media_placement_ticks(media, rate);
  const std::int64_t wanted = std::max<std::int64_t>(command.start, 0);
  engine.begin_group();

  const models::Track* ripple_lane = kind == models::TrackKind::Video && command.ripple
                                         ? usable_track(engine.project.timeline, command.track, kind)
                                         : nullptr;
  if (ripple_lane != nullptr) {
    const models::TrackId lane = ripple_lane->id;
    auto outcome = engine.apply(Action::RippleInsert{lane, media_id, whole_media(media), models::RationalTime{wanted, rate}});
    if (!outcome) {
      log::error(kLogTarget, "ripple insert failed: " + outcome.error().message(), log::kv("media_id", media_id.value),
                 log::kv("lane", lane.value), log::kv("start_tick", wanted));
      rollback(engine);
    } else if (const models::Clip* clip = created_clip(*outcome, engine.project)) {
      engine.end_group();
      log::info(kLogTarget, "ripple-inserted clip from library drop", log::kv("clip", clip->id.value),
                log::kv("lane", lane.value), log::kv("media_id", media_id.value), log::kv("at", wanted));
    } else {
      log::error(kLogTarget, "unexpected ripple-insert outcome: " + outcome->debug_string(),
                 log::kv("media_id", media_id.value));
      rollback(engine);
    }
    publish_projection(engine, state.ctx);
    return;
  }

  auto choice = lane_of_kind(engine, command.track, kind, command.lane, wanted, length);
  if (!choice) {
    log::error(kLogTarget, "drop failed creating " + std::string(models::to_string(kind)) + " track: " + choice.error(),
               log::kv("media_id", media_id.value));
    rollback(engine);
    return;
  }
  auto outcome = engine.apply(
      Action::AddClip{choice->track, media_id, whole_media(media), models::RationalTime{choice->start, rate}});
  if (!outcome) {
    log::error(kLogTarget, "add clip failed: " + outcome.error().message(), log::kv("media_id", media_id.value),
               log::kv("track_id", choice->track.value), log::kv("start_tick", choice->start));
    rollback(engine);
  } else if (const models::Clip* clip = created_clip(*outcome, engine.project)) {
    engine.end_group();
    log::info(kLogTarget, "added clip from library drop", log::kv("clip", clip->id.value),
              log::kv("track_id", choice->track.value), log::kv("media_id", media_id.value),
              log::kv("start_tick", choice->start), log::kv("desired", wanted));
  } else {
    log::error(kLogTarget, "unexpected add-clip outcome: " + outcome->debug_string(), log::kv("media_id", media_id.value));
    rollback(engine);
  }
  publish_projection(engine, state.ctx);
}

void place_generated_clip(WorkerState& state, const PreviewCommand::DropGenerator& command) {
  engine::Engine& engine = state.engine;
  engine.begin_group();
  const std::int64_t wanted = std::max<std::int64_t>(command.start, 0);
  const std::int64_t length = std::max<std::int64_t>(command.duration, 1);
  const models::TrackKind kind = kind_of_generator(command.generator);

  auto choice = lane_of_kind(engine, command.track, kind, command.lane, wanted, length);
  if (!choice) {
    log::error(kLogTarget,
               "generated drop failed creating " + std::string(models::to_string(kind)) + " track: " + choice.error(),
               log::kv("generator", command.generator.debug_string()));
    rollback(engine);
    return;
  }
  auto clip = add_content_clip(engine, choice->track, models::ClipSource::Generated{command.generator}, choice->start,
                               length);
  if (!clip) {
    log::error(kLogTarget, "add generated clip failed: " + clip.error(), log::kv("track_id", choice->track.value),
               log::kv("start_tick", choice->start));
    rollback(engine);
    publish_projection(engine, state.ctx);
    return;
  }
  if (command.effect) {
    if (auto error = apply_or_message(engine, Action::AddEffect{*clip, *command.effect})) {
      log::error(kLogTarget, "effect drop failed adding effect: " + *error, log::kv("clip", clip->value),
                 log::kv("effect_id", *command.effect));
      rollback(engine);
      publish_projection(engine, state.ctx);
      return;
    }
  }
  const std::pair<models::AnimationSlot, const std::string*> animations[] = {
      {models::AnimationSlot::In, &command.animations.entrance},
      {models::AnimationSlot::Out, &command.animations.exit},
      {models::AnimationSlot::Combo, &command.animations.combo}};
  for (const auto& [slot, id] : animations) {
    if (id->empty()) continue;
    if (models::animation_by_id(*id) == nullptr) {
      log::warn(kLogTarget, "preset animation skipped: unknown catalog id", log::kv("animation_id", *id));
      continue;
    }
    if (auto error = apply_or_message(engine, Action::SetClipAnimation{*clip, slot, models::AnimationRef{*id}}))
      log::warn(kLogTarget, "preset animation skipped: " + *error, log::kv("clip", clip->value),
                log::kv("animation_id", *id));
  }
  engine.end_group();
  log::info(kLogTarget, "added generated clip from drop", log::kv("clip", clip->value),
            log::kv("track_id", choice->track.value), log::kv("start_tick", choice->start));
  publish_projection(engine, state.ctx);
}

void rename_project(WorkerState& state, const PreviewCommand::RenameProject& command) {
  if (command.name == state.engine.project.name) return;
  if (auto error = apply_or_message(state.engine, Action::RenameProject{command.name})) {
    log::error(kLogTarget, "project rename failed: " + *error);
    return;
  }
  publish_projection(state.engine, state.ctx);
}

}  // namespace morvane::desktop::preview_worker
