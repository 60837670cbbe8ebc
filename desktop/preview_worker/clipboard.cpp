#include "desktop/preview_worker/clipboard.hpp"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/log.hpp"
#include "desktop/preview_worker/clip_place.hpp"
#include "desktop/preview_worker/clip_retime.hpp"
#include "desktop/preview_worker/edit_helpers.hpp"
#include "models/schema.hpp"

namespace morvane::desktop::preview_worker {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::preview_worker::clipboard";

using engine::Action;

void rollback(engine::Engine& engine) { (void)engine::history_rollback_group(engine); }

models::RationalTime at_rate(std::int64_t tick, const engine::Engine& engine) {
  return models::RationalTime{tick, engine.project.timeline.frame_rate};
}

std::int64_t end_of(const models::Clip& clip) { return clip.timeline.start.value + clip.timeline.duration.value; }

// Why the entry's media cannot be pasted into this project; none when its id
// still names the file it named at copy time.
std::optional<std::string> foreign_media(const models::Project& project, const ClipboardEntry& entry) {
  const auto* media = entry.content.get_if<models::ClipSource::Media>();
  if (media == nullptr) return std::nullopt;
  const models::MediaSource* item = project.media(media->media);
  if (item == nullptr || !entry.media_path)
    return "the clip's media " + media->media.to_string() + " is not in this project's media pool";
  if (item->path != *entry.media_path)
    return "the clip's media " + media->media.to_string() + " was " + entry.media_path->string() +
           " when copied but is " + item->path.string() + " in this project";
  return std::nullopt;
}

// A track's clips in start order with the running largest end: the first
// clip that can touch a range is found by binary search, and a cursor walks
// on from there.
struct TrackSpans {
  std::vector<std::int64_t> starts;
  std::vector<std::int64_t> max_end;  // the largest end among clips 0..i

  explicit TrackSpans(const models::Track& track) {
    std::int64_t running = std::numeric_limits<std::int64_t>::min();
    for (const models::Clip* clip : track.clips_in_order()) {
      starts.push_back(clip->timeline.start.value);
      running = std::max(running, end_of(*clip));
      max_end.push_back(running);
    }
  }
  // The first clip that may still be in the way of a range from `start`.
  std::size_t cursor_at(std::int64_t start) const {
    return static_cast<std::size_t>(
        std::partition_point(max_end.begin(), max_end.end(), [&](std::int64_t end) { return end <= start; }) -
        max_end.begin());
  }
  // The earliest start at or after `start` where `length` ticks touch no
  // clip. The cursor only moves forward, so the starts asked with one
  // cursor must not decrease.
  std::int64_t free_from(std::size_t& cursor, std::int64_t start, std::int64_t length) const {
    for (;;) {
      while (cursor < max_end.size() && max_end[cursor] <= start) ++cursor;
      if (cursor == starts.size() || starts[cursor] >= start + length) return start;
      start = max_end[cursor];
    }
  }
};

// The ids of the list, checked before anything changes; none (logged as
// "{name} ignored: ...") when one does not parse or names no placed clip.
// Repeated ids are taken once.
std::optional<std::vector<std::pair<models::ClipId, models::TrackId>>> placed_clips(
    const models::Timeline& timeline, const std::vector<std::string>& clip_ids, std::string_view name) {
  std::vector<std::pair<models::ClipId, models::TrackId>> out;
  std::unordered_set<std::uint64_t> seen;
  for (const std::string& text : clip_ids) {
    auto clip = parse_clip_id(kLogTarget, name, text);
    if (!clip) return std::nullopt;
    const auto track = timeline.track_of_clip(*clip);
    if (!track || timeline.clip(*clip) == nullptr) {
      log::error(kLogTarget, std::string(name) + " ignored: clip not on the timeline", log::kv("clip_id", clip->value));
      return std::nullopt;
    }
    if (seen.insert(clip->value).second) out.emplace_back(*clip, *track);
  }
  return out;
}

struct DeleteTexts {
  std::string_view name;
  std::string_view failed;
  std::string_view done;
};

void remove_selection(WorkerState& state, const std::vector<std::string>& clip_ids, const DeleteTexts& texts,
                      const std::function<bool(models::TrackId)>& ripple_on) {
  engine::Engine& engine = state.engine;
  auto pairs = placed_clips(engine.project.timeline, clip_ids, texts.name);
  if (!pairs || pairs->empty()) return;
  const models::Timeline& timeline = engine.project.timeline;
  std::ranges::stable_sort(*pairs, std::greater<>{},
                           [&](const auto& pair) { return timeline.clip(pair.first)->timeline.start.value; });
  engine.begin_group();
  std::vector<models::TrackId> tracks;
  for (const auto& [clip, track] : *pairs) {
    const auto error = ripple_on(track) ? apply_or_message(engine, Action::RippleDelete{clip})
                                        : apply_or_message(engine, Action::RemoveClip{clip});
    if (error) {
      log::error(kLogTarget, std::string(texts.failed) + *error, log::kv("clip_id", clip.value));
      rollback(engine);
      publish_projection(engine, state.ctx);
      return;
    }
    if (std::ranges::find(tracks, track) == tracks.end()) tracks.push_back(track);
  }
  for (const models::TrackId track : tracks) remove_track_if_emptied(engine, track);
  engine.end_group();
  log::info(kLogTarget, std::string(texts.done), log::kv("count", clip_ids.size()));
  publish_projection(engine, state.ctx);
}

std::string list_text(const std::vector<models::ClipId>& clips) {
  std::string out = "[";
  for (std::size_t i = 0; i < clips.size(); ++i) out += (i == 0 ? "" : ", ") + std::to_string(clips[i].value);
  return out + "]";
}

// The clip boundary of the main track nearest to `t`: clip starts win ties
// (the earlier first); the track's end only when strictly nearer.
std::int64_t nearest_boundary(const models::Track& track, std::int64_t t) {
  const std::int64_t end = track.end_tick();
  std::optional<std::int64_t> best;
  for (const models::Clip* clip : track.clips_in_order()) {
    const std::int64_t start = clip->timeline.start.value;
    if (!best || std::llabs(start - t) < std::llabs(*best - t)) best = start;
  }
  if (!best || std::llabs(end - t) < std::llabs(*best - t)) return end;
  return *best;
}

}  // namespace

