#include "desktop/agent_senses/vision_renderer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "decoder/media_probe.hpp"
#include "desktop/schematic/schematic_canvas.hpp"
#include "models/project_edit.hpp"
#include "models/track.hpp"
#include "render/api.hpp"
#include "render/png.hpp"

namespace morvane::desktop {
namespace {

constexpr std::size_t kMaxLabelCharacters = 128;

// Seconds of `ticks` at num/den; 0 when the numerator is 0.
double ticks_to_seconds(std::int64_t ticks, models::Rational rate) {
  if (rate.num == 0) return 0.0;
  return static_cast<double>(ticks) * static_cast<double>(rate.den) / static_cast<double>(rate.num);
}

std::uint32_t clamp_side(std::uint32_t side) { return std::clamp(side, kVisionMinSide, kVisionMaxSide); }

std::expected<void, std::string> check_time(double seconds) {
  if (!std::isfinite(seconds)) return std::unexpected(std::string("frame time must be a finite number"));
  if (seconds < 0.0) return std::unexpected(fmt::format("frame time must not be negative (got {}s)", seconds));
  return {};
}

bool same_entry(const models::MediaSource& a, const models::MediaSource& b) {
  return a.id == b.id && a.path == b.path && a.width == b.width && a.height == b.height &&
         a.frame_rate == b.frame_rate && a.duration == b.duration && a.has_audio == b.has_audio &&
         a.is_image == b.is_image;
}

// The reason a probed source cannot be rendered, if any.
std::optional<std::string> unrenderable_reason(const models::MediaSource& media) {
  if (media.width == 0 || media.height == 0) {
    if (media.width == 0 && media.has_audio) return std::string("source is audio-only and has no visual frame");
    return fmt::format("source has no visual frame (reported {}x{})", media.width, media.height);
  }
  if (media.frame_rate.num < 1 || media.frame_rate.den < 1)
    return fmt::format("source frame rate must be positive (got {}/{})", media.frame_rate.num, media.frame_rate.den);
  if (media.duration.value <= 0) return std::string("visual source has no frames to render");
  return std::nullopt;
}

}  // namespace

std::expected<std::int64_t, std::string> validate_frame_time(double seconds, std::int32_t num, std::int32_t den,
                                                             std::int64_t length) {
  if (auto checked = check_time(seconds); !checked) return std::unexpected(checked.error());
  if (num < 1 || den < 1) return std::unexpected(fmt::format("frame rate must be positive (got {}/{})", num, den));
  if (length < 1) return 0;
  const double q = seconds * static_cast<double>(num) / static_cast<double>(den);
  if (!std::isfinite(q)) return length - 1;
  const double rounded = std::round(q);
  if (rounded <= 0.0) return 0;
  if (rounded < static_cast<double>(length - 1)) return static_cast<std::int64_t>(rounded);
  return length - 1;
}

std::string safe_asset_label(const std::filesystem::path& path) {
  const auto name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return "asset";
  std::string out;
  std::size_t characters = 0;
  for (std::size_t pos = 0; pos < name.size() && characters < kMaxLabelCharacters; ++characters) {
    char32_t cp = next_char(name, pos);
    if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) cp = kReplacementCharacter;
    append_utf8(out, cp);
  }
  return out.empty() ? std::string("asset") : out;
}

std::string redact_asset_path(const std::filesystem::path& path, std::string message) {
  const auto needle = utf8_lossy(path.string());
  if (needle.empty()) return message;
  const auto label = safe_asset_label(path);
  std::string out;
  std::size_t from = 0;
  for (auto at = message.find(needle); at != std::string::npos; at = message.find(needle, from)) {
    out.append(message, from, at - from);
    out += label;
    from = at + needle.size();
  }
  out.append(message, from, std::string::npos);
  return out;
}

ai::ImageAttachment png_image_attachment(std::vector<std::uint8_t> bytes, std::string label) {
  return ai::ImageAttachment{"image/png", std::move(label),
                             std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))};
}

std::expected<render::RenderContext*, std::string> ensure_vision_renderer(VisionRenderer& renderer) {
  if (!renderer.context) {
    auto created = render::RenderContext::create();
    if (!created) return std::unexpected(fmt::format("vision renderer is unavailable: {}", created.error().message()));
    renderer.context = std::move(*created);
  }
  return renderer.context.get();
}

std::expected<void, std::string> sync_vision_media(VisionRenderer& renderer, const models::Project& project) {
  std::vector<models::MediaSource> snapshot;
  snapshot.reserve(project.media_iter().size());
  for (const auto& [id, entry] : project.media_iter()) {
    snapshot.push_back(entry);
    snapshot.back().id = id;
  }
  std::ranges::sort(snapshot, {}, &models::MediaSource::id);
  if (std::ranges::equal(snapshot, renderer.media_snapshot, same_entry)) return {};
  auto context = ensure_vision_renderer(renderer);
  if (!context) return std::unexpected(context.error());
  (*context)->clear_caches();
  renderer.media_snapshot = std::move(snapshot);
  return {};
}

