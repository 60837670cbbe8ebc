// Frame compositing: clear the canvas, draw every step in order (straight onto
// the canvas, or through the offscreen targets for effects, LUTs, adjustments
// and transitions), then read the canvas back into the sink.

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "compositor/compositor.hpp"
#include "compositor/lut.hpp"
#include "compositor/state.hpp"

namespace morvane::compositor {
namespace {

using State = Compositor::State;

CompositorResult<void> ensure_target(State& state, std::uint32_t width, std::uint32_t height) {
  if (state.canvas && state.canvas->target.width == width && state.canvas->target.height == height) return {};
  state.canvas.reset();
  while (glGetError() != GL_NO_ERROR) {
  }
  CanvasTarget canvas;
  canvas.target = MORVANE_TRY(gl::make_render_target(width, height));
  canvas.padded_row = padded_row_bytes(width);
  canvas.readback = gl::make_buffer();
  glBindBuffer(GL_PIXEL_PACK_BUFFER, canvas.readback.id());
  glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(canvas.padded_row * height), nullptr, GL_STREAM_READ);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  if (glGetError() != GL_NO_ERROR) return std::unexpected(CompositorError::InvalidCanvas{width, height});
  state.canvas = std::move(canvas);
  return {};
}

CompositorResult<void> ensure_offscreen(State& state, std::uint32_t width, std::uint32_t height) {
  if (state.offscreen && (*state.offscreen)[0].width == width && (*state.offscreen)[0].height == height) return {};
  state.offscreen.reset();
  Targets targets;
  for (auto& target : targets) target = MORVANE_TRY(gl::make_render_target(width, height));
  state.offscreen = std::move(targets);
  return {};
}

// Every LUT the frame's layers and adjustments use is on the GPU before the
// first draw. Textures are cached under the path together with the
// fingerprint of the table, so a file rewritten under the same path is
// uploaded again instead of being drawn with its old table; the older version
// is dropped unless this frame still uses it.
void prepare_luts(State& state, std::span<const DrawStep> steps) {
  auto& wanted = state.frame_luts;
  wanted.clear();
  const auto want = [&](const std::optional<LayerLut>& lut) {
    if (lut && lut->table != nullptr) wanted.push_back({&*lut, lut_fingerprint(*lut->table), nullptr});
  };
  for (const auto& step : steps) {
    if (const auto* layer = std::get_if<Layer>(&step)) want(layer->lut);
    if (const auto* adjust = std::get_if<AdjustmentStep>(&step)) want(adjust->lut);
  }
  const auto key_of = [](const FrameLut& f) { return LutKeyView{f.lut->path, f.fingerprint}; };
  const auto cached = [&](const FrameLut& f) { return state.luts.contains(key_of(f)); };
  if (state.luts.size() >= 32 && std::ranges::any_of(wanted, [&](const FrameLut& f) { return !cached(f); }))
    state.luts.clear();
  for (auto& f : wanted) {
    const LutKeyView key = key_of(f);
    auto found = state.luts.find(key);
    if (found == state.luts.end()) {
      std::erase_if(state.luts, [&](const auto& entry) {
        return entry.first.path == key.path && std::ranges::none_of(wanted, [&](const FrameLut& other) {
                 return other.fingerprint == entry.first.fingerprint && other.lut->path == key.path;
               });
      });
      found = state.luts.emplace(LutKey{std::string(key.path), key.fingerprint},
                                 make_lut_texture(*f.lut->table, f.fingerprint)).first;
    }
    f.texture = &found->second;  // node-based map: stays valid while the frame inserts more
  }
}

const LutTexture* lut_texture(const State& state, const std::optional<LayerLut>& lut) {
  if (!lut) return nullptr;
  for (const auto& f : state.frame_luts)
    if (f.lut == &*lut) return f.texture;
  return nullptr;
}

void draw_layer(State& state, LayerDraw& draw, const gl::RenderTarget& target, bool clear) {
  const std::array blocks{std::span<const std::byte>(draw.block.data(), draw.block_size), gl::bytes_of(draw.effects)};
  const bool fx = draw.pipeline == PipelineKind::YuvFx || draw.pipeline == PipelineKind::RgbaFx;
  const gl::BindGroup group{std::span(draw.bindings.data(), draw.binding_count),
                            std::span(blocks.data(), fx ? 2 : 1)};
  gl::draw(state.layers.get(draw.pipeline), group, state.uniforms, target, clear);
  state.textures.keep(draw.textures);
}

CompositorResult<void> read_back(State& state, std::uint32_t width, std::uint32_t height, FrameSink& sink) {
  const CanvasTarget& canvas = *state.canvas;
  const std::uint64_t padded = canvas.padded_row;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, canvas.target.framebuffer.id());
  glBindBuffer(GL_PIXEL_PACK_BUFFER, canvas.readback.id());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(padded / 4));
  glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  const auto total = static_cast<GLsizeiptr>(padded * height);
  const auto* mapped = static_cast<const std::uint8_t*>(glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, total, GL_MAP_READ_BIT));
  if (mapped == nullptr || glGetError() != GL_NO_ERROR) {
    if (mapped != nullptr) glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    return std::unexpected(CompositorError::BufferMap{});
  }
  const std::size_t row = std::size_t{width} * 4;
  const std::span<std::uint8_t> out = sink.frame_buffer(width, height);
  // A sink that hands out too little gets no partial frame written past its end.
  if (out.size() < row * height) {
    glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    return std::unexpected(CompositorError::MalformedFrame{
        fmt::format("frame sink buffer of {} bytes < {}x{}x4", out.size(), width, height)});
  }
  for (std::size_t r = 0; r < height; ++r) std::memcpy(out.data() + r * row, mapped + r * padded, row);
  glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  return {};
}

