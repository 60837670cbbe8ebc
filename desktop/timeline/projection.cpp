#include "desktop/timeline/projection.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "desktop/timeline/view_text.hpp"
#include "models/catalog.hpp"
#include "render/resolve.hpp"

namespace morvane::desktop::timeline {

namespace {

constexpr std::array<UiColor, 7> track_colors = {{
    {0x4A, 0x6F, 0xA5, 255},  // Video
    {0xC9, 0x98, 0x46, 255},  // Audio
    {0x5E, 0x8B, 0x7E, 255},  // Text
    {0xBF, 0x6F, 0x4A, 255},  // Sticker
    {0x7B, 0x68, 0xA6, 255},  // Effect
    {0x4A, 0x8C, 0x8C, 255},  // Filter
    {0x6C, 0x5B, 0x7B, 255},  // Adjustment
}};

constexpr std::array<UiColor, 8> marker_colors = {{
    {0x00, 0xE5, 0xC7, 255},  // teal
    {0x4A, 0x9E, 0xF5, 255},  // blue
    {0xA7, 0x7B, 0xF5, 255},  // purple
    {0xF5, 0x6F, 0xC0, 255},  // pink
    {0xF5, 0x5A, 0x5A, 255},  // red
    {0xF5, 0x9A, 0x3C, 255},  // orange
    {0xF0, 0xD0, 0x4A, 255},  // yellow
    {0x6F, 0xD8, 0x5E, 255},  // green
}};

using UseCounts = std::unordered_map<models::MediaId, std::int64_t>;

UseCounts count_media_uses(const models::Timeline& timeline) {
  UseCounts uses;
  for (const models::TrackId id : timeline.order) {
    const models::Track* track = timeline.track(id);
    if (track == nullptr) continue;
    for (const auto& [clip_id, clip] : track->clips)
      if (const auto* media = clip.content.get_if<models::ClipSource::Media>()) ++uses[media->media];
  }
  return uses;
}

}  // namespace

UiColor track_color(models::TrackKind kind) {
  const auto index = static_cast<std::size_t>(kind);
  return index < track_colors.size() ? track_colors[index] : UiColor{0, 0, 0, 255};
}

std::string media_display_name(const models::MediaSource& media) {
  auto stem = file_stem_of(media.path);
  if (!stem || !is_valid_utf8(*stem)) return "Media " + std::to_string(media.id.value);
  return std::move(*stem);
}

std::int32_t media_length_frames(models::RationalTime duration, std::int32_t rate_num, std::int32_t rate_den) {
  const models::Rational rate = duration.rate;
  if (!rate.is_positive() || rate_num <= 0 || rate_den <= 0) return 0;
  if (rate.num == rate_num && rate.den == rate_den) return saturate_i32(duration.value);
  const __int128 numer = static_cast<__int128>(duration.value) * rate.den * rate_num;
  const __int128 denom = static_cast<__int128>(rate.num) * rate_den;
  return saturate_i32(div_round_half_away(numer, denom));
}

std::string media_duration_text(models::RationalTime duration) {
  const models::Rational rate = duration.rate;
  if (!rate.is_positive()) return {};
  const __int128 s = duration.value < 1 ? 0 : static_cast<__int128>(duration.value) * rate.den;
  const __int128 total = (s + rate.num / 2) / rate.num;
  const auto seconds = static_cast<std::uint64_t>(std::min<__int128>(total, std::numeric_limits<std::uint64_t>::max()));
  if (seconds < 3600) return fmt::format("{:02}:{:02}", seconds / 60, seconds % 60);
  return fmt::format("{}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

MediaItemRow build_media_row(const models::MediaSource& media, std::int32_t rate_num, std::int32_t rate_den,
                             bool missing, std::int32_t uses, UiImage thumbnail) {
  MediaItemRow row;
  row.duration_text = media_duration_text(media.duration);
  row.id = std::to_string(media.id.value);
  row.name = media_display_name(media);
  row.path = utf8_lossy(media.path.native());
  row.thumbnail = std::move(thumbnail);
  row.length = media_length_frames(media.duration, rate_num, rate_den);
  row.height = saturate_i32(media.height);
  row.width = saturate_i32(media.width);
  row.uses = uses;
  row.has_audio = media.has_audio;
  row.is_image = media.is_image;
  row.is_audio = media.has_audio && media.width == 0;
  row.missing = missing;
  return row;
}

MarkerRow build_marker_row(const models::Marker& marker) {
  const auto index = static_cast<std::size_t>(marker.color);
  MarkerRow row;
  if (index < marker_colors.size()) {
    row.color_name = std::string(models::marker_color_names[index]);
    row.color = marker_colors[index];
  }
  row.id = std::to_string(marker.id.value);
  row.name = marker.name;
  row.frame = saturate_i32(marker.tick.value);
  return row;
}

std::optional<TransitionRow> build_transition_row(const models::Track& track,
                                                  const models::Transition& transition) {
  const models::Clip* left = track.clip(transition.left);
  if (left == nullptr) return std::nullopt;
  const models::TransitionPreset* preset = models::transition_by_id(transition.transition_id);
  TransitionRow row;
  row.name = preset != nullptr ? std::string(preset->display_name) : transition.transition_id;
  row.left_clip_id = std::to_string(transition.left.value);
  row.transition_id = transition.transition_id;
  row.at = saturate_i32(static_cast<__int128>(left->timeline.start.value) + left->timeline.duration.value);
  row.length = saturate_i32(transition.duration);
  return row;
}

TrackRow build_track_row(const models::Project& project, const models::Track& track,
                         const ContentSizes& content_sizes) {
  TrackRow row;
  {
    std::vector<ClipRow> clips;
    const auto ordered = track.clips_in_order();
    clips.reserve(ordered.size());
    for (const models::Clip* clip : ordered) fill_clip_row(clips.emplace_back(), project, *clip, track.kind, content_sizes);
    row.clips = RowModel<ClipRow>(std::move(clips));
  }
  {
    std::vector<TransitionRow> transitions;
    for (const models::Transition& transition : track.transitions)
      if (auto built = build_transition_row(track, transition)) transitions.push_back(std::move(*built));
    row.transitions = RowModel<TransitionRow>(std::move(transitions));
  }
  row.id = std::to_string(track.id.value);
  row.name = track.name;
  row.color = track_color(track.kind);
  row.kind = static_cast<std::int32_t>(track.kind);
  row.duck_source = track.duck_source;
  row.enabled = track.enabled;
  row.main = track.main;
  row.locked = track.locked;
  row.muted = track.muted;
  row.pinned = track.pinned;
  return row;
}

ProjectView apply_project_projection(const models::Project& project, const ContentSizes& content_sizes,
                                     const MissingMedia& missing_media, const ThumbnailCache& thumbnails) {
  const models::Timeline& timeline = project.timeline;
  SequenceData sequence;

  const auto [canvas_width, canvas_height] = render::canvas_size(project);
  sequence.canvas_width = static_cast<float>(canvas_width);
  sequence.canvas_height = static_cast<float>(canvas_height);
  sequence.aspect = static_cast<std::int32_t>(timeline.canvas.aspect);
  const auto& bg = timeline.canvas.background;
  sequence.background = {bg[0], bg[1], bg[2], 255};

  std::vector<TrackRow> tracks;
  tracks.reserve(timeline.order.size());
  for (const models::TrackId id : timeline.order) {
    const models::Track* track = timeline.track(id);
    if (track == nullptr || track->kind == models::TrackKind::Filter) continue;
    tracks.push_back(build_track_row(project, *track, content_sizes));
  }
  std::reverse(tracks.begin(), tracks.end());

  const UseCounts uses = count_media_uses(timeline);
  std::vector<const models::MediaSource*> pool;
  pool.reserve(project.media_pool.size());
  for (const auto& [id, media] : project.media_pool) pool.push_back(&media);
  std::stable_sort(pool.begin(), pool.end(),
                   [](const models::MediaSource* a, const models::MediaSource* b) { return a->id < b->id; });

  std::vector<MediaItemRow> media_rows;
  std::vector<MediaItemRow> audio_rows;
  media_rows.reserve(pool.size());
  for (const models::MediaSource* media : pool) {
    const auto used = uses.find(media->id);
    media_rows.push_back(build_media_row(*media, timeline.frame_rate.num, timeline.frame_rate.den,
                                         missing_media.contains(media->id),
                                         used == uses.end() ? 0 : saturate_i32(used->second),
                                         thumbnails.cached_thumbnail(media->id)));
    if (media_rows.back().is_audio) audio_rows.push_back(media_rows.back());
  }

  std::vector<MarkerRow> markers;
  markers.reserve(timeline.markers.size());
  for (const models::Marker& marker : timeline.markers) markers.push_back(build_marker_row(marker));

  ProjectView view;
  view.rules = project.metadata.agent_rules;
  view.id = std::to_string(project.id);
  view.name = project.name;
  sequence.id = view.id;
  sequence.rate_num = timeline.frame_rate.num;
  sequence.rate_den = timeline.frame_rate.den;
  sequence.markers = RowModel<MarkerRow>(std::move(markers));
  sequence.tracks = RowModel<TrackRow>(std::move(tracks));
  view.sequence = std::move(sequence);
  view.media = RowModel<MediaItemRow>(std::move(media_rows));
  view.audio = RowModel<MediaItemRow>(std::move(audio_rows));
  return view;
}

}  // namespace morvane::desktop::timeline
