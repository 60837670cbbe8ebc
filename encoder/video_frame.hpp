#pragma once
// The frame record the encoder accepts: the same shape as a decoded frame
// (pixel format, colour matrix, CPU planes or a GPU surface, crop rectangle,
// presentation time), limited to what encoding reads. The export loop fills
// one per rendered picture; the encoder only reads it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "models/time.hpp"

namespace morvane::encoder {

enum class PixelFormat : std::uint8_t { Nv12, P010, Yuv420p, Rgba8, Bgra8 };

std::string_view pixel_format_name(PixelFormat format);  // "Nv12", "P010", ...

enum class YuvMatrix : std::uint8_t { Bt709, Bt601, Bt2020, Other };

// One plane of CPU pixels: `data` holds at least stride × rows bytes.
struct Plane {
  std::vector<std::uint8_t> data;
  std::uint64_t stride = 0;
  std::uint64_t rows = 0;
};

// A picture kept in GPU memory; the encoder refuses it. `owner` releases
// the surface when the frame is destroyed.
struct GpuSurface {
  void* handle = nullptr;
  std::shared_ptr<void> owner;
};

using FrameStorage = std::variant<std::vector<Plane>, GpuSurface>;

struct CropRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct VideoFrame {
  std::optional<models::RationalTime> duration;
  FrameStorage storage;
  models::RationalTime pts{};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  CropRect crop{};
  std::uint8_t rotation = 0;
  PixelFormat format = PixelFormat::Rgba8;
};

// A packed RGBA frame of width × height at `pts` (stride 4 × width, crop the
// whole picture), as the renderer hands them over.
VideoFrame rgba_frame(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixels,
                      models::RationalTime pts);

}  // namespace morvane::encoder
