// Loading and saving project files: bytes to a checked, normalised Project
// and back. The atomic install itself is in project_file.cpp.

#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/bounded_file.hpp"
#include "core/error.hpp"
#include "core/utf8.hpp"
#include "models/project.hpp"
#include "models/project_file.hpp"

namespace morvane::models {
namespace {

namespace fs = std::filesystem;

ModelError invalid_file(std::string text) { return ModelError::InvalidProjectFile{std::move(text)}; }

bool is_non_negative_integer(const json::Value& v) {
  return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}

ModelResult<Project> decode_project(json::Value tree) {
  normalize_project_json(tree);
  ProjectSchema header = MORVANE_TRY(read_schema_header(tree));
  if (header.kind.empty()) header.kind = "morvane.project";
  MORVANE_TRY_VOID(check_project_schema(header));
  auto project = Project::from_json(tree);
  if (!project) return std::unexpected(invalid_file(project.error().text));
  MORVANE_TRY_VOID(check_project_structure(*project));
  project->timeline.normalize_main_track();
  project->timeline.sort_order();
  return std::move(*project);
}

}  // namespace

ModelResult<std::string> read_project_text(const fs::path& path) {
  auto bytes = read_bounded_file(path, kMaxProjectFileBytes);
  if (!bytes) return std::unexpected(invalid_file(bytes.error().text));
  if (!is_valid_utf8(*bytes)) return std::unexpected(invalid_file("stream did not contain valid UTF-8"));
  return std::move(*bytes);
}

ModelResult<json::Value> parse_json_text(std::string_view text) {
  auto tree = json::parse(text);
  if (!tree) return std::unexpected(invalid_file(tree.error().text));
  return std::move(*tree);
}

void normalize_project_json(json::Value& tree) {
  if (!tree.is_object() || !tree.contains("project") || !tree.contains("version") || tree.contains("schema") ||
      tree.contains("schema_version"))
    return;
  std::optional<std::uint64_t> version;
  if (const json::Value& v = tree["version"]; is_non_negative_integer(v)) version = v.get<std::uint64_t>();
  json::Value inner = std::move(tree["project"]);
  if (inner.is_object() && version) {
    bool stamp = !inner.contains("schema") && !inner.contains("schema_version");
    if (auto schema = inner.find("schema"); schema != inner.end() && schema->is_object()) {
      auto inner_version = schema->find("version");
      stamp = stamp || (inner_version != schema->end() && is_non_negative_integer(*inner_version) &&
                        inner_version->get<std::uint64_t>() == 0);
    }
    if (stamp) inner["schema"] = *version;
  }
  tree = std::move(inner);
}

ModelResult<ProjectSchema> read_schema_header(const json::Value& tree) {
  if (!tree.is_object()) return std::unexpected(invalid_file("missing schema"));
  auto found = tree.find("schema");
  if (found == tree.end()) found = tree.find("schema_version");
  if (found == tree.end()) return std::unexpected(invalid_file("missing schema"));
  auto header = ProjectSchema::from_json(*found);
  if (!header) return std::unexpected(invalid_file(fmt::format("invalid schema: {}", header.error().text)));
  return std::move(*header);
}

Status<ModelError> check_project_schema(const ProjectSchema& header) {
  if (header.kind == "morvane.project" && (header.version == 1 || header.version == 2)) return {};
  return std::unexpected(ModelError::UnsupportedSchema{header, ProjectSchema::current()});
}

Status<ModelError> check_project_structure(const Project& project) {
  for (const auto& [key, source] : project.media_pool) {
    if (key != source.id)
      return std::unexpected(invalid_file(
          fmt::format("media pair key {} differs from the id {} inside its record", key, source.id)));
  }
  std::unordered_map<ClipId, TrackId> holder;
  for (const auto& [track_key, track] : project.timeline.tracks) {
    if (track_key != track.id)
      return std::unexpected(invalid_file(
          fmt::format("track pair key {} differs from the id {} inside its record", track_key, track.id)));
    for (const auto& [clip_key, clip] : track.clips) {
      if (clip_key != clip.id)
        return std::unexpected(invalid_file(
            fmt::format("clip pair key {} differs from the id {} inside its record", clip_key, clip.id)));
      auto [it, fresh] = holder.emplace(clip_key, track_key);
      if (!fresh) {
        const TrackId first = std::min(it->second, track_key);
        const TrackId second = std::max(it->second, track_key);
        return std::unexpected(
            invalid_file(fmt::format("clip {} is on two tracks ({} and {})", clip_key, first, second)));
      }
    }
  }
  std::unordered_set<TrackId> ordered;
  for (TrackId id : project.timeline.order) {
    if (!project.timeline.tracks.contains(id))
      return std::unexpected(invalid_file(fmt::format("timeline order names {}, which is not a track", id)));
    if (!ordered.insert(id).second)
      return std::unexpected(invalid_file(fmt::format("timeline order names {} twice", id)));
  }
  if (ordered.size() != project.timeline.tracks.size()) {
    // Every lane is drawn, stacked and settled through the order: one left out would be invisible.
    std::optional<TrackId> missing;
    for (const auto& [id, track] : project.timeline.tracks)
      if (!ordered.contains(id) && (!missing || id.value < missing->value)) missing = id;
    return std::unexpected(invalid_file(fmt::format("timeline order leaves out {}", *missing)));
  }
  return {};
}

ModelResult<Project> project_from_text(std::string_view text) {
  return decode_project(MORVANE_TRY(parse_json_text(text)));
}

ModelResult<Project> load_project(const fs::path& path) {
  const std::string text = MORVANE_TRY(read_project_text(path));
  return project_from_text(text);
}

IoResult<void> Project::save(const fs::path& destination, FileOps& ops) const {
  Project copy = clone();
  copy.schema.version = 2;
  copy.schema.kind = "morvane.project";
  json::Writer w(4096);
  copy.write_json(w);
  auto text = std::move(w).finish();
  if (!text) return std::unexpected(IoError::other(text.error().text));
  text->push_back('\n');
  return write_project_atomically(destination, *text, ops);
}

}  // namespace morvane::models
