#pragma once
// RGBA to NV12: limited-range Y'CbCr 4:2:0 with BT.601 or BT.709 weights in
// fixed 8-bit integer arithmetic, so one input always gives the same bytes.
// Stateless; any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace morvane::encoder {

// The NV12 bytes of an ew × eh picture (width and height rounded down to
// even): ew × eh luma bytes, then eh / 2 rows of ew / 2 U, V pairs. An odd
// last column or row is ignored; alpha is never read. A side below 2 gives an
// empty vector, and so does an input that cannot hold the picture (a stride
// below 4 × width or fewer than stride × (height − 1) + 4 × width bytes):
// nothing outside `pixels` is ever read.
std::vector<std::uint8_t> rgba_to_nv12(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                       std::uint32_t height, std::size_t stride, bool bt709);

}  // namespace morvane::encoder
