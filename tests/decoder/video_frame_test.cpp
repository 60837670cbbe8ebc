#include "decoder/video_frame.hpp"

#include <gtest/gtest.h>

#include "decoder/error.hpp"
#include "decoder/frame_pool.hpp"

namespace morvane::decoder {
namespace {

TEST(VideoFrame, QuarterTurnsFromDegrees) {
  struct Case {
    std::int32_t degrees;
    std::optional<std::uint8_t> turns;
  };
  const Case cases[] = {{0, 0},    {90, 1},   {180, 2},  {270, 3},          {-90, 3},
                        {450, 1},  {360, 0},  {-360, 0}, {45, std::nullopt}, {-1, std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(quarter_turns_from_degrees(c.degrees), c.turns) << c.degrees;
}

TEST(VideoFrame, ErrorsDisplayTheirStepBeforeTheMessage) {
  struct Case {
    std::string shown;
    std::string expected;
  };
  const Case cases[] = {
      {DecodeError::open("x").message(), "failed to open source: x"},
      {DecodeError::io("x").message(), "source i/o error: x"},
      {DecodeError::decode("x").message(), "decode failed: x"},
      {DecodeError::seek("x").message(), "seek failed: x"},
      {DecodeError::unsupported("x").message(), "unsupported: x"},
      {DecodeError::open("").message(), "failed to open source: "},
      {fmt::format("{}", DecodeError::seek("y")), "seek failed: y"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.shown, c.expected);
  EXPECT_EQ(media_library_error_text(-2), "No such file or directory");
}

TEST(VideoFrame, DefaultColourIsLimitedRangeBt709) {
  const ColorSpace color;
  EXPECT_FALSE(color.full_range);
  EXPECT_EQ(color.matrix, YuvMatrix::Bt709);
  EXPECT_EQ(color.transfer, TransferFunction::Bt709);
  EXPECT_EQ(color.primaries, ColorPrimaries::Bt709);
}

VideoFrame cpu_frame(PixelFormat format, std::uint32_t width, std::uint32_t height, std::vector<Plane> planes) {
  VideoFrame frame;
  frame.format = format;
  frame.width = width;
  frame.height = height;
  frame.crop = CropRect{0, 0, width, height};
  frame.storage = CpuPlanes{std::move(planes)};
  return frame;
}

Plane plane(std::uint64_t stride, std::uint64_t rows, std::size_t bytes, std::uint8_t fill = 0) {
  return Plane{std::vector<std::uint8_t>(bytes, fill), stride, rows};
}

// A plane copy reads only what the plane holds: short planes are refused.
TEST(VideoFrame, PlanesMustHoldTheirPicture) {
  struct Case {
    VideoFrame frame;
    bool ok;
    const char* why;
  };
  const Case cases[] = {
      {cpu_frame(PixelFormat::Rgba8, 4, 2, {plane(16, 2, 32)}), true, "exact RGBA"},
      {cpu_frame(PixelFormat::Rgba8, 4, 2, {plane(15, 2, 30)}), false, "stride below 4 × width"},
      {cpu_frame(PixelFormat::Bgra8, 4, 2, {plane(12, 2, 64)}), false, "stride below 4 × width, data large"},
      {cpu_frame(PixelFormat::Rgba8, 4, 2, {plane(16, 1, 16)}), false, "too few rows"},
      {cpu_frame(PixelFormat::Rgba8, 4, 2, {plane(16, 2, 31)}), false, "data shorter than stride × rows"},
      {cpu_frame(PixelFormat::Nv12, 5, 3, {plane(6, 3, 18), plane(6, 2, 12)}), true, "odd NV12 size"},
      {cpu_frame(PixelFormat::Nv12, 5, 3, {plane(5, 3, 15), plane(5, 2, 10)}), false, "odd chroma row needs 6 bytes"},
      {cpu_frame(PixelFormat::Nv12, 4, 4, {plane(4, 4, 16)}), false, "missing chroma plane"},
      {cpu_frame(PixelFormat::Yuv420p, 4, 4, {plane(4, 4, 16), plane(2, 2, 4), plane(2, 2, 4)}), true, "three planes"},
      {cpu_frame(PixelFormat::P010, 4, 2, {plane(4, 2, 8), plane(8, 1, 8)}), false, "P010 rows take two bytes"},
      {cpu_frame(PixelFormat::Rgba8, 1u << 31, 1u << 31, {plane(1ull << 33, 1ull << 62, 16)}), false,
       "stride × rows overflows"},
  };
  for (const Case& c : cases) {
    auto checked = check_frame_planes(c.frame);
    EXPECT_EQ(checked.has_value(), c.ok) << c.why;
    if (!c.ok && !checked) {
      EXPECT_EQ(checked.error().message(), "decode failed: frame plane is too small") << c.why;
    }
    auto image = video_frame_to_rgba(c.frame);
    EXPECT_EQ(image.has_value(), c.ok) << c.why;
  }
}

TEST(VideoFrame, ConvertsToStraightRgba) {
  // NV12 2×2, limited range BT.709: white, black, and a mid grey pair.
  VideoFrame nv12 = cpu_frame(PixelFormat::Nv12, 2, 2, {Plane{{235, 16, 126, 126}, 2, 2}, Plane{{128, 128}, 2, 1}});
  auto image = video_frame_to_rgba(nv12);
  ASSERT_TRUE(image.has_value()) << image.error().message();
  EXPECT_EQ(image->pixels, (std::vector<std::uint8_t>{255, 255, 255, 255, 0, 0, 0, 255, 128, 128, 128, 255, 128,
                                                       128, 128, 255}));

  // Full-range BT.601 pure red.
  VideoFrame red = cpu_frame(PixelFormat::Nv12, 2, 2, {Plane{{76, 76, 76, 76}, 2, 2}, Plane{{85, 255}, 2, 1}});
  red.color.full_range = true;
  red.color.matrix = YuvMatrix::Bt601;
  auto red_image = video_frame_to_rgba(red);
  ASSERT_TRUE(red_image.has_value());
  EXPECT_NEAR(red_image->pixels[0], 255, 2);
  EXPECT_NEAR(red_image->pixels[1], 0, 2);
  EXPECT_NEAR(red_image->pixels[2], 0, 2);

  // BGRA is reordered and cropped to the visible rectangle.
  VideoFrame bgra = cpu_frame(PixelFormat::Bgra8, 2, 1, {Plane{{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0}, 12, 1}});
  bgra.crop = CropRect{1, 0, 1, 1};
  auto bgra_image = video_frame_to_rgba(bgra);
  ASSERT_TRUE(bgra_image.has_value());
  EXPECT_EQ(bgra_image->width, 1u);
  EXPECT_EQ(bgra_image->pixels, (std::vector<std::uint8_t>{7, 6, 5, 8}));

  VideoFrame gpu;
  gpu.storage = GpuSurface{};
  EXPECT_EQ(video_frame_to_rgba(gpu).error().message(), "unsupported: frame is in GPU memory");
}

TEST(VideoFrame, PackedRgbaFramesHoldTheirPixelsWhole) {
  const std::vector<std::uint8_t> pixels{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  const models::RationalTime pts{7, {30, 1}};
  const VideoFrame frame = rgba_frame(3, 2, pixels, pts);
  EXPECT_EQ(frame.format, PixelFormat::Rgba8);
  EXPECT_EQ(frame.pts, pts);
  EXPECT_EQ(frame.crop, (CropRect{0, 0, 3, 2}));
  EXPECT_TRUE(check_frame_planes(frame).has_value());
  auto image = video_frame_to_rgba(frame);
  ASSERT_TRUE(image.has_value()) << image.error().message();
  EXPECT_EQ(image->pixels, pixels) << "one packed plane, nothing reordered or cropped";
  EXPECT_EQ(pixel_format_name(PixelFormat::Yuv420p), "Yuv420p");
}

TEST(VideoFrame, ReleasingAGpuFrameFreesItsPoolSurface) {
  auto device = std::make_shared<CpuSurfaceDevice>();
  auto pool = SharedFramePool::create(device, 2, 2);
  ASSERT_TRUE(pool.has_value());
  const std::vector<std::uint8_t> nv12(6, 9);
  CpuSurfacePicture picture{nv12};
  auto lease = SharedFramePool::acquire(*pool, DecodedSurface{&picture, 0});
  ASSERT_TRUE(lease.has_value());
  {
    auto owner = std::make_shared<PoolLease>(std::move(*lease));
    VideoFrame frame;
    frame.storage = GpuSurface{GpuSurfaceKind::D3D11Texture2D, &owner->payload(), owner};
    owner.reset();
    EXPECT_EQ((*pool)->slots_in_use(), 1u);
    VideoFrame moved = std::move(frame);  // frames move between threads and owners
    EXPECT_EQ((*pool)->slots_in_use(), 1u);
  }
  EXPECT_EQ((*pool)->slots_in_use(), 0u);
  { VideoFrame cpu = cpu_frame(PixelFormat::Rgba8, 1, 1, {plane(4, 1, 4)}); }
  EXPECT_EQ((*pool)->slot_count(), 1u) << "a CPU frame touches no pool";
}

}  // namespace
}  // namespace morvane::decoder
