#pragma once
// The compositor's inputs made from a clip's looks: its mask, its chroma key
// and its effects. The compositor draws what it is handed and knows nothing
// of the model; every conversion from model values happens here.
//
// Pure functions, safe on any thread. Effects whose catalogue id has no
// compositor pass are dropped; each such id is logged once per process at
// DEBUG under "morvane_render::layer_looks".

#include <cstdint>
#include <optional>
#include <string_view>

#include "compositor/layer.hpp"
#include "compositor/passes/passes.hpp"
#include "models/look.hpp"

namespace morvane::render {

// The mask kind id of a model mask kind (linear 0 ... star 5).
std::uint32_t mask_kind(models::MaskKind kind);

// The compositor's copies of a clip's mask and chroma key.
compositor::LayerMask layer_mask(const models::Mask& mask);
compositor::LayerChroma layer_chroma(const models::ChromaKey& key);

// The pass that draws the catalogue effect `effect_id`, or none.
std::optional<compositor::EffectPass> effect_pass_for(std::string_view effect_id);

}  // namespace morvane::render
