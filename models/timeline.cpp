#include "models/timeline.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "core/error.hpp"

namespace morvane::models {
namespace {

json::Result<TrackMap> track_map_from_json(const json::Value& node) {
  auto pairs = MORVANE_TRY(json::read_pairs(node, TrackId::from_json, Track::from_json));
  TrackMap out;
  out.reserve(pairs.size());
  for (auto& [id, track] : pairs) out.insert_or_assign(id, std::move(track));
  return out;
}

json::Result<ClipIndex> clip_index_from_json(const json::Value& node) {
  auto pairs = MORVANE_TRY(json::read_pairs(node, ClipId::from_json, TrackId::from_json));
  ClipIndex out;
  out.reserve(pairs.size());
  for (auto& [clip, track] : pairs) out.insert_or_assign(clip, track);
  return out;
}

json::Result<std::vector<TrackId>> order_from_json(const json::Value& node) {
  return json::read_list(node, TrackId::from_json);
}

json::Result<std::vector<Marker>> markers_from_json(const json::Value& node) {
  return json::read_list(node, Marker::from_json);
}

void insert_at(std::vector<TrackId>& order, TrackId id, std::size_t position) {
  order.insert(order.begin() + static_cast<std::ptrdiff_t>(std::min(position, order.size())), id);
}

ModelError duplicate_track(TrackId id) {
  return ModelError::invalid_parameter(fmt::format("track id {} already exists on the timeline", id));
}

// A marker's tick at the timeline rate: nearest tick, halves upwards. The
// tick is non-negative and its rate positive (checked by the caller).
ModelResult<RationalTime> marker_tick_at(RationalTime tick, Rational target) {
  if (!target.is_positive()) return RationalTime{0, target};
  if (tick.rate == target) return tick;
  const auto a = static_cast<unsigned __int128>(tick.rate.num);
  const auto b = static_cast<unsigned __int128>(tick.rate.den);
  const auto c = static_cast<unsigned __int128>(target.num);
  const auto d = static_cast<unsigned __int128>(target.den);
  const unsigned __int128 divisor = a * d;
  const unsigned __int128 q = (static_cast<unsigned __int128>(tick.value) * b * c + divisor / 2) / divisor;
  if (q > static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max()))
    return std::unexpected(ModelError::TimeOverflow{});
  return RationalTime{static_cast<std::int64_t>(q), target};
}

bool marker_before_or_equal(const Marker& m, std::int64_t tick, MarkerId id) {
  return m.tick.value != tick ? m.tick.value < tick : m.id.value <= id.value;
}

}  // namespace

Timeline Timeline::make(Rational frame_rate) {
  Timeline t;
  t.frame_rate = frame_rate;
  return t;
}

// ---- queries ------------------------------------------------------------------

const Track* Timeline::track(TrackId id) const {
  auto it = tracks.find(id);
  return it == tracks.end() ? nullptr : &it->second;
}

Track* Timeline::track(TrackId id) {
  auto it = tracks.find(id);
  return it == tracks.end() ? nullptr : &it->second;
}

std::optional<TrackId> Timeline::track_of_clip(ClipId id) const {
  auto it = clip_index.find(id);
  if (it == clip_index.end()) return std::nullopt;
  return it->second;
}

const Clip* Timeline::clip(ClipId id) const {
  auto owner = track_of_clip(id);
  if (!owner) return nullptr;
  const Track* t = track(*owner);
  return t == nullptr ? nullptr : t->clip(id);
}

Clip* Timeline::clip(ClipId id) {
  auto owner = track_of_clip(id);
  if (!owner) return nullptr;
  Track* t = track(*owner);
  return t == nullptr ? nullptr : t->clip(id);
}

std::optional<TrackId> Timeline::main_track() const {
  for (TrackId id : order) {
    const Track* t = track(id);
    if (t != nullptr && t->main) return id;
  }
  return std::nullopt;
}

RationalTime Timeline::end_tick() const {
  std::int64_t end = 0;
  bool any = false;
  for (const auto& [id, t] : tracks) {
    const std::int64_t e = t.end_tick();
    end = any ? std::max(end, e) : e;
    any = true;
  }
  return RationalTime{end, frame_rate};
}

bool Timeline::has_linked_audio(ClipId id) const {
  const Clip* c = clip(id);
  if (c == nullptr || !c->link) return false;
  for (TrackId lane : order) {
    const Track* t = track(lane);
    if (t == nullptr || t->kind != TrackKind::Audio) continue;
    for (const auto& [other_id, other] : t->clips)
      if (other.link == c->link) return true;
  }
  return false;
}

