#include "models/marker.hpp"

#include "core/error.hpp"

namespace morvane::models {

void write_json(json::Writer& w, MarkerColor color) {
  w.string(marker_color_names[static_cast<std::size_t>(color)]);
}

json::Result<MarkerColor> marker_color_from_json(const json::Value& node) {
  auto index = MORVANE_TRY(json::read_unit_variant(node, "MarkerColor", marker_color_names));
  return static_cast<MarkerColor>(index);
}

void Marker::write_json(json::Writer& w) const {
  w.begin_object();
  w.key("id");
  w.u64(id.value);
  w.key("tick");
  tick.write_json(w);
  w.key("name");
  w.string(name);
  w.key("color");
  models::write_json(w, color);
  w.end_object();
}

json::Result<Marker> Marker::from_json(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "Marker", 4));
  Marker out;
  out.id = MarkerId{MORVANE_TRY(r.required("id", json::read_u64))};
  MarkerId::observe(out.id);
  out.tick = MORVANE_TRY(r.required("tick", RationalTime::from_json));
  out.name = MORVANE_TRY(r.required("name", json::read_string));
  out.color = MORVANE_TRY(r.required("color", marker_color_from_json));
  return out;
}

}  // namespace morvane::models
