// Transitions between an outgoing and an incoming picture: crossfade and a
// hard-edged wipe from the left.

#include <array>

#include "compositor/passes/passes.hpp"

namespace morvane::compositor {
namespace {

constexpr std::string_view transition_inputs = R"glsl(
uniform sampler2D outgoing_tex;
uniform sampler2D incoming_tex;
layout(std140) uniform TransitionUniforms {
  vec4 texel_size;
  vec4 params;
} u;
in vec2 uv;
out vec4 frag;
)glsl";

constexpr std::string_view crossfade_fragment = R"glsl(
void main() {
  float t = clamp(u.params.x, 0.0, 1.0);
  frag = mix(texture(outgoing_tex, uv), texture(incoming_tex, uv), t);
}
)glsl";

constexpr std::string_view wipe_fragment = R"glsl(
void main() {
  float t = clamp(u.params.x, 0.0, 1.0);
  frag = uv.x <= t ? texture(incoming_tex, uv) : texture(outgoing_tex, uv);
}
)glsl";

}  // namespace

CompositorResult<gl::Pipeline> build_transition_pipeline(bool wipe) {
  return build_fullscreen_pipeline(wipe ? "morvane.wipe" : "morvane.crossfade",
                                   {transition_inputs, wipe ? wipe_fragment : crossfade_fragment},
                                   gl::Blend::PremultipliedOver,
                                   {{"outgoing_tex", "incoming_tex"}, {"TransitionUniforms"}});
}

void transition_pass(PassKit kit, std::string_view transition_id, const gl::RenderTarget& outgoing,
                     const gl::RenderTarget& incoming, const gl::RenderTarget& output, float progress) {
  const gl::Pipeline& pipeline = transition_id == "wipe_left" ? kit.pipelines.wipe : kit.pipelines.crossfade;
  const TransitionUniforms block{texel_size(output.width, output.height), {progress, 0.0F, 0.0F, 0.0F}};
  const std::array textures{gl::TextureBinding{GL_TEXTURE_2D, outgoing.texture.id(), kit.pipelines.sampler.id()},
                    gl::TextureBinding{GL_TEXTURE_2D, incoming.texture.id(), kit.pipelines.sampler.id()}};
  const std::array blocks{gl::bytes_of(block)};
  const gl::BindGroup group{textures, blocks};
  gl::draw(pipeline, group, kit.uniforms, output, true);
}

}  // namespace morvane::compositor
