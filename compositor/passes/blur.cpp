// Separable box blur: one horizontal and one vertical pass, at most 16 taps
// on each side.

#include "compositor/passes/passes.hpp"

namespace morvane::compositor {
namespace {

// `blur_axis` (one texel step along x or y) comes before this text.
constexpr std::string_view blur_fragment = R"glsl(
void main() {
  float r = max(u.params.x, 0.0);
  if (r <= 0.0) {
    frag = texture(input_tex, uv);
    return;
  }
  int taps = int(min(floor(r), 16.0));
  vec4 sum = vec4(0.0);
  for (int i = -taps; i <= taps; ++i) sum += texture(input_tex, uv + float(i) * blur_axis * u.texel_size.xy);
  frag = sum / float(2 * taps + 1);
}
)glsl";

constexpr std::string_view horizontal_axis = "const vec2 blur_axis = vec2(1.0, 0.0);";
constexpr std::string_view vertical_axis = "const vec2 blur_axis = vec2(0.0, 1.0);";

}  // namespace

CompositorResult<gl::Pipeline> build_blur_pipeline(bool vertical) {
  return build_effect_pipeline(vertical ? "morvane.blur_v" : "morvane.blur_h",
                               blur_fragment, vertical ? vertical_axis : horizontal_axis);
}

}  // namespace morvane::compositor