std::optional<Clipboard> copy_selection(const models::Project& project, const std::vector<std::string>& clip_ids) {
  Clipboard block;
  for (const std::string& text : clip_ids) {
    const auto id = parse_id(text);
    if (!id) continue;
    const auto track_id = project.timeline.track_of_clip(models::ClipId{*id});
    if (!track_id) continue;
    const models::Track* track = project.timeline.track(*track_id);
    const models::Clip* clip = project.timeline.clip(models::ClipId{*id});
    if (track == nullptr || clip == nullptr) continue;
    ClipboardEntry entry{clip->link,           clip->content.clone(), track->id, clip->timeline.duration.value,
                         clip->timeline.start.value, track->kind,      std::nullopt};
    if (const auto* media = clip->content.get_if<models::ClipSource::Media>()) {
      if (const models::MediaSource* item = project.media(media->media)) entry.media_path = item->path;
    }
    block.entries.push_back(std::move(entry));
  }
  if (block.entries.empty()) return std::nullopt;
  std::ranges::stable_sort(block.entries, {}, &ClipboardEntry::start);
  block.base_tick = block.entries.front().start;
  for (ClipboardEntry& entry : block.entries) entry.start -= block.base_tick;
  return block;
}

std::int64_t block_shift(const models::Timeline& timeline, const std::vector<BlockItem>& items) {
  std::unordered_map<std::uint64_t, TrackSpans> spans;
  for (const BlockItem& item : items) {
    const models::Track* track = timeline.track(item.track);
    if (track == nullptr) return 0;
    spans.try_emplace(item.track.value, *track);
  }
  // Every shift that leaves an item on a clip fails for the block, so each
  // item in turn moves the shift to the first place from there where it
  // fits alone (a clip end minus the item's start, one of the candidates);
  // a pass in which no item moves it ends the search. Each item's cursor
  // walks its track once.
  std::vector<std::size_t> cursors;
  cursors.reserve(items.size());
  for (const BlockItem& item : items) cursors.push_back(spans.at(item.track.value).cursor_at(item.start));
  std::int64_t shift = 0;
  for (bool moved = true; moved;) {
    moved = false;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const BlockItem& item = items[i];
      const std::int64_t length = std::max<std::int64_t>(item.entry->duration, 1);
      const std::int64_t fits =
          spans.at(item.track.value).free_from(cursors[i], item.start + shift, length) - item.start;
      if (fits != shift) {
        shift = fits;
        moved = true;
      }
    }
  }
  return shift;
}

