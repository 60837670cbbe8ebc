#pragma once
// ColorGrade: the colour grade of one layer or of an adjustment, six signed
// strengths of roughly -1..1 where 0 leaves the colour unchanged.

#include <cmath>

namespace morvane::compositor {

struct ColorGrade {
  float brightness = 0.0F;
  float contrast = 0.0F;
  float saturation = 0.0F;
  float exposure = 0.0F;
  float temperature = 0.0F;
  float tint = 0.0F;

  // True when any strength differs from 0; a NaN counts as differing.
  bool is_active() const {
    for (const float v : {brightness, contrast, saturation, exposure, temperature, tint})
      if (!(v == 0.0F)) return true;
    return false;
  }
  friend bool operator==(const ColorGrade&, const ColorGrade&) = default;
};

}  // namespace morvane::compositor
