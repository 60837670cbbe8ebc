#include "compositor/error.hpp"

#include <fmt/format.h>

#include "core/overloaded.hpp"

namespace morvane::compositor {

std::string CompositorError::message() const {
  return std::visit(
      Overloaded{
          [](const NoAdapter& e) { return fmt::format("no GPU adapter available: {}", e.text); },
          [](const RequestDevice& e) { return fmt::format("failed to request GPU device: {}", e.text); },
          [](const InvalidCanvas& e) { return fmt::format("invalid canvas dimensions: {}x{}", e.width, e.height); },
          [](const UnsupportedFrameFormat& e) { return fmt::format("unsupported frame format: {}", e.text); },
          [](const MalformedFrame& e) { return fmt::format("malformed frame: {}", e.text); },
          [](const BufferMap&) { return std::string("GPU buffer map failed"); },
      },
      variant());
}

}  // namespace morvane::compositor
