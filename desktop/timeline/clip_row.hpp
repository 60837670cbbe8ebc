#pragma once
// The clip row: one clip of the projected project as every clip-facing part
// of the UI reads it (timeline item, canvas, inspector, queries). Built once
// per clip and publication on the UI thread; never fails: a missing piece
// becomes an empty text, a zero or a fallback name.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "desktop/timeline/rows.hpp"
#include "models/catalog.hpp"
#include "models/clip.hpp"
#include "models/ids.hpp"
#include "models/look.hpp"
#include "models/media.hpp"
#include "models/project.hpp"
#include "models/schema.hpp"

namespace morvane::desktop::timeline {

// Trim room that never runs out: generated clips and still images.
inline constexpr std::int32_t unlimited_room = 536870911;

struct ContentSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const ContentSize&, const ContentSize&) = default;
};

// The natural size of each generated clip's content, measured by the worker.
using ContentSizes = std::unordered_map<models::ClipId, ContentSize>;

ClipRow build_clip_row(const models::Project& project, const models::Clip& clip, models::TrackKind track_kind,
                       const ContentSizes& content_sizes);
// The same into a default-constructed row, so a list can build it in place.
void fill_clip_row(ClipRow& row, const models::Project& project, const models::Clip& clip,
                   models::TrackKind track_kind, const ContentSizes& content_sizes);

// (id as stored, catalogue display name or the id); both empty for no slot.
std::pair<std::string, std::string> animation_display(const std::optional<models::AnimationRef>& animation);

std::vector<EffectRow> clip_effect_rows(const std::vector<models::EffectInstance>& effects);
std::vector<EffectParamRow> effect_param_rows(std::span<const models::EffectParamSpec> params,
                                              const models::EffectInstance& instance);

// The text of a media clip's length as the timeline shows it: "4.5s" under
// a minute, then "1:05" and "1:00:05".
std::string clip_duration_text(std::int64_t value, models::Rational rate);

// "1.5x R", "~0.8x", "R" or empty.
std::string clip_speed_text(const models::Clip& clip);

// The volume envelope as an SVG path over 0..1000 in both directions; empty
// unless the volume is keyframed.
std::string clip_volume_path(const models::Clip& clip);

// (frames the start may move earlier, frames the end may move later).
std::pair<std::int32_t, std::int32_t> media_trim_room(const models::Project& project, const models::Clip& clip);

// (stem, display name) of a LUT file: "morvane-teal_orange.cube" gives
// ("morvane-teal_orange", "Teal Orange").
std::pair<std::string, std::string> lut_display(const std::string& path);

TextStyleView text_style_view(const models::TextStyle* style);

}  // namespace morvane::desktop::timeline
