#include "compositor/compositor.hpp"

#include "compositor/state.hpp"

namespace morvane::compositor {

std::span<std::uint8_t> CollectFrameSink::frame_buffer(std::uint32_t width, std::uint32_t height) {
  // A size that cannot be allocated hands out no buffer, which the compositor
  // reports as a sink too small for the frame.
  auto zeroed = rgba_image_zeroed(width, height);
  image_ = zeroed ? std::move(*zeroed) : RgbaImage{};
  return image_.pixels;
}

CompositorResult<Compositor> Compositor::create(const GpuContext& context) {
  MORVANE_TRY_VOID(context.make_current());
  auto state = std::make_unique<State>(context);
  state->layers = MORVANE_TRY(create_layer_pipelines());
  state->effects = MORVANE_TRY(create_effect_pipelines());
  state->importer = create_surface_importer(context);
  state->vertex_array = gl::make_vertex_array();
  return Compositor(std::move(state));
}

Compositor::Compositor(std::unique_ptr<State> state) : state_(std::move(state)) {}
Compositor::Compositor(Compositor&&) noexcept = default;
Compositor& Compositor::operator=(Compositor&& other) noexcept {
  if (this != &other) {
    if (state_) (void)state_->context.make_current();
    state_ = std::move(other.state_);
  }
  return *this;
}

Compositor::~Compositor() {
  // GL objects can only be released with their context current.
  if (state_) (void)state_->context.make_current();
}

std::size_t Compositor::cached_lut_count() const { return state_->luts.size(); }
bool Compositor::has_surface_importer() const { return state_->importer != nullptr; }

std::uint64_t padded_row_bytes(std::uint32_t width) { return (std::uint64_t{width} + 63) / 64 * 256; }

}  // namespace morvane::compositor
