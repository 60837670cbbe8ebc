#pragma once
// Full-screen passes between canvas-sized targets: per-layer effects (box
// blur, vignette, pixelate), transitions (crossfade, wipe), the full-canvas
// grade, the 3D LUT and the two copies back onto the canvas. Each pass is
// one draw of six vertices covering its output; every shader sits in the
// pass's own file.
//
// Created once per compositor; used on the compositor's thread only.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compositor/error.hpp"
#include "compositor/gl.hpp"
#include "compositor/grade.hpp"

namespace morvane::compositor {

// The passes an effect chain can run. Which catalogue effect runs which pass
// is decided by the renderer; the compositor knows no catalogue ids.
enum class EffectPass : std::uint8_t { GaussianBlur, Vignette, Pixelate };

// One entry of an effect chain: the pass and the effect's parameter values at
// the frame, in catalogue order (only the first is read).
struct EffectStep {
  EffectPass pass = EffectPass::GaussianBlur;
  std::vector<float> params;
};

// `create_effect_pipelines`: every full-screen pipeline and their sampler.
struct EffectPipelines {
  gl::Sampler sampler;  // "morvane.effect.sampler"
  gl::Pipeline blur_h;
  gl::Pipeline blur_v;
  gl::Pipeline vignette;
  gl::Pipeline pixelate;
  gl::Pipeline crossfade;
  gl::Pipeline wipe;
  gl::Pipeline canvas_grade;
  gl::Pipeline lut;
  gl::Pipeline blit;
  gl::Pipeline blit_replace;
};

CompositorResult<EffectPipelines> create_effect_pipelines();

// One family each, beside its GLSL.
CompositorResult<gl::Pipeline> build_blur_pipeline(bool vertical);
CompositorResult<gl::Pipeline> build_vignette_pipeline();
CompositorResult<gl::Pipeline> build_pixelate_pipeline();
CompositorResult<gl::Pipeline> build_transition_pipeline(bool wipe);
CompositorResult<gl::Pipeline> build_canvas_grade_pipeline();
CompositorResult<gl::Pipeline> build_lut_pipeline();
CompositorResult<gl::Pipeline> build_blit_pipeline(bool replace);

// The full-screen vertex stage joined with a fragment source given in parts.
CompositorResult<gl::Pipeline> build_fullscreen_pipeline(std::string label,
                                                         std::initializer_list<std::string_view> fragment,
                                                         gl::Blend blend, const gl::BindingLayout& layout);

// A single-input effect pass: `constants`, then `body`, follow the declarations
// every such pass reads (`input_tex`, the `EffectUniforms` block as `u`, `uv`
// in, `frag` out); it is drawn premultiplied over.
CompositorResult<gl::Pipeline> build_effect_pipeline(std::string label, std::string_view body,
                                                     std::string_view constants = {});

// What every pass function records with.
struct PassKit {
  const EffectPipelines& pipelines;
  gl::UniformBuffers& uniforms;
};

using Targets = std::array<gl::RenderTarget, 3>;

// Runs `pipeline` over `input` into `output` (cleared first) with the
// effect's first parameter.
void effect_pass(PassKit kit, const gl::Pipeline& pipeline, const gl::RenderTarget& input,
                 const gl::RenderTarget& output, float parameter);

// "wipe_left" wipes, every other id crossfades.
void transition_pass(PassKit kit, std::string_view transition_id, const gl::RenderTarget& outgoing,
                     const gl::RenderTarget& incoming, const gl::RenderTarget& output, float progress);

const gl::RenderTarget& canvas_grade_pass(PassKit kit, const gl::RenderTarget& input, const gl::RenderTarget& output,
                                          const ColorGrade& grade);

// Composites `input` over what `output` holds (premultiplied over).
void blit_pass(PassKit kit, const gl::RenderTarget& input, const gl::RenderTarget& output);
// Replaces `output` with an exact copy of `input`.
void blit_replace_pass(PassKit kit, const gl::RenderTarget& input, const gl::RenderTarget& output);

// True when at least one entry would produce a pass.
bool has_active_effects(std::span<const EffectStep> effects);

// Runs the active effects in order, ping-ponging among the three targets so
// that no pass reads what it writes, and returns the target that holds the
// result (`input` itself when no effect ran).
const gl::RenderTarget& run_effect_chain(PassKit kit, const gl::RenderTarget& input, const Targets& targets,
                                         std::span<const EffectStep> effects);

// The uniform blocks of the passes (std140, four floats a field).
struct EffectUniforms {
  std::array<float, 4> texel_size{};  // 1/width, 1/height, 0, 0
  std::array<float, 4> params{};      // first parameter, 0, 0, 0
};
struct TransitionUniforms {
  std::array<float, 4> texel_size{};
  std::array<float, 4> params{};  // progress, 0, 0, 0
};
struct GradeUniforms {
  std::array<float, 4> grade0{};  // exposure, brightness, contrast, saturation
  std::array<float, 4> grade1{};  // temperature, tint, pad, pad
};

// 1/width, 1/height with a size of 0 taken as 1.
std::array<float, 4> texel_size(std::uint32_t width, std::uint32_t height);

}  // namespace morvane::compositor

namespace morvane::compositor {

struct LutTable;

// The GPU form of a LUT: an N × N × N RGBA8 3D texture ("morvane.lut3d")
// whose texel (r, g, b) holds grid point (r, g, b), with the table's domain.
struct LutTexture {
  gl::Texture texture;
  std::uint32_t size = 0;
  std::array<float, 3> domain_min{};
  std::array<float, 3> domain_max{};
  std::uint64_t fingerprint = 0;  // of the table it was made from
};

// Uploads a parsed table (whose size is at most 65, within every GL's 3D
// limit) whose `lut_fingerprint` is `fingerprint`.
LutTexture make_lut_texture(const LutTable& table, std::uint64_t fingerprint);

// Maps `input` through the LUT into `output`, mixing `intensity` (clamped to
// 0..1) of the result into the straight colour; alpha is unchanged.
const gl::RenderTarget& lut_pass(PassKit kit, const gl::RenderTarget& input, const gl::RenderTarget& output,
                                 const LutTexture& lut, float intensity);

// `LutUniforms` (48 bytes).
struct LutUniforms {
  std::array<float, 4> params0{};       // intensity clamped to 0..1, N, 0, 0
  std::array<float, 4> domain_lo{};     // domain_min r, g, b, 0
  std::array<float, 4> domain_scale{};  // 1 / (domain_max - domain_min) r, g, b, 0
};

LutUniforms lut_uniforms(const LutTexture& lut, float intensity);

}  // namespace morvane::compositor