bool Timeline::clip_plays_audio(ClipId id) const {
  const Clip* c = clip(id);
  if (c == nullptr || c->freeze_frame) return false;
  auto owner = track_of_clip(id);
  const Track* t = owner ? track(*owner) : nullptr;
  if (t == nullptr) return false;
  if (t->kind == TrackKind::Audio) return true;
  if (t->kind == TrackKind::Video) return !has_linked_audio(id);
  return false;
}

int Timeline::lane_zone(TrackId id) const {
  const Track* t = track(id);
  if (t == nullptr) return 2;
  if (t->kind == TrackKind::Audio) return 0;
  if (t->main) return 1;
  if (t->kind == TrackKind::Text) return 3;
  return 2;
}

// ---- clips --------------------------------------------------------------------

ModelResult<ClipId> Timeline::insert_clip(TrackId track_id, Clip c) {
  if (clip_index.contains(c.id)) return std::unexpected(ModelError::DuplicateClipId{c.id});
  Track* t = track(track_id);
  if (t == nullptr) return std::unexpected(ModelError::UnknownTrack{track_id});
  if (!Generator::fits_track_kind(c.content, t->kind)) return std::unexpected(ModelError::TrackKindMismatch{track_id, t->kind});
  MORVANE_TRY(checked_add(c.timeline.start.value, c.timeline.duration.value));
  if (MORVANE_TRY(t->range_overlaps(c.timeline))) return std::unexpected(ModelError::ClipOverlap{track_id});
  const ClipId id = c.id;
  t->clips.insert_or_assign(id, std::move(c));
  clip_index.insert_or_assign(id, track_id);
  return id;
}

std::optional<Clip> Timeline::remove_clip(ClipId id) {
  auto it = clip_index.find(id);
  if (it == clip_index.end()) return std::nullopt;
  const TrackId owner = it->second;
  clip_index.erase(it);
  Track* t = track(owner);
  if (t == nullptr) return std::nullopt;
  auto found = t->clips.find(id);
  if (found == t->clips.end()) return std::nullopt;
  Clip out = std::move(found->second);
  t->clips.erase(found);
  return out;
}

// ---- tracks -------------------------------------------------------------------

ModelResult<TrackId> Timeline::add_track(Track t) { return insert_track_at(std::move(t), order.size()); }

ModelResult<TrackId> Timeline::insert_track_at(Track t, std::size_t position) {
  const TrackId id = t.id;
  if (tracks.contains(id)) return std::unexpected(duplicate_track(id));
  tracks.emplace(id, std::move(t));
  insert_at(order, id, position);
  normalize_main_track();
  sort_order();
  return id;
}

ModelResult<TrackId> Timeline::insert_track_with_clips(Track t, std::size_t position) {
  const TrackId id = t.id;
  if (tracks.contains(id)) return std::unexpected(ModelError::InvalidTimeRange{});
  for (const auto& [clip_id, c] : t.clips)
    if (clip_index.contains(clip_id)) return std::unexpected(ModelError::InvalidTimeRange{});
  insert_at(order, id, position);
  auto [it, inserted] = tracks.emplace(id, std::move(t));
  normalize_main_track();
  sort_order();
  for (const auto& [clip_id, c] : it->second.clips) clip_index.insert_or_assign(clip_id, id);
  return id;
}

std::optional<Track> Timeline::remove_track(TrackId id) {
  auto it = tracks.find(id);
  if (it == tracks.end()) return std::nullopt;
  Track out = std::move(it->second);
  tracks.erase(it);
  std::erase(order, id);
  for (const auto& [clip_id, c] : out.clips) clip_index.erase(clip_id);
  if (out.main) {
    normalize_main_track();
    sort_order();
  }
  return out;
}

Status<ModelError> Timeline::move_track(TrackId id, std::size_t position) {
  auto it = std::find(order.begin(), order.end(), id);
  if (it == order.end()) return std::unexpected(ModelError::UnknownTrack{id});
  const auto index = static_cast<std::size_t>(it - order.begin());
  if (position == index) return {};
  order.erase(it);
  insert_at(order, id, position);
  sort_order();
  return {};
}

void Timeline::normalize_main_track() {
  std::optional<TrackId> first_video;
  bool main_seen = false;
  const std::vector<TrackId> walk = order;
  std::unordered_set<TrackId> visited;
  for (TrackId id : walk) {
    // A lane listed twice is settled once: seeing it again must not take
    // away the main flag it was just given.
    if (!visited.insert(id).second) continue;
    Track* t = track(id);
    if (t == nullptr) continue;
    if (t->kind != TrackKind::Video) {
      t->main = false;
      continue;
    }
    if (!first_video) first_video = id;
    if (t->main) {
      if (main_seen) t->main = false;
      main_seen = true;
    }
  }
  if (first_video && !main_seen) track(*first_video)->main = true;
}

