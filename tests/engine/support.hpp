#pragma once
// Shared pieces of the engine tests: a CPU stand-in for the render context
// that records what the engine asked of it, and a small project builder.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "engine/engine.hpp"
#include "models/project.hpp"

namespace morvane::engine::testing {

// One frame rendered into a sink.
struct SinkRender {
  std::int64_t tick = 0;
  std::uint32_t width = 0;  // 0 for an unscaled render
  std::uint32_t height = 0;
  bool sequential = false;
};

// Draws nothing but solid frames and counts the calls it receives. The
// timings every sink render reports, and a failure it returns instead, are
// settable. Not locked: a test reads it only once the rendering thread is
// done or stopped.
struct RenderLog {
  int clear_caches = 0;
  int exports = 0;
  bool use_proxies = true;
  bool fail_export = false;
  std::vector<models::MediaId> forgotten;
  RenderTimings timings;
  std::optional<RenderFailure> fail_frames;
  std::vector<SinkRender> sink_renders;
  // Rendering a clip alone gives nothing (as for media clips).
  bool clips_alone_render_nothing = false;
};

class CpuRenderContext final : public RenderContext {
 public:
  explicit CpuRenderContext(RenderLog* log) : log_(log) {}

  void set_use_proxies(bool on) override { log_->use_proxies = on; }
  void set_proxy(models::MediaId, const std::filesystem::path&) override {}
  void clear_proxy(models::MediaId) override {}
  void forget_media(models::MediaId media) override { log_->forgotten.push_back(media); }
  void clear_caches() override { ++log_->clear_caches; }

  RenderResult<std::uint64_t> export_project_at_canvas(const models::Project&, const std::filesystem::path&) override {
    ++log_->exports;
    EXPECT_FALSE(log_->use_proxies) << "exports decode the media files themselves";
    if (log_->fail_export) return std::unexpected(RenderFailure{RenderFailure::Kind::Encode, "encoder refused the frame"});
    return 12;
  }
  RenderResult<RgbaImage> render_preview_frame(const models::Project&, models::RationalTime, std::uint32_t width,
                                               std::uint32_t height, const PreviewOverrides& overrides) override {
    RgbaImage image = rgba_image_zeroed(width, height).value();
    // One byte tells which overrides reached the renderer.
    if (!image.pixels.empty())
      image.pixels[0] = static_cast<std::uint8_t>((overrides.transform ? 1 : 0) | (overrides.generator ? 2 : 0) |
                                                  (overrides.look ? 4 : 0));
    return image;
  }
  RenderResult<void> render_frame_into(const models::Project& p, models::RationalTime at,
                                       const PreviewOverrides& overrides, bool sequential, FrameSink& sink) override {
    log_->sink_renders.push_back({at.value, 0, 0, sequential});
    if (log_->fail_frames) return std::unexpected(*log_->fail_frames);
    sink.frame(MORVANE_TRY(render_preview_frame(p, at, 2, 2, overrides)));
    return {};
  }
  RenderResult<void> render_frame_scaled_into(const models::Project& p, models::RationalTime at, std::uint32_t width,
                                              std::uint32_t height, const PreviewOverrides& overrides,
                                              bool sequential, FrameSink& sink) override {
    log_->sink_renders.push_back({at.value, width, height, sequential});
    if (log_->fail_frames) return std::unexpected(*log_->fail_frames);
    sink.frame(MORVANE_TRY(render_preview_frame(p, at, width, height, overrides)));
    return {};
  }
  RenderTimings last_timings() const override { return log_->timings; }
  RenderResult<std::optional<GestureSprites>> render_gesture_layers(const models::Project&, models::RationalTime,
                                                                    models::ClipId, std::uint32_t width,
                                                                    std::uint32_t height) override {
    GestureSprites sprites{rgba_image_zeroed(width, height).value(), rgba_image_zeroed(width, height).value(), {}};
    return std::optional(std::move(sprites));
  }
  std::optional<RgbaImage> render_clip_alone(const models::Clip& clip, std::uint32_t width, std::uint32_t height,
                                             std::int64_t) override {
    if (log_->clips_alone_render_nothing || !clip.content.is<models::ClipSource::Generated>()) return std::nullopt;
    return rgba_image_zeroed(width, height).value();
  }
  std::pair<std::uint32_t, std::uint32_t> canvas_size(const models::Project&) override { return {16, 9}; }

 private:
  RenderLog* log_;
};

inline RenderContextFactory cpu_render(RenderLog* log) {
  return [log]() -> RenderResult<std::unique_ptr<RenderContext>> { return std::make_unique<CpuRenderContext>(log); };
}

inline constexpr models::Rational fps30{30, 1};

inline models::RationalTime ticks(std::int64_t value, models::Rational rate = fps30) { return {value, rate}; }
inline models::TimeRange span(std::int64_t start, std::int64_t duration, models::Rational rate = fps30) {
  return {ticks(start, rate), ticks(duration, rate)};
}

// The project file's bytes: what "the project is exactly as it was" means.
inline std::string project_bytes(const models::Project& project) {
  json::Writer writer;
  project.write_json(writer);
  return std::move(writer).finish().value();
}

// An engine on a 30/1 project with one video clip file (30/1, 10,000 ticks,
// with audio) in the pool.
struct Bench {
  RenderLog render;
  Engine engine;
  models::MediaId video;
  models::MediaId still;

  explicit Bench(std::uint64_t limit = 100)
      : engine(Engine::create(limit, new_project("test", 30, 1), cpu_render(&render)).value()) {
    video = add_media(fps30, 10'000, 1920, true, false);
    still = add_media(models::Rational{1000, 1}, 0, 640, false, true);
  }

  models::MediaId add_media(models::Rational rate, std::int64_t duration, std::uint32_t width, bool audio,
                            bool image) {
    models::MediaSource source;
    source.id = *models::MediaId::next();
    source.path = "/media/" + source.id.to_string();
    source.width = width;
    source.height = width == 0 ? 0 : 1080;
    source.frame_rate = rate;
    source.duration = models::RationalTime{duration, rate};
    source.has_audio = audio;
    source.is_image = image;
    return engine.project.insert_media(std::move(source)).value();
  }

  models::TrackId track(models::TrackKind kind = models::TrackKind::Video, std::string name = "lane") {
    auto out = engine.apply(Action::AddTrack{kind, std::move(name), std::nullopt, false}).value();
    return std::get<EditChange::CreatedTrack>(out.edit()->value).track;
  }

  // A clip of the video file showing source ticks [source, source + length)
  // placed at [start, start + length).
  models::ClipId clip(models::TrackId track, std::int64_t start, std::int64_t length, std::int64_t source = 0) {
    auto out = engine.apply(Action::AddClip{track, video, span(source, length), ticks(start)});
    EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().message());
    return std::get<EditChange::Created>(out->edit()->value).clip;
  }

  const models::Clip& at(models::ClipId id) const { return *engine.project.clip(id); }
  models::TimeRange place(models::ClipId id) const { return at(id).timeline; }
  std::string bytes() const { return project_bytes(engine.project); }
};

}  // namespace morvane::engine::testing