std::expected<void, std::string> place_clip_block(engine::Engine& engine, const std::vector<BlockItem>& items) {
  const std::int64_t shift = block_shift(engine.project.timeline, items);
  std::vector<models::ClipId> added;
  added.reserve(items.size());
  for (const BlockItem& item : items) {
    auto clip = add_content_clip(engine, item.track, item.entry->content, item.start + shift, item.entry->duration);
    if (!clip) return std::unexpected(clip.error());
    added.push_back(*clip);
  }
  std::vector<std::uint64_t> links;
  for (const BlockItem& item : items) {
    if (item.entry->link && std::ranges::find(links, *item.entry->link) == links.end()) links.push_back(*item.entry->link);
  }
  for (const std::uint64_t link : links) {
    std::vector<models::ClipId> group;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i].entry->link == link) group.push_back(added[i]);
    }
    if (group.size() < 2) continue;
    if (auto error = apply_or_message(engine, Action::LinkClips{std::move(group)})) return std::unexpected(*error);
  }
  return {};
}

void paste_clipboard(WorkerState& state, const Clipboard& clipboard, std::int64_t tick, bool magnet) {
  engine::Engine& engine = state.engine;
  engine.begin_group();
  for (const ClipboardEntry& entry : clipboard.entries) {
    if (auto reason = foreign_media(engine.project, entry)) {
      log::error(kLogTarget, "paste failed: " + *reason, log::kv("tick", tick));
      rollback(engine);
      publish_projection(engine, state.ctx);
      return;
    }
  }
  std::unordered_map<std::uint64_t, models::TrackId> tracks;
  for (const ClipboardEntry& entry : clipboard.entries) {
    if (tracks.contains(entry.track.value)) continue;
    if (engine.project.timeline.track(entry.track) != nullptr) {
      tracks.emplace(entry.track.value, entry.track);
      continue;
    }
    auto created = add_lane_track(engine, entry.track_kind, 0);
    if (!created) {
      log::error(kLogTarget, "paste failed creating " + std::string(models::to_string(entry.track_kind)) +
                              " track: " + created.error());
      rollback(engine);
      return;
    }
    tracks.emplace(entry.track.value, *created);
  }

  const auto main = engine.project.timeline.main_track();
  const models::TrackId first_track = tracks.at(clipboard.entries.front().track.value);
  if (clipboard.entries.size() == 1 && magnet && main == first_track) {
    const ClipboardEntry& entry = clipboard.entries.front();
    const std::int64_t length = std::max<std::int64_t>(entry.duration, 1);
    const std::int64_t q = nearest_boundary(*engine.project.timeline.track(*main), std::max<std::int64_t>(tick, 0));
    auto run = [&]() -> std::expected<models::ClipId, std::string> {
      if (auto error = apply_or_message(engine, Action::ShiftClips{*main, at_rate(q, engine), at_rate(length, engine)}))
        return std::unexpected(*error);
      return add_content_clip(engine, *main, entry.content, q, entry.duration);
    };
    auto clip = run();
    if (!clip) {
      log::error(kLogTarget, "paste failed: " + clip.error(), log::kv("track", main->value), log::kv("start_tick", q));
      rollback(engine);
    } else {
      engine.end_group();
      log::info(kLogTarget, "ripple-pasted clip", log::kv("clip_id", clip->value), log::kv("track", main->value),
                log::kv("start_tick", q));
    }
    publish_projection(engine, state.ctx);
    return;
  }

  std::vector<BlockItem> items;
  items.reserve(clipboard.entries.size());
  for (const ClipboardEntry& entry : clipboard.entries)
    items.push_back({tracks.at(entry.track.value), entry.start + std::max<std::int64_t>(tick, 0), &entry});
  if (auto placed = place_clip_block(engine, items); !placed) {
    log::error(kLogTarget, "paste failed: " + placed.error(), log::kv("tick", tick));
    rollback(engine);
  } else {
    engine.end_group();
    log::info(kLogTarget, "pasted clipboard block", log::kv("count", clipboard.entries.size()), log::kv("tick", tick));
  }
  publish_projection(engine, state.ctx);
}

