#include "compositor/layer.hpp"

#include "models/look.hpp"

namespace morvane::compositor {

std::uint32_t mask_kind(models::MaskKind kind) {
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

LayerMask layer_mask(const models::Mask& mask) {
  return LayerMask{mask_kind(mask.kind), mask.feather, mask.invert ? 1.0F : 0.0F};
}

LayerChroma layer_chroma(const models::ChromaKey& key) {
  return LayerChroma{{key.rgb[0] / 255.0F, key.rgb[1] / 255.0F, key.rgb[2] / 255.0F}, key.strength, key.shadow};
}

Layer Layer::with_grade(Layer layer, std::optional<ColorGrade> grade) {
  if (grade && grade->is_active()) {
    layer.grade = grade;
  } else {
    layer.grade.reset();
  }
  return layer;
}

Layer Layer::with_lut(Layer layer, std::optional<LayerLut> lut) {
  if (lut && lut->table != nullptr && lut->intensity > 0.0F) {
    layer.lut = lut;
  } else {
    layer.lut.reset();
  }
  return layer;
}

}  // namespace morvane::compositor