std::expected<VisionFrame, std::string> select_vision_frame(VisionRenderer& renderer, const std::filesystem::path& path,
                                                            double seconds, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0)
    return std::unexpected(std::string("asset frame width and height must be greater than zero"));
  if (auto checked = check_time(seconds); !checked) return std::unexpected(checked.error());
  const auto label = safe_asset_label(path);

  auto probe = decoder::probe_media(path.string());
  if (!probe)
    return std::unexpected(
        fmt::format("could not inspect asset {}: {}", label, redact_asset_path(path, probe.error().message())));
  if (probe->width == 0 || probe->height == 0)
    return std::unexpected(fmt::format("asset {} is {}; choose a video or still image", label,
                                       probe->has_audio ? "audio-only" : "nonvisual"));

  const auto id = models::MediaId::next();
  if (!id) return std::unexpected(fmt::format("could not prepare asset {} for rendering: media ids are exhausted", label));
  models::MediaSource media;
  media.id = *id;
  media.path = path;
  media.width = probe->width;
  media.height = probe->height;
  if (probe->is_image) {
    media.frame_rate = {1000, 1};
    media.duration = {5000, {1000, 1}};
    media.has_audio = false;
    media.is_image = true;
  } else {
    media.frame_rate = probe->frame_rate;
    media.duration = {std::max<std::int64_t>(probe->duration, 0), probe->frame_rate};
    media.has_audio = probe->has_audio;
    media.is_image = false;
  }
  const auto rate = media.frame_rate;

  auto index = validate_frame_time(seconds, rate.num, rate.den, media.duration.value);
  if (!index) return std::unexpected(fmt::format("could not select a frame from asset {}: {}", label, index.error()));
  if (auto reason = unrenderable_reason(media))
    return std::unexpected(fmt::format("could not prepare asset {} for rendering: {}", label, *reason));
  const std::int64_t frame = std::clamp<std::int64_t>(*index, 0, media.duration.value - 1);

  auto scratch = models::Project::make("agent vision asset", rate.num, rate.den);
  const auto duration = media.duration;
  if (auto inserted = scratch.insert_media(std::move(media)); !inserted)
    return std::unexpected(fmt::format("could not prepare asset {} for rendering: could not build vision scratch clip: {}",
                                       label, inserted.error().message()));
  const auto track_id = models::TrackId::next();
  if (!track_id)
    return std::unexpected(fmt::format(
        "could not prepare asset {} for rendering: could not build vision scratch clip: track ids are exhausted", label));
  if (auto added = scratch.timeline.add_track(models::Track::make(*track_id, models::TrackKind::Video, "Media"));
      !added)
    return std::unexpected(fmt::format("could not prepare asset {} for rendering: could not build vision scratch clip: {}",
                                       label, added.error().message()));
  if (auto clip = models::add_media_clip(scratch, *track_id, *id, {{0, rate}, duration}, {0, rate}); !clip)
    return std::unexpected(fmt::format("could not prepare asset {} for rendering: could not build vision scratch clip: {}",
                                       label, clip.error().message()));

  if (auto synced = sync_vision_media(renderer, scratch); !synced) return std::unexpected(synced.error());
  auto context = ensure_vision_renderer(renderer);
  if (!context) return std::unexpected(context.error());
  auto image = render::render_frame_at_size(**context, scratch, {frame, rate}, width, height);
  if (!image)
    return std::unexpected(fmt::format("could not render asset {} at {:.2f}s: {}", label, ticks_to_seconds(frame, rate),
                                       redact_asset_path(path, image.error().message())));
  return VisionFrame{std::move(*image), frame, rate};
}

VisionResult render_vision_image(VisionRenderer& renderer, const std::filesystem::path& path, double seconds,
                                 std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0)
    return std::unexpected(
        fmt::format("vision frame width and height must be greater than zero (got {}x{})", width, height));
  auto frame = select_vision_frame(renderer, path, seconds, clamp_side(width), clamp_side(height));
  if (!frame) return std::unexpected(frame.error());
  auto bytes = render::encode_png(frame->image);
  if (!bytes) return std::unexpected(fmt::format("could not encode asset frame as PNG: {}", bytes.error().message()));
  const double t = ticks_to_seconds(frame->index, frame->rate);
  return png_image_attachment(std::move(*bytes), fmt::format("{} at {:.2f}s", safe_asset_label(path), t));
}