void duplicate_clips(WorkerState& state, const std::vector<std::string>& clip_ids, bool magnet) {
  engine::Engine& engine = state.engine;
  if (clip_ids.size() == 1) {
    auto clip = parse_clip_id(kLogTarget, "duplicate", clip_ids.front());
    if (!clip) return;
    const auto track_id = engine.project.timeline.track_of_clip(*clip);
    const models::Clip* source = engine.project.clip(*clip);
    if (!track_id || source == nullptr) {
      log::error(kLogTarget, "duplicate ignored: clip not on the timeline", log::kv("clip_id", clip->value));
      return;
    }
    const models::ClipSource content = source->content.clone();
    const std::int64_t length = std::max<std::int64_t>(source->timeline.duration.value, 1);
    const std::int64_t end = end_of(*source);
    if (magnet && engine.project.timeline.main_track() == *track_id) {
      engine.begin_group();
      auto run = [&]() -> std::expected<models::ClipId, std::string> {
        if (auto error =
                apply_or_message(engine, Action::ShiftClips{*track_id, at_rate(end, engine), at_rate(length, engine)}))
          return std::unexpected(*error);
        return add_content_clip(engine, *track_id, content, end, length);
      };
      auto copy = run();
      if (!copy) {
        log::error(kLogTarget, "duplicate failed: " + copy.error(), log::kv("clip_id", clip->value),
                   log::kv("start_tick", end));
        rollback(engine);
      } else {
        engine.end_group();
        log::info(kLogTarget, "ripple-duplicated clip", log::kv("clip_id", clip->value), log::kv("copy_id", copy->value),
                  log::kv("track", track_id->value), log::kv("start_tick", end));
      }
      publish_projection(engine, state.ctx);
      return;
    }
    const std::int64_t start = first_free_start(*engine.project.timeline.track(*track_id), end, length);
    auto copy = add_content_clip(engine, *track_id, content, start, length);
    if (!copy) {
      log::error(kLogTarget, "duplicate failed: " + copy.error(), log::kv("clip_id", clip->value),
                 log::kv("start_tick", start));
      return;
    }
    log::info(kLogTarget, "duplicated clip", log::kv("clip_id", clip->value), log::kv("copy_id", copy->value),
              log::kv("track", track_id->value), log::kv("start_tick", start));
    publish_projection(engine, state.ctx);
    return;
  }

  const auto block = copy_selection(engine.project, clip_ids);
  if (!block) {
    log::info(kLogTarget, "duplicate ignored: no valid clips in selection");
    return;
  }
  std::int64_t block_end = std::numeric_limits<std::int64_t>::min();
  for (const ClipboardEntry& entry : block->entries)
    block_end = std::max(block_end, entry.start + std::max<std::int64_t>(entry.duration, 1));
  block_end += block->base_tick;
  std::vector<BlockItem> items;
  for (const ClipboardEntry& entry : block->entries) items.push_back({entry.track, block_end + entry.start, &entry});
  engine.begin_group();
  if (auto placed = place_clip_block(engine, items); !placed) {
    log::error(kLogTarget, "duplicate failed: " + placed.error());
    rollback(engine);
  } else {
    engine.end_group();
    log::info(kLogTarget, "duplicated clip block", log::kv("count", block->entries.size()));
  }
  publish_projection(engine, state.ctx);
}

void delete_clips(WorkerState& state, const std::vector<std::string>& clip_ids, bool magnet) {
  const auto main = state.engine.project.timeline.main_track();
  remove_selection(state, clip_ids, {"delete", "remove clip failed: ", "removed clips"},
                   [&](models::TrackId track) { return magnet && main == track; });
}

void ripple_delete_clips(WorkerState& state, const std::vector<std::string>& clip_ids) {
  remove_selection(state, clip_ids, {"ripple delete", "ripple delete failed: ", "ripple-deleted clips"},
                   [](models::TrackId) { return true; });
}

