#pragma once
// The edit operations the worker's handlers share: reading ids sent as
// text, applying one action, adding a lane track or a content clip,
// removing a track an edit emptied, and finding a clip's link partners.
//
// Run on the preview worker thread over the engine it owns.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.hpp"
#include "models/clip.hpp"
#include "models/ids.hpp"

namespace morvane::desktop::preview_worker {

// An unsigned 64-bit decimal: ASCII digits with at most one leading "+";
// no white space, no sign "-", nothing above 18446744073709551615.
std::optional<std::uint64_t> parse_id(std::string_view text) noexcept;

// The clip id in `text`; none after logging ERROR "{log_name} ignored:
// unparsable clip id" under `target`.
std::optional<models::ClipId> parse_clip_id(std::string_view target, std::string_view log_name,
                                            const std::string& text);

// Nothing on success; the engine error's text on failure.
std::optional<std::string> apply_or_message(engine::Engine& engine, engine::Action action);

// The name prefix of a lane of the kind: "V", "A", "T", "ST", "FX", "F", "ADJ".
std::string_view lane_prefix(models::TrackKind kind) noexcept;

// Adds a track of the kind named prefix + (count of that kind + 1), at
// order position track count - row (clamped), row counted from the top.
std::expected<models::TrackId, std::string> add_lane_track(engine::Engine& engine, models::TrackKind kind,
                                                           std::int64_t row);

// Adds a media clip (its source range) or a generated clip (a copy of the
// content, at least one tick long) to the track at the start tick.
std::expected<models::ClipId, std::string> add_content_clip(engine::Engine& engine, models::TrackId track,
                                                            const models::ClipSource& content, std::int64_t start,
                                                            std::int64_t duration);

// Removes the track when it exists, holds no clip, is not pinned and is not
// the main track. A failure is logged.
void remove_track_if_emptied(engine::Engine& engine, models::TrackId track);

// The clips of the clip's link group, tracks in timeline order; the clip
// alone when it has no group (or does not exist).
std::vector<models::ClipId> linked_partner_ids(const models::Project& project, models::ClipId clip);

}  // namespace morvane::desktop::preview_worker
