#pragma once
// What an encoder is opened with: the output picture, the optional audio
// track, the keyframe spacing and the colour matrix of the input frames.

#include <cstdint>
#include <optional>

#include "decoder/video_frame.hpp"
#include "models/time.hpp"

namespace morvane::encoder {

struct ExportSettings {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  models::Rational frame_rate{30, 1};
};

// Exports use 48000 Hz stereo.
struct AudioExportConfig {
  std::uint32_t sample_rate = 48000;
  std::uint16_t channels = 2;
};

struct EncoderConfig {
  std::optional<AudioExportConfig> audio;    // no audio track when absent
  std::optional<std::uint32_t> keyframe_interval;  // largest keyframe distance in frames
  decoder::YuvMatrix matrix = decoder::YuvMatrix::Bt709;  // Bt601 selects BT.601; every other value BT.709
  ExportSettings output;
};

}  // namespace morvane::encoder
