#include "render/context.hpp"

namespace morvane::render {

RenderContext::RenderContext(compositor::GpuContext gpu_context, compositor::Compositor built)
    : gpu(std::move(gpu_context)), compositor(std::move(built)) {}

RenderResult<std::unique_ptr<RenderContext>> RenderContext::create() {
  compositor::GpuContext gpu = MORVANE_TRY(compositor::GpuContext::create());
  compositor::Compositor compositor = MORVANE_TRY(compositor::Compositor::create(gpu));
  return std::unique_ptr<RenderContext>(new RenderContext(std::move(gpu), std::move(compositor)));
}

RenderResult<void> RenderContext::make_current() const {
  MORVANE_TRY_VOID(gpu.make_current());
  return {};
}

}  // namespace morvane::render
