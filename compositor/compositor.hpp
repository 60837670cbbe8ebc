#pragma once
// Compositor: draws one frame's list of steps (layers, canvas adjustments,
// transitions) into an RGBA8 canvas on the GPU and hands the pixels,
// premultiplied and top row first, to a FrameSink.
//
// Owned by one render context and used only on that context's thread, one
// frame at a time; `render` blocks until the pixels are in the sink. Set-up
// (`create`: programs, samplers) is expensive; a frame reuses the canvas,
// read-back buffer and offscreen targets of the previous one while the canvas
// size stays, and LUT textures while their path and table stay.
//
// On OpenGL ES a pipeline is a linked program with its blend state, a bind
// group the textures and uniform blocks bound for one draw, and a render pass
// one draw into a framebuffer; commands run in order, so there is no encoder
// to submit, and the read-back maps a pixel-pack buffer once the GPU is done.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "compositor/error.hpp"
#include "compositor/gl.hpp"
#include "compositor/gpu.hpp"
#include "compositor/import.hpp"
#include "compositor/layer.hpp"
#include "compositor/passes/passes.hpp"
#include "compositor/pipelines/blocks.hpp"
#include "compositor/pipelines/layer_pipelines.hpp"

namespace morvane::compositor {

struct CanvasSpec {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Rgba8 background{};
};

// Receives a finished frame. `frame_buffer` is called exactly once per
// successful render, after the GPU work has finished, and must return at
// least width × height × 4 bytes, which the compositor fills with
// premultiplied RGBA rows, top row first. A failed render never calls it.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual std::span<std::uint8_t> frame_buffer(std::uint32_t width, std::uint32_t height) = 0;
};

// The sink behind renders that return an image: each call replaces the
// image it holds with a zeroed one of the asked size.
class CollectFrameSink final : public FrameSink {
 public:
  std::span<std::uint8_t> frame_buffer(std::uint32_t width, std::uint32_t height) override;
  const RgbaImage& image() const { return image_; }
  RgbaImage take_image() { return std::move(image_); }

 private:
  RgbaImage image_;
};

// A look applied to everything drawn on the canvas so far.
struct AdjustmentStep {
  std::optional<ColorGrade> grade;
  std::optional<LayerLut> lut;
  std::span<const EffectStep> effects;
};

struct TransitionStep {
  float progress = 0.0F;  // 0..1
  Layer outgoing;
  Layer incoming;
  std::string_view kind;  // transition id
};

using DrawStep = std::variant<Layer, AdjustmentStep, TransitionStep>;

// A layer ready to draw: its own textures, the bindings of its pipeline in
// layout order and its uniform blocks. Lives until its draw is recorded.
struct LayerDraw {
  PipelineKind pipeline = PipelineKind::Solid;
  std::array<gl::Texture, 3> textures;
  std::array<gl::TextureBinding, 3> bindings{};
  std::size_t binding_count = 0;
  std::array<std::byte, sizeof(SdfBlock)> block{};  // Placement, Solid or Sdf
  std::size_t block_size = 0;
  EffectsBlock effects{};  // the _fx pipelines only
};

class Compositor {
 public:
  // Builds every pipeline on the context's device. A shader that the driver
  // refuses is RequestDevice naming the pipeline.
  static CompositorResult<Compositor> create(const GpuContext& context);

  Compositor(Compositor&&) noexcept;
  Compositor& operator=(Compositor&&) noexcept;
  ~Compositor();

  // Draws `steps` in order over the background and reads the canvas back into
  // `sink`. InvalidCanvas for a zero size or one beyond the device's limits.
  CompositorResult<void> render(const CanvasSpec& canvas, std::span<const DrawStep> steps, FrameSink& sink);

  // Uploads the layer's source and fills its uniform blocks for a canvas of
  // the given size.
  CompositorResult<LayerDraw> prepare_layer(std::uint32_t canvas_width, std::uint32_t canvas_height,
                                            const Layer& layer);

  // How many LUT textures are cached (one per path).
  std::size_t cached_lut_count() const;
  bool has_surface_importer() const;

  struct State;

 private:
  explicit Compositor(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The read-back row: width × 4 bytes rounded up to a multiple of 256.
std::uint64_t padded_row_bytes(std::uint32_t width);

// The clip-space form of a placement, as the layer shaders expect it.
struct QuadPlacement {
  Vec4 linear{};         // m00, m10, m01, m11
  Vec4 trans_opacity{};  // centre x, y in clip space (y up); opacity; 0
};

// `angle` is the placement's rotation plus, for video, the frame's quarter turns.
QuadPlacement place_quad(const LayerPlacement& placement, float angle, float canvas_width, float canvas_height);

// grade_adj0 and grade_adj1 of a layer: all zero without an active grade.
std::array<Vec4, 2> grade_lanes(const std::optional<ColorGrade>& grade);

// The Effects block of a layer's _fx pipeline.
EffectsBlock effects_block(const Layer& layer);

// Each colour byte becomes (c × a + 127) / 255, alpha stays.
void premultiply_into(std::span<const std::uint8_t> straight, std::vector<std::uint8_t>& out);

}  // namespace morvane::compositor
