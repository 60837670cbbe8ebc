#pragma once
// The compositor's GPU state, shared by its source files (not a public header).

#include <array>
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

// A cached LUT texture is found by the file's path and its table's content.
struct LutKey {
  std::string path;
  std::uint64_t fingerprint = 0;
  friend bool operator==(const LutKey&, const LutKey&) = default;
};

// The same key with a borrowed path, for lookups that allocate nothing.
struct LutKeyView {
  std::string_view path;
  std::uint64_t fingerprint = 0;
};

struct LutKeyHash {
  using is_transparent = void;
  std::size_t operator()(LutKeyView key) const {
    return std::hash<std::string_view>{}(key.path) ^ static_cast<std::size_t>(key.fingerprint * 0x9E3779B97F4A7C15ULL);
  }
  std::size_t operator()(const LutKey& key) const { return (*this)(LutKeyView{key.path, key.fingerprint}); }
};

struct LutKeyEqual {
  using is_transparent = void;
  static LutKeyView view(const LutKey& key) { return {key.path, key.fingerprint}; }
  static LutKeyView view(LutKeyView key) { return key; }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    return view(a).path == view(b).path && view(a).fingerprint == view(b).fingerprint;
  }
};

// One LUT reference of the frame being drawn and the texture it maps through.
struct FrameLut {
  const LayerLut* lut = nullptr;
  std::uint64_t fingerprint = 0;
  const LutTexture* texture = nullptr;
};

// A plane or bitmap texture with what it was made for, kept for reuse.
struct PooledTexture {
  GLenum format = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  gl::Texture texture;
};

// Upload textures live across frames: a texture drawn in one frame is handed
// out again, by format and size, from the next frame on (never within its own
// frame, whose draws may still read it). Video frames of one size then cost
// an upload each and no allocation.
class TexturePool {
 public:
  // A texture of the format and size, from an earlier frame or new.
  gl::Texture take(GLenum format, std::uint32_t width, std::uint32_t height);
  // Takes back the frame's textures that came from `take`.
  void keep(std::array<gl::Texture, 3>& textures);
  // The frame is drawn: what it used can be handed out again.
  void end_frame();

 private:
  struct Lent {
    GLuint id = 0;
    GLenum format = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
  };
  static constexpr std::size_t kMaxSpare = 16;
  std::vector<Lent> lent_;            // handed out, not yet kept
  std::vector<PooledTexture> drawn_;  // used by the frame being drawn
  std::vector<PooledTexture> spare_;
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
  std::unordered_map<LutKey, LutTexture, LutKeyHash, LutKeyEqual> luts;
  std::vector<FrameLut> frame_luts;  // the frame's LUT references, reused by every frame

  TexturePool textures;                     // plane and bitmap uploads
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
