#pragma once
// Scratch projects: a throwaway project holding one media file on one clip,
// through which a background worker renders frames of that file alone.
// Plain values; each worker builds and keeps its own.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "desktop/strips/media_backend.hpp"
#include "models/project.hpp"
#include "models/time.hpp"

namespace morvane::desktop::strips {

// A still image plays at this rate for this many frames.
inline constexpr models::Rational still_frame_rate{1000, 1};
inline constexpr std::uint64_t still_frame_count = 5000;

// An empty project (current schema, fresh id, no metadata, no media, an empty
// timeline at `frame_rate`) named `name`.
models::Project scratch_project(std::string name, models::Rational frame_rate);

struct ScratchSource {
  models::Project project;
  models::Rational frame_rate{};
  std::uint64_t frame_count = 1;  // at least 1
};

// Probes `path` and builds a project named `name` showing the whole file on
// one clip of a track "Media". The error is the probe's or the model's text.
std::expected<ScratchSource, std::string> open_scratch_source(MediaBackend& backend, const std::filesystem::path& path,
                                                              std::string name);

}  // namespace morvane::desktop::strips
