#include "compositor/shaders/sources.hpp"

namespace morvane::compositor::shaders {

const std::string_view grade_functions = R"glsl(
vec3 grade_steps(vec3 rgb, float brightness, float contrast, float saturation,
                 float exposure, float temperature, float tint) {
  vec3 c = rgb * exp2(2.0 * exposure);
  c.r += 0.25 * temperature;
  c.b -= 0.25 * temperature;
  c.g += 0.25 * tint;
  c += vec3(0.25 * brightness);
  c = (c - 0.5) * (1.0 + contrast) + 0.5;
  float luma = dot(c, vec3(0.2126, 0.7152, 0.0722));
  c = vec3(luma) + (c - vec3(luma)) * (1.0 + saturation);
  return clamp(c, 0.0, 1.0);
}

vec3 apply_color_grade(vec3 rgb, vec4 adj0, vec4 adj1) {
  if (adj0.w < 0.5) return rgb;
  return grade_steps(rgb, adj0.x, adj0.y, adj0.z, adj1.x, adj1.y, adj1.z);
}
)glsl";

const std::string_view mask_functions = R"glsl(
const float BASE_AA = 1.0;
const float PI = 3.14159265358979;
const int MASK_LINEAR = 0;
const int MASK_BAND = 1;
const int MASK_CIRCLE = 2;
const int MASK_RECTANGLE = 3;
const int MASK_HEART = 4;
const int MASK_STAR = 5;

float dot2(vec2 v) { return dot(v, v); }

float coverage(float d, float aa) { return clamp(0.5 - d / (2.0 * aa), 0.0, 1.0); }

float sd_round_box(vec2 p, vec2 b, float r) {
  vec2 q = abs(p) - b + vec2(r);
  return length(max(q, vec2(0.0))) + min(max(q.x, q.y), 0.0) - r;
}

float sd_ellipse(vec2 p, vec2 r) {
  vec2 rr = max(r, vec2(0.001));
  float k1 = length(p / rr);
  if (k1 < 0.000001) return -min(rr.x, rr.y);
  float k2 = length(p / (rr * rr));
  return k1 * (k1 - 1.0) / k2;
}

vec2 star_vertex(int k, float n, float inner, float hx, float hy) {
  float theta = -PI / 2.0 + (PI / n) * float(k);
  float radius = (k % 2 == 0) ? 1.0 : inner;
  return vec2(cos(theta) * radius * hx, sin(theta) * radius * hy);
}

// Exact distance to a closed polygon with the crossing-parity sign (negative
// inside); the polygon's vertices come from `star_vertex`.
float sd_star_polygon(vec2 p, float n, float inner, float hx, float hy) {
  int count = 2 * int(floor(n));
  vec2 v0 = star_vertex(0, n, inner, hx, hy);
  float d = dot2(p - v0);
  float s = 1.0;
  vec2 vj = star_vertex(count - 1, n, inner, hx, hy);
  for (int i = 0; i < 40; ++i) {
    if (i >= count) break;
    vec2 vi = star_vertex(i, n, inner, hx, hy);
    vec2 e = vj - vi;
    vec2 w = p - vi;
    vec2 b = w - e * clamp(dot(w, e) / max(dot2(e), 1e-12), 0.0, 1.0);
    d = min(d, dot2(b));
    bvec3 c = bvec3(p.y >= vi.y, p.y < vj.y, e.x * w.y > e.y * w.x);
    if (all(c) || all(not(c))) s = -s;
    vj = vi;
  }
  return s * sqrt(d);
}

float sd_star(vec2 p, vec2 half_size, float points, float inner) {
  float n = clamp(points, 3.0, 20.0);
  float r = clamp(inner, 0.05, 1.0);
  return sd_star_polygon(p, n, r, max(half_size.x, 0.5), max(half_size.y, 0.5));
}

float sd_heart(vec2 p, vec2 half_size) {
  float lobe = 0.35355338;
  float unit_half_width = 0.25 + lobe;
  float unit_height = 0.75 + lobe;
  float sx = half_size.x / unit_half_width;
  float sy = half_size.y / (unit_height * 0.5);
  float hx = abs(p.x / sx);
  float hy = (half_size.y - p.y) / sy;
  float d;
  if (hx + hy > 1.0) {
    d = length(vec2(hx - 0.25, hy - 0.75)) - lobe;
  } else {
    float a = dot2(vec2(hx, hy - 1.0));
    float m = max(0.5 * (hx + hy), 0.0);
    float b = dot2(vec2(hx - m, hy - m));
    d = sqrt(min(a, b));
    if (hx < hy) d = -d;
  }
  return d * min(sx, sy);
}

