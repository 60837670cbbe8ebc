#pragma once
// Project: the root of the document. The schema header, the project's
// identity and name, its metadata, the media pool and the timeline.
//
// Plain data with value semantics, owned by one holder at a time (the edit
// engine of the preview worker, the assistant's sandbox, a template being
// filled); another thread that needs it gets a deep copy (`clone`), taken on
// the holder's thread.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "models/clip.hpp"
#include "models/error.hpp"
#include "models/file_ops.hpp"
#include "models/ids.hpp"
#include "models/media.hpp"
#include "models/schema.hpp"
#include "models/timeline.hpp"

namespace morvane::models {

struct Project {
  ProjectSchema schema = ProjectSchema::current();
  std::uint64_t id = 0;  // from project_id_counter; kept through save and load
  std::string name;
  ProjectMetadata metadata;
  MediaPool media_pool;  // JSON key "media"
  Timeline timeline;

  friend bool operator==(const Project&, const Project&) = default;

  // A blank project: current schema, a fresh id, empty metadata and pool,
  // and an empty timeline at num/den.
  static Project make(std::string name, std::int32_t num, std::int32_t den);

  // A deep copy sharing nothing with this project.
  Project clone() const { return *this; }

  const Clip* clip(ClipId id) const { return timeline.clip(id); }
  const MediaSource* media(MediaId id) const;
  const MediaPool& media_iter() const noexcept { return media_pool; }
  // Stores the entry under its own id. An id already in the pool is refused:
  // replacing it would silently drop the entry the clips refer to.
  ModelResult<MediaId> insert_media(MediaSource source);
  // Whether a track listed in the timeline's order holds a transition.
  bool has_transitions() const;

  // Puts the catalogue transition `transition_id` on the cut at the clip's
  // right edge (replacing the one there), 24 ticks long.
  Status<ModelError> add_transition(ClipId clip, std::string_view transition_id);

  // Shows `media` over `source` in the clip, keeping every other field of the
  // clip and its place on the timeline; a generated content is dropped. The
  // clip must be indexed, not a freeze frame, on a video or audio lane, and
  // the range must lie inside the media at the media's frame rate.
  Status<ModelError> replace_clip_media(ClipId clip, MediaId media, TimeRange source);

  // Writes a copy with the current header (extensions kept) as pretty JSON
  // and one line feed, installed atomically at `destination`. The project
  // itself is not changed.
  IoResult<void> save(const std::filesystem::path& destination, FileOps& ops = posix_file_ops()) const;

  void write_json(json::Writer& w) const;
  // Object or array form; `schema_version` is accepted for `schema`. Raises
  // every id counter past the ids read. Errors name "struct Project".
  static json::Result<Project> from_json(const json::Value& node);
};

}  // namespace morvane::models
