// Exports the composition that bench/export_vs_ffmpeg.sh also asks of ffmpeg,
// built with the model API from two source files:
//   main lane: A 0–10 s, then B 10–20 s, a 1 s crossfade on the cut, the
//              audio of A fading out and of B fading in over 1 s at the cut;
//   lane above: A again from 2 s to 8 s (its own 2–8 s), 960×540 with its
//              top-left corner at (100, 100), opacity 0.8, silent.
// The canvas is 1920×1080 at 30 frames a second; the output is the canvas.
//
//   morvane_export_composition A.mp4 B.mp4 OUT.mp4

#include <cstdio>
#include <string>

#include "core/log.hpp"
#include "decoder/media_probe.hpp"
#include "models/project.hpp"
#include "render/context.hpp"
#include "render/export.hpp"

namespace {

using namespace morvane;
using models::Rational;
using models::RationalTime;
using models::TimeRange;

constexpr Rational kRate{30, 1};

TimeRange seconds(double start, double length) {
  return {RationalTime{static_cast<std::int64_t>(start * 30), kRate},
          RationalTime{static_cast<std::int64_t>(length * 30), kRate}};
}

bool add_media(models::Project& project, models::MediaId id, const std::string& path) {
  auto probe = decoder::probe_media(path);
  if (!probe) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), probe.error().message().c_str());
    return false;
  }
  models::MediaSource source{id, path, probe->width, probe->height, probe->frame_rate,
                             RationalTime{probe->duration, probe->frame_rate}, probe->has_audio, false};
  return project.insert_media(std::move(source)).has_value();
}

std::expected<models::Project, std::string> composition(const std::string& a, const std::string& b) {
  models::Project project = models::Project::make("export benchmark", kRate.num, kRate.den);
  const models::MediaId media_a{1}, media_b{2};
  if (!add_media(project, media_a, a) || !add_media(project, media_b, b)) return std::unexpected("probe failed");

  models::Track main = models::Track::make(models::TrackId{1}, models::TrackKind::Video, "V1");
  main.main = true;
  models::Track above = models::Track::make(models::TrackId{2}, models::TrackKind::Video, "V2");
  if (!project.timeline.add_track(std::move(main)) || !project.timeline.add_track(std::move(above)))
    return std::unexpected("tracks refused");

  models::Clip first = models::Clip::make(models::ClipId{1}, models::ClipSource::Media{media_a, seconds(0, 10)},
                                          seconds(0, 10));
  first.fade_out = 30;
  models::Clip second = models::Clip::make(models::ClipId{2}, models::ClipSource::Media{media_b, seconds(0, 10)},
                                           seconds(10, 10));
  second.fade_in = 30;
  models::Clip overlay = models::Clip::make(models::ClipId{3}, models::ClipSource::Media{media_a, seconds(2, 6)},
                                            seconds(2, 6));
  // Centre of a 960×540 picture whose top-left corner is at (100, 100), as
  // offsets from the canvas centre in canvas units.
  overlay.transform.position = models::Param<models::Vec2>::constant({580.0f / 1920.0f - 0.5f, 370.0f / 1080.0f - 0.5f});
  overlay.transform.scale = models::Param<float>::constant(0.5f);
  overlay.transform.opacity = models::Param<float>::constant(0.8f);
  overlay.volume = models::Param<float>::constant(0.0f);

  if (!project.timeline.insert_clip(models::TrackId{1}, std::move(first)) ||
      !project.timeline.insert_clip(models::TrackId{1}, std::move(second)) ||
      !project.timeline.insert_clip(models::TrackId{2}, std::move(overlay)))
    return std::unexpected("clips refused");
  if (auto added = project.add_transition(models::ClipId{1}, "crossfade"); !added)
    return std::unexpected(added.error().message());
  for (auto& [id, track] : project.timeline.tracks)
    for (models::Transition& t : track.transitions) t.duration = 30;
  return project;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s A.mp4 B.mp4 OUT.mp4\n", argv[0]);
    return 2;
  }
  log::install_logging();
  auto project = composition(argv[1], argv[2]);
  if (!project) {
    std::fprintf(stderr, "composition: %s\n", project.error().c_str());
    return 1;
  }
  auto context = render::RenderContext::create();
  if (!context) {
    std::fprintf(stderr, "render context: %s\n", context.error().message().c_str());
    return 1;
  }
  const auto frames = render::export_to_file(**context, *project, argv[3], render::export_settings_for_project(*project),
                                             [](std::uint64_t, std::uint64_t) { return true; });
  if (!frames) {
    std::fprintf(stderr, "export: %s\n", frames.error().message().c_str());
    return 1;
  }
  std::printf("%llu frames\n", static_cast<unsigned long long>(*frames));
  return 0;
}
