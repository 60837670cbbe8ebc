// Video intake of layer draw preparation: CPU planes are uploaded with their
// own stride (no conversion on the CPU); GPU surfaces go to the importer.

#include <limits>
#include <numbers>

#include <fmt/format.h>

#include "compositor/state.hpp"
#include "decoder/video_frame.hpp"

namespace morvane::compositor {
namespace {

using decoder::PixelFormat;

std::string_view surface_kind_name(decoder::GpuSurfaceKind kind) {
  switch (kind) {
    case decoder::GpuSurfaceKind::CoreVideoPixelBuffer: return "CoreVideoPixelBuffer";
    case decoder::GpuSurfaceKind::AHardwareBuffer: return "AHardwareBuffer";
    case decoder::GpuSurfaceKind::D3D11Texture2D: return "D3D11Texture2D";
  }
  return "unknown";
}

std::array<float, 2> luma_coefficients(decoder::YuvMatrix matrix) {
  switch (matrix) {
    case decoder::YuvMatrix::Bt601: return {0.299F, 0.114F};
    case decoder::YuvMatrix::Bt2020: return {0.2627F, 0.0593F};
    case decoder::YuvMatrix::Bt709:
    case decoder::YuvMatrix::Other: break;
  }
  return {0.2126F, 0.0722F};
}

// Uploads the frame's CPU planes; true when they form one biplanar NV12 pair.
CompositorResult<bool> upload_planes(Compositor::State& state, const decoder::VideoFrame& frame,
                                     const std::vector<decoder::Plane>& planes, LayerDraw& draw) {
  const std::uint32_t width = frame.width;
  const std::uint32_t height = frame.height;
  const std::uint32_t chroma_width = width - width / 2;
  const std::uint32_t chroma_height = height - height / 2;
  const bool nv12 = frame.format == PixelFormat::Nv12;
  if (!nv12 && frame.format != PixelFormat::Yuv420p)
    return std::unexpected(CompositorError::UnsupportedFrameFormat{
        fmt::format("{} is not handled by the compositor yet (8-bit NV12 / I420 only)", decoder::pixel_format_name(frame.format))});
  const std::size_t required = nv12 ? 2 : 3;
  if (planes.size() != required)
    return std::unexpected(CompositorError::MalformedFrame{
        fmt::format("{} needs {} planes, got {}", decoder::pixel_format_name(frame.format), required, planes.size())});

  const auto& y = planes[0];
  draw.textures[0] = MORVANE_TRY(upload_plane(state, "y", GL_R8, width, height, y.data, y.stride));
  if (nv12) {
    const auto& uv = planes[1];
    draw.textures[1] = MORVANE_TRY(upload_plane(state, "uv", GL_RG8, chroma_width, chroma_height, uv.data, uv.stride));
  } else {
    const auto& u = planes[1];
    const auto& v = planes[2];
    draw.textures[1] = MORVANE_TRY(upload_plane(state, "u", GL_R8, chroma_width, chroma_height, u.data, u.stride));
    draw.textures[2] = MORVANE_TRY(upload_plane(state, "v", GL_R8, chroma_width, chroma_height, v.data, v.stride));
  }
  return nv12;
}

}  // namespace

CompositorResult<gl::Texture> upload_plane(Compositor::State& state, std::string_view label, GLenum format,
                                           std::uint32_t width, std::uint32_t rows, std::span<const std::uint8_t> data,
                                           std::uint64_t stride) {
  if (rows != 0 && stride > std::numeric_limits<std::uint64_t>::max() / rows)
    return std::unexpected(CompositorError::MalformedFrame{"plane size overflow"});
  if (data.size() < stride * rows)
    return std::unexpected(CompositorError::MalformedFrame{
        fmt::format("{} plane: {} bytes < stride {} × {} rows", label, data.size(), stride, rows)});
  const std::uint32_t texel = format == GL_RG8 ? 2 : 1;
  const std::uint64_t row_bytes = std::uint64_t{width} * texel;
  // A stride shorter than a row would make the last rows read past the plane.
  if (stride < row_bytes)
    return std::unexpected(CompositorError::MalformedFrame{
        fmt::format("{} plane: stride {} < {} bytes a row", label, stride, row_bytes)});
  const std::uint32_t limit = state.context.limits().max_texture_size;
  if (width > limit || rows > limit)
    return std::unexpected(CompositorError::MalformedFrame{
        fmt::format("{} plane is {}x{}, beyond the GPU texture limit of {}", label, width, rows, limit)});

  gl::Texture texture = state.textures.take(format, width, rows);
  glBindTexture(GL_TEXTURE_2D, texture.id());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const GLenum layout = format == GL_RG8 ? GL_RG : GL_RED;
  const std::uint64_t row_texels = stride / texel;
  if (stride % texel == 0 && row_texels <= static_cast<std::uint64_t>(std::numeric_limits<GLint>::max())) {
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(row_texels));
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(rows), layout,
                    GL_UNSIGNED_BYTE, data.data());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  } else {
    // GL counts row lengths in whole texels: pack an odd stride tightly first.
    state.repacked.resize(static_cast<std::size_t>(row_bytes) * rows);
    for (std::size_t r = 0; r < rows; ++r)
      std::memcpy(state.repacked.data() + r * row_bytes, data.data() + r * stride, static_cast<std::size_t>(row_bytes));
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(rows), layout,
                    GL_UNSIGNED_BYTE, state.repacked.data());
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  if (glGetError() == GL_OUT_OF_MEMORY)
    return std::unexpected(CompositorError::MalformedFrame{
        fmt::format("{} plane is {}x{}, more than the GPU can hold", label, width, rows)});
  return texture;
}

