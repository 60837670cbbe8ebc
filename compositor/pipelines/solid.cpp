// The solid pipeline: a placed quad of one straight-alpha colour.

#include "compositor/pipelines/layer_pipelines.hpp"
#include "compositor/shaders/sources.hpp"

namespace morvane::compositor {
namespace {

constexpr std::string_view solid_block = R"glsl(
layout(std140) uniform Solid {
  vec4 color;
  vec4 linear_part;
  vec4 trans_opacity;
  vec4 grade_adj0;
  vec4 grade_adj1;
} s;
)glsl";

constexpr std::string_view solid_vertex = R"glsl(
void main() {
  gl_Position = place_quad(quad_corner(gl_VertexID), s.linear_part, s.trans_opacity);
}
)glsl";

constexpr std::string_view solid_fragment = R"glsl(
out vec4 frag;
void main() {
  frag = vec4(apply_color_grade(s.color.rgb, s.grade_adj0, s.grade_adj1), s.color.a * s.trans_opacity.z);
}
)glsl";

}  // namespace

CompositorResult<gl::Pipeline> build_solid_pipeline() {
  return gl::build_pipeline("morvane.solid", gl::shader_source({solid_block, shaders::quad_functions, solid_vertex}),
                            gl::shader_source({solid_block, shaders::grade_functions, solid_fragment}),
                            gl::Blend::StraightOver, {{}, {"Solid"}});
}

}  // namespace morvane::compositor
