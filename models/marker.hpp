#pragma once
// Marker: a named, coloured point in time on a timeline. Plain data owned by
// its timeline; the timeline keeps its markers sorted (see timeline.hpp).
// Reading a marker raises the marker id counter past its id.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "models/ids.hpp"
#include "models/time.hpp"

namespace morvane::models {

enum class MarkerColor : std::uint8_t { Teal, Blue, Purple, Pink, Red, Orange, Yellow, Green };
inline constexpr std::array<std::string_view, 8> marker_color_names = {"teal", "blue",   "purple", "pink",
                                                                       "red",  "orange", "yellow", "green"};

void write_json(json::Writer& w, MarkerColor color);
json::Result<MarkerColor> marker_color_from_json(const json::Value& node);

struct Marker {
  MarkerId id{};
  RationalTime tick{};  // at the timeline's rate once added to a timeline
  std::string name;
  MarkerColor color = MarkerColor::Teal;

  friend bool operator==(const Marker&, const Marker&) = default;

  void write_json(json::Writer& w) const;
  // Every key required; errors name "struct Marker".
  static json::Result<Marker> from_json(const json::Value& node);
};

}  // namespace morvane::models
