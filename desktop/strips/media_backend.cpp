#include "desktop/strips/media_backend.hpp"

#include "decoder/peaks.hpp"
#include "render/api.hpp"
#include "render/context.hpp"

namespace morvane::desktop::strips {

namespace {

class DecoderRenderBackend final : public MediaBackend {
 public:
  std::expected<decoder::MediaProbe, std::string> probe_media(const std::filesystem::path& path) override {
    auto probe = decoder::probe_media(path.string());
    if (!probe) return std::unexpected(probe.error().message());
    return *probe;
  }

  std::expected<PeaksAtRate, std::string> waveform_peaks_per_second(const std::filesystem::path& path,
                                                                    double buckets_per_second,
                                                                    std::uint64_t max_buckets) override {
    auto peaks = decoder::waveform_peaks_per_second(path.string(), buckets_per_second, max_buckets);
    if (!peaks) return std::unexpected(peaks.error().message());
    return std::move(*peaks);
  }

  std::expected<std::vector<float>, std::string> waveform_peaks(const std::filesystem::path& path,
                                                                std::uint64_t buckets) override {
    auto peaks = decoder::waveform_peaks(path.string(), buckets);
    if (!peaks) return std::unexpected(peaks.error().message());
    return std::move(*peaks);
  }

  std::expected<void, std::string> ensure_renderer() override {
    if (context_) return {};
    auto context = render::RenderContext::create();
    if (!context) return std::unexpected(context.error().message());
    context_ = std::move(*context);
    return {};
  }

  bool has_renderer() const override { return context_ != nullptr; }
  void drop_renderer() override { context_.reset(); }

  std::expected<RgbaImage, std::string> render_frame_at_size(const models::Project& project, models::RationalTime at,
                                                             std::uint32_t width, std::uint32_t height) override {
    if (!context_) return std::unexpected(std::string("no render context"));
    auto frame = render::render_frame_at_size(*context_, project, at, width, height);
    if (!frame) return std::unexpected(frame.error().message());
    return std::move(*frame);
  }

 private:
  std::unique_ptr<render::RenderContext> context_;
};

}  // namespace

std::unique_ptr<MediaBackend> make_media_backend() { return std::make_unique<DecoderRenderBackend>(); }

}  // namespace morvane::desktop::strips
