#pragma once
// The media pool of a project and its entries, and the project's metadata.
//
// A `MediaSource` describes one media file as it was probed on import. The
// pool is a hash map keyed by `MediaId`; every entry is stored under its own
// id. Reading an entry (or a pool key) raises the media id counter past it.
// Plain data, owned by the project.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "models/ids.hpp"
#include "models/time.hpp"

namespace morvane::models {

struct MediaSource {
  MediaId id{};
  std::filesystem::path path;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Rational frame_rate{};
  RationalTime duration{};
  bool has_audio = false;
  bool is_image = false;

  friend bool operator==(const MediaSource&, const MediaSource&) = default;

  // Fails only on a path that is not valid UTF-8 (the writer is poisoned).
  void write_json(json::Writer& w) const;
  // Object or array form; errors name "struct MediaSource".
  static json::Result<MediaSource> from_json(const json::Value& node);
};

using MediaPool = std::unordered_map<MediaId, MediaSource>;

// The pool's [[id, entry], ...] pairs in array order (the caller inserts
// them, the later of two equal keys winning). Raises the media id counter
// past every key.
json::Result<std::vector<std::pair<MediaId, MediaSource>>> media_pairs_from_json(const json::Value& node);
json::Result<MediaPool> media_pool_from_json(const json::Value& node);
// Pairs sorted by id ascending; an empty pool is [].
void write_media_pool(json::Writer& w, const MediaPool& pool);

// Takes the entry out of the pool; nothing when no entry has the id.
std::optional<MediaSource> remove_media_entry(MediaPool& pool, MediaId id);

// Whether two paths name the same file: equal component by component
// (repeated and trailing separators do not count), or resolving to the same
// canonical path. Any file-system failure gives false.
bool paths_equivalent(const std::filesystem::path& a, const std::filesystem::path& b);

struct ProjectMetadata {
  std::string description;
  std::optional<std::string> author;
  std::string agent_rules;  // the assistant's rules for this project

  friend bool operator==(const ProjectMetadata&, const ProjectMetadata&) = default;

  // Empty strings and an absent author are left out: empty metadata is {}.
  void write_json(json::Writer& w) const;
  static json::Result<ProjectMetadata> from_json(const json::Value& node);
};

}  // namespace morvane::models
