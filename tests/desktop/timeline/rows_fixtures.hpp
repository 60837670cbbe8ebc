#pragma once
// Hand-built UI rows for the query tests: sequences of a few tracks whose
// clip rows carry only what a test needs.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "desktop/timeline/rows.hpp"

namespace morvane::desktop::timeline::testing {

inline ClipRow clip_row(std::string id, std::int32_t start, std::int32_t length, std::int32_t num = 30,
                        std::int32_t den = 1) {
  ClipRow row;
  row.id = std::move(id);
  row.start = row.timeline_start = start;
  row.length = length;
  row.start_num = row.length_num = row.timeline_start_num = num;
  row.start_den = row.length_den = row.timeline_start_den = den;
  return row;
}

inline ClipRow media_row(std::string id, std::int32_t start, std::int32_t length, std::int32_t width = 1920,
                         std::int32_t height = 1080) {
  ClipRow row = clip_row(std::move(id), start, length);
  row.media_id = "1";
  row.source_width = width;
  row.source_height = height;
  return row;
}

inline ClipRow text_row(std::string id, std::int32_t start, std::int32_t length, std::int32_t width,
                        std::int32_t height) {
  ClipRow row = clip_row(std::move(id), start, length);
  row.kind_label = "text";
  row.source_width = width;
  row.source_height = height;
  return row;
}

inline TrackRow track_row(std::string id, std::int32_t kind, std::vector<ClipRow> clips) {
  TrackRow track;
  track.id = std::move(id);
  track.kind = kind;
  track.clips = RowModel<ClipRow>(std::move(clips));
  return track;
}

inline SequenceData sequence_of(std::vector<TrackRow> tracks, float width = 1920, float height = 1080) {
  SequenceData sequence;
  sequence.id = "1";
  sequence.rate_num = 30;
  sequence.rate_den = 1;
  sequence.canvas_width = width;
  sequence.canvas_height = height;
  sequence.tracks = RowModel<TrackRow>(std::move(tracks));
  return sequence;
}

inline KeyframeRow key(std::int32_t frame, float value, std::int32_t easing = 0, float value_y = 0) {
  KeyframeRow row;
  row.frame = frame;
  row.value = value;
  row.value_y = value_y;
  row.easing = easing;
  return row;
}

inline RowModel<KeyframeRow> keys(std::vector<KeyframeRow> rows) { return RowModel<KeyframeRow>(std::move(rows)); }

}  // namespace morvane::desktop::timeline::testing
