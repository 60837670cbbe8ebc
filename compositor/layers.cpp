// Layer draw preparation: uploads a layer's source, converts its placement
// to clip space, fills its uniform blocks and chooses its pipeline.

#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "compositor/compositor.hpp"
#include "compositor/state.hpp"

namespace morvane::compositor {

QuadPlacement place_quad(const LayerPlacement& placement, float angle, float canvas_width, float canvas_height) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  const float w = placement.size[0];
  const float h = placement.size[1];
  QuadPlacement out;
  out.linear = {2.0F * w * c / canvas_width, -2.0F * w * s / canvas_height, -2.0F * h * s / canvas_width,
                -2.0F * h * c / canvas_height};
  out.trans_opacity = {2.0F * placement.center[0] / canvas_width - 1.0F,
                       1.0F - 2.0F * placement.center[1] / canvas_height, placement.opacity, 0.0F};
  return out;
}

std::array<Vec4, 2> grade_lanes(const std::optional<ColorGrade>& grade) {
  if (!grade || !grade->is_active()) return {};
  return {Vec4{grade->brightness, grade->contrast, grade->saturation, 1.0F},
          Vec4{grade->exposure, grade->temperature, grade->tint, 0.0F}};
}

EffectsBlock effects_block(const Layer& layer) {
  EffectsBlock block;
  if (layer.mask) block.mask = {static_cast<float>(layer.mask->kind), layer.mask->feather, layer.mask->invert, 1.0F};
  if (layer.chroma_key) {
    const auto& key = *layer.chroma_key;
    block.chroma = {key.color[0], key.color[1], key.color[2], 1.0F};
    block.chroma_params = {key.strength, key.shadow, 0.0F, 0.0F};
  }
  block.half = {layer.placement.size[0] / 2.0F, layer.placement.size[1] / 2.0F, 0.0F, 0.0F};
  return block;
}

void premultiply_into(std::span<const std::uint8_t> straight, std::vector<std::uint8_t>& out) {
  out.resize(straight.size());
  for (std::size_t i = 0; i + 3 < straight.size(); i += 4) {
    const unsigned a = straight[i + 3];
    for (std::size_t c = 0; c < 3; ++c) out[i + c] = static_cast<std::uint8_t>((straight[i + c] * a + 127) / 255);
    out[i + 3] = static_cast<std::uint8_t>(a);
  }
}

namespace {

Vec4 unit_color(const Rgba8& bytes) {
  return {bytes[0] / 255.0F, bytes[1] / 255.0F, bytes[2] / 255.0F, bytes[3] / 255.0F};
}

CompositorResult<gl::Texture> upload_bitmap(Compositor::State& state, const RgbaImage& image) {
  if (image.width == 0 || image.height == 0)
    return std::unexpected(CompositorError::MalformedFrame{fmt::format("rgba bitmap is {}x{}", image.width, image.height)});
  const std::uint64_t limit = state.context.limits().max_texture_size;
  if (image.width > limit || image.height > limit)
    return std::unexpected(CompositorError::MalformedFrame{
        fmt::format("rgba bitmap is {}x{}, beyond the GPU texture limit of {}", image.width, image.height, limit)});
  // Both sides are below 2^32, so the product fits 64 bits; it must also fit
  // the address space.
  const std::uint64_t bytes = std::uint64_t{image.width} * image.height * 4;
  if (bytes > std::numeric_limits<std::size_t>::max())
    return std::unexpected(CompositorError::MalformedFrame{"rgba bitmap size overflow"});
  if (image.pixels.size() < bytes)
    return std::unexpected(CompositorError::MalformedFrame{
        fmt::format("rgba bitmap: {} bytes < {}×{}×4", image.pixels.size(), image.width, image.height)});

  premultiply_into(std::span(image.pixels).first(static_cast<std::size_t>(bytes)), state.premultiplied);
  gl::Texture texture = state.textures.take(GL_RGBA8, image.width, image.height);
  glBindTexture(GL_TEXTURE_2D, texture.id());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(image.width), static_cast<GLsizei>(image.height),
                  GL_RGBA, GL_UNSIGNED_BYTE, state.premultiplied.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  if (glGetError() == GL_OUT_OF_MEMORY)
    return std::unexpected(CompositorError::MalformedFrame{
        fmt::format("rgba bitmap is {}x{}, more than the GPU can hold", image.width, image.height)});
  return texture;
}

bool wants_fx(const Layer& layer) { return layer.mask.has_value() || layer.chroma_key.has_value(); }

}  // namespace

