#pragma once
// The project projection on the UI thread: every publication of the preview
// worker is turned into one complete `ProjectView` (media rows, track rows
// with their clips, transitions and markers, canvas and texts). Nothing
// survives from one view to the next and nothing is compared with the
// previous one; the only state read besides the projection is the UI
// thread's thumbnail cache.
//
// Runs on the UI thread over the worker's own copy of the project.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>

#include "desktop/timeline/clip_row.hpp"
#include "desktop/timeline/rows.hpp"
#include "desktop/timeline/thumbnail_cache.hpp"
#include "models/ids.hpp"
#include "models/marker.hpp"
#include "models/media.hpp"
#include "models/project.hpp"
#include "models/track.hpp"
#include "models/transition.hpp"

namespace morvane::desktop::timeline {

// The media whose file could not be found when the projection was made.
using MissingMedia = std::unordered_set<models::MediaId>;

ProjectView apply_project_projection(const models::Project& project, const ContentSizes& content_sizes,
                                     const MissingMedia& missing_media, const ThumbnailCache& thumbnails);

TrackRow build_track_row(const models::Project& project, const models::Track& track,
                         const ContentSizes& content_sizes);

// Nothing when the transition's left clip is not on the track.
std::optional<TransitionRow> build_transition_row(const models::Track& track,
                                                  const models::Transition& transition);

MarkerRow build_marker_row(const models::Marker& marker);

MediaItemRow build_media_row(const models::MediaSource& media, std::int32_t rate_num, std::int32_t rate_den,
                             bool missing, std::int32_t uses, UiImage thumbnail = nullptr);

// The file stem of the media's path, or "Media " and the id when the path
// has no file name or the stem is not valid UTF-8.
std::string media_display_name(const models::MediaSource& media);

// The track colour of a kind (opaque).
UiColor track_color(models::TrackKind kind);

// The media length in timeline frames, exact and rounded half away from
// zero; 0 when a rate part is not positive.
std::int32_t media_length_frames(models::RationalTime duration, std::int32_t rate_num, std::int32_t rate_den);

// "01:05" below an hour, "1:02:05" from an hour on; empty for a rate with a
// part that is not positive.
std::string media_duration_text(models::RationalTime duration);

}  // namespace morvane::desktop::timeline
