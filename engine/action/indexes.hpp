#pragma once
// Positions that actions carry as 64-bit values, checked against what they
// address without ever being narrowed first: 2^32 is out of range on a chain
// of one effect, never effect 0.

#include <cstddef>
#include <cstdint>

#include "engine/error.hpp"
#include "models/clip.hpp"

namespace morvane::engine {

// The position of an effect in the clip's chain, or invalid parameter
// "effect index {} out of range" with the index as given.
EngineResult<std::size_t> effect_position(const models::Clip& clip, std::uint64_t index);

// A parameter position of an effect with `count` parameters, or invalid
// parameter "effect '{}' has no parameter at index {}".
EngineResult<std::size_t> effect_param_position(std::string_view effect_id, std::size_t count, std::uint64_t index);

}  // namespace morvane::engine
