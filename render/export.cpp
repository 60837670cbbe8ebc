#include "render/export.hpp"

#include <algorithm>
#include <limits>
#include <optional>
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

RenderResult<std::uint64_t> export_frame_loop(const models::Project& project, encoder::EncoderSink& encoder,
                                              const encoder::ExportSettings& settings,
                                              const ExportFrameRenderer& render, const ExportProgress& progress) {
  MORVANE_TRY_VOID(check_frame_rate(settings.frame_rate, "the export"));
  const models::Rational rate = settings.frame_rate;
  const std::uint64_t total = export_frame_count(project.timeline.end_tick(), rate);
  std::optional<AudioMixPlan> plan = build_audio_mix_plan(project);
  std::vector<float> audio;

  for (std::uint64_t i = 0; i < total; ++i) {
    if (progress && !progress(i, total)) return std::unexpected(RenderError::Cancelled{});
    const models::RationalTime at{static_cast<std::int64_t>(i), rate};
    RgbaImage image = MORVANE_TRY(render(at, settings.width, settings.height));
    const decoder::VideoFrame frame = decoder::rgba_frame(image.width, image.height, std::move(image.pixels), at);
    MORVANE_TRY_VOID(encoder.write_video(frame));
    if (!plan) continue;

    const auto [first, end] = export_audio_block(i, rate);
    audio.resize(static_cast<std::size_t>(end - first) * kMixChannels);
    MORVANE_TRY_VOID(mix_audio_block(*plan, first, audio));
    if (auto written = encoder.write_audio(audio, models::RationalTime{first, {kMixSampleRate, 1}}); !written) {
      // An encoder without an audio track: the rest of the export is silent.
      if (written.error().kind() != EncodeError::Kind::Unsupported) return std::unexpected(written.error());
      plan.reset();
    }
  }
  MORVANE_TRY_VOID(encoder.finish());
  if (progress) (void)progress(total, total);
  return total;
}

ExportFrameRenderer export_frame_renderer(RenderContext& context, const models::Project& project) {
  const auto canvas = canvas_size(project);
  return [&context, &project, canvas](models::RationalTime at, std::uint32_t width, std::uint32_t height) {
    if (canvas == std::pair{width, height}) return render_frame(context, project, at);
    return render_frame_scaled(context, project, at, width, height);
  };
}

RenderResult<std::uint64_t> export_frame_loop(RenderContext& context, const models::Project& project,
                                              encoder::EncoderSink& encoder, const encoder::ExportSettings& settings,
                                              const ExportProgress& progress) {
  return export_frame_loop(project, encoder, settings, export_frame_renderer(context, project), progress);
}

RenderResult<std::uint64_t> export_staged(const models::Project& project, const std::filesystem::path& destination,
                                          encoder::ExportSettings settings, const ExportProgress& progress,
                                          const ExportFrameRenderer& render, const EncoderOpener& open) {
  settings = normalized_export_settings(settings);
  MORVANE_TRY_VOID(check_frame_rate(settings.frame_rate, "the export"));
  ExportStaging staging = MORVANE_TRY(check_export_destination(destination));
  auto encoder = MORVANE_TRY(open(staging.artifact(), audio_export_config(project, settings)));
  const auto frames = export_frame_loop(project, *encoder, settings, render, progress);
  encoder.reset();  // closes the artifact before it is moved or removed
  if (!frames) return frames;  // discarding `staging` removes the directory
  MORVANE_TRY_VOID(commit_export(std::move(staging)));
  return frames;
}

RenderResult<std::uint64_t> export_to_file(RenderContext& context, const models::Project& project,
                                           const std::filesystem::path& destination,
                                           const encoder::ExportSettings& settings, const ExportProgress& progress) {
  return export_staged(project, destination, settings, progress, export_frame_renderer(context, project),
                       encoder::open_encoder);
}

RenderResult<std::uint64_t> export_project_at_canvas(RenderContext& context, const models::Project& project,
                                                     const std::filesystem::path& destination) {
  return export_to_file(context, project, destination, export_settings_for_project(project),
                        [](std::uint64_t, std::uint64_t) { return true; });
}

}  // namespace morvane::render