VisionResult render_vision_project_frame(VisionRenderer& renderer, const models::Project& project, double seconds,
                                         std::uint32_t width, std::uint32_t height, std::string_view label_prefix) {
  if (width == 0 || height == 0)
    return std::unexpected(
        fmt::format("vision frame width and height must be greater than zero (got {}x{})", width, height));
  const auto rate = project.timeline.frame_rate;
  auto index = validate_frame_time(seconds, rate.num, rate.den, project.timeline.end_tick().value);
  if (!index) return std::unexpected(index.error());
  if (auto synced = sync_vision_media(renderer, project); !synced) return std::unexpected(synced.error());
  auto context = ensure_vision_renderer(renderer);
  if (!context) return std::unexpected(context.error());
  const double t = ticks_to_seconds(*index, rate);
  auto image = render::render_frame_at_size(**context, project, {*index, rate}, clamp_side(width), clamp_side(height));
  if (!image)
    return std::unexpected(fmt::format("could not render project frame at {:.2f}s: {}", t, image.error().message()));
  auto bytes = render::encode_png(*image);
  if (!bytes) return std::unexpected(fmt::format("could not encode project frame as PNG: {}", bytes.error().message()));
  return png_image_attachment(std::move(*bytes), fmt::format("{} at {:.2f}s", label_prefix, t));
}

std::expected<MediaPoolSheet, std::string> render_media_pool_sheet(VisionRenderer& renderer,
                                                                   const std::vector<SheetItem>& items,
                                                                   std::uint32_t page, std::uint32_t pages,
                                                                   std::uint32_t requested_width) {
  constexpr std::uint32_t kBackground = 0xFF191412;
  constexpr std::uint32_t kTile = 0xFF27201D;
  constexpr std::uint32_t kWell = 0xFF110D0B;
  constexpr std::uint32_t kFailedWell = 0xFF2B2544;
  constexpr std::uint32_t kUnavailable = 0xFFBAB2FF;
  constexpr std::uint32_t kBright = 0xFFF5F0EE;
  constexpr std::uint32_t kDim = 0xFFBEB0A9;

  if (items.size() > kSheetMaxItems)
    return std::unexpected(fmt::format("media-pool sheet accepts at most {} visual items", kSheetMaxItems));
  const std::int32_t w = static_cast<std::int32_t>(std::clamp(requested_width, kSheetMinWidth, kSheetMaxWidth));
  const std::int32_t cw = (w - 48) / 4;
  const std::int32_t th = std::max((9 * cw) / 16, 48);
  const auto n = static_cast<std::int32_t>(items.size());
  const std::int32_t rows = (std::max(n, 1) + 3) / 4;
  const std::int32_t h = rows * (th + 36) + 36;

  // Thumbnails first, each rendered straight at tile size.
  std::vector<std::expected<VisionFrame, std::string>> frames;
  frames.reserve(items.size());
  for (const auto& item : items) {
    double at = 0.0;
    if (!item.is_image) {
      const double length = ticks_to_seconds(item.duration.value, item.duration.rate);
      if (std::isfinite(length) && length > 0.0) at = length / 2.0;
    }
    frames.push_back(select_vision_frame(renderer, item.path, at, static_cast<std::uint32_t>(cw),
                                         static_cast<std::uint32_t>(th)));
  }

  auto canvas = SchematicCanvas::make(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), kBackground);
  if (!canvas) return std::unexpected(canvas.error());
  canvas->draw_text(fmt::format("MEDIA POOL  PAGE {}/{}", page, pages), 12, 9, w - 24, 9, kBright, 1);
  MediaPoolSheet sheet;
  if (items.empty()) {
    canvas->draw_text("NO VISUAL MEDIA ON THIS PAGE", 12, 50, w - 24, 9, kDim, 1);
    sheet.image = canvas->take_image();
    return sheet;
  }
  for (std::int32_t j = 0; j < n; ++j) {
    const auto& item = items[static_cast<std::size_t>(j)];
    const std::int32_t x = (j % 4) * (cw + 8) + 12;
    const std::int32_t y = (j / 4) * (th + 36) + 32;
    canvas->fill_rect(x, y, cw, th + 28, kTile);
    canvas->fill_rect(x, y, cw, th, kWell);
    std::optional<std::string> failure;
    auto& frame = frames[static_cast<std::size_t>(j)];
    if (!frame) {
      failure = frame.error();
    } else if (!canvas->image().blit_centered_over(frame->image, x, y, cw, th)) {
      failure = "renderer returned a malformed RGBA image";
    }
    if (failure) {
      canvas->fill_rect(x, y, cw, th, kFailedWell);
      canvas->draw_text("UNAVAILABLE", x + 6, y + th / 2 - 4, cw - 12, 9, kUnavailable, 1);
      sheet.failures.push_back({std::move(*failure), item.id});
    }
    canvas->draw_text(fmt::format("#{} {}", item.id.value, safe_asset_label(item.path)), x + 5, y + th + 5, cw - 10, 9,
                      kBright, 1);
    const double length = ticks_to_seconds(item.duration.value, item.duration.rate);
    const auto duration =
        (std::isfinite(length) && !(length < 0.0)) ? fmt::format("{:.1f}s", length) : std::string("unknown duration");
    canvas->draw_text(fmt::format("{}  {}x{}", duration, item.width, item.height), x + 5, y + th + 16, cw - 10, 9, kDim,
                      1);
  }
  sheet.image = canvas->take_image();
  return sheet;
}

}  // namespace morvane::desktop