void move_clip_group(WorkerState& state, const std::vector<ClipMove>& moves) {
  engine::Engine& engine = state.engine;
  struct Planned {
    models::ClipId clip;
    models::TrackId target;
    models::TrackId source;
    std::int64_t start = 0;
  };
  std::vector<Planned> plan;
  for (const ClipMove& move : moves) {
    auto clip = parse_clip_id(kLogTarget, "group move", move.clip);
    if (!clip) return;
    const auto target = parse_id(move.track);
    if (!target) {
      log::error(kLogTarget, "group move ignored: unparsable track id", log::kv("track", move.track));
      return;
    }
    const auto source = engine.project.timeline.track_of_clip(*clip);
    if (!source) {
      log::error(kLogTarget, "group move ignored: clip not on the timeline", log::kv("clip_id", clip->value));
      return;
    }
    plan.push_back({*clip, models::TrackId{*target}, *source, std::max<std::int64_t>(move.start, 0)});
  }
  if (plan.empty()) return;

  std::int64_t park = 0;
  for (const auto& [id, track] : engine.project.timeline.tracks) park = std::max(park, track.end_tick());
  engine.begin_group();
  for (const Planned& move : plan) {
    if (auto error = apply_or_message(engine, Action::MoveClip{move.clip, move.target, at_rate(park, engine)})) {
      log::error(kLogTarget, "group move failed parking: " + *error, log::kv("clip_id", move.clip.value),
                 log::kv("to_track", move.target.value));
      rollback(engine);
      publish_projection(engine, state.ctx);
      return;
    }
    const models::Clip* clip = engine.project.clip(move.clip);
    park += clip == nullptr ? 1 : clip->timeline.duration.value;
  }
  for (const Planned& move : plan) {
    if (auto error = apply_or_message(engine, Action::MoveClip{move.clip, move.target, at_rate(move.start, engine)})) {
      log::error(kLogTarget, "group move failed landing: " + *error, log::kv("clip_id", move.clip.value),
                 log::kv("to_track", move.target.value), log::kv("start_tick", move.start));
      rollback(engine);
      publish_projection(engine, state.ctx);
      return;
    }
  }
  std::vector<models::TrackId> sources;
  for (const Planned& move : plan) {
    if (std::ranges::find(sources, move.source) == sources.end()) sources.push_back(move.source);
  }
  for (const models::TrackId track : sources) remove_track_if_emptied(engine, track);
  engine.end_group();
  log::info(kLogTarget, "moved clip group", log::kv("count", plan.size()));
  publish_projection(engine, state.ctx);
}

void pack_main_track(WorkerState& state) {
  engine::Engine& engine = state.engine;
  const auto main = engine.project.timeline.main_track();
  if (!main) return;
  const models::Track* track = engine.project.timeline.track(*main);
  if (track == nullptr) return;
  std::vector<std::pair<std::int64_t, std::int64_t>> spans;
  for (const models::Clip* clip : track->clips_in_order())
    spans.emplace_back(clip->timeline.start.value, clip->timeline.duration.value);
  engine.begin_group();
  std::int64_t next = 0;     // where the next clip should start
  std::int64_t shifted = 0;  // how far the clips from here on already moved left
  for (const auto& [start, length] : spans) {
    const std::int64_t now = start - shifted;
    if (next < now) {
      if (auto error =
              apply_or_message(engine, Action::ShiftClips{*main, at_rate(now, engine), at_rate(next - now, engine)})) {
        log::error(kLogTarget, "magnet pack failed: " + *error, log::kv("track", main->value));
        rollback(engine);
        publish_projection(engine, state.ctx);
        return;
      }
      shifted = start - next;
    }
    next += length;
  }
  engine.end_group();
  publish_projection(engine, state.ctx);
}

void split_with_partners(WorkerState& state, const std::string& clip_id, std::int64_t at_tick, bool link_mode) {
  engine::Engine& engine = state.engine;
  auto clip = parse_clip_id(kLogTarget, "split", clip_id);
  if (!clip) return;
  std::vector<models::ClipId> members{*clip};
  if (link_mode) {
    members.clear();
    for (const models::ClipId id : linked_partner_ids(engine.project, *clip)) {
      const models::Clip* found = engine.project.clip(id);
      if (found != nullptr && found->timeline.start.value < at_tick && at_tick < end_of(*found)) members.push_back(id);
    }
    if (members.empty()) {
      log::error(kLogTarget, "split ignored: tick outside the clip", log::kv("clip_id", clip->value),
                 log::kv("at_tick", at_tick));
      return;
    }
  }
  engine.begin_group();
  std::vector<models::ClipId> tails;
  for (const models::ClipId member : members) {
    auto outcome = engine.apply(Action::SplitClip{member, at_rate(at_tick, engine)});
    if (!outcome) {
      log::error(kLogTarget, "split clip failed: " + outcome.error().message(), log::kv("member", member.value),
                 log::kv("at_tick", at_tick));
      rollback(engine);
      return;
    }
    const engine::EditChange* change = outcome->edit();
    const auto* created = change == nullptr ? nullptr : std::get_if<engine::EditChange::Created>(&change->value);
    if (created == nullptr) {
      log::error(kLogTarget, "unexpected split-clip outcome: " + outcome->debug_string(), log::kv("member", member.value));
      rollback(engine);
      return;
    }
    tails.push_back(created->clip);
  }
  if (tails.size() >= 2) {
    if (auto error = apply_or_message(engine, Action::LinkClips{tails})) {
      log::error(kLogTarget, "split failed linking tails: " + *error, log::kv("clip_id", clip->value));
      rollback(engine);
      return;
    }
  }
  engine.end_group();
  log::info(kLogTarget, "split clip", log::kv("clip_id", clip->value), log::kv("tails", list_text(tails)),
            log::kv("at_tick", at_tick));
  publish_projection(engine, state.ctx);
}

