#include "models/project.hpp"

#include <limits>

#include <fmt/format.h>

#include "core/error.hpp"
#include "models/catalog.hpp"
#include "models/transition.hpp"

namespace morvane::models {
namespace {

json::Result<std::uint64_t> read_project_id(const json::Value& node) {
  const std::uint64_t id = MORVANE_TRY(json::read_u64(node));
  project_id_counter.observe(id);
  return id;
}

// The transition kinds that lanes of this kind cannot carry.
bool lane_takes_transitions(TrackKind kind) {
  return kind == TrackKind::Video || kind == TrackKind::Text || kind == TrackKind::Sticker;
}

constexpr std::int64_t new_transition_ticks = 24;

}  // namespace

Project Project::make(std::string name, std::int32_t num, std::int32_t den) {
  Project p;
  p.id = project_id_counter.next().value_or(std::numeric_limits<std::uint64_t>::max());
  p.name = std::move(name);
  p.timeline = Timeline::make(Rational{num, den});
  return p;
}

const MediaSource* Project::media(MediaId id) const {
  auto it = media_pool.find(id);
  return it == media_pool.end() ? nullptr : &it->second;
}

ModelResult<MediaId> Project::insert_media(MediaSource source) {
  const MediaId id = source.id;
  if (media_pool.contains(id))
    return std::unexpected(
        ModelError::invalid_parameter(fmt::format("media id {} already exists in the media pool", id)));
  media_pool.emplace(id, std::move(source));
  return id;
}

bool Project::has_transitions() const {
  for (TrackId id : timeline.order) {
    const Track* t = timeline.track(id);
    if (t != nullptr && !t->transitions.empty()) return true;
  }
  return false;
}

Status<ModelError> Project::add_transition(ClipId clip_id, std::string_view transition_id) {
  if (transition_by_id(transition_id) == nullptr)
    return std::unexpected(ModelError::invalid_parameter(fmt::format("unknown transition '{}'", transition_id)));
  auto owner = timeline.track_of_clip(clip_id);
  const Track* lane = owner ? timeline.track(*owner) : nullptr;
  if (lane == nullptr) return std::unexpected(ModelError::UnknownClip{clip_id});
  if (!lane_takes_transitions(lane->kind))
    return std::unexpected(ModelError::invalid_parameter(
        fmt::format("transitions aren't supported on {} lanes", to_string(lane->kind))));

  const Clip* left = lane->clip(clip_id);
  auto no_neighbour = [] {
    return std::unexpected(ModelError::invalid_parameter("clip has no abutting clip to its right"));
  };
  if (left == nullptr) return no_neighbour();
  const std::int64_t end = MORVANE_TRY(checked_add(left->timeline.start.value, left->timeline.duration.value));
  const Clip* right = nullptr;
  for (const auto& [other_id, other] : lane->clips) {
    if (other_id == clip_id) continue;
    if (other.timeline.start.value == end) {
      right = &other;
      break;
    }
  }
  if (right == nullptr) return no_neighbour();

  Transition transition = Transition::make(clip_id, right->id, std::string(transition_id), new_transition_ticks);
  Track* target = timeline.track(*owner);
  if (target == nullptr) return std::unexpected(ModelError::UnknownClip{clip_id});
  target->set_transition(std::move(transition));
  return {};
}

void Project::write_json(json::Writer& w) const {
  w.begin_object();
  w.key("schema");
  schema.write_json(w);
  w.key("id");
  w.u64(id);
  w.key("name");
  w.string(name);
  w.key("metadata");
  metadata.write_json(w);
  w.key("media");
  write_media_pool(w, media_pool);
  w.key("timeline");
  timeline.write_json(w);
  w.end_object();
}

json::Result<Project> Project::from_json(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "Project", 6));
  Project out;
  const json::Value* schema_node = r.next("schema");
  std::string_view schema_key = "schema";
  if (!r.is_array()) {
    if (auto legacy = node.find("schema_version"); legacy != node.end()) {
      if (schema_node != nullptr) return std::unexpected(json::duplicate_field("schema"));
      schema_node = &*legacy;
      schema_key = "schema_version";
    }
  }
  if (schema_node == nullptr)
    out.schema = MORVANE_TRY(r.take(schema_key, json::Result<ProjectSchema>(std::unexpected(r.missing("schema"))), true));
  else
    out.schema = MORVANE_TRY(r.take(schema_key, ProjectSchema::from_json(*schema_node)));
  out.id = MORVANE_TRY(r.required("id", read_project_id));
  out.name = MORVANE_TRY(r.required("name", json::read_string));
  out.metadata = MORVANE_TRY(r.required("metadata", ProjectMetadata::from_json));
  // Spelled out: GCC 12 misreports the statement-expression form here
  // (-Wfree-nonheap-object) in optimised sanitizer builds.
  auto media = r.required("media", media_pool_from_json);
  if (!media) return std::unexpected(std::move(media).error());
  out.media_pool = std::move(*media);
  out.timeline = MORVANE_TRY(r.required("timeline", Timeline::from_json));
  return out;
}

}  // namespace morvane::models
