#pragma once
// The duration of an MP4 (ISO base media) file read from its boxes, for files
// whose demuxer reports none (fragmented MP4 files often carry no duration in
// their movie header). Walks the top-level boxes, reads the movie header and
// the track and fragment boxes, and answers the longest of the movie header's
// duration and the fragment end times of each track.
//
// Anything it does not understand makes it give up quietly: it never reports
// an error. Free functions without shared state.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "models/time.hpp"

namespace morvane::decoder {

// What a scan has learnt so far; built fresh for each file.
struct Mp4ScanState {
  std::map<std::uint32_t, std::uint32_t> track_timescale;
  std::map<std::uint32_t, std::uint32_t> track_default_duration;
  std::map<std::uint32_t, std::uint64_t> track_decode_time;
  std::map<std::uint32_t, std::uint64_t> track_end;
  std::uint64_t movie_duration = 0;
  std::uint32_t movie_timescale = 0;
  bool has_movie_header = false;
};

// The duration in 100-ns ticks (rate 10000000/1), or none. Only local regular
// files are read; `moov` and `moof` payloads above 64 MiB give none.
std::optional<models::RationalTime> scan_mp4_duration(const std::string& path);

// The payload of one `moov` or `moof` box; false when it is malformed.
bool scan_moov_box(Mp4ScanState& state, std::span<const std::uint8_t> payload);
bool scan_moof_box(Mp4ScanState& state, std::span<const std::uint8_t> payload);

// The duration a finished scan describes, as scan_mp4_duration answers it.
std::optional<models::RationalTime> mp4_scan_duration(const Mp4ScanState& state);

// Which header declares a time scale of 0 ("the movie header", "the media
// header of track 2"), if any. The demuxer quietly replaces such a scale,
// which makes lengths and times read from the file meaningless.
std::optional<std::string> mp4_zero_time_scale(const Mp4ScanState& state);
// The same for the file at `path`; none when it does not read as MP4.
std::optional<std::string> scan_mp4_zero_time_scale(const std::string& path);

}  // namespace morvane::decoder
