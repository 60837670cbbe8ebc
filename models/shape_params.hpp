#pragma once
// The limits of generated content and the rules that shape parameter edits
// apply to a new value. `Generator::validate_shape` and the shape parameter
// edits (declared with `Generator`) are built from these checks. Lengths are
// reference pixels. Every failure is `ModelError::InvalidParameter`.

#include <cstdint>

#include "models/error.hpp"
#include "models/generator.hpp"

namespace morvane::models {

inline constexpr float max_shape_extent = 8192.0f;  // sizes, corner radii, path coordinates
inline constexpr float max_stroke_width = 512.0f;
inline constexpr std::uint32_t max_shape_corners = 20;  // polygon sides and star points (at least 3)

// Each passes a finite value within its range; NaN and the infinities fail.
Status<ModelError> check_shape_size(float value);        // 0 < v <= 8192
Status<ModelError> check_corner_radius(float value);     // 0 <= v <= 8192
Status<ModelError> check_stroke_width(float value);      // 0 <= v <= 512
Status<ModelError> check_star_inner_ratio(float value);  // 0 <= v <= 1
// At least two points; every coordinate finite with |v| <= 8192.
Status<ModelError> check_shape_path(const ShapePath& path);

}  // namespace morvane::models
