// Copies of an offscreen result onto the canvas: blended over, or replacing.

#include <array>

#include "compositor/passes/passes.hpp"

namespace morvane::compositor {
namespace {

constexpr std::string_view blit_fragment = R"glsl(
uniform sampler2D input_tex;
in vec2 uv;
out vec4 frag;
void main() {
  frag = texture(input_tex, uv);
}
)glsl";

}  // namespace

CompositorResult<gl::Pipeline> build_blit_pipeline(bool replace) {
  return build_fullscreen_pipeline(replace ? "morvane.blit_replace" : "morvane.blit", {blit_fragment},
                                   replace ? gl::Blend::Replace : gl::Blend::PremultipliedOver, {{"input_tex"}, {}});
}

void blit_pass(PassKit kit, const gl::RenderTarget& input, const gl::RenderTarget& output) {
  const std::array textures{gl::TextureBinding{GL_TEXTURE_2D, input.texture.id(), kit.pipelines.sampler.id()}};
  const gl::BindGroup group{textures, {}};
  gl::draw(kit.pipelines.blit, group, kit.uniforms, output, false);
}

void blit_replace_pass(PassKit kit, const gl::RenderTarget& input, const gl::RenderTarget& output) {
  const std::array textures{gl::TextureBinding{GL_TEXTURE_2D, input.texture.id(), kit.pipelines.sampler.id()}};
  const gl::BindGroup group{textures, {}};
  gl::draw(kit.pipelines.blit_replace, group, kit.uniforms, output, true);
}

}  // namespace morvane::compositor
