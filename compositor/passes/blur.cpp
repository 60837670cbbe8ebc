// Separable box blur: one horizontal and one vertical pass, at most 16 taps
// on each side.

#include "compositor/passes/passes.hpp"

namespace morvane::compositor {
namespace {

constexpr std::string_view blur_h_fragment = R"glsl(
void main() {
  float r = max(u.params.x, 0.0);
  if (r <= 0.0) {
    frag = texture(input_tex, uv);
    return;
  }
  int taps = int(min(floor(r), 16.0));
  vec4 sum = vec4(0.0);
  for (int i = -taps; i <= taps; ++i) sum += texture(input_tex, uv + vec2(float(i) * u.texel_size.x, 0.0));
  frag = sum / float(2 * taps + 1);
}
)glsl";

constexpr std::string_view blur_v_fragment = R"glsl(
void main() {
  float r = max(u.params.x, 0.0);
  if (r <= 0.0) {
    frag = texture(input_tex, uv);
    return;
  }
  int taps = int(min(floor(r), 16.0));
  vec4 sum = vec4(0.0);
  for (int i = -taps; i <= taps; ++i) sum += texture(input_tex, uv + vec2(0.0, float(i) * u.texel_size.y));
  frag = sum / float(2 * taps + 1);
}
)glsl";

}  // namespace

CompositorResult<gl::Pipeline> build_blur_pipeline(bool vertical) {
  return build_effect_pipeline(vertical ? "morvane.blur_v" : "morvane.blur_h",
                               vertical ? blur_v_fragment : blur_h_fragment);
}

}  // namespace morvane::compositor
