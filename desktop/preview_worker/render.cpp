#include "desktop/preview_worker/render.hpp"

#include <chrono>
#include <string>

#include <fmt/format.h>

#include "core/log.hpp"

namespace morvane::desktop::preview_worker {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::preview_worker::render";

std::string bound_text(const SizeBound& bound) {
  return bound ? fmt::format("{}x{}", bound->first, bound->second) : std::string("canvas");
}

}  // namespace

bool has_live_override(const engine::Engine& engine) noexcept {
  return engine.transform_override.has_value() || engine.generator_override.has_value() ||
         engine.look_override.has_value();
}

SharedFrame render_fitted_frame(engine::Engine& engine, models::RationalTime request, FrameFitState& fit,
                                FrameCache& cache, bool burst) {
  const auto [width, height] = preview_output_size(fit);
  const SizeBound bound = std::pair(width, height);
  const bool bypass = burst || has_live_override(engine);
  const FrameKey key{request.value, engine.revision, bound};
  if (!bypass && !cache.empty()) {
    if (SharedFrame hit = cache.find(key)) return hit;
  }

  const auto start = std::chrono::steady_clock::now();
  PreviewSink sink;
  auto done = engine.render_preview_scaled_into(request, width, height, burst, sink);
  if (!done) {
    log::error(kLogTarget, "preview frame failed: " + done.error().message(), log::kv("tick", request.value));
    return nullptr;
  }
  const engine::RenderTimings timings = engine.last_render_timings();
  compute_quality_tier(fit, timings.raster_ms + timings.composite_ms);
  const double elapsed =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (elapsed > 250.0) {
    log::warn(kLogTarget, fmt::format("slow preview render: {:.0f} ms", elapsed), log::kv("tick", request.value),
              log::kv("bound", bound_text(bound)), log::kv("tier", fit.tier));
  } else {
    log::debug(kLogTarget, fmt::format("preview render: {:.1f} ms", elapsed), log::kv("tick", request.value),
               log::kv("bound", bound_text(bound)));
  }

  SharedFrame frame = sink.take();
  if (!frame) {
    // The renderer reported success without handing over a frame.
    log::error(kLogTarget, "preview frame failed: successful render fills the sink", log::kv("tick", request.value));
    return nullptr;
  }
  if (!bypass) cache.insert(key, frame);
  return frame;
}

void render_and_deliver_frame(engine::Engine& engine, models::RationalTime request, FrameFitState& fit,
                              FrameCache& cache, bool burst, const PublicationContext& ctx,
                              const UiHandle<PreviewState>& preview) {
  SharedFrame frame = render_fitted_frame(engine, request, fit, cache, burst);
  if (!frame) return;
  if (!ctx.poster) {
    log::error(kLogTarget, "failed to deliver preview frame to UI: no UI event loop");
    return;
  }
  auto posted = ctx.poster->post([preview, f = std::move(frame)]() mutable {
    if (auto state = preview.upgrade()) state->frame = std::move(f);
  });
  if (!posted) log::error(kLogTarget, "failed to deliver preview frame to UI: " + posted.error().message());
}

SharedFrame frame_to_image(RgbaImage image) { return std::make_shared<const RgbaImage>(std::move(image)); }

}  // namespace morvane::desktop::preview_worker
