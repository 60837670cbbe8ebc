#include "desktop/preview_worker/import_drop.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "core/log.hpp"
#include "desktop/preview_worker/clip_place.hpp"
#include "desktop/preview_worker/edit_helpers.hpp"
#include "desktop/preview_worker/project.hpp"
#include "models/schema.hpp"

namespace morvane::desktop::preview_worker {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::preview_worker::import_drop";

using engine::Action;
using engine::ProjectAction;

engine::EngineResult<engine::EngineOutcome> import_file(engine::Engine& engine, const std::filesystem::path& path) {
  return engine.apply(Action::Project{ProjectAction{ProjectAction::ImportMedia{path}}});
}

struct Span {
  std::int64_t start = 0;
  std::int64_t end = 0;
};

// The lane the entries go to; none (logged) when a new track was needed and
// could not be made.
std::optional<models::TrackId> drop_lane(engine::Engine& engine, models::TrackKind kind, std::int64_t row) {
  const models::Timeline& timeline = engine.project.timeline;
  const auto count = static_cast<std::int64_t>(timeline.order.size());
  if (row >= 0 && row < count) {
    const models::Track* track = timeline.track(timeline.order[static_cast<std::size_t>(count - 1 - row)]);
    if (track != nullptr && track->kind == kind && !track->locked) return track->id;
  }
  if (kind == models::TrackKind::Video) {
    if (const auto main = timeline.main_track()) {
      const models::Track* track = timeline.track(*main);
      if (track != nullptr && track->clips.empty()) return *main;
    }
  }
  auto created = add_lane_track(engine, kind, row);
  if (!created) {
    log::error(kLogTarget, "drop failed creating " + std::string(models::to_string(kind)) + " track: " + created.error());
    return std::nullopt;
  }
  return *created;
}

// Ripple mode: the start of the first clip whose middle lies after the drop,
// else the lane's end.
std::int64_t insertion_tick(const std::vector<Span>& spans, std::int64_t tick) {
  std::int64_t last_end = 0;
  for (const Span& span : spans) {
    if (tick < span.start + (span.end - span.start) / 2) return span.start;
    last_end = std::max(last_end, span.end);
  }
  return last_end;
}

// Free-space mode: each entry at the first place from `s` where it touches
// none of the clips that were there before the drop; entries follow on.
std::vector<std::int64_t> free_starts(const std::vector<Span>& spans, const std::vector<DropPlacement>& entries,
                                      std::int64_t tick) {
  std::vector<std::int64_t> starts;
  starts.reserve(entries.size());
  std::int64_t s = tick;
  for (const DropPlacement& entry : entries) {
    for (const Span& span : spans) {
      if (span.start >= s + entry.length) break;
      s = std::max(s, span.end);
    }
    starts.push_back(s);
    s += entry.length;
  }
  return starts;
}

}  // namespace

ImportReply import_into_pool(engine::Engine& engine, const std::filesystem::path& path,
                             const PublicationContext* publish_target) {
  const std::string shown = path.string();
  auto outcome = import_file(engine, path);
  if (!outcome) {
    std::string text = "import failed for " + shown + ": " + outcome.error().message();
    log::error(kLogTarget, text);
    return std::unexpected(std::move(text));
  }
  const auto* imported = outcome->get_if<engine::EngineOutcome::Imported>();
  if (imported == nullptr) {
    std::string text = "unexpected import outcome for " + shown + ": " + outcome->debug_string();
    log::error(kLogTarget, text);
    return std::unexpected(std::move(text));
  }
  const models::MediaId media = imported->media;
  log::info(kLogTarget, "imported media into pool", log::kv("media", media.value), log::kv("path", shown),
            log::kv("pool", engine.project.media_pool.size()));
  const models::MediaSource* item = engine.project.media(media);
  if (item == nullptr)
    return std::unexpected("import succeeded for " + shown + " but media " + media.to_string() +
                           " is missing from the pool");
  ImportedMedia result{*item, item->path};
  if (publish_target != nullptr) {
    queue_media_previews(*item, *publish_target);
    publish_projection(engine, *publish_target);
  }
  return result;
}

void import_media(WorkerState& state, const PreviewCommand::ImportMedia& command) {
  (void)import_into_pool(state.engine, command.path, &state.ctx);
}

void import_media_with_reply(WorkerState& state, PreviewCommand::ImportMediaWithReply& command) {
  run_claimed(std::move(command.request), [&] { return import_into_pool(state.engine, command.path, &state.ctx); });
}