CompositorResult<void> prepare_yuv(Compositor::State& state, const YuvSource& source, const Layer& layer,
                                   float canvas_width, float canvas_height, LayerDraw& draw) {
  if (source.frame == nullptr) return std::unexpected(CompositorError::MalformedFrame{"video frame is missing"});
  const decoder::VideoFrame& frame = *source.frame;
  if (frame.width == 0 || frame.height == 0)
    return std::unexpected(CompositorError::MalformedFrame{fmt::format("coded size is {}x{}", frame.width, frame.height)});

  bool biplanar = true;
  const GLuint sampler = state.layers.sampler.id();
  if (const auto* cpu = std::get_if<decoder::CpuPlanes>(&frame.storage)) {
    biplanar = MORVANE_TRY(upload_planes(state, frame, cpu->planes, draw));
    const GLuint u = draw.textures[1].id();
    const GLuint v = biplanar ? u : draw.textures[2].id();
    draw.bindings = {gl::TextureBinding{GL_TEXTURE_2D, draw.textures[0].id(), sampler},
                     gl::TextureBinding{GL_TEXTURE_2D, u, sampler}, gl::TextureBinding{GL_TEXTURE_2D, v, sampler}};
  } else {
    const auto& surface = std::get<decoder::GpuSurface>(frame.storage);
    if (surface.kind != decoder::GpuSurfaceKind::D3D11Texture2D)
      return std::unexpected(CompositorError::UnsupportedFrameFormat{
          fmt::format("GPU surface kind {} import is not implemented yet", surface_kind_name(surface.kind))});
    if (frame.format != PixelFormat::Nv12)
      return std::unexpected(CompositorError::UnsupportedFrameFormat{
          fmt::format("zero-copy import supports NV12 D3D11 surfaces; got {}", decoder::pixel_format_name(frame.format))});
    if (state.importer == nullptr)
      return std::unexpected(CompositorError::UnsupportedFrameFormat{"D3D12 surface import is unavailable on this device"});
    const ImportedNv12 planes = MORVANE_TRY(state.importer->import_nv12_surface(surface.handle, frame.width, frame.height));
    draw.bindings = {gl::TextureBinding{GL_TEXTURE_2D, planes.y, sampler},
                     gl::TextureBinding{GL_TEXTURE_2D, planes.uv, sampler},
                     gl::TextureBinding{GL_TEXTURE_2D, planes.uv, sampler}};
  }
  draw.binding_count = 3;

  const float angle = layer.placement.rotation + static_cast<float>(frame.rotation) * std::numbers::pi_v<float> / 2;
  const QuadPlacement quad = place_quad(layer.placement, angle, canvas_width, canvas_height);
  const auto [adj0, adj1] = grade_lanes(layer.grade);
  const auto& uv = layer.placement.uv_rect;
  const auto cw = static_cast<float>(frame.width);
  const auto ch = static_cast<float>(frame.height);
  const auto& crop = frame.crop;
  const auto map_u = [&](float u) { return (static_cast<float>(crop.x) + u * static_cast<float>(crop.width)) / cw; };
  const auto map_v = [&](float v) { return (static_cast<float>(crop.y) + v * static_cast<float>(crop.height)) / ch; };
  const auto [kr, kb] = luma_coefficients(frame.color.matrix);
  store_block(draw, YuvPlacement{quad.linear,
                                 quad.trans_opacity,
                                 {map_u(uv[0]), map_v(uv[1]), map_u(uv[2]), map_v(uv[3])},
                                 {kr, kb, frame.color.full_range ? 1.0F : 0.0F, biplanar ? 1.0F : 0.0F},
                                 adj0,
                                 adj1});
  return {};
}

}  // namespace morvane::compositor
