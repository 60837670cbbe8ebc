#pragma once
// A render context for benchmarks that measure everything but drawing:
// previews are blank frames of the asked size, exports write nothing, and
// with a counter every sink render is counted and answered with a blank
// frame.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "engine/render_context.hpp"

namespace morvane::bench {

class BlankRender final : public engine::RenderContext {
 public:
  explicit BlankRender(std::atomic<int>* renders = nullptr) : renders_(renders) {}
  void set_use_proxies(bool) override {}
  void set_proxy(models::MediaId, const std::filesystem::path&) override {}
  void clear_proxy(models::MediaId) override {}
  void forget_media(models::MediaId) override {}
  void clear_caches() override {}
  engine::RenderResult<std::uint64_t> export_project_at_canvas(const models::Project&,
                                                               const std::filesystem::path&) override {
    return 0;
  }
  engine::RenderResult<RgbaImage> render_preview_frame(const models::Project&, models::RationalTime, std::uint32_t w,
                                                       std::uint32_t h, const engine::PreviewOverrides&) override {
    return rgba_image_zeroed(w, h).value();
  }
  engine::RenderResult<void> render_frame_into(const models::Project&, models::RationalTime,
                                               const engine::PreviewOverrides&, bool,
                                               engine::FrameSink& sink) override {
    count(sink, 16, 9);
    return {};
  }
  engine::RenderResult<void> render_frame_scaled_into(const models::Project&, models::RationalTime, std::uint32_t w,
                                                      std::uint32_t h, const engine::PreviewOverrides&, bool,
                                                      engine::FrameSink& sink) override {
    count(sink, w, h);
    return {};
  }
  engine::RenderResult<std::optional<engine::GestureSprites>> render_gesture_layers(const models::Project&,
                                                                                    models::RationalTime,
                                                                                    models::ClipId, std::uint32_t,
                                                                                    std::uint32_t) override {
    return std::nullopt;
  }
  std::optional<RgbaImage> render_clip_alone(const models::Clip&, std::uint32_t, std::uint32_t,
                                             std::int64_t) override {
    return std::nullopt;
  }
  std::pair<std::uint32_t, std::uint32_t> canvas_size(const models::Project&) override { return {1920, 1080}; }

 private:
  void count(engine::FrameSink& sink, std::uint32_t w, std::uint32_t h) {
    if (renders_ == nullptr) return;
    ++*renders_;
    sink.frame(rgba_image_zeroed(w, h).value());
  }

  std::atomic<int>* renders_;
};

inline engine::RenderContextFactory blank_render(std::atomic<int>* renders = nullptr) {
  return [renders]() -> engine::RenderResult<std::unique_ptr<engine::RenderContext>> {
    return std::make_unique<BlankRender>(renders);
  };
}

}  // namespace morvane::bench
