#include "compositor/state.hpp"

namespace morvane::compositor {

CompositorResult<void> prepare_yuv(Compositor::State&, const YuvSource&, const Layer&, float, float, LayerDraw&) {
  return std::unexpected(CompositorError::UnsupportedFrameFormat{"video frames are not handled yet"});
}

}  // namespace morvane::compositor
