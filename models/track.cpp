#include "models/track.hpp"

#include <algorithm>
#include <limits>

#include "core/error.hpp"

namespace morvane::models {
namespace {

json::Result<ClipMap> clip_map_from_json(const json::Value& node) {
  auto pairs = MORVANE_TRY(json::read_pairs(node, ClipId::from_json, Clip::from_json));
  ClipMap out;
  out.reserve(pairs.size());
  for (auto& [id, clip] : pairs) out.insert_or_assign(id, std::move(clip));
  return out;
}

json::Result<std::vector<Transition>> transitions_from_json(const json::Value& node) {
  return json::read_list(node, Transition::from_json);
}

}  // namespace

std::int64_t saturating_end(const TimeRange& range) noexcept {
  return saturating_add(range.start.value, range.duration.value);
}

Track Track::make(TrackId id, TrackKind kind, std::string name) {
  Track t;
  t.id = id;
  t.kind = kind;
  t.name = std::move(name);
  return t;
}

const Clip* Track::clip(ClipId id) const {
  auto it = clips.find(id);
  return it == clips.end() ? nullptr : &it->second;
}

Clip* Track::clip(ClipId id) {
  auto it = clips.find(id);
  return it == clips.end() ? nullptr : &it->second;
}

std::vector<const Clip*> Track::clips_in_order() const {
  std::vector<const Clip*> out;
  out.reserve(clips.size());
  for (const auto& [id, clip] : clips) out.push_back(&clip);
  std::sort(out.begin(), out.end(), [](const Clip* a, const Clip* b) {
    if (a->timeline.start.value != b->timeline.start.value) return a->timeline.start.value < b->timeline.start.value;
    return a->id.value < b->id.value;
  });
  return out;
}

ModelResult<const Clip*> Track::clip_at(RationalTime t) const {
  for (const auto& [id, clip] : clips) {
    if (clip.timeline.start.rate != t.rate)
      return std::unexpected(ModelError::RateMismatch{t.rate, clip.timeline.start.rate});
    if (clip.timeline.start.value <= t.value && t.value < saturating_end(clip.timeline)) return &clip;
  }
  return nullptr;
}

std::int64_t Track::end_tick() const noexcept {
  if (clips.empty()) return 0;
  std::int64_t end = std::numeric_limits<std::int64_t>::min();
  for (const auto& [id, clip] : clips) end = std::max(end, saturating_end(clip.timeline));
  return end;
}

ModelResult<bool> Track::range_overlaps(const TimeRange& range, std::optional<ClipId> leave_out) const {
  const std::int64_t s = range.start.value;
  const std::int64_t d = range.duration.value;
  const Rational rate = range.start.rate;
  for (const auto& [id, clip] : clips) {
    if (leave_out && *leave_out == id) continue;
    if (clip.timeline.start.rate != rate)
      return std::unexpected(ModelError::RateMismatch{rate, clip.timeline.start.rate});
    const std::int64_t cs = clip.timeline.start.value;
    const std::int64_t cd = clip.timeline.duration.value;
    if (d > 0 && cd > 0 && cs < saturating_end(range) && s < saturating_end(clip.timeline)) return true;
  }
  return false;
}

bool Track::clips_adjacent(ClipId left, ClipId right) const {
  const Clip* l = clip(left);
  const Clip* r = clip(right);
  if (l == nullptr || r == nullptr) return false;
  // An end that does not fit the tick range touches nothing.
  auto end = checked_add(l->timeline.start.value, l->timeline.duration.value);
  return end && *end == r->timeline.start.value;
}

const Transition* Track::transition_from(ClipId left) const {
  for (const Transition& t : transitions)
    if (t.left == left) return &t;
  return nullptr;
}

void Track::set_transition(Transition transition) {
  for (Transition& t : transitions) {
    if (t.left == transition.left) {
      t = std::move(transition);
      return;
    }
  }
  transitions.push_back(std::move(transition));
}

bool Track::prune_transitions() {
  std::vector<Transition> kept;
  kept.reserve(transitions.size());
  for (const Transition& t : transitions)
    if (clips_adjacent(t.left, t.right)) kept.push_back(t);
  if (kept.size() == transitions.size()) return false;
  transitions = std::move(kept);
  return true;
}

void Track::write_json(json::Writer& w) const {
  w.begin_object();
  w.key("id");
  w.u64(id.value);
  w.key("kind");
  models::write_json(w, kind);
  w.key("name");
  w.string(name);
  w.key("enabled");
  w.boolean(enabled);
  w.key("muted");
  w.boolean(muted);
  w.key("locked");
  w.boolean(locked);
  w.key("pinned");
  w.boolean(pinned);
  w.key("main");
  w.boolean(main);
  w.key("duck_source");
  w.boolean(duck_source);
  w.key("clips");
  std::vector<const ClipMap::value_type*> sorted;
  sorted.reserve(clips.size());
  for (const auto& entry : clips) sorted.push_back(&entry);
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first.value < b->first.value; });
  w.begin_array();
  for (const auto* entry : sorted) {
    w.begin_array();
    w.u64(entry->first.value);
    entry->second.write_json(w);
    w.end_array();
  }
  w.end_array();
  if (!transitions.empty()) {
    w.key("transitions");
    w.begin_array();
    for (const Transition& t : transitions) t.write_json(w);
    w.end_array();
  }
  w.end_object();
}

json::Result<Track> Track::from_json(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "Track", 11));
  Track out;
  out.id = MORVANE_TRY(r.required("id", TrackId::from_json));
  out.kind = MORVANE_TRY(r.required("kind", track_kind_from_json));
  out.name = MORVANE_TRY(r.required("name", json::read_string));
  out.enabled = MORVANE_TRY(r.required("enabled", json::read_bool));
  out.muted = MORVANE_TRY(r.required("muted", json::read_bool));
  out.locked = MORVANE_TRY(r.with_default("locked", json::read_bool, false));
  out.pinned = MORVANE_TRY(r.with_default("pinned", json::read_bool, false));
  out.main = MORVANE_TRY(r.with_default("main", json::read_bool, false));
  out.duck_source = MORVANE_TRY(r.with_default("duck_source", json::read_bool, false));
  out.clips = MORVANE_TRY(r.required("clips", clip_map_from_json));
  out.transitions = MORVANE_TRY(r.with_default("transitions", transitions_from_json, std::vector<Transition>{}));
  return out;
}

}  // namespace morvane::models
