// Pixelate: every pixel takes one filtered sample at the centre of its cell.

#include "compositor/passes/passes.hpp"

namespace morvane::compositor {
namespace {

constexpr std::string_view pixelate_fragment = R"glsl(
void main() {
  float cell = max(u.params.x, 1.0);
  vec2 dims = vec2(1.0 / u.texel_size.x, 1.0 / u.texel_size.y);
  vec2 p = floor(uv * dims / cell) * cell + cell / 2.0;
  frag = texture(input_tex, p / dims);
}
)glsl";

}  // namespace

CompositorResult<gl::Pipeline> build_pixelate_pipeline() {
  return build_effect_pipeline("morvane.pixelate", pixelate_fragment);
}

}  // namespace morvane::compositor
