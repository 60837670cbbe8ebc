#include "render/error.hpp"

#include <fmt/format.h>

#include "core/overloaded.hpp"

namespace morvane::render {

std::string RenderError::message() const {
  return std::visit(
      Overloaded{
          [](const Model& e) { return fmt::format("model error: {}", e.error.message()); },
          [](const Decode& e) { return fmt::format("decode error: {}", e.error.message()); },
          [](const Compositor& e) { return fmt::format("compositor error: {}", e.error.message()); },
          [](const Encode& e) { return fmt::format("encode error: {}", e.error.message()); },
          [](const Io& e) { return fmt::format("i/o error: {}", e.error.message()); },
          [](const MediaNotInPool& e) {
            return fmt::format("media {} is not in the project media pool", e.media.debug_string());
          },
          [](const NoFrame& e) {
            return fmt::format("no frame available for media {} at {}", e.media.debug_string(), e.at.debug_string());
          },
          [](const Unsupported& e) { return fmt::format("unsupported: {}", e.message); },
          [](const Cancelled&) { return std::string("export cancelled"); },
      },
      variant());
}

}  // namespace morvane::render