float mask_alpha(vec2 local, vec2 half_size, int kind, float feather, float invert) {
  float aa = BASE_AA + feather * min(half_size.x, half_size.y);
  float alpha;
  if (kind == MASK_LINEAR) {
    alpha = coverage(-local.x, aa);
  } else if (kind == MASK_BAND) {
    alpha = coverage(local.x, aa);
  } else if (kind == MASK_CIRCLE) {
    alpha = coverage(sd_ellipse(local, half_size), aa);
  } else if (kind == MASK_RECTANGLE) {
    alpha = coverage(sd_round_box(local, half_size, 0.0), aa);
  } else if (kind == MASK_HEART) {
    alpha = coverage(sd_heart(local, half_size), aa);
  } else {
    alpha = coverage(sd_star(local, half_size, 5.0, 0.5), aa);
  }
  if (invert > 0.5) alpha = 1.0 - alpha;
  return alpha;
}

float chroma_alpha(vec3 rgb, vec3 key, float strength, float shadow) {
  float dist = length(rgb - key);
  float tol = max(strength * 0.35, 0.0001);
  float edge = 0.08;
  float keyed = 1.0 - smoothstep(tol, tol + edge, dist);
  float luma = dot(rgb, vec3(0.2126, 0.7152, 0.0722));
  keyed = keyed * (1.0 - shadow * (1.0 - luma));
  return 1.0 - keyed;
}
)glsl";

const std::string_view effects_block = R"glsl(
layout(std140) uniform Effects {
  vec4 mask;
  vec4 chroma;
  vec4 chroma_params;
  vec4 half_size;
} fx;
)glsl";

const std::string_view quad_functions = R"glsl(
vec2 quad_corner(int vertex) {
  vec2 corners[6] = vec2[6](vec2(-0.5, -0.5), vec2(0.5, -0.5), vec2(-0.5, 0.5),
                            vec2(-0.5, 0.5), vec2(0.5, -0.5), vec2(0.5, 0.5));
  return corners[vertex];
}

// Clip position of a unit-quad corner. The last step turns y over so that
// memory row 0 of the target is the top of the picture.
vec4 place_quad(vec2 c, vec4 linear_part, vec4 trans) {
  vec2 pos = vec2(linear_part.x * c.x + linear_part.z * c.y + trans.x,
                  linear_part.y * c.x + linear_part.w * c.y + trans.y);
  return vec4(pos.x, -pos.y, 0.0, 1.0);
}
)glsl";

const std::string_view fullscreen_vertex = R"glsl(
out vec2 uv;
void main() {
  vec2 positions[6] = vec2[6](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(-1.0, 1.0),
                              vec2(-1.0, 1.0), vec2(1.0, -1.0), vec2(1.0, 1.0));
  vec2 uvs[6] = vec2[6](vec2(0.0, 1.0), vec2(1.0, 1.0), vec2(0.0, 0.0),
                        vec2(0.0, 0.0), vec2(1.0, 1.0), vec2(1.0, 0.0));
  vec2 pos = positions[gl_VertexID];
  uv = uvs[gl_VertexID];
  gl_Position = vec4(pos.x, -pos.y, 0.0, 1.0);
}
)glsl";

const std::string_view textured_quad_vertex = R"glsl(
out vec2 uv;
void main() {
  vec2 c = quad_corner(gl_VertexID);
  gl_Position = place_quad(c, p.linear_part, p.trans_opacity);
  uv = mix(p.uv_rect.xy, p.uv_rect.zw, c + 0.5);
}
)glsl";

const std::string_view textured_quad_fx_vertex = R"glsl(
out vec2 uv;
out vec2 local;
void main() {
  vec2 c = quad_corner(gl_VertexID);
  gl_Position = place_quad(c, p.linear_part, p.trans_opacity);
  uv = mix(p.uv_rect.xy, p.uv_rect.zw, c + 0.5);
  local = c * 2.0 * fx.half_size.xy;
}
)glsl";

}  // namespace morvane::compositor::shaders
