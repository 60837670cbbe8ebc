#include "encoder/yuv.hpp"

namespace morvane::encoder {
namespace {

struct Weights {
  int yr, yg, yb;
  int ur, ug, ub;
  int vr, vg, vb;
};

constexpr Weights bt601{66, 129, 25, -38, -74, 112, 112, -94, -18};
constexpr Weights bt709{47, 157, 16, -26, -87, 113, 112, -102, -10};

inline std::uint8_t luma(const Weights& w, int r, int g, int b) {
  int y = (w.yr * r + w.yg * g + w.yb * b + 128) >> 8;
  return static_cast<std::uint8_t>((y > 239 ? 239 : y) + 16);
}

}  // namespace

std::vector<std::uint8_t> rgba_to_nv12(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                       std::uint32_t height, std::size_t stride, bool use_bt709) {
  const std::size_t ew = width & ~1u;
  const std::size_t eh = height & ~1u;
  if (ew == 0 || eh == 0) return {};
  const std::size_t row_bytes = std::size_t{width} * 4;
  if (stride < row_bytes) return {};
  if (pixels.size() < stride * (height - 1) + row_bytes) return {};

  const Weights& w = use_bt709 ? bt709 : bt601;
  std::vector<std::uint8_t> out(ew * eh + ew * (eh / 2));
  std::uint8_t* y_plane = out.data();
  std::uint8_t* uv_plane = out.data() + ew * eh;
  const std::uint8_t* src = pixels.data();

  for (std::size_t y = 0; y < eh; ++y) {
    const std::uint8_t* row = src + y * stride;
    std::uint8_t* dst = y_plane + y * ew;
    for (std::size_t x = 0; x < ew; ++x) dst[x] = luma(w, row[4 * x], row[4 * x + 1], row[4 * x + 2]);
  }

  for (std::size_t j = 0; j < eh / 2; ++j) {
    const std::uint8_t* top = src + 2 * j * stride;
    const std::uint8_t* bottom = top + stride;
    std::uint8_t* dst = uv_plane + j * ew;
    for (std::size_t k = 0; k < ew / 2; ++k) {
      const std::size_t a = 8 * k;
      const int r = (top[a] + top[a + 4] + bottom[a] + bottom[a + 4]) >> 2;
      const int g = (top[a + 1] + top[a + 5] + bottom[a + 1] + bottom[a + 5]) >> 2;
      const int b = (top[a + 2] + top[a + 6] + bottom[a + 2] + bottom[a + 6]) >> 2;
      dst[2 * k] = static_cast<std::uint8_t>(((w.ur * r + w.ug * g + w.ub * b + 128) >> 8) + 128);
      dst[2 * k + 1] = static_cast<std::uint8_t>(((w.vr * r + w.vg * g + w.vb * b + 128) >> 8) + 128);
    }
  }
  return out;
}

}  // namespace morvane::encoder
