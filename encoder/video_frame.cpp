#include "encoder/video_frame.hpp"

namespace morvane::encoder {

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
  std::vector<Plane> planes;
  planes.push_back(Plane{std::move(pixels), std::uint64_t{width} * 4, height});
  frame.storage = std::move(planes);
  frame.pts = pts;
  frame.width = width;
  frame.height = height;
  frame.crop = CropRect{0, 0, width, height};
  frame.format = PixelFormat::Rgba8;
  return frame;
}

}  // namespace morvane::encoder
