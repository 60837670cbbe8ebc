#pragma once
// Track: one lane of the timeline's stack. A kind that says what the lane may
// hold, a display name, five flags, its clips keyed by id and the
// transitions between adjacent clips of the lane.
//
// Plain data with value semantics, owned by its timeline (timeline.hpp),
// which also keeps the index from clips to tracks; add and remove clips
// through the timeline. The queries here compute clip ends with saturating
// arithmetic, so ranges near the tick limits never wrap.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/json.hpp"
#include "models/clip.hpp"
#include "models/error.hpp"
#include "models/ids.hpp"
#include "models/schema.hpp"
#include "models/time.hpp"
#include "models/transition.hpp"

namespace morvane::models {

using ClipMap = std::unordered_map<ClipId, Clip>;

// A clip's end (start + duration) saturated to the signed 64-bit range.
std::int64_t saturating_end(const TimeRange& range) noexcept;

struct Track {
  TrackId id{};
  TrackKind kind = TrackKind::Video;
  std::string name;
  bool enabled = true;
  bool muted = false;
  bool locked = false;
  bool pinned = false;
  bool main = false;
  bool duck_source = false;
  ClipMap clips;
  std::vector<Transition> transitions;

  friend bool operator==(const Track&, const Track&) = default;

  // An empty lane with the given id, kind and name, enabled and not muted.
  static Track make(TrackId id, TrackKind kind, std::string name);

  const Clip* clip(ClipId id) const;
  Clip* clip(ClipId id);
  const ClipMap& clips_iter() const noexcept { return clips; }
  // By start tick, equal starts by id.
  std::vector<const Clip*> clips_in_order() const;
  // The clip covering `t` (its start included, its end not).
  ModelResult<const Clip*> clip_at(RationalTime t) const;
  // The largest clip end, 0 without clips.
  std::int64_t end_tick() const noexcept;
  // Whether `range` overlaps a clip of the lane other than `leave_out`; every
  // clip visited must share the range's start rate.
  ModelResult<bool> range_overlaps(const TimeRange& range, std::optional<ClipId> leave_out = std::nullopt) const;
  bool clips_adjacent(ClipId left, ClipId right) const;
  const Transition* transition_from(ClipId left) const;
  // Replaces the transition of the same left clip in place, else appends.
  void set_transition(Transition transition);
  // Drops transitions whose clips no longer touch; true when any was dropped.
  bool prune_transitions();

  void write_json(json::Writer& w) const;
  // Errors name "struct Track". Raises the track and clip id counters.
  static json::Result<Track> from_json(const json::Value& node);
};

}  // namespace morvane::models
