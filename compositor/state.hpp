#pragma once
// The compositor's GPU state, shared by its source files (not a public header).

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "compositor/compositor.hpp"

namespace morvane::compositor {

// The canvas texture with its framebuffer and the read-back buffer.
struct CanvasTarget {
  gl::RenderTarget target;
  gl::Buffer readback;  // "morvane.readback": padded row × height bytes
  std::uint64_t padded_row = 0;
};

// Lets the LUT cache be searched with a borrowed path.
struct PathHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view path) const { return std::hash<std::string_view>{}(path); }
};

struct Compositor::State {
  GpuContext context;
  LayerPipelines layers;
  EffectPipelines effects;
  std::unique_ptr<SurfaceImporter> importer;
  gl::VertexArray vertex_array;  // empty: every quad comes from the vertex index
  gl::UniformBuffers uniforms;

  std::optional<CanvasTarget> canvas;
  std::optional<Targets> offscreen;
  std::unordered_map<std::string, LutTexture, PathHash, std::equal_to<>> luts;  // by path; each knows its table
  std::vector<std::pair<const LayerLut*, std::uint64_t>> missing_luts;  // reused by every frame

  std::vector<std::uint8_t> premultiplied;  // reused by every bitmap upload
  std::vector<std::uint8_t> repacked;       // reused by plane uploads that need repacking

  explicit State(GpuContext gpu) : context(std::move(gpu)) {}
  PassKit kit() { return PassKit{effects, uniforms}; }
};

// Video intake, in its own file: uploads or imports the frame's planes into
// `draw` and returns the plane mode (1 biplanar NV12, 0 planar) and the
// frame-specific Placement lanes.
CompositorResult<void> prepare_yuv(Compositor::State& state, const YuvSource& source, const Layer& layer,
                                   float canvas_width, float canvas_height, LayerDraw& draw);

// Uploads one 8-bit plane texture ("y", "u", "v": R8; "uv": RG8).
CompositorResult<gl::Texture> upload_plane(Compositor::State& state, std::string_view label, GLenum format,
                                           std::uint32_t width, std::uint32_t rows, std::span<const std::uint8_t> data,
                                           std::uint64_t stride);

template <class Block>
void store_block(LayerDraw& draw, const Block& block) {
  static_assert(sizeof(Block) <= sizeof(draw.block));
  std::memcpy(draw.block.data(), &block, sizeof(Block));
  draw.block_size = sizeof(Block);
}

}  // namespace morvane::compositor
