// The pipeline set of the full-screen passes, the common pass mechanics and
// the effect chain.

#include <array>

#include "compositor/passes/passes.hpp"
#include "compositor/shaders/sources.hpp"

namespace morvane::compositor {

namespace {

constexpr std::string_view effect_inputs = R"glsl(
uniform sampler2D input_tex;
layout(std140) uniform EffectUniforms {
  vec4 texel_size;
  vec4 params;
} u;
in vec2 uv;
out vec4 frag;
)glsl";

}  // namespace

CompositorResult<gl::Pipeline> build_fullscreen_pipeline(std::string label,
                                                         std::initializer_list<std::string_view> fragment,
                                                         gl::Blend blend, const gl::BindingLayout& layout) {
  return gl::build_pipeline(std::move(label), gl::shader_source({shaders::fullscreen_vertex}),
                            gl::shader_source(fragment), blend, layout);
}

CompositorResult<gl::Pipeline> build_effect_pipeline(std::string label, std::string_view body,
                                                     std::string_view constants) {
  return build_fullscreen_pipeline(std::move(label), {effect_inputs, constants, body}, gl::Blend::PremultipliedOver,
                                   {{"input_tex"}, {"EffectUniforms"}});
}

CompositorResult<EffectPipelines> create_effect_pipelines() {
  EffectPipelines set;
  set.sampler = gl::make_linear_clamp_sampler();
  set.blur_h = MORVANE_TRY(build_blur_pipeline(false));
  set.blur_v = MORVANE_TRY(build_blur_pipeline(true));
  set.vignette = MORVANE_TRY(build_vignette_pipeline());
  set.pixelate = MORVANE_TRY(build_pixelate_pipeline());
  set.crossfade = MORVANE_TRY(build_transition_pipeline(false));
  set.wipe = MORVANE_TRY(build_transition_pipeline(true));
  set.canvas_grade = MORVANE_TRY(build_canvas_grade_pipeline());
  set.lut = MORVANE_TRY(build_lut_pipeline());
  set.blit = MORVANE_TRY(build_blit_pipeline(false));
  set.blit_replace = MORVANE_TRY(build_blit_pipeline(true));
  return set;
}

std::array<float, 4> texel_size(std::uint32_t width, std::uint32_t height) {
  return {1.0F / static_cast<float>(std::max<std::uint32_t>(width, 1)),
          1.0F / static_cast<float>(std::max<std::uint32_t>(height, 1)), 0.0F, 0.0F};
}

void effect_pass(PassKit kit, const gl::Pipeline& pipeline, const gl::RenderTarget& input,
                 const gl::RenderTarget& output, float parameter) {
  const EffectUniforms block{texel_size(output.width, output.height), {parameter, 0.0F, 0.0F, 0.0F}};
  const std::array textures{gl::TextureBinding{GL_TEXTURE_2D, input.texture.id(), kit.pipelines.sampler.id()}};
  const std::array blocks{gl::bytes_of(block)};
  const gl::BindGroup group{textures, blocks};
  gl::draw(pipeline, group, kit.uniforms, output, true);
}

namespace {

enum class EffectKind { None, Blur, Vignette, Pixelate };

EffectKind active_kind(const EffectStep& step) {
  if (step.params.empty()) return EffectKind::None;
  const float first = step.params.front();
  switch (step.pass) {
    case EffectPass::GaussianBlur: return first > 0.0F ? EffectKind::Blur : EffectKind::None;
    case EffectPass::Vignette: return first > 0.0F ? EffectKind::Vignette : EffectKind::None;
    case EffectPass::Pixelate: return first > 1.0F ? EffectKind::Pixelate : EffectKind::None;
  }
  return EffectKind::None;
}

}  // namespace

bool has_active_effects(std::span<const EffectStep> effects) {
  for (const auto& step : effects)
    if (active_kind(step) != EffectKind::None) return true;
  return false;
}

const gl::RenderTarget& run_effect_chain(PassKit kit, const gl::RenderTarget& input, const Targets& targets,
                                         std::span<const EffectStep> effects) {
  const gl::RenderTarget* current = &input;
  unsigned k = 0;
  for (const auto& step : effects) {
    const EffectKind kind = active_kind(step);
    if (kind == EffectKind::None) continue;
    const float parameter = step.params.front();
    if (kind == EffectKind::Blur) {
      const gl::RenderTarget& across = current == &targets[1] ? targets[0] : targets[1];
      effect_pass(kit, kit.pipelines.blur_h, *current, across, parameter);
      effect_pass(kit, kit.pipelines.blur_v, across, targets[2], parameter);
      current = &targets[2];
      k = 2;
      continue;
    }
    k ^= 1U;
    const gl::RenderTarget& output = targets[k % 3];
    effect_pass(kit, kind == EffectKind::Vignette ? kit.pipelines.vignette : kit.pipelines.pixelate, *current, output,
                parameter);
    current = &output;
  }
  return *current;
}

}  // namespace morvane::compositor
