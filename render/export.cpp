#include "render/export.hpp"

#include <pthread.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include "decoder/video_frame.hpp"
#include "render/api.hpp"
#include "render/export_audio.hpp"
#include "render/frame_rate.hpp"
#include "render/resolve.hpp"
#include "render/transactional_file.hpp"

namespace morvane::render {
namespace {

constexpr std::uint32_t normalized_side(std::uint32_t side) {
  const std::uint32_t even = side & ~std::uint32_t{1};
  return even < 3 ? 2 : even;
}

std::int64_t block_boundary(std::uint64_t index, models::Rational rate) {
  const unsigned __int128 scaled =
      static_cast<unsigned __int128>(index) * kMixSampleRate * static_cast<std::uint64_t>(rate.den);
  const unsigned __int128 at = scaled / static_cast<std::uint64_t>(rate.num);
  const auto limit = static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(at, limit));
}

}  // namespace

encoder::ExportSettings export_settings_for_project(const models::Project& project) {
  const auto [width, height] = canvas_size(project);
  return {width, height, project.timeline.frame_rate};
}

encoder::ExportSettings normalized_export_settings(encoder::ExportSettings settings) {
  settings.width = normalized_side(settings.width);
  settings.height = normalized_side(settings.height);
  return settings;
}

encoder::EncoderConfig audio_export_config(const models::Project& project, const encoder::ExportSettings& settings) {
  encoder::EncoderConfig config;
  if (build_audio_mix_plan(project)) config.audio = encoder::AudioExportConfig{kMixSampleRate, kMixChannels};
  config.matrix = decoder::YuvMatrix::Bt709;
  config.output = settings;
  return config;
}

std::uint64_t export_frame_count(models::RationalTime end, models::Rational output_rate) {
  const std::int64_t a = end.rate.num, b = end.rate.den, c = output_rate.num, d = output_rate.den;
  if (a <= 0 || b <= 0 || c <= 0 || d <= 0 || end.value <= 0) return 0;
  if (a == c && b == d) return static_cast<std::uint64_t>(end.value);
  const __int128 num = static_cast<__int128>(end.value) * b * c;
  const __int128 den = static_cast<__int128>(a) * d;
  const __int128 count = (num + den / 2) / den;
  return static_cast<std::uint64_t>(std::min<__int128>(count, std::numeric_limits<std::uint64_t>::max()));
}

std::pair<std::int64_t, std::int64_t> export_audio_block(std::uint64_t index, models::Rational output_rate) {
  if (output_rate.num <= 0 || output_rate.den <= 0) return {0, 0};
  return {block_boundary(index, output_rate), block_boundary(index + 1, output_rate)};
}

namespace {

// Frames drawn ahead of the encoder: enough to keep both threads busy, few
// enough that a cancelled export stops at once.
constexpr std::size_t kFramesInFlight = 3;

// The encoding thread's half of the frame loop: the frames arrive in order,
// so the n-th one taken is output frame n.
class EncodingSide {
 public:
  EncodingSide(encoder::EncoderSink& encoder, models::Rational rate, std::optional<AudioMixPlan> plan,
               FrameBufferPool* buffers)
      : encoder_(encoder), rate_(rate), plan_(std::move(plan)), buffers_(buffers) {}

  void run(FrameHandoff& handoff) {
    pthread_setname_np(pthread_self(), "morvane-encode");
    for (std::uint64_t i = 0;; ++i) {
      std::optional<RgbaImage> image = handoff.pop();
      if (!image) return;
      if (auto done = encode(i, std::move(*image)); !done) {
        error_ = std::move(done.error());
        handoff.stop();
        return;
      }
    }
  }

  // Read after the thread was joined.
  const std::optional<RenderError>& error() const { return error_; }

 private:
  RenderResult<void> encode(std::uint64_t i, RgbaImage image) {
    const models::RationalTime at{static_cast<std::int64_t>(i), rate_};
    decoder::VideoFrame frame = decoder::rgba_frame(image.width, image.height, std::move(image.pixels), at);
    MORVANE_TRY_VOID(encoder_.write_video(frame));
    if (buffers_ != nullptr) {
      if (auto* cpu = std::get_if<decoder::CpuPlanes>(&frame.storage); cpu != nullptr && !cpu->planes.empty())
        buffers_->give_back(std::move(cpu->planes.front().data));
    }
    if (!plan_) return {};

    const auto [first, end] = export_audio_block(i, rate_);
    audio_.resize(static_cast<std::size_t>(end - first) * kMixChannels);
    MORVANE_TRY_VOID(mix_audio_block(*plan_, first, audio_));
    if (auto written = encoder_.write_audio(audio_, models::RationalTime{first, {kMixSampleRate, 1}}); !written) {
      // An encoder without an audio track: the rest of the export is silent.
      if (!written.error().is<EncodeError::Unsupported>()) return std::unexpected(std::move(written).error());
      plan_.reset();
    }
    return {};
  }

  encoder::EncoderSink& encoder_;
  models::Rational rate_;
  std::optional<AudioMixPlan> plan_;
  FrameBufferPool* buffers_;
  std::vector<float> audio_;
  std::optional<RenderError> error_;
};

// Joins the encoding thread on every way out of the frame loop; a loop left
// early abandons the frames still queued.
class EncodingThread {
 public:
  EncodingThread(EncodingSide& side, FrameHandoff& handoff)
      : handoff_(handoff), thread_([&side, &handoff] { side.run(handoff); }) {}
  ~EncodingThread() {
    handoff_.stop();
    join();
  }
  EncodingThread(const EncodingThread&) = delete;
  EncodingThread& operator=(const EncodingThread&) = delete;

  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  FrameHandoff& handoff_;
  std::thread thread_;
};

}  // namespace

