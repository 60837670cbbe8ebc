#include "models/canvas.hpp"

#include "core/error.hpp"

namespace morvane::models {

void write_json(json::Writer& w, CanvasAspect aspect) {
  w.string(canvas_aspect_names[static_cast<std::size_t>(aspect)]);
}

json::Result<CanvasAspect> canvas_aspect_from_json(const json::Value& node) {
  auto index = MORVANE_TRY(json::read_unit_variant(node, "CanvasAspect", canvas_aspect_names));
  return static_cast<CanvasAspect>(index);
}

void CanvasSettings::write_json(json::Writer& w) const {
  w.begin_object();
  if (aspect != CanvasAspect::Auto) {
    w.key("aspect");
    models::write_json(w, aspect);
  }
  if (background != std::array<std::uint8_t, 3>{0, 0, 0}) {
    w.key("background");
    w.rgb(background);
  }
  w.end_object();
}

json::Result<CanvasSettings> CanvasSettings::from_json(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "CanvasSettings", 2));
  CanvasSettings out;
  out.aspect = MORVANE_TRY(r.with_default("aspect", canvas_aspect_from_json, CanvasAspect::Auto));
  out.background = MORVANE_TRY(r.with_default("background", json::read_rgb, out.background));
  return out;
}

}  // namespace morvane::models
