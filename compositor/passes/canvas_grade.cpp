// Full-canvas grade: the layer grade's steps applied to the composited
// canvas as it is (premultiplied, not divided by alpha); alpha passes through.

#include <array>

#include "compositor/passes/passes.hpp"
#include "compositor/shaders/sources.hpp"

namespace morvane::compositor {
namespace {

constexpr std::string_view canvas_grade_fragment = R"glsl(
uniform sampler2D input_tex;
layout(std140) uniform GradeUniforms {
  vec4 grade0;
  vec4 grade1;
} u;
in vec2 uv;
out vec4 frag;
void main() {
  vec4 c = texture(input_tex, uv);
  vec3 rgb = grade_steps(c.rgb, u.grade0.y, u.grade0.z, u.grade0.w, u.grade0.x, u.grade1.x, u.grade1.y);
  frag = vec4(rgb, c.a);
}
)glsl";

}  // namespace

CompositorResult<gl::Pipeline> build_canvas_grade_pipeline() {
  return build_fullscreen_pipeline("morvane.canvas_grade", {shaders::grade_functions, canvas_grade_fragment},
                                   gl::Blend::PremultipliedOver, {{"input_tex"}, {"GradeUniforms"}});
}

const gl::RenderTarget& canvas_grade_pass(PassKit kit, const gl::RenderTarget& input, const gl::RenderTarget& output,
                                          const ColorGrade& grade) {
  const GradeUniforms block{{grade.exposure, grade.brightness, grade.contrast, grade.saturation},
                            {grade.temperature, grade.tint, 0.0F, 0.0F}};
  const std::array textures{gl::TextureBinding{GL_TEXTURE_2D, input.texture.id(), kit.pipelines.sampler.id()}};
  const std::array blocks{gl::bytes_of(block)};
  const gl::BindGroup group{textures, blocks};
  gl::draw(kit.pipelines.canvas_grade, group, kit.uniforms, output, true);
  return output;
}

}  // namespace morvane::compositor
