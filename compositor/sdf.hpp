#pragma once
// SdfParams: an analytic shape for the signed-distance pipeline, built once
// per shape layer from the model's shape.

#include <cstdint>

namespace morvane::compositor {

struct SdfParams {
  enum class Kind : std::uint32_t { RoundedRect = 0, Ellipse = 1, Star = 2, Line = 3, Arrow = 4, Heart = 5 };

  Kind kind = Kind::RoundedRect;
  float corner_radius = 0.0F;  // pixels; rounded rectangle and star or polygon
  std::uint32_t points = 0;    // star or polygon
  float inner = 0.0F;          // star or polygon: inner-radius fraction

  static SdfParams rounded_rect(float corner_radius) { return {Kind::RoundedRect, corner_radius, 0, 0.0F}; }
  static SdfParams ellipse() { return {Kind::Ellipse, 0.0F, 0, 0.0F}; }
  static SdfParams star(std::uint32_t points, float inner, float corner_radius) {
    return {Kind::Star, corner_radius, points, inner};
  }
  static SdfParams line() { return {Kind::Line, 0.0F, 0, 0.0F}; }
  static SdfParams arrow() { return {Kind::Arrow, 0.0F, 0, 0.0F}; }
  static SdfParams heart() { return {Kind::Heart, 0.0F, 0, 0.0F}; }

  // A regular n-gon (n = max(sides, 3)) drawn as an n-pointed star whose
  // inner vertices lie on the edge midpoints: inner fraction cos(π / n).
  static SdfParams polygon(std::uint32_t sides, float corner_radius);

  std::uint32_t kind_id() const { return static_cast<std::uint32_t>(kind); }
  friend bool operator==(const SdfParams&, const SdfParams&) = default;
};

}  // namespace morvane::compositor
