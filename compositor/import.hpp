#pragma once
// Zero-copy import of decoder GPU surfaces, so that the yuv pipelines sample
// the decoder's memory directly.
//
// No importer exists on this platform yet: `create_surface_importer` returns
// none, and layer preparation refuses GPU frames with UnsupportedFrameFormat,
// after which the render layer switches to CPU-plane frames. A dma-buf
// importer (EGL_EXT_image_dma_buf_import) can implement `SurfaceImporter`
// later without touching its callers.
//
// An importer belongs to one compositor and is used on its thread.

#include <memory>

#include <GLES3/gl3.h>

#include "compositor/error.hpp"
#include "compositor/gpu.hpp"

namespace morvane::compositor {

// The two plane views of an imported NV12 picture: luma (R8) and
// interleaved Cb/Cr at half resolution (RG8). The importer keeps them alive.
struct ImportedNv12 {
  GLuint y = 0;
  GLuint uv = 0;
};

class SurfaceImporter {
 public:
  virtual ~SurfaceImporter() = default;

  // `payload` is the frame's surface record; width and height its coded size.
  // A missing payload is MalformedFrame("D3D11 surface payload is null"); every
  // other failure is UnsupportedFrameFormat, so that the frame is retried
  // with CPU planes.
  virtual CompositorResult<ImportedNv12> import_nv12_surface(const void* payload, std::uint32_t width,
                                                             std::uint32_t height) = 0;
};

// The importer of this device, or none when the device cannot import.
std::unique_ptr<SurfaceImporter> create_surface_importer(const GpuContext& context);

}  // namespace morvane::compositor
