// Radial vignette: darkens colour towards the corners, keeps alpha.

#include "compositor/passes/passes.hpp"

namespace morvane::compositor {
namespace {

constexpr std::string_view vignette_fragment = R"glsl(
void main() {
  vec4 c = texture(input_tex, uv);
  float amount = clamp(u.params.x, 0.0, 1.0);
  float dist = length(uv - vec2(0.5)) * 1.41421356;
  float factor = 1.0 - amount * smoothstep(0.35, 1.0, dist);
  frag = vec4(c.rgb * factor, c.a);
}
)glsl";

}  // namespace

CompositorResult<gl::Pipeline> build_vignette_pipeline() {
  return build_effect_pipeline("morvane.vignette", vignette_fragment);
}

}  // namespace morvane::compositor
