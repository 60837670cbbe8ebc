#pragma once
// The timeline map: a schematic picture of the timeline inside a time window
// for the assistant's `media_timeline_map` sense tool. One 48-pixel lane per
// track (top lane first, at most 14 rows), clip boxes coloured by the lane's
// kind and labelled with their ids and content, a time ruler, the markers,
// the playhead and a footer counting lanes, clips and markers. It is drawn
// on a SchematicCanvas from the project model alone: no decoding, no GPU,
// and the same bytes on every machine.
//
// Pure functions of their arguments; safe to call from any thread on a
// project that thread may read.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/image.hpp"
#include "models/project.hpp"
#include "models/timeline.hpp"

namespace morvane::desktop {

struct TimelineMapRequest {
  double start_seconds = 0.0;
  std::optional<double> end_seconds;       // the timeline's length (at least one second) when absent
  std::optional<double> playhead_seconds;  // drawn only inside the window
  std::uint32_t width = 0;                 // clamped to 320..=1024
};

// The map image, or a one-line error for the model when the window is
// invalid or the rows cannot fit the canvas.
std::expected<RgbaImage, std::string> render_timeline_map(const models::Project& project,
                                                          const TimelineMapRequest& request);

// A time for the ruler, spans and footer: "4s", "2.3s", "1:05", "1:05.3".
std::string format_map_seconds(double seconds);

// Appends `input` to `output` in a form the bitmap font can show: tab, line
// feed and carriage return as \t, \n and \r, other control characters as
// '?'. Stops before the character (or escape pair) that would make more than
// `maximum` characters.
void escape_map_text(std::string& output, std::string_view input, std::size_t maximum);

// ---- layout steps, exposed for tests ----

// The time window [start, end] in timeline seconds.
struct MapWindow {
  double start = 0.0;
  double end = 0.0;
};

// Checks the request's times in a fixed order and settles the window.
std::expected<MapWindow, std::string> resolve_map_window(const models::Timeline& timeline,
                                                         const TimelineMapRequest& request);

// The ruler step (seconds) whose tick count over `duration` is closest to 9,
// with counts outside 7..=12 penalised.
double map_tick_step(double duration);

struct MapRulerLabel {
  std::int32_t left = 0;
  std::string text;
};

struct MapRuler {
  std::vector<std::int32_t> ticks;  // x of each tick drawn
  std::vector<MapRulerLabel> labels;
};

// The ticks and the labels that get drawn on a canvas `canvas_width` wide.
MapRuler layout_map_ruler(MapWindow window, std::uint32_t canvas_width);

}  // namespace morvane::desktop
