#include "render/engine_services.hpp"

#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include "compositor/compositor.hpp"
#include "decoder/media_probe.hpp"
#include "render/api.hpp"
#include "render/context.hpp"
#include "render/export.hpp"
#include "render/resolve.hpp"

namespace morvane::render {
namespace {

LiveOverrides live_overrides(const engine::PreviewOverrides& from) {
  LiveOverrides out;
  out.transform = from.transform;
  out.generator = from.generator;
  if (from.look) out.look = LiveOverrides::Look{from.look->clip, from.look->filter, from.look->adjust};
  return out;
}

engine::RenderFailure::Kind failure_kind(const RenderError& error) {
  using Kind = engine::RenderFailure::Kind;
  return std::visit(
      [](const auto& payload) {
        using T = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<T, RenderError::Model>) return Kind::Model;
        else if constexpr (std::is_same_v<T, RenderError::Decode>) return Kind::Decode;
        else if constexpr (std::is_same_v<T, RenderError::Compositor>) return Kind::Compositor;
        else if constexpr (std::is_same_v<T, RenderError::Encode>) return Kind::Encode;
        else if constexpr (std::is_same_v<T, RenderError::Io>) return Kind::Io;
        else if constexpr (std::is_same_v<T, RenderError::MediaNotInPool>) return Kind::MediaNotInPool;
        else if constexpr (std::is_same_v<T, RenderError::NoFrame>) return Kind::NoFrame;
        else if constexpr (std::is_same_v<T, RenderError::Unsupported>) return Kind::Unsupported;
        else {
          static_assert(std::is_same_v<T, RenderError::Cancelled>, "every render failure has a kind");
          return Kind::Cancelled;
        }
      },
      error.variant());
}

engine::DecodeFailure::Kind failure_kind(const decoder::DecodeError& error) {
  using Kind = engine::DecodeFailure::Kind;
  switch (error.kind()) {
    case decoder::DecodeError::Kind::Open: return Kind::Open;
    case decoder::DecodeError::Kind::Io: return Kind::Io;
    case decoder::DecodeError::Kind::Decode: return Kind::Decode;
    case decoder::DecodeError::Kind::Seek: return Kind::Seek;
    case decoder::DecodeError::Kind::Unsupported: return Kind::Unsupported;
  }
  return Kind::Unsupported;
}

}  // namespace

engine::RenderFailure engine_failure(const RenderError& error) { return {failure_kind(error), error.message()}; }

engine::DecodeFailure engine_failure(const decoder::DecodeError& error) {
  return {failure_kind(error), error.message()};
}

namespace {

class EngineRenderContext final : public engine::RenderContext {
 public:
  explicit EngineRenderContext(std::unique_ptr<render::RenderContext> context) : context_(std::move(context)) {}

  void set_use_proxies(bool on) override { context_->set_use_proxies(on); }
  void set_proxy(models::MediaId media, const std::filesystem::path& proxy) override {
    context_->set_proxy(media, proxy);
  }
  void clear_proxy(models::MediaId media) override { context_->clear_proxy(media); }
  void forget_media(models::MediaId media) override { context_->forget_media(media); }
  void clear_caches() override { context_->clear_caches(); }

  engine::RenderResult<std::uint64_t> export_project_at_canvas(const models::Project& project,
                                                               const std::filesystem::path& destination) override {
    auto frames = render::export_project_at_canvas(*context_, project, destination);
    if (!frames) return std::unexpected(engine_failure(frames.error()));
    return *frames;
  }

  engine::RenderResult<RgbaImage> render_preview_frame(const models::Project& project, models::RationalTime at,
                                                       std::uint32_t width, std::uint32_t height,
                                                       const engine::PreviewOverrides& overrides) override {
    auto image = render::render_preview_frame(*context_, project, at, width, height, live_overrides(overrides));
    if (!image) return std::unexpected(engine_failure(image.error()));
    return std::move(*image);
  }

  engine::RenderResult<void> render_frame_into(const models::Project& project, models::RationalTime at,
                                               const engine::PreviewOverrides& overrides, bool sequential,
                                               engine::FrameSink& sink) override {
    compositor::CollectFrameSink collect;
    auto done = render::render_frame_into(*context_, project, at, live_overrides(overrides), sequential, collect);
    if (!done) return std::unexpected(engine_failure(done.error()));
    sink.frame(collect.take_image());
    return {};
  }

  engine::RenderResult<void> render_frame_scaled_into(const models::Project& project, models::RationalTime at,
                                                      std::uint32_t width, std::uint32_t height,
                                                      const engine::PreviewOverrides& overrides, bool sequential,
                                                      engine::FrameSink& sink) override {
    compositor::CollectFrameSink collect;
    auto done = render::render_frame_scaled_into(*context_, project, at, width, height, live_overrides(overrides),
                                                 sequential, collect);
    if (!done) return std::unexpected(engine_failure(done.error()));
    sink.frame(collect.take_image());
    return {};
  }

  engine::RenderResult<std::optional<engine::GestureSprites>> render_gesture_layers(const models::Project& project,
                                                                                    models::RationalTime at,
                                                                                    models::ClipId clip,
                                                                                    std::uint32_t width,
                                                                                    std::uint32_t height) override {
    auto layers = render::render_gesture_layers(*context_, project, at, clip, width, height);
    if (!layers) return std::unexpected(engine_failure(layers.error()));
    if (!*layers) return std::nullopt;
    GestureLayers& l = **layers;
    return std::optional(engine::GestureSprites{std::move(l.below), std::move(l.clip), std::move(l.above)});
  }

  std::optional<RgbaImage> render_clip_alone(const models::Clip& clip, std::uint32_t width, std::uint32_t height,
                                             std::int64_t tick) override {
    const auto* generated = clip.content.get_if<models::ClipSource::Generated>();
    if (generated == nullptr) return std::nullopt;
    return render_clip_image(*context_, generated->generator, width, height, tick);
  }

  std::pair<std::uint32_t, std::uint32_t> canvas_size(const models::Project& project) override {
    return render::canvas_size(project);
  }
  engine::RenderTimings last_timings() const override {
    return {context_->decode_ms, context_->raster_ms, context_->composite_ms};
  }

 private:
  std::unique_ptr<render::RenderContext> context_;
};

class DecoderMediaProber final : public engine::MediaProber {
 public:
  std::expected<engine::MediaProbe, engine::DecodeFailure> probe(const std::filesystem::path& path) override {
    auto probed = decoder::probe_media(path.string());
    if (!probed) return std::unexpected(engine_failure(probed.error()));
    return engine::MediaProbe{probed->frame_rate, probed->duration, probed->width, probed->height,
                              probed->has_audio, probed->is_image};
  }
};

}  // namespace

std::shared_ptr<engine::MediaProber> decoder_media_prober() { return std::make_shared<DecoderMediaProber>(); }

engine::RenderContextFactory gpu_render_context_factory() {
  return []() -> engine::RenderResult<std::unique_ptr<engine::RenderContext>> {
    auto context = RenderContext::create();
    if (!context) return std::unexpected(engine_failure(context.error()));
    return std::unique_ptr<engine::RenderContext>(std::make_unique<EngineRenderContext>(std::move(*context)));
  };
}

}  // namespace morvane::render
