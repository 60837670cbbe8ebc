#include "desktop/timeline/timeline_map.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "desktop/schematic/schematic_canvas.hpp"

namespace morvane::desktop {

namespace {

using models::TrackKind;

// Colours, 0xAABBGGRR.
constexpr std::uint32_t kBackground = 0xFF191412;
constexpr std::uint32_t kBand = 0xFF251E1B;
constexpr std::uint32_t kLabelColumn = 0xFF211B18;
constexpr std::uint32_t kLine = 0xFF544742;
constexpr std::uint32_t kLaneEven = 0xFF27201D;
constexpr std::uint32_t kLaneOdd = 0xFF2B2320;
constexpr std::uint32_t kOmitted = 0xFF412B37;
constexpr std::uint32_t kBrightText = 0xFFF5F0EE;
constexpr std::uint32_t kDimText = 0xFFBEB0A9;
constexpr std::uint32_t kClipText = 0xFFFDFBFA;
constexpr std::uint32_t kPlayhead = 0xFF4F3BFF;

struct KindStyle {
  std::string_view name;
  std::uint32_t colour;
};

// By TrackKind: Video, Audio, Text, Sticker, Effect, Filter, Adjustment.
constexpr std::array<KindStyle, 7> kKindStyles = {{
    {"VIDEO", 0xFFA56F4A},
    {"AUDIO", 0xFF4698C9},
    {"TEXT", 0xFF7E8B5E},
    {"STICKER", 0xFF4A6FBF},
    {"EFFECT", 0xFFA6687B},
    {"FILTER", 0xFF8C8C4A},
    {"ADJUSTMENT", 0xFF7B5B6C},
}};

// By MarkerColor: teal, blue, purple, pink, red, orange, yellow, green.
constexpr std::array<std::uint32_t, 8> kMarkerColours = {0xFFC7E500, 0xFFF59E4A, 0xFFF57BA7, 0xFFC06FF5,
                                                         0xFF5A5AF5, 0xFF3C9AF5, 0xFF4AD0F0, 0xFF5ED86F};

constexpr std::array<double, 12> kTickSteps = {0.1, 0.25, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300};

constexpr std::int64_t kMinWidth = 320;
constexpr std::int64_t kMaxWidth = 1024;
constexpr std::int64_t kRowHeight = 48;
constexpr std::int64_t kTimeLeft = 142;  // first x of the time area
constexpr std::size_t kMaxRows = 14;
constexpr std::uint32_t kMaxHeight = 768;

const KindStyle& kind_style(TrackKind kind) noexcept {
  const auto index = static_cast<std::size_t>(kind);
  return kKindStyles[index < kKindStyles.size() ? index : 0];
}

std::uint32_t marker_colour(models::MarkerColor colour) noexcept {
  const auto index = static_cast<std::size_t>(colour);
  return kMarkerColours[index < kMarkerColours.size() ? index : 0];
}

double seconds_of(std::int64_t value, models::Rational rate) noexcept {
  if (rate.num == 0) return 0.0;
  return static_cast<double>(value) * static_cast<double>(rate.den) / static_cast<double>(rate.num);
}

bool near_whole(double value) noexcept { return std::abs(value - std::round(value)) < 0.005; }

std::int64_t canvas_width_for(std::uint32_t requested) noexcept {
  return std::clamp<std::int64_t>(requested, kMinWidth, kMaxWidth);
}

// Rounds to the integer nearest `value` (halves away from zero) and keeps it
// inside [lo, hi]; not a number gives 0.
std::int32_t clamp_to_i32(double value, std::int64_t lo, std::int64_t hi) noexcept {
  if (std::isnan(value)) return 0;
  return static_cast<std::int32_t>(std::clamp(value, static_cast<double>(lo), static_cast<double>(hi)));
}

// The fraction of the window at `t`, between 0 and 1.
double window_fraction(double t, MapWindow window) noexcept {
  return std::clamp((t - window.start) / (window.end - window.start), 0.0, 1.0);
}

std::int32_t map_x(double t, MapWindow window, std::int64_t width) noexcept {
  const double x = std::round(window_fraction(t, window) * static_cast<double>(width - 150) + kTimeLeft);
  return clamp_to_i32(x, kTimeLeft, width - 9);
}

std::string ruler_label(double t, double step) {
  if (t >= 60) return format_map_seconds(t);
  if (near_whole(t)) return fmt::format("{:.0f}s", t);
  if (step == 0.25) return fmt::format("{:.2f}s", t);
  return fmt::format("{:.1f}s", t);
}

// ---- rows ----

struct MapRow {
  enum class Kind { Track, Omitted, NoTracks };
  Kind kind = Kind::NoTracks;
  const models::Track* track = nullptr;
  std::size_t omitted = 0;
};

struct MapRows {
  std::vector<MapRow> rows;
  std::size_t track_count = 0;  // every track found, shown or omitted
};

// Top lane first. Beyond 14 lanes the 14th row says how many were left out;
// a main track that would fall among them is shown after that row instead.
MapRows plan_rows(const models::Timeline& timeline) {
  std::vector<const models::Track*> tracks;
  tracks.reserve(timeline.order.size());
  for (models::TrackId id : timeline.order)
    if (const models::Track* track = timeline.track(id)) tracks.push_back(track);
  std::reverse(tracks.begin(), tracks.end());

  MapRows plan;
  plan.track_count = tracks.size();
  auto track_row = [](const models::Track* track) { return MapRow{MapRow::Kind::Track, track, 0}; };
  if (tracks.empty()) {
    plan.rows.push_back(MapRow{MapRow::Kind::NoTracks, nullptr, 0});
    return plan;
  }
  if (tracks.size() <= kMaxRows) {
    for (const models::Track* track : tracks) plan.rows.push_back(track_row(track));
    return plan;
  }
  const MapRow omitted{MapRow::Kind::Omitted, nullptr, tracks.size() - (kMaxRows - 1)};
  const auto main = std::find_if(tracks.begin(), tracks.end(), [](const models::Track* t) { return t->main; });
  const auto main_position = static_cast<std::size_t>(main - tracks.begin());
  if (main != tracks.end() && main_position > kMaxRows - 2) {
    for (std::size_t i = 0; i < kMaxRows - 2; ++i) plan.rows.push_back(track_row(tracks[i]));
    plan.rows.push_back(omitted);
    plan.rows.push_back(track_row(*main));
  } else {
    for (std::size_t i = 0; i < kMaxRows - 1; ++i) plan.rows.push_back(track_row(tracks[i]));
    plan.rows.push_back(omitted);
  }
  return plan;
}

std::expected<std::uint32_t, std::string> canvas_height_for(std::size_t row_count) {
  if (row_count > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(std::string("too many timeline-map rows"));
  std::uint32_t height = 0;
  if (__builtin_mul_overflow(static_cast<std::uint32_t>(row_count), std::uint32_t{48}, &height) ||
      __builtin_add_overflow(height, std::uint32_t{62}, &height))
    return std::unexpected(std::string("timeline-map height overflow"));
  if (height > kMaxHeight) return std::unexpected(std::string("timeline-map height exceeds its bound"));
  return height;
}

// ---- drawing ----

class MapPainter {
 public:
  MapPainter(SchematicCanvas& canvas, const models::Project& project, MapWindow window)
      : canvas_(canvas), project_(project), window_(window), width_(canvas.width()) {}

  void header() {
    canvas_.fill_rect(0, 0, w(), 38, kBand);
    canvas_.fill_rect(0, 0, 142, 38, kLabelColumn);
    text("TIMELINE MAP", 10, 8, 124, 9, kBrightText);
    text("TRACK / KIND / RAW ID", 10, 22, 124, 9, kDimText);
    canvas_.fill_rect(142, 37, w() - 150, 1, kLine);
    canvas_.fill_rect(141, 0, 1, 38, kLine);
  }

  void ruler() {
    const MapRuler ruler = layout_map_ruler(window_, static_cast<std::uint32_t>(width_));
    for (std::int32_t x : ruler.ticks) canvas_.fill_rect(x, 31, 1, 6, kDimText);
    for (const MapRulerLabel& label : ruler.labels)
      text(label.text, label.left, 6, (w() - 8) - label.left, 9, kBrightText);
  }

  void row(std::size_t index, const MapRow& row) {
    const std::int32_t y = static_cast<std::int32_t>(38 + kRowHeight * static_cast<std::int64_t>(index));
    canvas_.fill_rect(142, y, w() - 150, 48, index % 2 == 0 ? kLaneEven : kLaneOdd);
    canvas_.fill_rect(0, y, 142, 48, kLabelColumn);
    canvas_.fill_rect(0, y + 47, w() - 8, 1, kLine);
    switch (row.kind) {
      case MapRow::Kind::Omitted: omitted_row(y, row.omitted); break;
      case MapRow::Kind::NoTracks:
        text("NO TRACKS", 11, y + 20, 124, 9, kDimText);
        text("EMPTY TIMELINE", 152, y + 20, w() - 168, 9, kDimText);
        break;
      case MapRow::Kind::Track: track_row(y, *row.track); break;
    }
  }

  void markers(std::size_t row_count) {
    const auto lane_height = static_cast<std::int32_t>(kRowHeight * static_cast<std::int64_t>(row_count) + 2);
    bool lower = false;
    for (const models::Marker& marker : project_.timeline.markers) {
      const double tm = seconds_of(marker.tick.value, marker.tick.rate);
      if (!std::isfinite(tm) || tm < window_.start || tm > window_.end) continue;
      const std::int32_t x = map_x(tm, window_, width_);
      const std::uint32_t colour = marker_colour(marker.color);
      canvas_.fill_rect(x, 36, 1, lane_height, colour);
      canvas_.fill_rect(x - 2, 32, 5, 4, colour);
      std::string label = fmt::format("M#{} ", marker.id.value);
      escape_map_text(label, marker.name, 28);
      text(label, x + 3, lower ? 27 : 18, (w() - 12) - x, 8, colour);
      lower = !lower;
    }
  }

  void playhead(std::optional<double> seconds, std::size_t row_count) {
    if (!seconds || *seconds < window_.start || *seconds > window_.end) return;
    const std::int32_t x = map_x(*seconds, window_, width_);
    const auto bar = static_cast<std::int32_t>(kRowHeight * static_cast<std::int64_t>(row_count) + 1);
    canvas_.fill_rect(x, 37, 2, bar, kPlayhead);
    canvas_.fill_rect(x, 30, 3, 1, kPlayhead);
    canvas_.fill_rect(x, 31, 4, 1, kPlayhead);
    canvas_.fill_rect(x - 1, 32, 5, 1, kPlayhead);
    canvas_.fill_rect(x - 1, 33, 6, 1, kPlayhead);
    canvas_.fill_rect(x - 2, 34, 7, 1, kPlayhead);
    canvas_.fill_rect(x - 2, 35, 8, 1, kPlayhead);
  }

  void footer(std::size_t row_count, std::size_t track_count) {
    const auto top = static_cast<std::int32_t>(kRowHeight * static_cast<std::int64_t>(row_count) + 38);
    canvas_.fill_rect(0, top, w(), 24, kBand);
    canvas_.fill_rect(0, top, w(), 1, kLine);
    const std::string summary =
        fmt::format("SCHEMATIC | {}-{} | {} LANES | {} CLIPS | {} MARKERS", format_map_seconds(window_.start),
                    format_map_seconds(window_.end), track_count, clips_drawn_, project_.timeline.markers.size());
    text(summary, 10, top + 8, w() - 20, 9, kDimText);
  }

 private:
  std::int32_t w() const noexcept { return static_cast<std::int32_t>(width_); }

  void text(std::string_view line, std::int32_t x, std::int32_t y, std::int32_t max_width, std::int32_t max_height,
            std::uint32_t colour) {
    canvas_.draw_text(line, x, y, max_width, max_height, colour, 1);
  }

  void omitted_row(std::int32_t y, std::size_t count) {
    canvas_.fill_rect(0, y, w() - 8, 48, kOmitted);
    const std::string line = fmt::format("... {} LANES OMITTED ...", count);
    std::int64_t left = ((width_ - 8) - 6 * static_cast<std::int64_t>(line.size())) / 2;
    if (left < 6) left = 5;
    const auto x = static_cast<std::int32_t>(left);
    text(line, x, y + 20, (w() - 12) - x, 9, kBrightText);
  }

  void track_row(std::int32_t y, const models::Track& track) {
    const KindStyle& style = kind_style(track.kind);
    canvas_.fill_rect(3, y + 5, 4, 38, style.colour);
    text(track.name, 11, y + 8, 124, 9, kBrightText);
    const std::string kind_line = track.main ? fmt::format("{} #{} MAIN", style.name, track.id.value)
                                             : fmt::format("{} #{}", style.name, track.id.value);
    text(kind_line, 11, y + 25, 124, 9, kDimText);
    for (const auto& [id, clip] : track.clips_iter()) clip_box(y, clip, style.colour);
  }

  void clip_box(std::int32_t y, const models::Clip& clip, std::uint32_t colour) {
    const double s = seconds_of(clip.timeline.start.value, clip.timeline.start.rate);
    const double d = seconds_of(clip.timeline.duration.value, clip.timeline.duration.rate);
    if (!std::isfinite(s) || !std::isfinite(d) || s >= window_.end || d <= 0) return;
    const double e = s + d;
    if (!std::isfinite(e) || e <= window_.start) return;

    const double span = static_cast<double>(width_ - 150);
    const std::int32_t left = clamp_to_i32(
        std::floor(window_fraction(std::max(s, window_.start), window_) * span + kTimeLeft), kTimeLeft, width_ - 9);
    std::int32_t right = clamp_to_i32(std::ceil(window_fraction(std::min(e, window_.end), window_) * span + kTimeLeft),
                                      kTimeLeft + 1, width_ - 8);
    right = std::max(right, left + 1);
    const std::int32_t box_width = std::min(w() - 8, right) - left;

    canvas_.fill_rect(left, y + 6, box_width, 36, colour);
    ++clips_drawn_;
    if (box_width >= 9)
      text(fmt::format("#{} {}", clip.id.value, content_text(clip)), left + 4, y + 11, box_width - 8, 9, kClipText);
    if (box_width >= 74)
      text(fmt::format("{}-{}", format_map_seconds(s), format_map_seconds(e)), left + 4, y + 26, box_width - 8, 9,
           kClipText);
  }

  std::string content_text(const models::Clip& clip) const {
    if (const auto* media = clip.content.get_if<models::ClipSource::Media>()) {
      const models::MediaSource* source = project_.media(media->media);
      if (source == nullptr) return "MISSING MEDIA";
      const std::string name = source->path.filename().string();
      if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return "MISSING MEDIA";
      std::string out;
      escape_map_text(out, name, 48);
      return out;
    }
    const models::Generator& generator = clip.content.get_if<models::ClipSource::Generated>()->generator;
    if (const auto* text_content = generator.get_if<models::Generator::Text>()) {
      std::string out = "TEXT \"";
      escape_map_text(out, text_content->content, 32);
      out.push_back('"');
      return out;
    }
    // By generator variant; Text is handled above.
    static constexpr std::array<std::string_view, 8> kNames = {"TEXT",   "SOLID",  "SHAPE",  "STICKER",
                                                               "LOTTIE", "EFFECT", "FILTER", "ADJUSTMENT"};
    return std::string(kNames[std::min(generator.value.index(), kNames.size() - 1)]);
  }

  SchematicCanvas& canvas_;
  const models::Project& project_;
  MapWindow window_;
  std::int64_t width_;
  std::size_t clips_drawn_ = 0;
};

}  // namespace

std::string format_map_seconds(double seconds) {
  if (seconds >= 60) {
    double minutes = std::floor(seconds / 60);
    double rest = seconds - 60 * minutes;
    if (rest < 0) rest = 0;
    // A rest that would print as 60 carries into the minutes ("2:00", not "1:60").
    if (near_whole(rest)) {
      double whole = std::round(rest);
      if (whole >= 60) {
        minutes += 1;
        whole = 0;
      }
      return fmt::format("{:.0f}:{:02.0f}", minutes, whole);
    }
    if (std::round(rest * 10) >= 600) return fmt::format("{:.0f}:00.0", minutes + 1);
    return fmt::format("{:.0f}:{:04.1f}", minutes, rest);
  }
  if (near_whole(seconds)) return fmt::format("{:.0f}s", seconds);
  return fmt::format("{:.1f}s", seconds);
}

void escape_map_text(std::string& output, std::string_view input, std::size_t maximum) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < input.size();) {
    const char32_t c = next_char(input, pos);
    std::string_view escaped;
    switch (c) {
      case U'\t': escaped = "\\t"; break;
      case U'\n': escaped = "\\n"; break;
      case U'\r': escaped = "\\r"; break;
      default: break;
    }
    if (!escaped.empty()) {
      if (count + 2 > maximum) return;
      output += escaped;
      count += 2;
      continue;
    }
    if (count + 1 > maximum) return;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
      output.push_back('?');
    else
      append_utf8(output, c);
    ++count;
  }
}

