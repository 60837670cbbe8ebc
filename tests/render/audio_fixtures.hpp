#pragma once
// Small builders for the mixdown and export tests: a 48 kHz stereo float WAV
// written at run time, and a project assembled clip by clip at a 48000/1
// source rate (source ticks are sample frames).

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "models/project.hpp"

namespace morvane::render::testing {

// A ramp that is exact in f32 and never clips: (j mod 2000 + 1) / 4096.
inline float ramp_left(std::int64_t j) { return static_cast<float>(j % 2000 + 1) / 4096.0f; }

// Frame j holds (left(j), -left(j)).
inline void write_wav(const std::filesystem::path& path, std::uint32_t frames,
                      const std::function<float(std::int64_t)>& left) {
  std::vector<float> samples;
  samples.reserve(std::size_t{frames} * 2);
  for (std::uint32_t j = 0; j < frames; ++j) {
    samples.push_back(left(j));
    samples.push_back(-left(j));
  }
  const std::uint32_t data_bytes = static_cast<std::uint32_t>(samples.size() * sizeof(float));
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  auto u32 = [f](std::uint32_t v) { std::fwrite(&v, 4, 1, f); };
  auto u16 = [f](std::uint16_t v) { std::fwrite(&v, 2, 1, f); };
  std::fwrite("RIFF", 1, 4, f);
  u32(36 + data_bytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16);
  u16(3);  // IEEE float
  u16(2);
  u32(48000);
  u32(48000 * 8);
  u16(8);
  u16(32);
  std::fwrite("data", 1, 4, f);
  u32(data_bytes);
  std::fwrite(samples.data(), sizeof(float), samples.size(), f);
  std::fclose(f);
}

class MixProject {
 public:
  explicit MixProject(models::Rational rate) : project(models::Project::make("mix", rate.num, rate.den)) {}

  models::TrackId add_track(models::TrackKind kind) {
    const models::TrackId id{next_track_++};
    (void)project.timeline.add_track(models::Track::make(id, kind, "lane"));
    tracks_.push_back(id);
    return id;
  }
  models::Track& track(std::size_t i) { return *project.timeline.track(tracks_.at(i)); }

  models::MediaId add_media(const std::filesystem::path& path, bool has_audio = true) {
    models::MediaSource source;
    source.id = models::MediaId{next_media_++};
    source.path = path;
    source.has_audio = has_audio;
    (void)project.insert_media(source);
    media_.push_back(source.id);
    return source.id;
  }
  models::MediaSource& media(std::size_t i) { return project.media_pool.at(media_.at(i)); }

  // A clip of `duration` ticks at `start` showing the media from sample
  // frame `source_start` on, for `source_frames` (default: as long as the clip).
  models::Clip& add_clip(models::TrackId track, models::MediaId media, std::int64_t start, std::int64_t duration,
                         std::int64_t source_start = 0, std::int64_t source_frames = -1) {
    const models::Rational rate = project.timeline.frame_rate;
    const models::Rational source_rate{48000, 1};
    if (source_frames < 0) source_frames = duration * 48000 * rate.den / rate.num;
    const models::TimeRange source{{source_start, source_rate}, {source_frames, source_rate}};
    const models::TimeRange place{{start, rate}, {duration, rate}};
    const models::ClipId id{next_clip_++};
    (void)project.timeline.insert_clip(track, models::Clip::make(id, models::ClipSource::Media{media, source}, place));
    return *project.timeline.clip(id);
  }

  models::Project project;

 private:
  std::uint64_t next_track_ = 1;
  std::uint64_t next_media_ = 1;
  std::uint64_t next_clip_ = 1;
  std::vector<models::TrackId> tracks_;
  std::vector<models::MediaId> media_;
};

}  // namespace morvane::render::testing
