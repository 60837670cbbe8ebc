#include "compositor/layer.hpp"

namespace morvane::compositor {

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
