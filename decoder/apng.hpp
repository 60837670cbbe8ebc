#pragma once
// Splits an animated PNG into standalone PNG files, one per frame, so that
// an ordinary PNG decoder can read each: the frame's IHDR carries the frame
// control's size, the palette and transparency chunks are repeated, and the frame's fdAT payloads become
// IDAT chunks. Decoding and composing the frames is the caller's work.
//
// Works on one buffer and keeps no state; any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace morvane::decoder::apng {

enum class DisposeOp : std::uint8_t { None = 0, Background = 1, Previous = 2 };
enum class BlendOp : std::uint8_t { Source = 0, Over = 1 };

struct FrameControl {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t x_offset = 0;
  std::uint32_t y_offset = 0;
  std::uint16_t delay_num = 0;
  std::uint16_t delay_den = 0;
  DisposeOp dispose_op = DisposeOp::None;
  BlendOp blend_op = BlendOp::Source;
};

struct Frame {
  FrameControl control;
  std::vector<std::uint8_t> png;  // a complete PNG file of control.width × control.height
};

struct AnimationControl {
  std::uint32_t frame_count = 0;
  std::uint32_t plays = 0;
};

struct Layout {
  std::uint32_t width = 0;   // from IHDR: the animation canvas
  std::uint32_t height = 0;
  std::optional<AnimationControl> animation;  // absent: an ordinary still PNG
  // The default image when no frame control precedes it: shown by viewers
  // without animation support but not part of the animation.
  std::optional<std::vector<std::uint8_t>> hidden_default_image;
  std::vector<Frame> frames;  // in file order
};

// The frame structure of a PNG file; frames after the first `max_frames` are
// not collected. A file without an animation control yields no frames. Fails, with a short text, on a malformed chunk layout,
// a bad chunk checksum or an invalid frame control.
std::expected<Layout, std::string> split_apng(std::span<const std::uint8_t> png, std::size_t max_frames);

// How long a frame is shown: delay_num / delay_den seconds (a denominator of
// 0 means 100) in whole milliseconds, rounded to nearest; 100 when that is 0.
std::uint32_t frame_delay_ms(std::uint16_t delay_num, std::uint16_t delay_den);

}  // namespace morvane::decoder::apng
