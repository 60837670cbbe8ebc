#pragma once
// VideoFrame: the one shape in which a decoded picture travels from a decoder
// to the compositor or the encoder, with its storage (CPU planes or a GPU
// surface), pixel format, colour description and display rotation.
//
// A frame is owned by whoever holds it and may be moved to another thread.
// Releasing it releases its storage: CPU planes are freed, a GPU surface's
// `owner` is destroyed (which returns a pool surface to its pool).

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "core/image.hpp"
#include "decoder/error.hpp"
#include "models/time.hpp"

namespace morvane::decoder {

// 100-nanosecond ticks: the rate of every timestamp the decoders report.
inline constexpr models::Rational kTickRate{10'000'000, 1};

enum class PixelFormat : std::uint8_t { Nv12, P010, Yuv420p, Rgba8, Bgra8 };

std::string_view pixel_format_name(PixelFormat format);  // "Nv12", "P010", ...

enum class GpuSurfaceKind : std::uint8_t { CoreVideoPixelBuffer, AHardwareBuffer, D3D11Texture2D };

enum class TransferFunction : std::uint8_t { Bt709, Srgb, Pq, Hlg, Other };
enum class YuvMatrix : std::uint8_t { Bt709, Bt601, Bt2020, Other };
enum class ColorPrimaries : std::uint8_t { Bt709, Bt601, Bt470bg, Bt2020, DciP3, Other };

// Only `full_range` and `matrix` affect rendering; the others are carried for
// information. The default is limited range, BT.709 throughout.
struct ColorSpace {
  bool full_range = false;
  TransferFunction transfer = TransferFunction::Bt709;
  YuvMatrix matrix = YuvMatrix::Bt709;
  ColorPrimaries primaries = ColorPrimaries::Bt709;

  friend bool operator==(const ColorSpace&, const ColorSpace&) = default;
};

// One plane of a CPU frame: `data` holds at least stride × rows bytes.
struct Plane {
  std::vector<std::uint8_t> data;
  std::uint64_t stride = 0;
  std::uint64_t rows = 0;
};

// A picture that stays in GPU memory. `handle` points at the kind's payload
// record, which lives inside `owner`; destroying the owner releases the surface.
struct GpuSurface {
  GpuSurfaceKind kind = GpuSurfaceKind::D3D11Texture2D;
  const void* handle = nullptr;
  std::shared_ptr<void> owner;
};

struct CpuPlanes {
  std::vector<Plane> planes;  // in the plane order of the pixel format
};

using FrameStorage = std::variant<CpuPlanes, GpuSurface>;

struct CropRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const CropRect&, const CropRect&) = default;
};

struct VideoFrame {
  std::optional<models::RationalTime> duration;  // the video decoder leaves it empty
  FrameStorage storage;
  models::RationalTime pts;  // decoded frames: 100-ns ticks at kTickRate
  std::uint32_t width = 0;   // coded picture size
  std::uint32_t height = 0;
  CropRect crop;             // visible rectangle inside the coded picture
  ColorSpace color;
  std::uint8_t rotation = 0;  // clockwise quarter turns: 0..3
  PixelFormat format = PixelFormat::Nv12;
};

// A packed RGBA frame of width × height at `pts` (one plane of stride
// 4 × width, crop the whole picture), as the renderer hands them to the encoder.
VideoFrame rgba_frame(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixels,
                      models::RationalTime pts);

// Reduces the angle to 0..359 and maps 0, 90, 180, 270 to 0..3; any other
// angle gives none (callers reading a stream's rotation treat that as 0).
std::optional<std::uint8_t> quarter_turns_from_degrees(std::int32_t degrees);

// Number of planes of a pixel format and, for a picture of the given size, the
// bytes one row of plane `index` needs and the rows that plane has.
std::uint32_t plane_count(PixelFormat format);
std::uint64_t plane_row_bytes(PixelFormat format, std::uint32_t index, std::uint32_t width);
std::uint64_t plane_rows(PixelFormat format, std::uint32_t index, std::uint32_t height);

// Checks that every plane of a CPU frame is large enough for its format and
// size: stride at least a row, rows at least the plane's height and data at
// least stride × rows. A short plane fails with "frame plane is too small".
Status<DecodeError> check_frame_planes(const VideoFrame& frame);

// The visible rectangle of a CPU frame as straight-alpha RGBA (rotation not
// applied), using the frame's matrix and range for YUV formats.
std::expected<RgbaImage, DecodeError> video_frame_to_rgba(const VideoFrame& frame);

}  // namespace morvane::decoder
