#pragma once
// Still pictures as PNG bytes. `encode_png` writes an 8-bit RGBA image
// (straight alpha) as a non-interlaced RGBA PNG without ancillary chunks.
// `decode_png_bounded` reads PNG bytes of any colour type and depth into RGBA
// under strict bounds (each side 1 to 2048 pixels, the codec's allocations
// under 24 MiB), so stored bytes cannot make it allocate more than that
// whatever they claim; an animated PNG gives its first frame.
//
// Both are pure functions, safe to call from any thread.

#include <cstdint>
#include <span>
#include <vector>

#include "core/image.hpp"
#include "render/error.hpp"

namespace morvane::render {

inline constexpr std::uint32_t kPngMaxSide = 2048;
inline constexpr std::uint64_t kPngMaxPixels = 4'194'304;
inline constexpr std::size_t kPngDecoderMemoryLimit = 25'165'824;

RenderResult<std::vector<std::uint8_t>> encode_png(const RgbaImage& image);

RenderResult<RgbaImage> decode_png_bounded(std::span<const std::uint8_t> bytes);

}  // namespace morvane::render
