#pragma once
// RenderContext: what the engine needs from the renderer that draws and
// exports its project: decoders and caches behind proxy bookkeeping, preview
// frames with the live overrides, gesture sprites, single generated clips
// and the export. The GPU renderer implements it; tests use a CPU stand-in.
//
// Owned by its engine and used on the engine's thread only.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/image.hpp"
#include "engine/error.hpp"
#include "models/clip.hpp"
#include "models/generator.hpp"
#include "models/ids.hpp"
#include "models/look.hpp"
#include "models/project.hpp"
#include "models/time.hpp"
#include "models/transform.hpp"

namespace morvane::engine {

// The live look of one clip while a look slider moves.
struct LookOverride {
  models::ClipId clip;
  std::optional<models::Filter> filter;
  models::ColorAdjustments adjust;
};

// The engine's override slots as one render call sees them.
struct PreviewOverrides {
  std::optional<std::pair<models::ClipId, models::ClipTransform>> transform;
  std::optional<std::pair<models::ClipId, const models::Generator*>> generator;
  struct Look {
    models::ClipId clip;
    const models::Filter* filter = nullptr;  // null when the override has no filter
    const models::ColorAdjustments* adjust = nullptr;
  };
  std::optional<Look> look;
};

// Receives composited frames. The finished image is handed over by value,
// so a sink that keeps it (the preview's frame cache) takes it without a copy.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual void frame(RgbaImage image) = 0;
};

// Where the time of the last rendered frame went, in milliseconds.
struct RenderTimings {
  double decode_ms = 0.0;
  double raster_ms = 0.0;
  double composite_ms = 0.0;
};

// A frame split around one clip for a live transform gesture: what lies
// under the clip (on the background), the clip alone and what lies over it.
struct GestureSprites {
  RgbaImage below;
  RgbaImage clip;                  // straight alpha
  std::optional<RgbaImage> above;  // none when nothing is drawn over the clip
};

template <class T>
using RenderResult = std::expected<T, RenderFailure>;

class RenderContext {
 public:
  virtual ~RenderContext() = default;

  virtual void set_use_proxies(bool on) = 0;
  virtual void set_proxy(models::MediaId media, const std::filesystem::path& proxy) = 0;
  virtual void clear_proxy(models::MediaId media) = 0;
  virtual void forget_media(models::MediaId media) = 0;
  virtual void clear_caches() = 0;

  // Frames written, at the canvas size and the timeline's rate.
  virtual RenderResult<std::uint64_t> export_project_at_canvas(const models::Project& project,
                                                               const std::filesystem::path& destination) = 0;
  virtual RenderResult<RgbaImage> render_preview_frame(const models::Project& project, models::RationalTime at,
                                                       std::uint32_t width, std::uint32_t height,
                                                       const PreviewOverrides& overrides) = 0;
  virtual RenderResult<void> render_frame_into(const models::Project& project, models::RationalTime at,
                                               const PreviewOverrides& overrides, bool sequential,
                                               FrameSink& sink) = 0;
  virtual RenderResult<void> render_frame_scaled_into(const models::Project& project, models::RationalTime at,
                                                      std::uint32_t width, std::uint32_t height,
                                                      const PreviewOverrides& overrides, bool sequential,
                                                      FrameSink& sink) = 0;
  // None when the clip is not drawn on its own (not a top-level item, or
  // under an adjustment).
  virtual RenderResult<std::optional<GestureSprites>> render_gesture_layers(const models::Project& project,
                                                                            models::RationalTime at,
                                                                            models::ClipId clip, std::uint32_t width,
                                                                            std::uint32_t height) = 0;
  // Only generated text and shape clips give an image.
  virtual std::optional<RgbaImage> render_clip_alone(const models::Clip& clip, std::uint32_t width,
                                                     std::uint32_t height, std::int64_t tick) = 0;
  virtual std::pair<std::uint32_t, std::uint32_t> canvas_size(const models::Project& project) = 0;
  // The timings of the last frame rendered into a sink; zero before the first.
  virtual RenderTimings last_timings() const { return {}; }
};

// Makes the render context of a new engine.
using RenderContextFactory = std::function<RenderResult<std::unique_ptr<RenderContext>>()>;

}  // namespace morvane::engine