void Timeline::sort_order() {
  std::stable_sort(order.begin(), order.end(),
                   [this](TrackId a, TrackId b) { return lane_zone(a) < lane_zone(b); });
}

// ---- markers ------------------------------------------------------------------

ModelResult<MarkerId> Timeline::add_marker(Marker m) {
  if (m.tick.value < 0 || !m.tick.rate.is_positive()) return std::unexpected(ModelError::InvalidTimeRange{});
  if (marker(m.id) != nullptr) return std::unexpected(ModelError::InvalidTimeRange{});
  m.tick = MORVANE_TRY(marker_tick_at(m.tick, frame_rate));
  auto at = std::partition_point(markers.begin(), markers.end(), [&](const Marker& other) {
    return marker_before_or_equal(other, m.tick.value, m.id);
  });
  const MarkerId id = m.id;
  markers.insert(at, std::move(m));
  return id;
}

Status<ModelError> Timeline::update_marker(MarkerId id, RationalTime tick, std::string name, MarkerColor color) {
  auto it = std::find_if(markers.begin(), markers.end(), [&](const Marker& m) { return m.id == id; });
  if (it == markers.end()) return std::unexpected(ModelError::UnknownMarker{id});
  const auto index = it - markers.begin();
  Marker old = std::move(*it);
  markers.erase(it);
  auto added = add_marker(Marker{id, tick, std::move(name), color});
  if (added) return {};
  // Put the old marker back exactly where it was, whatever its tick.
  markers.insert(markers.begin() + index, std::move(old));
  return std::unexpected(std::move(added).error());
}

std::optional<Marker> Timeline::remove_marker(MarkerId id) {
  auto it = std::find_if(markers.begin(), markers.end(), [&](const Marker& m) { return m.id == id; });
  if (it == markers.end()) return std::nullopt;
  Marker out = std::move(*it);
  markers.erase(it);
  return out;
}

const Marker* Timeline::marker(MarkerId id) const {
  auto it = std::find_if(markers.begin(), markers.end(), [&](const Marker& m) { return m.id == id; });
  return it == markers.end() ? nullptr : &*it;
}

// ---- JSON ---------------------------------------------------------------------

void Timeline::write_json(json::Writer& w) const {
  w.begin_object();
  w.key("frame_rate");
  frame_rate.write_json(w);

  w.key("tracks");
  std::vector<const TrackMap::value_type*> lanes;
  lanes.reserve(tracks.size());
  for (const auto& entry : tracks) lanes.push_back(&entry);
  std::sort(lanes.begin(), lanes.end(), [](auto* a, auto* b) { return a->first.value < b->first.value; });
  w.begin_array();
  for (const auto* entry : lanes) {
    w.begin_array();
    w.u64(entry->first.value);
    entry->second.write_json(w);
    w.end_array();
  }
  w.end_array();

  w.key("order");
  w.begin_array();
  for (TrackId id : order) w.u64(id.value);
  w.end_array();

  w.key("clip_index");
  std::vector<std::pair<ClipId, TrackId>> index(clip_index.begin(), clip_index.end());
  std::sort(index.begin(), index.end(), [](const auto& a, const auto& b) { return a.first.value < b.first.value; });
  w.begin_array();
  for (const auto& [clip_id, track_id] : index) {
    w.begin_array();
    w.u64(clip_id.value);
    w.u64(track_id.value);
    w.end_array();
  }
  w.end_array();

  if (!markers.empty()) {
    w.key("markers");
    w.begin_array();
    for (const Marker& m : markers) m.write_json(w);
    w.end_array();
  }
  if (!canvas.is_default()) {
    w.key("canvas");
    canvas.write_json(w);
  }
  w.end_object();
}

json::Result<Timeline> Timeline::from_json(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "Timeline", 6));
  Timeline out;
  out.frame_rate = MORVANE_TRY(r.required("frame_rate", Rational::from_json));
  out.tracks = MORVANE_TRY(r.required("tracks", track_map_from_json));
  out.order = MORVANE_TRY(r.required("order", order_from_json));
  out.clip_index = MORVANE_TRY(r.required("clip_index", clip_index_from_json));
  out.markers = MORVANE_TRY(r.with_default("markers", markers_from_json, std::vector<Marker>{}));
  out.canvas = MORVANE_TRY(r.with_default("canvas", CanvasSettings::from_json, CanvasSettings{}));
  return out;
}

}  // namespace morvane::models
