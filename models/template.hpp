#pragma once
// Templates: a finished project with catalogue metadata, some of whose media
// clips are marked as fill slots. Filling the slots with picked media makes a
// new project in which each slot clip shows the pick and keeps everything
// else its author set up.
//
// Plain values. Filling only reads the template, so one template may be
// filled from several threads at once; the id counters are atomic.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "models/error.hpp"
#include "models/file_ops.hpp"
#include "models/media.hpp"
#include "models/project.hpp"
#include "models/schema.hpp"

namespace morvane::models {

enum class TemplateCategory : std::uint8_t {
  Trending,
  Travel,
  Lifestyle,
  Birthday,
  Wedding,
  Slideshow,
  Vlog,
  Gaming,
  Business,
  Education,
  Other,
};
inline constexpr std::array<std::string_view, 11> template_category_names = {
    "trending", "travel", "lifestyle", "birthday", "wedding", "slideshow",
    "vlog",     "gaming", "business",  "education", "other"};
void write_json(json::Writer& w, TemplateCategory category);
json::Result<TemplateCategory> template_category_from_json(const json::Value& node);

struct TemplateMeta {
  std::string name;
  std::optional<std::string> author;
  TemplateCategory category = TemplateCategory::Trending;
  std::vector<std::string> tags;
  std::optional<RationalTime> cover;  // the cover frame on the template's timeline
  std::optional<std::string> description;

  friend bool operator==(const TemplateMeta&, const TemplateMeta&) = default;

  // name and category always; the others only when present or not empty.
  void write_json(json::Writer& w) const;
  static json::Result<TemplateMeta> from_json(const json::Value& node);
};

// One media file picked for a slot: already probed, carrying the id under
// which it enters the filled project's pool.
struct SlotPick {
  std::optional<RationalTime> start;  // absent: the media's beginning
  MediaSource media;
};

// The kind a picked file counts as for a slot's `accepts`.
MediaKind media_kind_of(const MediaSource& media) noexcept;

struct Template {
  static constexpr std::string_view kind = "morvane.template";

  ProjectSchema schema{2, std::string(kind), {}};
  std::uint64_t id = 0;  // from template_id_counter
  TemplateMeta meta;
  Project project;

  friend bool operator==(const Template&, const Template&) = default;

  static ProjectSchema current_schema() { return ProjectSchema{2, std::string(kind), {}}; }

  // The current header, the next template id, and the given parts.
  static Template from_project(Project project, TemplateMeta meta);

  // Writes the template file (pretty JSON with the current header and one
  // line feed) through the same atomic install as a project file, so a
  // failed write never leaves a partial template behind.
  IoResult<void> to_json(const std::filesystem::path& path, FileOps& ops = posix_file_ops()) const;
  // The file's text, without touching the disk.
  std::expected<std::string, json::WriteError> to_text() const;

  // The clips marked as slots that take part in filling (not "audio_only"),
  // by slot order then clip id.
  std::vector<std::reference_wrapper<const Clip>> replaceable_slots() const;

  // A new project (with a fresh project id) in which the first slots show the
  // picks in order; more picks than slots is an error, fewer leave the last
  // slots as they are. The template never changes.
  ModelResult<Project> fill_slots(const std::vector<SlotPick>& picks) const;

  void write_json(json::Writer& w) const;
  // Object or array form; the schema member is read as a record only. Raises
  // the template id counter and, through the project, the others.
  static json::Result<Template> from_json(const json::Value& node);
};

// Reads a template file: header kind "morvane.template" at version 1 or 2,
// then the record; the project's timeline comes back normalised.
ModelResult<Template> load_template(const std::filesystem::path& path);
ModelResult<Template> template_from_text(std::string_view text);

}  // namespace morvane::models
