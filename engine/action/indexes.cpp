#include "engine/action/indexes.hpp"

#include <fmt/format.h>

namespace morvane::engine {

EngineResult<std::size_t> effect_position(const models::Clip& clip, std::uint64_t index) {
  if (index >= clip.effects.size())
    return std::unexpected(models::ModelError::invalid_parameter(fmt::format("effect index {} out of range", index)));
  return static_cast<std::size_t>(index);
}

EngineResult<std::size_t> effect_param_position(std::string_view effect_id, std::size_t count, std::uint64_t index) {
  if (index >= count)
    return std::unexpected(models::ModelError::invalid_parameter(
        fmt::format("effect '{}' has no parameter at index {}", effect_id, index)));
  return static_cast<std::size_t>(index);
}

}  // namespace morvane::engine
