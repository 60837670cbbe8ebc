#include "desktop/agent_senses/sense_tools.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <span>

#include <fmt/format.h>

#include "desktop/timeline/timeline_map.hpp"
#include "render/png.hpp"

namespace morvane::desktop {
namespace {

constexpr std::string_view kTimelineMap = "media_timeline_map";
constexpr std::string_view kPreviewFrame = "media_preview_frame";
constexpr std::string_view kPoolSheet = "media_pool_sheet";
constexpr std::string_view kAssetFrame = "media_asset_frame";
constexpr std::string_view kAssetStrip = "media_asset_strip";

constexpr std::uint32_t kMaxStripCount = 8;

// ---- catalogue -------------------------------------------------------------

json::Value argument(std::string_view type, std::optional<std::int64_t> minimum, std::optional<std::int64_t> maximum,
                     std::optional<std::int64_t> fallback, std::string_view description) {
  json::Value node = json::Value::object();
  node["type"] = type;
  if (minimum) node["minimum"] = *minimum;
  if (maximum) node["maximum"] = *maximum;
  if (fallback) node["default"] = *fallback;
  if (!description.empty()) node["description"] = description;
  return node;
}

json::Value pixels(std::int64_t minimum, std::int64_t maximum, std::int64_t fallback,
                   std::string_view description = {}) {
  return argument("integer", minimum, maximum, fallback, description);
}

json::Value object_schema(json::Value properties, std::vector<std::string> required = {}) {
  json::Value schema = json::Value::object();
  schema["type"] = "object";
  schema["additionalProperties"] = false;
  schema["properties"] = std::move(properties);
  if (!required.empty()) schema["required"] = required;
  return schema;
}

constexpr std::string_view kMediaIdText = "ID of an item already in this project's media pool.";

// ---- argument reading ------------------------------------------------------

enum class ArgKind { Seconds, Count, Id };

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
};

// The values read from one call; absent keys stay empty.
struct Args {
  std::map<std::string, double, std::less<>> seconds;
  std::map<std::string, std::uint32_t, std::less<>> counts;
  std::optional<std::uint64_t> media_id;

