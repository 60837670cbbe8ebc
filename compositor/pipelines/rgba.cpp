// The rgba and rgba_fx pipelines: bitmaps uploaded with premultiplied colour
// (so that filtering bleeds no colour through transparent texels), graded on
// straight colour and written premultiplied.

#include "compositor/pipelines/layer_pipelines.hpp"
#include "compositor/shaders/sources.hpp"

namespace morvane::compositor {
namespace {

constexpr std::string_view placement_block = R"glsl(
layout(std140) uniform Placement {
  vec4 linear_part;
  vec4 trans_opacity;
  vec4 uv_rect;
  vec4 grade_adj0;
  vec4 grade_adj1;
} p;
)glsl";

constexpr std::string_view rgba_fragment = R"glsl(
uniform sampler2D tex;
in vec2 uv;
out vec4 frag;
void main() {
  vec4 texel = texture(tex, uv);
  float a = texel.a * p.trans_opacity.z;
  if (a <= 0.0) {
    frag = vec4(0.0);
    return;
  }
  vec3 s = texel.a > 0.0 ? texel.rgb / texel.a : texel.rgb;
  frag = vec4(apply_color_grade(s, p.grade_adj0, p.grade_adj1) * a, a);
}
)glsl";

constexpr std::string_view rgba_fx_fragment = R"glsl(
uniform sampler2D tex;
in vec2 uv;
in vec2 local;
out vec4 frag;
void main() {
  vec4 premul = texture(tex, uv);
  if (fx.chroma.w > 0.5) {
    vec3 straight = premul.a > 0.0001 ? premul.rgb / premul.a : vec3(0.0);
    premul *= chroma_alpha(straight, fx.chroma.rgb, fx.chroma_params.x, fx.chroma_params.y);
  }
  if (premul.a > 0.0) {
    premul = vec4(apply_color_grade(premul.rgb / premul.a, p.grade_adj0, p.grade_adj1) * premul.a, premul.a);
  }
  if (fx.mask.w > 0.5) {
    premul *= mask_alpha(local, fx.half_size.xy, int(floor(fx.mask.x + 0.5)), fx.mask.y, fx.mask.z);
  }
  frag = premul * p.trans_opacity.z;
}
)glsl";

}  // namespace

CompositorResult<gl::Pipeline> build_rgba_pipeline(bool with_effects) {
  if (!with_effects) {
    return gl::build_pipeline(
        "morvane.rgba", gl::shader_source({placement_block, shaders::quad_functions, shaders::textured_quad_vertex}),
        gl::shader_source({placement_block, shaders::grade_functions, rgba_fragment}), gl::Blend::PremultipliedOver,
        {{"tex"}, {"Placement"}});
  }
  return gl::build_pipeline(
      "morvane.rgba_fx",
      gl::shader_source(
          {placement_block, shaders::effects_block, shaders::quad_functions, shaders::textured_quad_fx_vertex}),
      gl::shader_source(
          {placement_block, shaders::effects_block, shaders::grade_functions, shaders::mask_functions, rgba_fx_fragment}),
      gl::Blend::PremultipliedOver, {{"tex"}, {"Placement", "Effects"}});
}

}  // namespace morvane::compositor
