// Animated PNGs: the frames `apng::split_apng` cuts out, decoded as ordinary
// PNGs and composed.

#include <algorithm>

#include <fmt/format.h>

#include "core/error.hpp"
#include "decoder/apng.hpp"
#include "decoder/image_codecs.hpp"

namespace morvane::decoder::detail {
namespace {

// ---- animated PNG --------------------------------------------------------------

FrameDisposal apng_disposal(apng::DisposeOp op, std::size_t index) {
  switch (op) {
    case apng::DisposeOp::Background: return FrameDisposal::Background;
    // Nothing precedes the first frame to restore.
    case apng::DisposeOp::Previous: return index == 0 ? FrameDisposal::Background : FrameDisposal::Previous;
    default: return FrameDisposal::None;
  }
}

}  // namespace

DecodeResult<AnimatedImage> decode_apng(std::span<const std::uint8_t> bytes) {
  auto layout = apng::split_apng(bytes, max_animation_frames);
  if (!layout) return std::unexpected(DecodeError::open(fmt::format("embedded png: {}", layout.error())));
  if (!layout->animation) {
    RgbaImage still = MORVANE_TRY(decode_embedded_image(bytes, ImageContainer::Png));
    AnimatedImage animation;
    animation.frames.push_back(AnimationFrame{std::move(still), 100});
    return animation;
  }
  RgbaImage canvas = MORVANE_TRY(new_animation_canvas(layout->width, layout->height));
  if (layout->hidden_default_image) {
    MemorySource source(*layout->hidden_default_image);
    auto discarded = decode_png(source);
    if (!discarded) return std::unexpected(DecodeError::decode(fmt::format("embedded png: {}", discarded.error().text)));
  }
  const std::size_t count = std::min<std::size_t>(layout->animation->frame_count, max_animation_frames);
  AnimatedImage animation;
  animation.frames.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (i >= layout->frames.size()) {
      return std::unexpected(DecodeError::decode(fmt::format("embedded png frame {}: missing frame control", i)));
    }
    const apng::Frame& frame = layout->frames[i];
    MemorySource source(frame.png);
    auto pixels = decode_png(source);
    if (!pixels) return std::unexpected(DecodeError::decode(fmt::format("embedded png frame {}: {}", i, pixels.error().text)));
    const apng::FrameControl& fc = frame.control;
    const FrameBlend blend = fc.blend_op == apng::BlendOp::Over ? FrameBlend::Over : FrameBlend::Replace;
    RgbaImage image = compose_animation_frame(canvas, FrameRect{fc.x_offset, fc.y_offset, fc.width, fc.height},
                                              pixels->pixels, blend, apng_disposal(fc.dispose_op, i));
    animation.frames.push_back(AnimationFrame{std::move(image), apng::frame_delay_ms(fc.delay_num, fc.delay_den)});
  }
  return animation;
}

}  // namespace morvane::decoder::detail