RenderResult<std::uint64_t> export_frame_loop(const models::Project& project, encoder::EncoderSink& encoder,
                                              const encoder::ExportSettings& settings,
                                              const ExportFrameRenderer& render, const ExportProgress& progress,
                                              FrameBufferPool* buffers) {
  MORVANE_TRY_VOID(check_frame_rate(settings.frame_rate, "the export"));
  const models::Rational rate = settings.frame_rate;
  const std::uint64_t total = export_frame_count(project.timeline.end_tick(), rate);

  EncodingSide side(encoder, rate, build_audio_mix_plan(project), buffers);
  FrameHandoff handoff(kFramesInFlight);
  std::optional<RenderError> failed;
  {
    EncodingThread encoding(side, handoff);
    for (std::uint64_t i = 0; i < total; ++i) {
      if (progress && !progress(i, total)) {
        failed = RenderError::Cancelled{};
        handoff.stop();
        break;
      }
      const models::RationalTime at{static_cast<std::int64_t>(i), rate};
      RenderResult<RgbaImage> image = render(at, settings.width, settings.height);
      if (!image) {
        // The frames before this one are still encoded: a failure among
        // them came first and is the one reported.
        failed = std::move(image.error());
        break;
      }
      if (!handoff.push(std::move(*image))) break;  // the encoder failed
    }
    handoff.close();
    encoding.join();
  }
  if (side.error()) return std::unexpected(*side.error());
  if (failed) return std::unexpected(std::move(*failed));
  MORVANE_TRY_VOID(encoder.finish());
  if (progress) (void)progress(total, total);
  return total;
}

namespace {

// Reads each frame back into a buffer from the pool instead of a new one.
class PooledImageSink final : public compositor::FrameSink {
 public:
  explicit PooledImageSink(FrameBufferPool& pool) : pool_(pool) {}
  std::span<std::uint8_t> frame_buffer(std::uint32_t width, std::uint32_t height) override {
    const std::uint64_t bytes = rgba_byte_count(width, height).value_or(0);
    image_ = RgbaImage{width, height, bytes == 0 ? std::vector<std::uint8_t>{} : pool_.take(bytes)};
    return image_.pixels;
  }
  RgbaImage take_image() { return std::move(image_); }

 private:
  FrameBufferPool& pool_;
  RgbaImage image_;
};

}  // namespace

ExportFrameRenderer export_frame_renderer(RenderContext& context, const models::Project& project,
                                          FrameBufferPool* buffers) {
  const auto canvas = canvas_size(project);
  if (buffers == nullptr) {
    return [&context, &project, canvas](models::RationalTime at, std::uint32_t width, std::uint32_t height) {
      if (canvas == std::pair{width, height}) return render_frame(context, project, at);
      return render_frame_scaled(context, project, at, width, height);
    };
  }
  return [&context, &project, canvas, buffers](models::RationalTime at, std::uint32_t width,
                                               std::uint32_t height) -> RenderResult<RgbaImage> {
    PooledImageSink sink(*buffers);
    if (canvas == std::pair{width, height}) {
      MORVANE_TRY_VOID(render_frame_into(context, project, at, {}, false, sink));
    } else {
      MORVANE_TRY_VOID(render_frame_scaled_into(context, project, at, width, height, {}, false, sink));
    }
    return sink.take_image();
  };
}

RenderResult<std::uint64_t> export_frame_loop(RenderContext& context, const models::Project& project,
                                              encoder::EncoderSink& encoder, const encoder::ExportSettings& settings,
                                              const ExportProgress& progress) {
  FrameBufferPool buffers;
  return export_frame_loop(project, encoder, settings, export_frame_renderer(context, project, &buffers), progress,
                           &buffers);
}

RenderResult<std::uint64_t> export_staged(const models::Project& project, const std::filesystem::path& destination,
                                          encoder::ExportSettings settings, const ExportProgress& progress,
                                          const ExportFrameRenderer& render, const EncoderOpener& open,
                                          FrameBufferPool* buffers) {
  settings = normalized_export_settings(settings);
  MORVANE_TRY_VOID(check_frame_rate(settings.frame_rate, "the export"));
  ExportStaging staging = MORVANE_TRY(check_export_destination(destination));
  auto encoder = MORVANE_TRY(open(staging.artifact(), audio_export_config(project, settings)));
  const auto frames = export_frame_loop(project, *encoder, settings, render, progress, buffers);
  encoder.reset();  // closes the artifact before it is moved or removed
  if (!frames) return frames;  // discarding `staging` removes the directory
  MORVANE_TRY_VOID(commit_export(std::move(staging)));
  return frames;
}

RenderResult<std::uint64_t> export_to_file(RenderContext& context, const models::Project& project,
                                           const std::filesystem::path& destination,
                                           const encoder::ExportSettings& settings, const ExportProgress& progress) {
  FrameBufferPool buffers;
  return export_staged(project, destination, settings, progress, export_frame_renderer(context, project, &buffers),
                       encoder::open_encoder, &buffers);
}

RenderResult<std::uint64_t> export_project_at_canvas(RenderContext& context, const models::Project& project,
                                                     const std::filesystem::path& destination) {
  return export_to_file(context, project, destination, export_settings_for_project(project),
                        [](std::uint64_t, std::uint64_t) { return true; });
}

}  // namespace morvane::render
