#include "text/layer_style.hpp"

namespace morvane::text {

std::string FontFamily::fontconfig_name() const {
  struct Visitor {
    std::string operator()(const SansSerif&) const { return "sans-serif"; }
    std::string operator()(const Serif&) const { return "serif"; }
    std::string operator()(const Monospace&) const { return "monospace"; }
    std::string operator()(const Named& n) const { return n.name; }
  };
  return std::visit(Visitor{}, value_);
}

TextLayerStyle TextLayerStyle::make(float size, models::Rgba color) {
  TextLayerStyle style;
  style.size = size;
  style.line_height = 1.25f * size;
  style.color = color;
  return style;
}

TextLayerStyle TextLayerStyle::with_family(FontFamily replacement) const {
  TextLayerStyle style = *this;
  style.family = std::move(replacement);
  return style;
}

}  // namespace morvane::text