  std::optional<double> time(std::string_view key) const {
    auto it = seconds.find(key);
    return it == seconds.end() ? std::nullopt : std::optional<double>(it->second);
  }
  std::uint32_t count(std::string_view key, std::uint32_t fallback) const {
    auto it = counts.find(key);
    return it == counts.end() ? fallback : it->second;
  }
};

std::expected<Args, std::string> read_args(std::string_view tool, const json::Value& arguments,
                                           std::span<const ArgSpec> accepted,
                                           std::span<const std::string_view> required) {
  const auto fail = [tool](const json::Error& error) {
    return std::unexpected(fmt::format("invalid arguments for '{}': {}", tool, error.message()));
  };
  Args args;
  for (const auto& [key, value] : arguments.items()) {  // sorted by key
    const auto spec = std::ranges::find(accepted, std::string_view(key), &ArgSpec::key);
    if (spec == accepted.end()) {
      std::vector<std::string_view> names;
      for (const auto& a : accepted) names.push_back(a.key);
      return fail(json::unknown_field(key, names));
    }
    switch (spec->kind) {
      case ArgKind::Seconds: {
        auto read = json::read_f64(value);
        if (!read) return fail(read.error());
        args.seconds[key] = *read;
        break;
      }
      case ArgKind::Count: {
        auto read = json::read_u32(value);
        if (!read) return fail(read.error());
        args.counts[key] = *read;
        break;
      }
      case ArgKind::Id: {
        auto read = json::read_u64(value);
        if (!read) return fail(read.error());
        args.media_id = *read;
        break;
      }
    }
  }
  for (const auto key : required) {
    const bool present = key == "media_id" ? args.media_id.has_value() : args.seconds.contains(key);
    if (!present) return fail(json::missing_field(key));
  }
  return args;
}

// ---- shared checks ---------------------------------------------------------

std::expected<void, std::string> check_time(double value, std::string_view label) {
  if (!std::isfinite(value)) return std::unexpected(fmt::format("{} must be finite", label));
  if (value < 0.0) return std::unexpected(fmt::format("{} must be non-negative (got {}s)", label, value));
  return {};
}

std::expected<void, std::string> check_bound(std::uint32_t value, std::string_view label, std::uint32_t minimum,
                                             std::uint32_t maximum) {
  if (value < minimum || value > maximum)
    return std::unexpected(fmt::format("{} must be between {} and {} pixels (got {})", label, minimum, maximum, value));
  return {};
}

double media_seconds(const models::MediaSource& media) {
  const auto rate = media.duration.rate;
  if (rate.num == 0) return 0.0;
  return static_cast<double>(media.duration.value) * static_cast<double>(rate.den) / static_cast<double>(rate.num);
}

std::string duration_text(const models::MediaSource& media) {
  const double seconds = media_seconds(media);
  if (std::isfinite(seconds) && !(seconds < 0.0)) return fmt::format("{:.2f}s", seconds);
  return "unknown duration";
}

bool is_visual(const models::MediaSource& media) { return media.width != 0 && media.height != 0; }

// ---- the tools -------------------------------------------------------------

using ToolResult = std::expected<ai::ToolOutput, std::string>;

ToolResult preview_frame(VisionRenderer& renderer, const models::Project& project, double default_seconds,
                         const json::Value& arguments) {
  static constexpr std::array<ArgSpec, 3> accepted{
      {{"seconds", ArgKind::Seconds}, {"max_width", ArgKind::Count}, {"max_height", ArgKind::Count}}};
  auto args = read_args(kPreviewFrame, arguments, accepted, {});
  if (!args) return std::unexpected(args.error());
  const double at = args->time("seconds").value_or(default_seconds);
  if (auto ok = check_time(at, "preview frame time"); !ok) return std::unexpected(ok.error());
  const auto max_width = args->count("max_width", kVisionMaxSide);
  const auto max_height = args->count("max_height", kVisionMaxSide);
  if (auto ok = validate_frame_bounds(max_width, max_height); !ok) return std::unexpected(ok.error());
  auto image = render_vision_project_frame(renderer, project, at, max_width, max_height, "project preview");
  if (!image) return std::unexpected(image.error());
  ai::ToolOutput out;
  out.text = fmt::format("Composited project frame '{}' (bounded to {}x{}px).", image->label, max_width, max_height);
  out.images.push_back(std::move(*image));
  return out;
}

std::expected<models::MediaId, std::string> positive_id(std::uint64_t id) {
  if (id == 0) return std::unexpected(std::string("media_id must be a positive integer"));
  return models::MediaId{id};
}

ToolResult asset_frame(VisionRenderer& renderer, const models::Project& project, const json::Value& arguments) {
  static constexpr std::array<ArgSpec, 4> accepted{{{"media_id", ArgKind::Id},
                                                    {"seconds", ArgKind::Seconds},
                                                    {"max_width", ArgKind::Count},
                                                    {"max_height", ArgKind::Count}}};
  static constexpr std::array<std::string_view, 1> required{"media_id"};
  auto args = read_args(kAssetFrame, arguments, accepted, required);
  if (!args) return std::unexpected(args.error());
  auto id = positive_id(*args->media_id);
  if (!id) return std::unexpected(id.error());
  const double at = args->time("seconds").value_or(0.0);
  if (auto ok = check_time(at, "asset frame time"); !ok) return std::unexpected(ok.error());
  const auto max_width = args->count("max_width", kVisionMaxSide);
  const auto max_height = args->count("max_height", kVisionMaxSide);
  if (auto ok = validate_frame_bounds(max_width, max_height); !ok) return std::unexpected(ok.error());
  auto media = find_visual_media(project, *id);
  if (!media) return std::unexpected(media.error());
  auto image = render_vision_image(renderer, (*media)->path, at, max_width, max_height);
  if (!image) return std::unexpected(image.error());
  ai::ToolOutput out;
  out.text = fmt::format("Media #{} source frame '{}' (bounded to {}x{}px).", id->value, image->label, max_width,
                         max_height);
  out.images.push_back(std::move(*image));
  return out;
}

ToolResult asset_strip(VisionRenderer& renderer, const models::Project& project, const json::Value& arguments) {
  static constexpr std::array<ArgSpec, 6> accepted{{{"media_id", ArgKind::Id},
                                                    {"start_seconds", ArgKind::Seconds},
                                                    {"end_seconds", ArgKind::Seconds},
                                                    {"count", ArgKind::Count},
                                                    {"max_width", ArgKind::Count},
                                                    {"max_height", ArgKind::Count}}};
  static constexpr std::array<std::string_view, 3> required{"media_id", "start_seconds", "end_seconds"};
  auto args = read_args(kAssetStrip, arguments, accepted, required);
  if (!args) return std::unexpected(args.error());
  auto id = positive_id(*args->media_id);
  if (!id) return std::unexpected(id.error());
  const double start = *args->time("start_seconds");
  const double end = *args->time("end_seconds");
  const auto count = args->count("count", 6);
  if (auto ok = sample_strip_times(start, end, count, false); !ok) return std::unexpected(ok.error());
  const auto max_width = args->count("max_width", kVisionMaxSide);
  const auto max_height = args->count("max_height", kVisionMaxSide);
  if (auto ok = validate_frame_bounds(max_width, max_height); !ok) return std::unexpected(ok.error());
  auto media = find_visual_media(project, *id);
  if (!media) return std::unexpected(media.error());
  const bool still = (*media)->is_image;
  auto times = sample_strip_times(start, end, count, still);
  if (!times) return std::unexpected(times.error());

  ai::ToolOutput out;
  std::string labels;
  for (const double at : *times) {
    auto image = render_vision_image(renderer, (*media)->path, at, max_width, max_height);
    if (!image) return std::unexpected(image.error());
    if (!labels.empty()) labels += "; ";
    labels += image->label;
    out.images.push_back(std::move(*image));
  }
  out.text = fmt::format("Rendered {} ordered source frame(s) for media #{} over {:.2f}s-{:.2f}s{}; labels: {}.",
                         out.images.size(), id->value, start, end, still ? ", still image deduplicated" : "", labels);
  return out;
}

ToolResult pool_sheet(VisionRenderer& renderer, const models::Project& project, const json::Value& arguments) {
  static constexpr std::array<ArgSpec, 2> accepted{{{"page", ArgKind::Count}, {"max_width", ArgKind::Count}}};
  auto args = read_args(kPoolSheet, arguments, accepted, {});
  if (!args) return std::unexpected(args.error());
  const auto page = args->count("page", 1);
  if (page == 0) return std::unexpected(std::string("media-pool sheet page must be a positive integer"));
  const auto width = args->count("max_width", kSheetMaxWidth);
  if (auto ok = check_bound(width, "media-pool sheet max_width", kSheetMinWidth, kSheetMaxWidth); !ok)
    return std::unexpected(ok.error());

  std::vector<const models::MediaSource*> entries;
  entries.reserve(project.media_iter().size());
  for (const auto& [id, entry] : project.media_iter()) entries.push_back(&entry);
  std::ranges::sort(entries, {}, [](const models::MediaSource* m) { return m->id; });
  std::vector<const models::MediaSource*> visual;
  std::vector<const models::MediaSource*> others;
  for (const auto* entry : entries) (is_visual(*entry) ? visual : others).push_back(entry);

  const std::size_t page_count = (visual.size() + SENSE_PAGE_SIZE - 1) / SENSE_PAGE_SIZE;
  if (page_count > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(std::string("media pool has too many pages to address"));
  const auto pages = std::max<std::uint32_t>(static_cast<std::uint32_t>(page_count), 1);
  if (page > pages)
    return std::unexpected(fmt::format("media-pool sheet page {} is out of range; choose 1-{}", page, pages));
  const std::size_t first = static_cast<std::size_t>(page - 1) * SENSE_PAGE_SIZE;
  const std::size_t last = std::min(visual.size(), first + SENSE_PAGE_SIZE);

  std::vector<SheetItem> items;
  for (std::size_t i = first; i < last; ++i) {
    const auto& m = *visual[i];
    items.push_back({m.id, m.path, m.width, m.height, m.duration, m.is_image});
  }
  auto sheet = render_media_pool_sheet(renderer, items, page, pages, width);
  if (!sheet) return std::unexpected(sheet.error());
  auto bytes = render::encode_png(sheet->image);
  if (!bytes)
    return std::unexpected(fmt::format("could not encode media-pool sheet as PNG: {}", bytes.error().message()));
  const auto label = fmt::format("media pool sheet page {} of {}", page, pages);

  std::string text = fmt::format(
      "Media-pool contact sheet '{}': page {} of {}, showing {} of {} visual item(s); {} audio-only or nonvisual "
      "item(s) are listed but not pictured.",
      label, page, pages, items.size(), visual.size(), others.size());
  if (items.empty()) {
    text += "\nPictured visual media: none.";
  } else {
    text += "\nPictured visual media:";
    for (std::size_t i = first; i < last; ++i) {
      const auto& m = *visual[i];
      text += fmt::format("\n- #{} {} ({}, {}x{})", m.id.value, safe_asset_label(m.path), duration_text(m), m.width,
                          m.height);
    }
  }
  if (!others.empty()) {
    text += "\nNot pictured:";
    for (const auto* m : others) {
      const char* kind = m->width != 0 ? "nonvisual" : (m->has_audio ? "audio-only" : "nonvisual");
      text += fmt::format("\n- #{} {} ({}, {})", m->id.value, safe_asset_label(m->path), kind, duration_text(*m));
    }
  }
  if (!sheet->failures.empty()) {
    text += "\nUnavailable placeholder tiles:";
    for (const auto& failure : sheet->failures) text += fmt::format("\n- #{}: {}", failure.id.value, failure.message);
  }
  ai::ToolOutput out;
  out.text = std::move(text);
  out.images.push_back(png_image_attachment(std::move(*bytes), label));
  return out;
}

ToolResult timeline_map(const models::Project& project, const json::Value& arguments) {
  static constexpr std::array<ArgSpec, 4> accepted{{{"start_seconds", ArgKind::Seconds},
                                                    {"end_seconds", ArgKind::Seconds},
                                                    {"playhead_seconds", ArgKind::Seconds},
                                                    {"width", ArgKind::Count}}};
  auto args = read_args(kTimelineMap, arguments, accepted, {});
  if (!args) return std::unexpected(args.error());
  const double start = args->time("start_seconds").value_or(0.0);
  if (auto ok = check_time(start, "timeline-map start"); !ok) return std::unexpected(ok.error());
  double end = 0.0;
  if (const auto given = args->time("end_seconds")) {
    if (auto ok = check_time(*given, "timeline-map end"); !ok) return std::unexpected(ok.error());
    if (*given <= start) return std::unexpected(std::string("timeline-map end must be after start"));
    end = *given;
  } else {
    const double s1 = start + 1.0;
    if (!std::isfinite(s1) || !(s1 > start))
      return std::unexpected(std::string("timeline-map start is too large for a one-second window"));
    const auto tick = project.timeline.end_tick();
    const double length = tick.rate.num == 0 ? 0.0
                                             : static_cast<double>(tick.value) * static_cast<double>(tick.rate.den) /
                                                   static_cast<double>(tick.rate.num);
    end = std::isfinite(length) ? std::max(length, s1) : s1;
  }
  const auto playhead = args->time("playhead_seconds");
  if (playhead) {
    if (auto ok = check_time(*playhead, "timeline-map playhead"); !ok) return std::unexpected(ok.error());
  }
  const auto width = args->count("width", 768);
  if (auto ok = check_bound(width, "timeline-map width", 320, 1024); !ok) return std::unexpected(ok.error());

  auto image = render_timeline_map(project, TimelineMapRequest{start, end, playhead, width});
  if (!image) return std::unexpected(image.error());
  auto bytes = render::encode_png(*image);
  if (!bytes) return std::unexpected(fmt::format("could not encode timeline map as PNG: {}", bytes.error().message()));
  const auto label = fmt::format("timeline map {:.2f}s-{:.2f}s", start, end);
  std::size_t clips = 0;
  for (const auto& [id, track] : project.timeline.tracks) clips += track.clips.size();
  const auto playhead_text =
      playhead ? fmt::format("playhead {:.2f}s", *playhead) : std::string("no playhead requested");
  ai::ToolOutput out;
  out.text = fmt::format("Timeline schematic '{}': {:.2f}s-{:.2f}s at {}px, {} lanes, {} clips, {}.", label, start, end,
                         width, project.timeline.tracks.size(), clips, playhead_text);
  out.images.push_back(png_image_attachment(std::move(*bytes), label));
  return out;
}

}  // namespace

std::vector<ai::HostToolSpec> senses_tool_specs() {
  const auto page_size = static_cast<std::int64_t>(SENSE_PAGE_SIZE);
  std::vector<ai::HostToolSpec> specs;

  json::Value map_args = json::Value::object();
  map_args["start_seconds"] =
      argument("number", 0, std::nullopt, std::nullopt, "Window start in project seconds (default 0).");
  map_args["end_seconds"] = argument(
      "number", 0, std::nullopt, std::nullopt,
      "Window end in project seconds; must be after start (default project end, with at least a one-second window).");
  map_args["playhead_seconds"] = argument("number", 0, std::nullopt, std::nullopt,
                                          "Optional project playhead to label when it falls inside the window.");
  map_args["width"] = pixels(320, 1024, 768, "Output width in pixels.");
  specs.push_back({std::string(kTimelineMap),
                   "Render a labeled schematic of timeline lanes, clips, markers, and an optional playhead for a "
                   "bounded time window.",
                   object_schema(std::move(map_args)), ai::ToolEffect::ReadOnly});

  json::Value preview_args = json::Value::object();
  preview_args["seconds"] = argument("number", 0, std::nullopt, std::nullopt,
                                     "Project seconds; defaults to the caller-supplied playhead.");
  preview_args["max_width"] = pixels(64, 768, 768);
  preview_args["max_height"] = pixels(64, 768, 768);
  specs.push_back({std::string(kPreviewFrame),
                   "Render the composited project preview at a project time, defaulting to the editor's current "
                   "playhead.",
                   object_schema(std::move(preview_args)), ai::ToolEffect::ReadOnly});

  json::Value sheet_args = json::Value::object();
  sheet_args["page"] = argument("integer", 1, std::nullopt, 1,
                                fmt::format("One-based page of visual media, with up to {} items per page.", page_size));
  sheet_args["max_width"] = pixels(320, 1024, 1024, "Width of the complete contact-sheet PNG in pixels.");
  specs.push_back({std::string(kPoolSheet),
                   fmt::format("Survey one page of the media pool as a labeled contact-sheet PNG, with up to {} visual "
                               "assets sampled at their midpoints. Use this first to choose footage for open-ended "
                               "creative edits.",
                               page_size),
                   object_schema(std::move(sheet_args)), ai::ToolEffect::ReadOnly});

  json::Value frame_args = json::Value::object();
  frame_args["media_id"] = argument("integer", 1, std::nullopt, std::nullopt, kMediaIdText);
  frame_args["seconds"] = argument("number", 0, std::nullopt, 0, "Time in source-media seconds.");
  frame_args["max_width"] = pixels(64, 768, 768);
  frame_args["max_height"] = pixels(64, 768, 768);
  specs.push_back({std::string(kAssetFrame),
                   "Render one source frame from a media-pool item selected only by its project media ID.",
                   object_schema(std::move(frame_args), {"media_id"}), ai::ToolEffect::ReadOnly});

  json::Value strip_args = json::Value::object();
  strip_args["media_id"] = argument("integer", 1, std::nullopt, std::nullopt, kMediaIdText);
  strip_args["start_seconds"] = argument("number", 0, std::nullopt, std::nullopt, "Inclusive source-window start.");
  strip_args["end_seconds"] =
      argument("number", 0, std::nullopt, std::nullopt, "Inclusive source-window end; must be after start.");
  strip_args["count"] = argument("integer", 1, kMaxStripCount, 6, {});
  strip_args["max_width"] = pixels(64, 768, 768);
  strip_args["max_height"] = pixels(64, 768, 768);
  specs.push_back({std::string(kAssetStrip),
                   "Render an ordered, bounded strip of source frames from a media-pool item, including both window "
                   "endpoints when more than one frame is requested.",
                   object_schema(std::move(strip_args), {"media_id", "start_seconds", "end_seconds"}),
                   ai::ToolEffect::ReadOnly});
  return specs;
}

std::expected<const models::MediaSource*, std::string> find_visual_media(const models::Project& project,
                                                                         models::MediaId id) {
  const auto* media = project.media(id);
  if (media == nullptr) return std::unexpected(fmt::format("unknown project media id {}", id.value));
  if (media->width != 0 && media->height != 0) return media;
  if (media->width == 0 && media->has_audio)
    return std::unexpected(fmt::format("media #{} is audio-only; choose a video or still image", id.value));
  return std::unexpected(fmt::format("media #{} is nonvisual (reported {}x{}); choose a video or still image", id.value,
                                     media->width, media->height));
}

std::expected<void, std::string> validate_frame_bounds(std::uint32_t max_width, std::uint32_t max_height) {
  if (auto ok = check_bound(max_width, "max_width", kVisionMinSide, kVisionMaxSide); !ok) return ok;
  return check_bound(max_height, "max_height", kVisionMinSide, kVisionMaxSide);
}

std::expected<std::vector<double>, std::string> sample_strip_times(double start, double end, std::uint32_t count,
                                                                   bool still_image) {
  if (auto ok = check_time(start, "asset-strip start"); !ok) return std::unexpected(ok.error());
  if (auto ok = check_time(end, "asset-strip end"); !ok) return std::unexpected(ok.error());
  if (start >= end) return std::unexpected(std::string("asset-strip end must be after start"));
  if (count < 1 || count > kMaxStripCount)
    return std::unexpected(fmt::format("asset-strip count must be between 1 and {} (got {})", kMaxStripCount, count));
  if (still_image || count == 1) return std::vector<double>{start};
  std::vector<double> times;
  times.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i)
    times.push_back(static_cast<double>(i) * (end - start) / static_cast<double>(count - 1) + start);
  times.back() = end;
  return times;
}