void reset_pipeline_state(State& state) {
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DITHER);
  glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glBindVertexArray(state.vertex_array.id());
}

}  // namespace

gl::Texture TexturePool::take(GLenum format, std::uint32_t width, std::uint32_t height) {
  gl::Texture texture;
  const auto fits = std::ranges::find_if(spare_, [&](const PooledTexture& t) {
    return t.format == format && t.width == width && t.height == height;
  });
  if (fits != spare_.end()) {
    texture = std::move(fits->texture);
    spare_.erase(fits);
  } else {
    texture = gl::make_texture_2d(format, width, height);
  }
  lent_.push_back(Lent{texture.id(), format, width, height});
  return texture;
}

void TexturePool::keep(std::array<gl::Texture, 3>& textures) {
  for (gl::Texture& texture : textures) {
    const auto lent = std::ranges::find(lent_, texture.id(), &Lent::id);
    if (!texture || lent == lent_.end()) continue;
    drawn_.push_back(PooledTexture{lent->format, lent->width, lent->height, std::move(texture)});
    lent_.erase(lent);
  }
}

void TexturePool::end_frame() {
  lent_.clear();  // whatever was not kept was deleted by its holder
  for (PooledTexture& texture : drawn_) spare_.push_back(std::move(texture));
  drawn_.clear();
  if (spare_.size() > kMaxSpare) spare_.erase(spare_.begin(), spare_.end() - kMaxSpare);
}

CompositorResult<void> Compositor::render(const CanvasSpec& canvas, std::span<const DrawStep> steps,
                                          FrameSink& sink) {
  State& state = *state_;
  const std::uint32_t width = canvas.width;
  const std::uint32_t height = canvas.height;
  if (width == 0 || height == 0) return std::unexpected(CompositorError::InvalidCanvas{width, height});
  const GpuLimits& limits = state.context.limits();
  if (width > limits.max_canvas_width() || height > limits.max_canvas_height())
    return std::unexpected(CompositorError::InvalidCanvas{width, height});

  MORVANE_TRY_VOID(state.context.make_current());
  state.textures.end_frame();  // the last frame was read back (or abandoned)
  reset_pipeline_state(state);
  MORVANE_TRY_VOID(ensure_target(state, width, height));
  MORVANE_TRY_VOID(ensure_offscreen(state, width, height));
  prepare_luts(state, steps);

  const gl::RenderTarget& target = state.canvas->target;
  const Targets& off = *state.offscreen;
  const PassKit kit = state.kit();
  const auto& bg = canvas.background;
  gl::clear(target, {bg[0] / 255.0F, bg[1] / 255.0F, bg[2] / 255.0F, bg[3] / 255.0F});

  for (const auto& step : steps) {
    if (const auto* layer = std::get_if<Layer>(&step)) {
      LayerDraw draw = MORVANE_TRY(prepare_layer(width, height, *layer));
      const LutTexture* lut = lut_texture(state, layer->lut);
      if (!has_active_effects(layer->effects) && lut == nullptr) {
        draw_layer(state, draw, target, false);
        continue;
      }
      draw_layer(state, draw, off[0], true);
      const gl::RenderTarget* current = &run_effect_chain(kit, off[0], off, layer->effects);
      if (lut != nullptr) {
        const gl::RenderTarget& output = current == &off[1] ? off[2] : off[1];
        current = &lut_pass(kit, *current, output, *lut, layer->lut->intensity);
      }
      blit_pass(kit, *current, target);
    } else if (const auto* adjust = std::get_if<AdjustmentStep>(&step)) {
      const bool effects = has_active_effects(adjust->effects);
      const LutTexture* lut = lut_texture(state, adjust->lut);
      const bool grade = adjust->grade.has_value() && adjust->grade->is_active();
      if (!effects && !grade && lut == nullptr) continue;
      blit_replace_pass(kit, target, off[0]);
      const gl::RenderTarget* current = effects ? &run_effect_chain(kit, off[0], off, adjust->effects) : &off[0];
      if (grade) {
        const gl::RenderTarget& output = current == &off[0] ? off[1] : off[0];
        current = &canvas_grade_pass(kit, *current, output, *adjust->grade);
      }
      if (lut != nullptr) {
        const gl::RenderTarget& output = current == &off[1] ? off[2] : off[1];
        current = &lut_pass(kit, *current, output, *lut, adjust->lut->intensity);
      }
      blit_replace_pass(kit, *current, target);
    } else {
      const auto& transition = std::get<TransitionStep>(step);
      LayerDraw outgoing = MORVANE_TRY(prepare_layer(width, height, transition.outgoing));
      LayerDraw incoming = MORVANE_TRY(prepare_layer(width, height, transition.incoming));
      draw_layer(state, outgoing, off[0], true);
      draw_layer(state, incoming, off[1], true);
      transition_pass(kit, transition.kind, off[0], off[1], off[2], transition.progress);
      blit_pass(kit, off[2], target);
    }
  }

  auto done = read_back(state, width, height, sink);
  if (!done && done.error().is<CompositorError::BufferMap>()) state.canvas.reset();
  return done;
}

}  // namespace morvane::compositor
