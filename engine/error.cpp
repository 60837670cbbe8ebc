#include "engine/error.hpp"

#include <type_traits>

#include <fmt/format.h>

namespace morvane::engine {

EngineError EngineError::not_supported_yet(std::string_view action) {
  return Unsupported{fmt::format("the {} action is not supported yet", action)};
}

std::string EngineError::message() const {
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, Model> || std::is_same_v<T, Time> || std::is_same_v<T, Render> ||
                      std::is_same_v<T, Decode> || std::is_same_v<T, Io>)
          return e.error.message();
        else if constexpr (std::is_same_v<T, Import>)
          return fmt::format("import failed: {}", e.text);
        else if constexpr (std::is_same_v<T, Export>)
          return fmt::format("export: {}", e.text);
        else if constexpr (std::is_same_v<T, MediaNotFound>)
          return fmt::format("media file not found: {}", e.path);
        else
          return fmt::format("unsupported on this build: {}", e.text);
      },
      variant());
}

}  // namespace morvane::engine
