#pragma once
// Timeline: the arrangement of a project. Its frame rate, its tracks and
// their stacking order (bottom lane first), an index from every clip to the
// track holding it, its markers in tick order and its canvas settings.
//
// Lanes keep four zones from the bottom up: audio, the main video lane, every
// other lane, text. Whenever a "Video" lane exists exactly one is the main
// track. The changes below keep these rules and the clip index; each checks
// before it changes anything, so a failed call leaves the timeline as it was.
//
// Plain data with value semantics, owned by one thread at a time (its
// project's holder); copying a timeline copies every track and clip.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/json.hpp"
#include "models/canvas.hpp"
#include "models/clip.hpp"
#include "models/error.hpp"
#include "models/ids.hpp"
#include "models/marker.hpp"
#include "models/time.hpp"
#include "models/track.hpp"

namespace morvane::models {

using TrackMap = std::unordered_map<TrackId, Track>;
using ClipIndex = std::unordered_map<ClipId, TrackId>;

struct Timeline {
  Rational frame_rate{};
  TrackMap tracks;
  std::vector<TrackId> order;  // bottom lane first
  ClipIndex clip_index;
  std::vector<Marker> markers;  // by tick, then id
  CanvasSettings canvas;

  friend bool operator==(const Timeline&, const Timeline&) = default;

  static Timeline make(Rational frame_rate);

  // ---- queries ----
  const Track* track(TrackId id) const;
  Track* track(TrackId id);
  std::optional<TrackId> track_of_clip(ClipId id) const;
  const Clip* clip(ClipId id) const;
  Clip* clip(ClipId id);
  std::optional<TrackId> main_track() const;
  // The largest lane end at the frame rate; 0 without tracks.
  RationalTime end_tick() const;
  bool clip_plays_audio(ClipId id) const;
  bool has_linked_audio(ClipId id) const;
  // Lane zone of an entry of `order`: 0 audio, 1 main, 2 others, 3 text.
  int lane_zone(TrackId id) const;

  // ---- clips ----
  ModelResult<ClipId> insert_clip(TrackId track, Clip clip);
  std::optional<Clip> remove_clip(ClipId id);

  // ---- tracks ----
  // For new, empty lanes; an id already on the timeline is refused.
  ModelResult<TrackId> add_track(Track track);
  ModelResult<TrackId> insert_track_at(Track track, std::size_t position);
  // Puts back a lane with its clips (undo of `remove_track`).
  ModelResult<TrackId> insert_track_with_clips(Track track, std::size_t position);
  std::optional<Track> remove_track(TrackId id);
  Status<ModelError> move_track(TrackId id, std::size_t position);
  void normalize_main_track();
  void sort_order();

  // ---- markers ----
  ModelResult<MarkerId> add_marker(Marker marker);
  Status<ModelError> update_marker(MarkerId id, RationalTime tick, std::string name, MarkerColor color);
  std::optional<Marker> remove_marker(MarkerId id);
  const Marker* marker(MarkerId id) const;

  // ---- JSON ----
  void write_json(json::Writer& w) const;
  // Errors name "struct Timeline". Raises the track, clip and marker id
  // counters; checks no invariant (loaders normalise afterwards).
  static json::Result<Timeline> from_json(const json::Value& node);
};

}  // namespace morvane::models
