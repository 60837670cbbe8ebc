#include "models/schema.hpp"

#include <fmt/format.h>

#include "core/error.hpp"

namespace morvane::models {

std::string ProjectSchema::debug_string() const {
  std::string list;
  for (std::size_t i = 0; i < extensions.size(); ++i) {
    if (i > 0) list += ", ";
    list += json::debug_quoted(extensions[i]);
  }
  return fmt::format("ProjectSchema {{ version: {}, kind: {}, extensions: [{}] }}", version, json::debug_quoted(kind),
                     list);
}

void ProjectSchema::write_json(json::Writer& w) const {
  w.begin_object();
  w.key("version");
  w.u64(version);
  w.key("kind");
  w.string(kind);
  if (!extensions.empty()) {
    w.key("extensions");
    w.string_list(extensions);
  }
  w.end_object();
}

json::Result<ProjectSchema> ProjectSchema::record_from_json(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "ProjectSchema", 3));
  ProjectSchema out;
  out.version = MORVANE_TRY(r.required("version", json::read_u32));
  out.kind = MORVANE_TRY(r.required("kind", json::read_string));
  out.extensions = MORVANE_TRY(r.with_default("extensions", json::read_string_list, std::vector<std::string>{}));
  return out;
}

json::Result<ProjectSchema> ProjectSchema::from_json(const json::Value& node) {
  if (auto record = record_from_json(node)) return record;
  if (auto version = json::read_u32(node)) return ProjectSchema{*version, "morvane.project", {}};
  return std::unexpected(json::untagged_mismatch("Repr"));
}

std::string_view to_string(TrackKind kind) { return track_kind_names[static_cast<std::size_t>(kind)]; }
std::string_view to_string(SlotMedia media) { return slot_media_display_names[static_cast<std::size_t>(media)]; }
std::string_view to_string(MediaKind kind) { return media_kind_names[static_cast<std::size_t>(kind)]; }

void write_json(json::Writer& w, TrackKind kind) { w.string(to_string(kind)); }
void write_json(json::Writer& w, SlotMedia media) {
  w.string(slot_media_json_names[static_cast<std::size_t>(media)]);
}

json::Result<TrackKind> track_kind_from_json(const json::Value& node) {
  auto index = MORVANE_TRY(json::read_unit_variant(node, "TrackKind", track_kind_names));
  return static_cast<TrackKind>(index);
}

json::Result<SlotMedia> slot_media_from_json(const json::Value& node) {
  auto index = MORVANE_TRY(json::read_unit_variant(node, "SlotMedia", slot_media_json_names));
  return static_cast<SlotMedia>(index);
}

}  // namespace morvane::models
