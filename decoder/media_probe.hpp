#pragma once
// probe_media: what an imported file is (a still image, a video with or
// without sound, or sound only) with its size, frame rate and length, in one
// small record. It opens the file with the same machinery that later decodes
// it, so a file that probes successfully can be decoded. Free functions.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "decoder/error.hpp"
#include "models/time.hpp"

namespace morvane::decoder {

struct MediaProbe {
  models::Rational frame_rate{1000, 1};  // reduced video rate; 1000/1 for images and sound-only files
  std::int64_t duration = 0;  // frame_rate ticks (frames, or milliseconds for sound); never negative
  std::uint32_t width = 0;    // displayed size: visible rectangle, exchanged for 90° and 270°
  std::uint32_t height = 0;
  bool has_audio = false;
  bool is_image = false;

  friend bool operator==(const MediaProbe&, const MediaProbe&) = default;
};

std::expected<MediaProbe, DecodeError> probe_media(const std::string& path);

// A duration as a count of `rate` ticks, to the nearest with halves away from
// zero (the value itself when the rates are equal); 0 when either rate is
// not positive, and never negative.
std::int64_t duration_in_ticks(models::RationalTime duration, models::Rational rate);

}  // namespace morvane::decoder
