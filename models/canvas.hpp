#pragma once
// CanvasSettings: a timeline's output aspect and background colour. Plain
// data, replaced whole by the canvas edit. The pixel size that follows from
// an aspect is computed by the renderer, not here.

#include <array>
#include <cstdint>
#include <string_view>

#include "core/json.hpp"

namespace morvane::models {

enum class CanvasAspect : std::uint8_t { Auto, Wide16x9, Vertical9x16, Square1x1, Portrait4x5, Cinema21x9 };
inline constexpr std::array<std::string_view, 6> canvas_aspect_names = {"auto", "16:9", "9:16",
                                                                        "1:1",  "4:5",  "21:9"};

void write_json(json::Writer& w, CanvasAspect aspect);
json::Result<CanvasAspect> canvas_aspect_from_json(const json::Value& node);

struct CanvasSettings {
  CanvasAspect aspect = CanvasAspect::Auto;
  std::array<std::uint8_t, 3> background{0, 0, 0};  // RGB, no alpha

  friend bool operator==(const CanvasSettings&, const CanvasSettings&) = default;

  bool is_default() const noexcept {
    return aspect == CanvasAspect::Auto && background == std::array<std::uint8_t, 3>{0, 0, 0};
  }

  // Keys equal to their default are left out: a default canvas is {}.
  void write_json(json::Writer& w) const;
  static json::Result<CanvasSettings> from_json(const json::Value& node);
};

}  // namespace morvane::models
