#include "decoder/video_frame.hpp"

#include <algorithm>
#include <cmath>

namespace morvane::decoder {

std::string_view pixel_format_name(PixelFormat format) {
  switch (format) {
    case PixelFormat::Nv12: return "Nv12";
    case PixelFormat::P010: return "P010";
    case PixelFormat::Yuv420p: return "Yuv420p";
    case PixelFormat::Rgba8: return "Rgba8";
    case PixelFormat::Bgra8: return "Bgra8";
  }
  return "Unknown";
}

VideoFrame rgba_frame(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixels,
                      models::RationalTime pts) {
  VideoFrame frame;
  CpuPlanes cpu;
  cpu.planes.push_back(Plane{std::move(pixels), std::uint64_t{width} * 4, height});
  frame.storage = std::move(cpu);
  frame.pts = pts;
  frame.width = width;
  frame.height = height;
  frame.crop = CropRect{0, 0, width, height};
  frame.format = PixelFormat::Rgba8;
  return frame;
}

std::optional<std::uint8_t> quarter_turns_from_degrees(std::int32_t degrees) {
  std::int32_t reduced = degrees % 360;
  if (reduced < 0) reduced += 360;
  switch (reduced) {
    case 0: return 0;
    case 90: return 1;
    case 180: return 2;
    case 270: return 3;
    default: return std::nullopt;
  }
}

std::uint32_t plane_count(PixelFormat format) {
  switch (format) {
    case PixelFormat::Nv12:
    case PixelFormat::P010: return 2;
    case PixelFormat::Yuv420p: return 3;
    case PixelFormat::Rgba8:
    case PixelFormat::Bgra8: return 1;
  }
  return 0;
}

std::uint64_t plane_row_bytes(PixelFormat format, std::uint32_t index, std::uint32_t width) {
  const std::uint64_t w = width;
  const std::uint64_t half = (w + 1) / 2;
  switch (format) {
    case PixelFormat::Nv12: return index == 0 ? w : 2 * half;
    case PixelFormat::P010: return index == 0 ? 2 * w : 4 * half;
    case PixelFormat::Yuv420p: return index == 0 ? w : half;
    case PixelFormat::Rgba8:
    case PixelFormat::Bgra8: return 4 * w;
  }
  return 0;
}

std::uint64_t plane_rows(PixelFormat format, std::uint32_t index, std::uint32_t height) {
  const std::uint64_t h = height;
  if (index == 0) return h;
  switch (format) {
    case PixelFormat::Nv12:
    case PixelFormat::P010:
    case PixelFormat::Yuv420p: return (h + 1) / 2;
    case PixelFormat::Rgba8:
    case PixelFormat::Bgra8: return h;
  }
  return h;
}

Status<DecodeError> check_frame_planes(const VideoFrame& frame) {
  const auto* cpu = std::get_if<CpuPlanes>(&frame.storage);
  if (cpu == nullptr) return std::unexpected(DecodeError::unsupported("frame is in GPU memory"));
  const std::uint32_t count = plane_count(frame.format);
  if (cpu->planes.size() < count) return std::unexpected(DecodeError::decode("frame plane is too small"));
  for (std::uint32_t i = 0; i < count; ++i) {
    const Plane& plane = cpu->planes[i];
    const std::uint64_t rows = plane_rows(frame.format, i, frame.height);
    std::uint64_t bytes = 0;
    const bool overflow = __builtin_mul_overflow(plane.stride, plane.rows, &bytes);
    if (overflow || plane.stride < plane_row_bytes(frame.format, i, frame.width) || plane.rows < rows ||
        plane.data.size() < bytes) {
      return std::unexpected(DecodeError::decode("frame plane is too small"));
    }
  }
  return {};
}

namespace {

struct YuvToRgb {
  float kr, kb;        // luma coefficients of red and blue
  float y_offset, y_scale, c_scale;