std::expected<ai::ToolOutput, std::string> dispatch_senses_tool(VisionRenderer& renderer,
                                                                const models::Project& project, double default_seconds,
                                                                std::string_view name, const json::Value& arguments) {
  enum class Tool { Map, Preview, Sheet, Frame, Strip };
  std::optional<Tool> tool;
  if (name == kTimelineMap) tool = Tool::Map;
  else if (name == kPreviewFrame) tool = Tool::Preview;
  else if (name == kPoolSheet) tool = Tool::Sheet;
  else if (name == kAssetFrame) tool = Tool::Frame;
  else if (name == kAssetStrip) tool = Tool::Strip;
  if (!tool)
    return std::unexpected(fmt::format("unknown media sense tool '{}'; expected one of: {}, {}, {}, {}, {}", name,
                                       kTimelineMap, kPreviewFrame, kPoolSheet, kAssetFrame, kAssetStrip));
  if (!arguments.is_object()) return std::unexpected(fmt::format("arguments for '{}' must be a JSON object", name));
  switch (*tool) {
    case Tool::Map: return timeline_map(project, arguments);
    case Tool::Preview: return preview_frame(renderer, project, default_seconds, arguments);
    case Tool::Sheet: return pool_sheet(renderer, project, arguments);
    case Tool::Frame: return asset_frame(renderer, project, arguments);
    case Tool::Strip: return asset_strip(renderer, project, arguments);
  }
  return std::unexpected(std::string("unreachable"));
}

}  // namespace morvane::desktop