void dissolve_link_groups(WorkerState& state, const std::vector<std::string>& clip_ids) {
  engine::Engine& engine = state.engine;
  std::vector<std::uint64_t> groups;
  for (const std::string& text : clip_ids) {
    const auto id = parse_id(text);
    if (!id) continue;
    const models::Clip* clip = engine.project.clip(models::ClipId{*id});
    if (clip == nullptr || !clip->link) continue;
    if (std::ranges::find(groups, *clip->link) == groups.end()) groups.push_back(*clip->link);
  }
  if (groups.empty()) {
    log::info(kLogTarget, "unlink ignored: selection has no linked clips");
    return;
  }
  std::vector<models::ClipId> members;
  for (const models::TrackId track_id : engine.project.timeline.order) {
    const models::Track* track = engine.project.timeline.track(track_id);
    if (track == nullptr) continue;
    for (const models::Clip* clip : track->clips_in_order()) {
      if (clip->link && std::ranges::find(groups, *clip->link) != groups.end()) members.push_back(clip->id);
    }
  }
  engine.begin_group();
  for (const models::ClipId member : members) {
    if (auto error = apply_or_message(engine, Action::LinkClips{{member}})) {
      log::error(kLogTarget, "unlink failed: " + *error, log::kv("member", member.value));
      rollback(engine);
      publish_projection(engine, state.ctx);
      return;
    }
  }
  engine.end_group();
  log::info(kLogTarget, "unlinked clip groups", log::kv("groups", groups.size()), log::kv("members", members.size()));
  publish_projection(engine, state.ctx);
}

void reverse_clip(WorkerState& state, const std::string& clip_id) {
  auto clip = parse_clip_id(kLogTarget, "reverse", clip_id);
  if (!clip) return;
  const models::Clip* found = state.engine.project.clip(*clip);
  if (found == nullptr || !state.engine.project.timeline.track_of_clip(*clip)) {
    log::error(kLogTarget, "reverse ignored: clip not on the timeline", log::kv("clip_id", clip->value));
    return;
  }
  if (found->content.is<models::ClipSource::Generated>()) {
    log::error(kLogTarget, "reverse ignored: generated clip", log::kv("clip_id", clip->value));
    return;
  }
  const PreviewCommand::SetClipSpeed speed{std::to_string(clip->value), found->speed.num, found->speed.den,
                                           !found->reversed};
  set_clip_speed(state, speed);
}

void extract_clip_audio(WorkerState& state, const std::string& clip_id) {
  engine::Engine& engine = state.engine;
  auto clip = parse_clip_id(kLogTarget, "extract audio", clip_id);
  if (!clip) return;
  auto outcome = engine.apply(Action::ExtractAudio{*clip, std::nullopt});
  std::string reason;
  if (!outcome) {
    reason = outcome.error().message();
  } else {
    const engine::EditChange* change = outcome->edit();
    if (const auto* created = change == nullptr ? nullptr : std::get_if<engine::EditChange::Created>(&change->value)) {
      log::info(kLogTarget, "extracted audio onto audio lane", log::kv("clip_id", clip->value),
                log::kv("audio_clip", created->clip.value));
      publish_projection(engine, state.ctx);
      return;
    }
    reason = "unexpected extract-audio outcome: " + outcome->debug_string();
  }
  log::info(kLogTarget, "extract audio ignored: " + reason, log::kv("clip_id", clip->value));
}

void history_step(WorkerState& state, bool redo) {
  const bool stepped = redo ? engine::history_redo(state.engine) : engine::history_undo(state.engine);
  log::info(kLogTarget, "history step", log::kv("redo", redo), log::kv("stepped", stepped));
  publish_projection(state.engine, state.ctx);
}

}  // namespace morvane::desktop::preview_worker