std::expected<MapWindow, std::string> resolve_map_window(const models::Timeline& timeline,
                                                         const TimelineMapRequest& request) {
  double start = request.start_seconds;
  if (!std::isfinite(start) || start < 0)
    return std::unexpected(std::string("timeline-map start must be finite and non-negative"));
  start += 0.0;  // -0 becomes +0
  if (request.playhead_seconds && !std::isfinite(*request.playhead_seconds))
    return std::unexpected(std::string("timeline-map playhead must be finite"));
  if (request.end_seconds) {
    const double end = *request.end_seconds;
    if (!std::isfinite(end)) return std::unexpected(std::string("timeline-map end must be finite"));
    if (!(start < end)) return std::unexpected(std::string("timeline-map end must be after start"));
    return MapWindow{start, end};
  }
  const double one_second = start + 1;
  if (!std::isfinite(one_second) || !(one_second > start))
    return std::unexpected(std::string("timeline-map start is too large for a one-second window"));
  const models::RationalTime length = timeline.end_tick();
  const double length_seconds = seconds_of(length.value, length.rate);
  double end = one_second;
  if (std::isfinite(length_seconds)) end = std::max(end, length_seconds);
  return MapWindow{start, end};
}

double map_tick_step(double duration) {
  double best_step = kTickSteps[0];
  double best_cost = std::numeric_limits<double>::infinity();
  for (double step : kTickSteps) {
    const double n = duration / step;
    double cost = std::abs(n - 9);
    if (n < 7) cost += (7 - n) * 10;
    if (n > 12) cost += (n - 12) * 10;
    if (cost < best_cost) {
      best_cost = cost;
      best_step = step;
    }
  }
  return best_step;
}

