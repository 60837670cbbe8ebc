#include "models/media.hpp"

#include <algorithm>
#include <system_error>

#include "core/error.hpp"

namespace morvane::models {
namespace {

// The components of a path, leaving out the empty ones that repeated and
// trailing separators produce.
std::vector<std::filesystem::path> components(const std::filesystem::path& p) {
  std::vector<std::filesystem::path> out;
  for (const auto& part : p)
    if (!part.empty()) out.push_back(part);
  return out;
}

}  // namespace

void MediaSource::write_json(json::Writer& w) const {
  w.begin_object();
  w.key("id");
  w.u64(id.value);
  w.key("path");
  w.path(path);
  w.key("width");
  w.u64(width);
  w.key("height");
  w.u64(height);
  w.key("frame_rate");
  frame_rate.write_json(w);
  w.key("duration");
  duration.write_json(w);
  w.key("has_audio");
  w.boolean(has_audio);
  if (is_image) {
    w.key("is_image");
    w.boolean(true);
  }
  w.end_object();
}

json::Result<MediaSource> MediaSource::from_json(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "MediaSource", 8));
  MediaSource out;
  out.id = MORVANE_TRY(r.required("id", MediaId::from_json));
  out.path = MORVANE_TRY(r.required("path", json::read_path));
  out.width = MORVANE_TRY(r.required("width", json::read_u32));
  out.height = MORVANE_TRY(r.required("height", json::read_u32));
  out.frame_rate = MORVANE_TRY(r.required("frame_rate", Rational::from_json));
  out.duration = MORVANE_TRY(r.required("duration", RationalTime::from_json));
  out.has_audio = MORVANE_TRY(r.required("has_audio", json::read_bool));
  out.is_image = MORVANE_TRY(r.with_default("is_image", json::read_bool, false));
  return out;
}

json::Result<std::vector<std::pair<MediaId, MediaSource>>> media_pairs_from_json(const json::Value& node) {
  return json::read_pairs(node, MediaId::from_json, MediaSource::from_json);
}

json::Result<MediaPool> media_pool_from_json(const json::Value& node) {
  auto pairs = MORVANE_TRY(media_pairs_from_json(node));
  MediaPool pool;
  pool.reserve(pairs.size());
  for (auto& [id, source] : pairs) pool.insert_or_assign(id, std::move(source));
  return pool;
}

void write_media_pool(json::Writer& w, const MediaPool& pool) {
  std::vector<const MediaPool::value_type*> entries;
  entries.reserve(pool.size());
  for (const auto& entry : pool) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first.value < b->first.value; });
  w.begin_array();
  for (const auto* entry : entries) {
    w.begin_array();
    w.u64(entry->first.value);
    entry->second.write_json(w);
    w.end_array();
  }
  w.end_array();
}

std::optional<MediaSource> remove_media_entry(MediaPool& pool, MediaId id) {
  auto it = pool.find(id);
  if (it == pool.end()) return std::nullopt;
  MediaSource out = std::move(it->second);
  pool.erase(it);
  return out;
}

bool paths_equivalent(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (components(a) == components(b)) return true;
  std::error_code ec;
  const auto canonical_a = std::filesystem::canonical(a, ec);
  if (ec) return false;
  const auto canonical_b = std::filesystem::canonical(b, ec);
  if (ec) return false;
  return components(canonical_a) == components(canonical_b);
}

void ProjectMetadata::write_json(json::Writer& w) const {
  w.begin_object();
  if (!description.empty()) {
    w.key("description");
    w.string(description);
  }
  if (author) {
    w.key("author");
    w.string(*author);
  }
  if (!agent_rules.empty()) {
    w.key("agent_rules");
    w.string(agent_rules);
  }
  w.end_object();
}

json::Result<ProjectMetadata> ProjectMetadata::from_json(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "ProjectMetadata", 3));
  ProjectMetadata out;
  out.description = MORVANE_TRY(r.with_default("description", json::read_string, std::string{}));
  out.author = MORVANE_TRY(r.optional_or_absent("author", json::read_string));
  out.agent_rules = MORVANE_TRY(r.with_default("agent_rules", json::read_string, std::string{}));
  return out;
}

}  // namespace morvane::models
