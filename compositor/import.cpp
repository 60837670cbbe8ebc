#include "compositor/import.hpp"

namespace morvane::compositor {

std::unique_ptr<SurfaceImporter> create_surface_importer(const GpuContext& context) {
  // The decoder's shared textures open only on a Direct3D 12 device, which an
  // EGL device never is; a dma-buf importer would be created here.
  if (!context.d3d12_device()) return nullptr;
  return nullptr;  // no Direct3D 12 importer is built on this platform
}

}  // namespace morvane::compositor
