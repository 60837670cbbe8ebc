// Decoded video layers on the GPU: NV12 and I420 planes, matrices and ranges,
// crop, rotation, chroma key, and the refusals that send callers to CPU frames.

#include <numbers>

#include "decoder/video_frame.hpp"
#include "tests/compositor/gpu_fixture.hpp"

namespace morvane::compositor::testing {
namespace {

using VideoTest = GpuTest;
using decoder::PixelFormat;
using decoder::VideoFrame;

struct Yuv {
  std::uint8_t y, cb, cr;
};

// A frame whose top half is `top` and bottom half `bottom`, in NV12 or I420,
// with padded strides (`pad` bytes after each row).
VideoFrame two_tone(PixelFormat format, std::uint32_t w, std::uint32_t h, Yuv top, Yuv bottom, std::uint32_t pad = 3) {
  VideoFrame frame;
  frame.format = format;
  frame.width = w;
  frame.height = h;
  frame.crop = {0, 0, w, h};
  const std::uint32_t cw = w - w / 2;
  const std::uint32_t ch = h - h / 2;
  decoder::Plane luma{std::vector<std::uint8_t>(std::size_t{w + pad} * h, 0), w + pad, h};
  for (std::uint32_t r = 0; r < h; ++r)
    for (std::uint32_t c = 0; c < w; ++c) luma.data[r * (w + pad) + c] = r < h / 2 ? top.y : bottom.y;
  decoder::CpuPlanes planes;
  planes.planes.push_back(std::move(luma));
  const auto chroma_of = [&](std::uint32_t r) { return r < ch / 2 ? top : bottom; };
  if (format == PixelFormat::Nv12) {
    const std::uint32_t stride = cw * 2 + pad;
    decoder::Plane uv{std::vector<std::uint8_t>(std::size_t{stride} * ch, 0), stride, ch};
    for (std::uint32_t r = 0; r < ch; ++r)
      for (std::uint32_t c = 0; c < cw; ++c) uv.data[r * stride + 2 * c] = chroma_of(r).cb, uv.data[r * stride + 2 * c + 1] = chroma_of(r).cr;
    planes.planes.push_back(std::move(uv));
  } else {
    for (const bool red : {false, true}) {
      decoder::Plane p{std::vector<std::uint8_t>(std::size_t{cw + pad} * ch, 0), cw + pad, ch};
      for (std::uint32_t r = 0; r < ch; ++r)
        for (std::uint32_t c = 0; c < cw; ++c) p.data[r * (cw + pad) + c] = red ? chroma_of(r).cr : chroma_of(r).cb;
      planes.planes.push_back(std::move(p));
    }
  }
  frame.storage = std::move(planes);
  return frame;
}

Layer video_layer(const VideoFrame& frame, float cx, float cy, float w, float h) {
  Layer layer;
  layer.source = YuvSource{&frame};
  layer.placement.center = {cx, cy};
  layer.placement.size = {w, h};
  return layer;
}

TEST_F(VideoTest, ConvertsWithTheFramesMatrixAndRange) {
  const struct {
    PixelFormat format;
    bool full_range;
    decoder::YuvMatrix matrix;
    Yuv sample;
    Pixel expected;
    const char* why;
  } cases[] = {
      {PixelFormat::Nv12, false, decoder::YuvMatrix::Bt709, {16, 128, 128}, {0, 0, 0, 255}, "limited black"},
      {PixelFormat::Nv12, false, decoder::YuvMatrix::Bt709, {235, 128, 128}, {255, 255, 255, 255}, "limited white"},
      {PixelFormat::Nv12, false, decoder::YuvMatrix::Bt709, {5, 128, 128}, {0, 0, 0, 255}, "below range clamps"},
      {PixelFormat::Nv12, true, decoder::YuvMatrix::Bt601, {76, 85, 255}, {254, 0, 0, 255}, "full-range BT.601 red"},
      {PixelFormat::Yuv420p, true, decoder::YuvMatrix::Bt601, {76, 85, 255}, {254, 0, 0, 255}, "I420 as NV12"},
      {PixelFormat::Nv12, false, decoder::YuvMatrix::Bt709, {63, 102, 240}, {255, 0, 0, 255}, "limited BT.709 red"},
      {PixelFormat::Yuv420p, false, decoder::YuvMatrix::Other, {63, 102, 240}, {255, 0, 0, 255}, "other is BT.709"},
  };
  for (const auto& c : cases) {
    VideoFrame frame = two_tone(c.format, 8, 8, c.sample, c.sample);
    frame.color.full_range = c.full_range;
    frame.color.matrix = c.matrix;
    EXPECT_TRUE(near(pixel_at(render(8, 8, {video_layer(frame, 4, 4, 8, 8)}), 4, 4), c.expected, 2)) << c.why;
  }
}

TEST_F(VideoTest, NV12AndI420OfOnePictureLookAlike) {
  const Yuv top{180, 60, 200};
  const Yuv bottom{50, 170, 90};
  for (const std::uint32_t pad : {0U, 1U}) {  // an odd NV12 stride takes the repacking path
    const VideoFrame nv12 = two_tone(PixelFormat::Nv12, 16, 16, top, bottom, pad);
    const VideoFrame i420 = two_tone(PixelFormat::Yuv420p, 16, 16, top, bottom, pad);
    EXPECT_EQ(render(16, 16, {video_layer(nv12, 8, 8, 16, 16)}), render(16, 16, {video_layer(i420, 8, 8, 16, 16)}))
        << "padding " << pad;
  }
}

TEST_F(VideoTest, CropAndRotationPlaceTheVisiblePicture) {
  const Yuv white{235, 128, 128};
  const Yuv black{16, 128, 128};
  // Coded 16 × 16 with only the top half visible: a white picture.
  VideoFrame cropped = two_tone(PixelFormat::Nv12, 16, 16, white, black);
  cropped.crop = {0, 0, 16, 8};
  const RgbaImage crop_frame = render(16, 8, {video_layer(cropped, 8, 4, 16, 8)});
  EXPECT_EQ(pixel_at(crop_frame, 8, 1), (Pixel{255, 255, 255, 255}));
  EXPECT_EQ(pixel_at(crop_frame, 8, 6), (Pixel{255, 255, 255, 255}));

  // A quarter turn clockwise takes the white top to the right side.
  VideoFrame turned = two_tone(PixelFormat::Nv12, 16, 16, white, black);
  turned.rotation = 1;
  const RgbaImage turn_frame = render(16, 16, {video_layer(turned, 8, 8, 16, 16)});
  EXPECT_EQ(pixel_at(turn_frame, 13, 8), (Pixel{255, 255, 255, 255}));
  EXPECT_EQ(pixel_at(turn_frame, 2, 8), (Pixel{0, 0, 0, 255}));
}

TEST_F(VideoTest, ChromaKeySeesTheUngradedFootageAndMaskCutsIt) {
  const Yuv green{173, 42, 26};  // limited BT.709 (0, 255, 0)
  const VideoFrame frame = two_tone(PixelFormat::Nv12, 16, 8, green, green);
  Layer keyed = video_layer(frame, 8, 4, 16, 8);
  keyed.chroma_key = LayerChroma{{0, 1, 0}, 0.3F, 0};
  keyed = Layer::with_grade(keyed, ColorGrade{.brightness = 1});
  EXPECT_TRUE(near(pixel_at(render(16, 8, {keyed}), 8, 4), {0, 0, 0, 0}, 1));

  Layer masked = video_layer(frame, 8, 4, 16, 8);
  masked.mask = LayerMask{static_cast<std::uint32_t>(MaskKindId::Linear), 0, 0};
  const RgbaImage cut = render(16, 8, {masked});
  EXPECT_EQ(pixel_at(cut, 2, 4), (Pixel{0, 0, 0, 0}));
  EXPECT_TRUE(near(pixel_at(cut, 13, 4), {0, 255, 0, 255}, 2));
}

TEST_F(VideoTest, RefusedFramesSayWhy) {
  const Yuv gray{128, 128, 128};
  VideoFrame p010 = two_tone(PixelFormat::Nv12, 4, 4, gray, gray);
  p010.format = PixelFormat::P010;
  VideoFrame three_planes = two_tone(PixelFormat::Yuv420p, 4, 4, gray, gray);
  three_planes.format = PixelFormat::Nv12;
  VideoFrame empty = two_tone(PixelFormat::Nv12, 4, 4, gray, gray);
  empty.height = 0;
  VideoFrame short_plane = two_tone(PixelFormat::Nv12, 4, 4, gray, gray, 0);
  std::get<decoder::CpuPlanes>(short_plane.storage).planes[0].data.resize(15);
  VideoFrame narrow = two_tone(PixelFormat::Nv12, 4, 4, gray, gray, 0);
  std::get<decoder::CpuPlanes>(narrow.storage).planes[1].stride = 3;
  VideoFrame overflow = two_tone(PixelFormat::Nv12, 4, 4, gray, gray, 0);
  std::get<decoder::CpuPlanes>(overflow.storage).planes[0].stride = UINT64_MAX / 2;
  VideoFrame d3d = two_tone(PixelFormat::Nv12, 4, 4, gray, gray);
  d3d.storage = decoder::GpuSurface{decoder::GpuSurfaceKind::D3D11Texture2D, nullptr, nullptr};
  VideoFrame d3d_rgba = d3d;
  d3d_rgba.format = PixelFormat::Bgra8;
  VideoFrame android = d3d;
  std::get<decoder::GpuSurface>(android.storage).kind = decoder::GpuSurfaceKind::AHardwareBuffer;
  const std::uint32_t limit = context().limits().max_texture_size;
  VideoFrame huge = two_tone(PixelFormat::Nv12, 2, 2, gray, gray, 0);
  huge.width = limit + 2;
  std::get<decoder::CpuPlanes>(huge.storage).planes[0] = decoder::Plane{std::vector<std::uint8_t>(limit + 2, 0), limit + 2, 1};
  huge.height = 1;
  std::get<decoder::CpuPlanes>(huge.storage).planes[1] = decoder::Plane{std::vector<std::uint8_t>(limit + 2, 0), limit + 2, 1};

  const struct {
    const VideoFrame* frame;
    bool unsupported;
    std::string text;
  } cases[] = {
      {&p010, true, "P010 is not handled by the compositor yet (8-bit NV12 / I420 only)"},
      {&three_planes, false, "Nv12 needs 2 planes, got 3"},
      {&empty, false, "coded size is 4x0"},
      {&short_plane, false, "y plane: 15 bytes < stride 4 × 4 rows"},
      {&narrow, false, "uv plane: stride 3 < 4 bytes a row"},
      {&overflow, false, "plane size overflow"},
      {&d3d, true, "D3D12 surface import is unavailable on this device"},
      {&d3d_rgba, true, "zero-copy import supports NV12 D3D11 surfaces; got Bgra8"},
      {&android, true, "GPU surface kind AHardwareBuffer import is not implemented yet"},
      {&huge, false, fmt::format("y plane is {}x1, beyond the GPU texture limit of {}", limit + 2, limit)},
  };
  for (const auto& c : cases) {
    CollectFrameSink sink;
    const std::vector<DrawStep> steps{video_layer(*c.frame, 2, 2, 4, 4)};
    const auto done = compositor().render(CanvasSpec{4, 4, {}}, steps, sink);
    ASSERT_FALSE(done.has_value()) << c.text;
    EXPECT_EQ(done.error().is<CompositorError::UnsupportedFrameFormat>(), c.unsupported) << c.text;
    EXPECT_EQ(done.error().message(),
              (c.unsupported ? "unsupported frame format: " : "malformed frame: ") + c.text);
    EXPECT_TRUE(sink.image().pixels.empty());
  }
  EXPECT_FALSE(compositor().has_surface_importer());
}

}  // namespace
}  // namespace morvane::compositor::testing
