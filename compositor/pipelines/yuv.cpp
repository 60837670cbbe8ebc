// The yuv and yuv_fx pipelines: decoded video planes (NV12 or planar I420)
// converted to RGB in the fragment stage with the frame's own matrix and range.

#include "compositor/pipelines/layer_pipelines.hpp"
#include "compositor/shaders/sources.hpp"

namespace morvane::compositor {
namespace {

constexpr std::string_view placement_block = R"glsl(
layout(std140) uniform Placement {
  vec4 linear_part;
  vec4 trans_opacity;
  vec4 uv_rect;
  vec4 coeffs;
  vec4 grade_adj0;
  vec4 grade_adj1;
} p;
)glsl";

// Shared by both fragment stages: sampling and conversion.
constexpr std::string_view yuv_sampling = R"glsl(
uniform sampler2D y_tex;
uniform sampler2D u_tex;
uniform sampler2D v_tex;

vec3 yuv_to_rgb(float ys, float cbs, float crs, float kr, float kb, float range) {
  float y;
  float cb;
  float cr;
  if (range > 0.5) {
    y = ys;
    cb = cbs - 128.0 / 255.0;
    cr = crs - 128.0 / 255.0;
  } else {
    y = (ys - 16.0 / 255.0) * 255.0 / 219.0;
    cb = (cbs - 128.0 / 255.0) * 255.0 / 224.0;
    cr = (crs - 128.0 / 255.0) * 255.0 / 224.0;
  }
  float kg = 1.0 - kr - kb;
  float r = y + 2.0 * (1.0 - kr) * cr;
  float b = y + 2.0 * (1.0 - kb) * cb;
  float g = y - (2.0 * (1.0 - kr) * kr / kg) * cr - (2.0 * (1.0 - kb) * kb / kg) * cb;
  return clamp(vec3(r, g, b), 0.0, 1.0);
}

vec3 sample_yuv(vec2 at) {
  float ys = texture(y_tex, at).r;
  float cbs;
  float crs;
  if (p.coeffs.w > 0.5) {
    vec2 cbcr = texture(u_tex, at).rg;
    cbs = cbcr.r;
    crs = cbcr.g;
  } else {
    cbs = texture(u_tex, at).r;
    crs = texture(v_tex, at).r;
  }
  return yuv_to_rgb(ys, cbs, crs, p.coeffs.x, p.coeffs.y, p.coeffs.z);
}
)glsl";

constexpr std::string_view yuv_fragment = R"glsl(
in vec2 uv;
out vec4 frag;
void main() {
  vec3 rgb = apply_color_grade(sample_yuv(uv), p.grade_adj0, p.grade_adj1);
  frag = vec4(rgb, p.trans_opacity.z);
}
)glsl";

constexpr std::string_view yuv_fx_fragment = R"glsl(
in vec2 uv;
in vec2 local;
out vec4 frag;
void main() {
  vec3 rgb = sample_yuv(uv);
  float alpha = p.trans_opacity.z;
  if (fx.chroma.w > 0.5) {
    alpha *= chroma_alpha(rgb, fx.chroma.rgb, fx.chroma_params.x, fx.chroma_params.y);
  }
  rgb = apply_color_grade(rgb, p.grade_adj0, p.grade_adj1);
  if (fx.mask.w > 0.5) {
    alpha *= mask_alpha(local, fx.half_size.xy, int(floor(fx.mask.x + 0.5)), fx.mask.y, fx.mask.z);
  }
  frag = vec4(rgb, alpha);
}
)glsl";

}  // namespace

CompositorResult<gl::Pipeline> build_yuv_pipeline(bool with_effects) {
  if (!with_effects) {
    return gl::build_pipeline(
        "morvane.yuv", gl::shader_source({placement_block, shaders::quad_functions, shaders::textured_quad_vertex}),
        gl::shader_source({placement_block, shaders::grade_functions, yuv_sampling, yuv_fragment}),
        gl::Blend::StraightOver, {{"y_tex", "u_tex", "v_tex"}, {"Placement"}});
  }
  return gl::build_pipeline(
      "morvane.yuv_fx",
      gl::shader_source(
          {placement_block, shaders::effects_block, shaders::quad_functions, shaders::textured_quad_fx_vertex}),
      gl::shader_source({placement_block, shaders::effects_block, shaders::grade_functions, shaders::mask_functions,
                         yuv_sampling, yuv_fx_fragment}),
      gl::Blend::StraightOver, {{"y_tex", "u_tex", "v_tex"}, {"Placement", "Effects"}});
}

}  // namespace morvane::compositor
