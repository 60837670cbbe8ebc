#include "render/layer_looks.hpp"

#include <mutex>
#include <set>
#include <string>

#include "core/log.hpp"

namespace morvane::render {
namespace {

constexpr std::string_view kLogTarget = "morvane_render::layer_looks";

struct PassOfEffect {
  std::string_view effect_id;
  compositor::EffectPass pass;
};

constexpr PassOfEffect kPasses[] = {
    {"gaussian_blur", compositor::EffectPass::GaussianBlur},
    {"vignette", compositor::EffectPass::Vignette},
    {"pixelate", compositor::EffectPass::Pixelate},
};

// "Added an effect and nothing changed" should be told apart from a fault:
// an id without a pass is logged, but only the first time it is seen.
void note_effect_without_pass(std::string_view effect_id) {
  static std::mutex mutex;
  static std::set<std::string, std::less<>> seen;
  {
    std::lock_guard lock(mutex);
    if (seen.contains(effect_id)) return;
    seen.emplace(effect_id);
  }
  log::debug(kLogTarget, "effect has no compositor pass; it is not drawn", log::kv("effect_id", effect_id));
}

}  // namespace

std::uint32_t mask_kind(models::MaskKind kind) {
  using compositor::MaskKindId;
  switch (kind) {
    case models::MaskKind::Linear: return static_cast<std::uint32_t>(MaskKindId::Linear);
    case models::MaskKind::Band: return static_cast<std::uint32_t>(MaskKindId::Band);
    case models::MaskKind::Circle: return static_cast<std::uint32_t>(MaskKindId::Circle);
    case models::MaskKind::Rectangle: return static_cast<std::uint32_t>(MaskKindId::Rectangle);
    case models::MaskKind::Heart: return static_cast<std::uint32_t>(MaskKindId::Heart);
    case models::MaskKind::Star: return static_cast<std::uint32_t>(MaskKindId::Star);
  }
  return static_cast<std::uint32_t>(MaskKindId::Star);
}

compositor::LayerMask layer_mask(const models::Mask& mask) {
  return compositor::LayerMask{mask_kind(mask.kind), mask.feather, mask.invert ? 1.0F : 0.0F};
}

compositor::LayerChroma layer_chroma(const models::ChromaKey& key) {
  return compositor::LayerChroma{
      {key.rgb[0] / 255.0F, key.rgb[1] / 255.0F, key.rgb[2] / 255.0F}, key.strength, key.shadow};
}

std::optional<compositor::EffectPass> effect_pass_for(std::string_view effect_id) {
  for (const PassOfEffect& entry : kPasses)
    if (entry.effect_id == effect_id) return entry.pass;
  note_effect_without_pass(effect_id);
  return std::nullopt;
}

}  // namespace morvane::render