CompositorResult<LayerDraw> Compositor::prepare_layer(std::uint32_t canvas_width, std::uint32_t canvas_height,
                                                      const Layer& layer) {
  State& state = *state_;
  const auto width = static_cast<float>(canvas_width);
  const auto height = static_cast<float>(canvas_height);
  const auto [adj0, adj1] = grade_lanes(layer.grade);
  LayerDraw draw;

  if (const auto* solid = std::get_if<SolidSource>(&layer.source)) {
    const QuadPlacement quad = place_quad(layer.placement, layer.placement.rotation, width, height);
    store_block(draw, SolidBlock{unit_color(solid->color), quad.linear, quad.trans_opacity, adj0, adj1});
    draw.pipeline = PipelineKind::Solid;
    return draw;
  }

  if (const auto* shape = std::get_if<ShapeSource>(&layer.source)) {
    const QuadPlacement quad = place_quad(layer.placement, layer.placement.rotation, width, height);
    SdfBlock block;
    block.fill = unit_color(shape->fill);
    block.linear = quad.linear;
    block.trans_opacity = quad.trans_opacity;
    if (shape->stroke && shape->stroke->width > 0.0F) {
      block.stroke_color = unit_color(shape->stroke->color);
      block.trans_opacity[3] = shape->stroke->width;
    }
    const SdfParams& params = shape->params;
    const bool star = params.kind == SdfParams::Kind::Star;
    const bool rounded = star || params.kind == SdfParams::Kind::RoundedRect;
    block.geo = {shape->half_extents[0], shape->half_extents[1], static_cast<float>(params.kind_id()),
                 rounded ? params.corner_radius : 0.0F};
    block.star = {star ? static_cast<float>(params.points) : 0.0F, star ? params.inner : 0.0F,
                  layer.placement.size[0] / 2.0F, layer.placement.size[1] / 2.0F};
    block.grade_adj0 = adj0;
    block.grade_adj1 = adj1;
    store_block(draw, block);
    draw.pipeline = PipelineKind::Sdf;
    return draw;
  }

  if (const auto* rgba = std::get_if<RgbaSource>(&layer.source)) {
    if (rgba->image == nullptr) return std::unexpected(CompositorError::MalformedFrame{"rgba bitmap is missing"});
    draw.textures[0] = MORVANE_TRY(upload_bitmap(state, *rgba->image));
    draw.bindings[0] = {GL_TEXTURE_2D, draw.textures[0].id(), state.layers.sampler.id()};
    draw.binding_count = 1;
    const QuadPlacement quad = place_quad(layer.placement, layer.placement.rotation, width, height);
    store_block(draw, RgbaPlacement{quad.linear, quad.trans_opacity, layer.placement.uv_rect, adj0, adj1});
    draw.pipeline = wants_fx(layer) ? PipelineKind::RgbaFx : PipelineKind::Rgba;
    if (wants_fx(layer)) draw.effects = effects_block(layer);
    return draw;
  }

  const auto& yuv = std::get<YuvSource>(layer.source);
  MORVANE_TRY_VOID(prepare_yuv(state, yuv, layer, width, height, draw));
  draw.pipeline = wants_fx(layer) ? PipelineKind::YuvFx : PipelineKind::Yuv;
  if (wants_fx(layer)) draw.effects = effects_block(layer);
  return draw;
}

}  // namespace morvane::compositor
