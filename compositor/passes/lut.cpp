// The 3D LUT pass: un-premultiply, map through the table with one trilinear
// sample, mix by intensity, re-premultiply.

#include <algorithm>
#include <array>

#include "compositor/lut.hpp"
#include "compositor/passes/passes.hpp"

namespace morvane::compositor {
namespace {

constexpr std::string_view lut_fragment = R"glsl(
uniform sampler2D input_tex;
uniform sampler3D lut_tex;
layout(std140) uniform LutUniforms {
  vec4 params0;
  vec4 domain_lo;
  vec4 domain_scale;
} u;
in vec2 uv;
out vec4 frag;
void main() {
  vec4 src = texture(input_tex, uv);
  if (src.a <= 0.0) {
    frag = src;
    return;
  }
  vec3 straight = clamp(src.rgb / src.a, 0.0, 1.0);
  vec3 unit = clamp((straight - u.domain_lo.rgb) * u.domain_scale.rgb, 0.0, 1.0);
  float n = u.params0.y;
  vec3 coord = (unit * (n - 1.0) + 0.5) / n;
  vec3 graded = textureLod(lut_tex, coord, 0.0).rgb;
  vec3 mixed = mix(straight, graded, u.params0.x);
  frag = vec4(mixed * src.a, src.a);
}
)glsl";

}  // namespace

CompositorResult<gl::Pipeline> build_lut_pipeline() {
  return build_fullscreen_pipeline("morvane.lut", {lut_fragment}, gl::Blend::PremultipliedOver,
                                   {{"input_tex", "lut_tex"}, {"LutUniforms"}});
}

LutTexture make_lut_texture(const LutTable& table, std::uint64_t fingerprint) {
  LutTexture lut;
  lut.size = table.size;
  lut.domain_min = table.domain_min;
  lut.domain_max = table.domain_max;
  lut.fingerprint = fingerprint;
  lut.texture = gl::make_texture();
  const auto n = static_cast<GLsizei>(table.size);
  const auto texels = lut_texels(table);
  glBindTexture(GL_TEXTURE_3D, lut.texture.id());
  glTexStorage3D(GL_TEXTURE_3D, 1, GL_RGBA8, n, n, n);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAX_LEVEL, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
  // A table of the wrong length never reaches here (the parser checks the
  // row count); uploading fewer texels than the extent would read past them.
  if (texels.size() == static_cast<std::size_t>(n) * n * n * 4)
    glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 0, n, n, n, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  glBindTexture(GL_TEXTURE_3D, 0);
  return lut;
}

LutUniforms lut_uniforms(const LutTexture& lut, float intensity) {
  LutUniforms block;
  block.params0 = {std::clamp(intensity, 0.0F, 1.0F), static_cast<float>(lut.size), 0.0F, 0.0F};
  for (std::size_t i = 0; i < 3; ++i) {
    block.domain_lo[i] = lut.domain_min[i];
    block.domain_scale[i] = 1.0F / (lut.domain_max[i] - lut.domain_min[i]);
  }
  return block;
}

const gl::RenderTarget& lut_pass(PassKit kit, const gl::RenderTarget& input, const gl::RenderTarget& output,
                                 const LutTexture& lut, float intensity) {
  const LutUniforms block = lut_uniforms(lut, intensity);
  // Both textures sample through the effect sampler.
  const std::array textures{gl::TextureBinding{GL_TEXTURE_2D, input.texture.id(), kit.pipelines.sampler.id()},
                            gl::TextureBinding{GL_TEXTURE_3D, lut.texture.id(), kit.pipelines.sampler.id()}};
  const std::array blocks{gl::bytes_of(block)};
  const gl::BindGroup group{textures, blocks};
  gl::draw(kit.pipelines.lut, group, kit.uniforms, output, true);
  return output;
}

}  // namespace morvane::compositor
