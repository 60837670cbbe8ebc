#include "compositor/import.hpp"

namespace morvane::compositor {

std::unique_ptr<SurfaceImporter> create_surface_importer(const GpuContext& context) {
  // Importing the decoder's shared textures needs a Direct3D 12 device,
  // which an EGL device never is.
  if (!context.d3d12_device()) return nullptr;
  return nullptr;
}

}  // namespace morvane::compositor