  static YuvToRgb of(const ColorSpace& color, float max_value) {
    YuvToRgb m{};
    switch (color.matrix) {
      case YuvMatrix::Bt601: m.kr = 0.299f, m.kb = 0.114f; break;
      case YuvMatrix::Bt2020: m.kr = 0.2627f, m.kb = 0.0593f; break;
      default: m.kr = 0.2126f, m.kb = 0.0722f; break;
    }
    const float unit = max_value / 255.0f;
    if (color.full_range) {
      m.y_offset = 0.0f, m.y_scale = 1.0f / max_value, m.c_scale = 1.0f / max_value;
    } else {
      m.y_offset = 16.0f * unit, m.y_scale = 1.0f / (219.0f * unit), m.c_scale = 1.0f / (224.0f * unit);
    }
    return m;
  }

  void apply(float y, float cb, float cr, float mid, std::uint8_t* out) const {
    const float luma = (y - y_offset) * y_scale;
    const float u = (cb - mid) * c_scale;
    const float v = (cr - mid) * c_scale;
    const float kg = 1.0f - kr - kb;
    const float r = luma + 2.0f * (1.0f - kr) * v;
    const float b = luma + 2.0f * (1.0f - kb) * u;
    const float g = (luma - kr * r - kb * b) / kg;
    auto to_byte = [](float c) { return static_cast<std::uint8_t>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f)); };
    out[0] = to_byte(r), out[1] = to_byte(g), out[2] = to_byte(b), out[3] = 255;
  }
};

std::uint32_t sample_at(const Plane& plane, std::uint64_t x, std::uint64_t y, bool wide) {
  const std::uint8_t* p = plane.data.data() + y * plane.stride + (wide ? 2 * x : x);
  return wide ? static_cast<std::uint32_t>(p[0] | (p[1] << 8)) : p[0];
}

}  // namespace

std::expected<RgbaImage, DecodeError> video_frame_to_rgba(const VideoFrame& frame) {
  MORVANE_TRY_VOID(check_frame_planes(frame));
  const auto& planes = std::get<CpuPlanes>(frame.storage).planes;
  const std::uint32_t x0 = std::min(frame.crop.x, frame.width);
  const std::uint32_t y0 = std::min(frame.crop.y, frame.height);
  const std::uint32_t w = std::min(frame.crop.width, frame.width - x0);
  const std::uint32_t h = std::min(frame.crop.height, frame.height - y0);
  auto zeroed = rgba_image_zeroed(w, h);
  if (!zeroed) return std::unexpected(DecodeError::decode(zeroed.error().message()));
  RgbaImage image = std::move(*zeroed);
  const bool wide = frame.format == PixelFormat::P010;
  // P010 keeps its 10 bits in the high bits of each 16-bit sample.
  const float max_value = wide ? 65535.0f : 255.0f;
  const YuvToRgb matrix = YuvToRgb::of(frame.color, max_value);
  const float mid = wide ? 32768.0f : 128.0f;
  for (std::uint64_t row = 0; row < h; ++row) {
    const std::uint64_t y = row + y0;
    for (std::uint64_t col = 0; col < w; ++col) {
      const std::uint64_t x = col + x0;
      std::uint8_t* out = image.pixels.data() + (row * w + col) * 4;
      switch (frame.format) {
        case PixelFormat::Rgba8:
        case PixelFormat::Bgra8: {
          const std::uint8_t* in = planes[0].data.data() + y * planes[0].stride + 4 * x;
          const bool bgr = frame.format == PixelFormat::Bgra8;
          out[0] = bgr ? in[2] : in[0], out[1] = in[1], out[2] = bgr ? in[0] : in[2], out[3] = in[3];
          break;
        }
        case PixelFormat::Nv12:
        case PixelFormat::P010: {
          const float cb = static_cast<float>(sample_at(planes[1], 2 * (x / 2), y / 2, wide));
          const float cr = static_cast<float>(sample_at(planes[1], 2 * (x / 2) + 1, y / 2, wide));
          matrix.apply(static_cast<float>(sample_at(planes[0], x, y, wide)), cb, cr, mid, out);
          break;
        }
        case PixelFormat::Yuv420p: {
          const float cb = static_cast<float>(sample_at(planes[1], x / 2, y / 2, false));
          const float cr = static_cast<float>(sample_at(planes[2], x / 2, y / 2, false));
          matrix.apply(static_cast<float>(sample_at(planes[0], x, y, false)), cb, cr, mid, out);
          break;
        }
      }
    }
  }
  return image;
}

}  // namespace morvane::decoder