// At most max(W - 150, 1) + 1 ticks are looked at whatever the window: when
// the steps outnumber the pixels, every stride-th step is taken.
MapRuler layout_map_ruler(MapWindow window, std::uint32_t canvas_width) {
  MapRuler ruler;
  const std::int64_t width = canvas_width_for(canvas_width);
  const double step = map_tick_step(window.end - window.start);
  const double first = std::ceil(window.start / step);
  const double last = std::floor(window.end / step);
  if (!std::isfinite(first) || !std::isfinite(last) || first > last) return ruler;

  const std::int64_t usable = std::max<std::int64_t>(width - 150, 1);
  const double stride = std::max(1.0, std::ceil(std::max(last - first + 1, 1.0) / static_cast<double>(usable)));
  std::optional<std::int32_t> previous_x;
  std::optional<std::int64_t> previous_label_end;
  for (std::int64_t k = 0; k <= usable; ++k) {
    const double index = first + static_cast<double>(k) * stride;
    if (index > last + 0.5) break;
    const double t = index * step;
    if (!std::isfinite(t)) continue;
    const std::int32_t x = map_x(t, window, width);
    if (previous_x == x) continue;
    previous_x = x;
    ruler.ticks.push_back(x);

    std::string label = ruler_label(t, step);
    const auto label_width = 6 * static_cast<std::int64_t>(label.size());
    std::int64_t bound = (width - 8) - label_width;
    if (bound < 143) bound = 142;
    const std::int64_t left = std::max<std::int64_t>(std::min<std::int64_t>(x - label_width / 2, bound), 142);
    if (previous_label_end && left <= *previous_label_end + 2) continue;
    previous_label_end = left + label_width;
    ruler.labels.push_back(MapRulerLabel{static_cast<std::int32_t>(left), std::move(label)});
  }
  return ruler;
}

std::expected<RgbaImage, std::string> render_timeline_map(const models::Project& project,
                                                          const TimelineMapRequest& request) {
  const auto window = resolve_map_window(project.timeline, request);
  if (!window) return std::unexpected(window.error());
  const MapRows plan = plan_rows(project.timeline);
  const auto height = canvas_height_for(plan.rows.size());
  if (!height) return std::unexpected(height.error());

  auto canvas = SchematicCanvas::make(static_cast<std::uint32_t>(canvas_width_for(request.width)), *height,
                                      kBackground);
  if (!canvas) return std::unexpected(canvas.error());

  MapPainter painter(*canvas, project, *window);
  painter.header();
  painter.ruler();
  for (std::size_t i = 0; i < plan.rows.size(); ++i) painter.row(i, plan.rows[i]);
  painter.markers(plan.rows.size());
  painter.playhead(request.playhead_seconds, plan.rows.size());
  painter.footer(plan.rows.size(), plan.track_count);
  return canvas->take_image();
}

}  // namespace morvane::desktop