void drop_files(WorkerState& state, const PreviewCommand::DropFiles& command) {
  engine::Engine& engine = state.engine;
  if (!command.row_and_tick) {
    for (const auto& path : command.paths) (void)import_into_pool(engine, path, &state.ctx);
    return;
  }
  const auto [row, tick] = *command.row_and_tick;
  const models::Rational rate = engine.project.timeline.frame_rate;
  engine.begin_group();
  std::vector<DropPlacement> pictures;
  std::vector<DropPlacement> sounds;
  std::vector<models::MediaId> imported_ids;
  for (const auto& path : command.paths) {
    auto outcome = import_file(engine, path);
    if (!outcome) {
      log::error(kLogTarget, "drop import failed, file skipped: " + outcome.error().message(),
                 log::kv("path", path.string()));
      continue;
    }
    const auto* imported = outcome->get_if<engine::EngineOutcome::Imported>();
    if (imported == nullptr) {
      log::error(kLogTarget, "unexpected drop-import outcome: " + outcome->debug_string(), log::kv("path", path.string()));
      continue;
    }
    const models::MediaSource* item = engine.project.media(imported->media);
    if (item == nullptr) continue;
    DropPlacement entry{item->id, whole_media(*item), media_placement_ticks(*item, rate)};
    (item->width == 0 && item->has_audio ? sounds : pictures).push_back(entry);
    imported_ids.push_back(item->id);
  }
  place_dropped_files(engine, pictures, models::TrackKind::Video, row, tick, state.main_lane_magnet);
  place_dropped_files(engine, sounds, models::TrackKind::Audio, row, tick, false);
  engine.end_group();
  log::info(kLogTarget, "placed OS file drop on the timeline", log::kv("files", command.paths.size()),
            log::kv("placed", pictures.size() + sounds.size()), log::kv("drop_row", row), log::kv("drop_tick", tick));
  for (const models::MediaId id : imported_ids) {
    if (const models::MediaSource* item = engine.project.media(id)) queue_media_previews(*item, state.ctx);
  }
  publish_projection(engine, state.ctx);
}

void place_dropped_files(engine::Engine& engine, const std::vector<DropPlacement>& entries, models::TrackKind kind,
                         std::int64_t row, std::int64_t tick, bool magnet) {
  if (entries.empty()) return;
  const auto lane = drop_lane(engine, kind, row);
  if (!lane) return;
  std::vector<Span> spans;
  for (const models::Clip* clip : engine.project.timeline.track(*lane)->clips_in_order())
    spans.push_back({clip->timeline.start.value, clip->timeline.start.value + clip->timeline.duration.value});
  const bool ripple = kind == models::TrackKind::Video && magnet && engine.project.timeline.main_track() == *lane;
  const std::int64_t from = std::max<std::int64_t>(tick, 0);

  std::vector<std::int64_t> starts;
  if (ripple) {
    std::int64_t at = insertion_tick(spans, from);
    for (const DropPlacement& entry : entries) {
      starts.push_back(at);
      at += entry.length;
    }
  } else {
    starts = free_starts(spans, entries, from);
  }

  const models::Rational rate = engine.project.timeline.frame_rate;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const DropPlacement& entry = entries[i];
    const models::RationalTime start{starts[i], rate};
    auto outcome = ripple ? engine.apply(Action::RippleInsert{*lane, entry.media, entry.source, start})
                          : engine.apply(Action::AddClip{*lane, entry.media, entry.source, start});
    if (!outcome) {
      log::error(kLogTarget, "drop placement failed: " + outcome.error().message(), log::kv("media", entry.media.value),
                 log::kv("lane", lane->value), log::kv("start", starts[i]));
      continue;
    }
    const engine::EditChange* change = outcome->edit();
    const auto* created = change == nullptr ? nullptr : std::get_if<engine::EditChange::Created>(&change->value);
    if (created == nullptr) {
      log::error(kLogTarget, "unexpected drop placement outcome: " + outcome->debug_string(),
                 log::kv("media", entry.media.value));
      continue;
    }
    log::info(kLogTarget, "placed dropped file", log::kv("clip", created->clip.value), log::kv("lane", lane->value),
              log::kv("media", entry.media.value), log::kv("start", starts[i]), log::kv("insert", ripple));
  }
}

}  // namespace morvane::desktop::preview_worker
