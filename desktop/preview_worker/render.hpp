#pragma once
// Preview frames: the frame at a tick rendered through the engine, fitted to
// the viewport at the current quality tier, kept in the frame cache when no
// live override or burst is involved, and posted to the UI thread.
//
// Runs on the preview worker thread; only the posted closure runs on the UI
// thread.

#include <cstdint>
#include <optional>

#include "core/ui_poster.hpp"
#include "desktop/preview_worker/frame_cache.hpp"
#include "desktop/preview_worker/frame_fit.hpp"
#include "desktop/preview_worker/publish.hpp"
#include "desktop/preview_worker/ui_records.hpp"
#include "engine/engine.hpp"
#include "models/time.hpp"

namespace morvane::desktop::preview_worker {

// The sink a preview render fills: it keeps the finished image as a shared,
// read-only frame.
class PreviewSink final : public engine::FrameSink {
 public:
  void frame(RgbaImage image) override { frame_ = std::make_shared<const RgbaImage>(std::move(image)); }
  SharedFrame take() { return std::move(frame_); }

 private:
  SharedFrame frame_;
};

// Whether any live override (transform, look or generator) is set.
bool has_live_override(const engine::Engine& engine) noexcept;

// The frame at `request`, or null when the render failed (logged). A burst
// render decodes sequentially and bypasses the cache, as does any render
// while a live override is set.
SharedFrame render_fitted_frame(engine::Engine& engine, models::RationalTime request, FrameFitState& fit,
                                FrameCache& cache, bool burst);

// `render_fitted_frame`, then the frame posted to the UI thread as
// `PreviewState.frame`.
void render_and_deliver_frame(engine::Engine& engine, models::RationalTime request, FrameFitState& fit,
                              FrameCache& cache, bool burst, const PublicationContext& ctx,
                              const UiHandle<PreviewState>& preview);

// An owned image as a shared frame (the UI side of exact frames and sprites).
SharedFrame frame_to_image(RgbaImage image);

}  // namespace morvane::desktop::preview_worker
