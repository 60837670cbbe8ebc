#pragma once
// EncoderSink: where the export loop sends its pictures and sound. Frames
// and audio blocks arrive in presentation order per stream; `finish`
// completes the file. Destroying a sink without `finish` leaves an
// incomplete file behind. One thread at a time.

#include <span>

#include "core/error.hpp"
#include "decoder/video_frame.hpp"
#include "encoder/error.hpp"
#include "models/time.hpp"

namespace morvane::encoder {

class EncoderSink {
 public:
  virtual ~EncoderSink() = default;

  virtual Status<EncodeError> write_video(const decoder::VideoFrame& frame) = 0;
  // Interleaved f32 samples; `start` is the time of the first sample frame.
  virtual Status<EncodeError> write_audio(std::span<const float> samples, models::RationalTime start) = 0;
  virtual Status<EncodeError> finish() = 0;
};

}  // namespace morvane::encoder
