#pragma once
// GpuContext: the compositor's own OpenGL ES 3 device, reached through EGL
// and rendering off-screen only (framebuffer objects, never a window).
//
// A context is a shared handle: copies refer to the same EGL display and GL
// context, which are released when the last copy goes. The render layer
// creates one per render context and uses it from one thread: creation makes
// the GL context current on the creating thread, and a GL context can be
// current on only one thread at a time. Everything the compositor creates
// (textures, framebuffers, programs, buffers) lives in this GL context.

#include <cstdint>
#include <memory>
#include <string>

#include "compositor/error.hpp"

namespace morvane::compositor {

// What the device can hold; sizes in texels.
struct GpuLimits {
  std::uint32_t max_texture_size = 0;     // width or height of a 2D texture
  std::uint32_t max_3d_texture_size = 0;  // edge of a 3D texture
  std::uint32_t max_viewport_width = 0;
  std::uint32_t max_viewport_height = 0;

  // The largest canvas a render target can have on each axis.
  std::uint32_t max_canvas_width() const;
  std::uint32_t max_canvas_height() const;
};

class GpuContext {
 public:
  // Opens the display and creates a GLES 3 context, blocking the calling
  // thread: first on the EGL device platform, and when that fails in any way
  // on Mesa's surfaceless platform, whose result (success or error) stands.
  // NoAdapter when no display can be initialised, RequestDevice when the
  // display refuses a GLES 3 context.
  static CompositorResult<GpuContext> create();

  // Makes the GL context current on the calling thread (nothing to do when it
  // already is). Fails with RequestDevice when EGL refuses, for example while
  // the context is current on another thread.
  CompositorResult<void> make_current() const;

  // "device" or "surfaceless": the EGL platform that produced the display.
  const std::string& platform() const;
  // The GL renderer string, such as "llvmpipe (LLVM 15.0.6, 256 bits)".
  const std::string& renderer() const;
  const GpuLimits& limits() const;

  // The native Direct3D 12 device behind the GPU device: never available on
  // an EGL device, so always UnsupportedFrameFormat("device is not the D3D12
  // backend"). Kept so that the texture importer's contract stays whole.
  CompositorResult<void*> d3d12_device() const;

 private:
  struct State;
  explicit GpuContext(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// Terminates every EGL display a `GpuContext::create` initialised and
// releases the calling thread's EGL state, which stops the driver's worker
// threads (a software rasteriser keeps one per core). Call it only once no
// `GpuContext` is left: at the end of the program or of a test suite. A later
// `GpuContext::create` initialises a display afresh.
void terminate_gpu_displays();

}  // namespace morvane::compositor
