// The sdf pipeline: analytic shapes (rounded box, ellipse, star or polygon,
// line, arrow, heart) shaded per pixel from their signed distance, with a fill,
// a centred stroke and a fixed one-pixel anti-aliasing ramp.

#include "compositor/pipelines/layer_pipelines.hpp"
#include "compositor/shaders/sources.hpp"

namespace morvane::compositor {
namespace {

constexpr std::string_view sdf_block = R"glsl(
layout(std140) uniform Sdf {
  vec4 fill;
  vec4 stroke_color;
  vec4 linear_part;
  vec4 trans_opacity;
  vec4 geo;
  vec4 star;
  vec4 grade_adj0;
  vec4 grade_adj1;
} s;
)glsl";

constexpr std::string_view sdf_vertex = R"glsl(
out vec2 local;
void main() {
  vec2 c = quad_corner(gl_VertexID);
  gl_Position = place_quad(c, s.linear_part, s.trans_opacity);
  local = c * 2.0 * s.star.zw;
}
)glsl";

constexpr std::string_view shape_fragment = R"glsl(
const float AA = 1.0;

float coverage(float x) { return clamp(0.5 - x / (2.0 * AA), 0.0, 1.0); }

float sd_star(vec2 p, vec2 half_size, float points, float inner, float radius) {
  float n = clamp(points, 3.0, 20.0);
  float r = clamp(inner, 0.05, 1.0);
  float hx = max(half_size.x - radius, 0.5);
  float hy = max(half_size.y - radius, 0.5);
  return sd_star_polygon(p, n, r, hx, hy) - radius;
}

float sd_capsule(vec2 p, vec2 half_size) {
  float r = min(half_size.y, half_size.x);
  float straight = max(half_size.x - r, 0.0);
  float qx = max(abs(p.x) - straight, 0.0);
  return sqrt(qx * qx + p.y * p.y) - r;
}

float sd_arrow(vec2 p, vec2 half_size) {
  float hx = half_size.x;
  float hy = half_size.y;
  float head = min(hy, hx);
  float shaft = 0.4 * hy;
  vec2 v[7] = vec2[7](vec2(hx, 0.0), vec2(hx - head, -hy), vec2(hx - head, -shaft), vec2(-hx, -shaft),
                      vec2(-hx, shaft), vec2(hx - head, shaft), vec2(hx - head, hy));
  float d = dot2(p - v[0]);
  float sgn = 1.0;
  int j = 6;
  for (int i = 0; i < 7; ++i) {
    vec2 e = v[j] - v[i];
    vec2 w = p - v[i];
    vec2 b = w - e * clamp(dot(w, e) / max(dot2(e), 1e-12), 0.0, 1.0);
    d = min(d, dot2(b));
    bvec3 c = bvec3(p.y >= v[i].y, p.y < v[j].y, e.x * w.y > e.y * w.x);
    if (all(c) || all(not(c))) sgn = -sgn;
    j = i;
  }
  return sgn * sqrt(d);
}

in vec2 local;
out vec4 frag;
void main() {
  vec2 half_size = s.geo.xy;
  int kind = int(floor(s.geo.z + 0.5));
  float radius = clamp(s.geo.w, 0.0, min(half_size.x, half_size.y));
  float d;
  if (kind == 0) {
    d = sd_round_box(local, half_size, radius);
  } else if (kind == 1) {
    d = sd_ellipse(local, half_size);
  } else if (kind == 2) {
    d = sd_star(local, half_size, s.star.x, s.star.y, radius);
  } else if (kind == 3) {
    d = sd_capsule(local, half_size);
  } else if (kind == 4) {
    d = sd_arrow(local, half_size);
  } else {
    d = sd_heart(local, half_size);
  }
  float fill_cov = coverage(d) * s.fill.a;
  float sw = s.trans_opacity.w;
  float stroke_cov = sw > 0.0 ? coverage(abs(d) - sw / 2.0) * s.stroke_color.a : 0.0;
  float a = stroke_cov + fill_cov * (1.0 - stroke_cov);
  if (a <= 0.0) {
    frag = vec4(0.0);
    return;
  }
  vec3 rgb = (s.stroke_color.rgb * stroke_cov + s.fill.rgb * fill_cov * (1.0 - stroke_cov)) / a;
  frag = vec4(apply_color_grade(rgb, s.grade_adj0, s.grade_adj1), a * s.trans_opacity.z);
}
)glsl";

}  // namespace

CompositorResult<gl::Pipeline> build_sdf_pipeline() {
  return gl::build_pipeline(
      "morvane.sdf", gl::shader_source({sdf_block, shaders::quad_functions, sdf_vertex}),
      gl::shader_source({sdf_block, shaders::grade_functions, shaders::mask_functions, shape_fragment}),
      gl::Blend::StraightOver, {{}, {"Sdf"}});
}

}  // namespace morvane::compositor
