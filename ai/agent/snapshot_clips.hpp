#pragma once
// The clip entries of the project snapshot the model reads: one
// `ClipSnapshot` per clip of a track, with times in seconds and frames,
// enumerations by the words the edit tools use, and every setting at its
// neutral value left out. The content record and the effect list come from
// the snapshot builder's conversions (snapshot.hpp) and are placed here
// unchanged.
//
// Runs on the thread that builds the snapshot, over a project it holds for
// the whole build; reads the clips and writes only the caller's list.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "models/clip.hpp"
#include "models/media.hpp"
#include "models/time.hpp"
#include "models/track.hpp"

namespace morvane::ai {

struct EffectSnapshot {
  std::string effect;  // catalogue id
  // Each catalogue parameter's value at tick 0, in catalogue order; left out
  // of the JSON object when empty (an effect the catalogue does not know).
  std::vector<std::pair<std::string, double>> params;
};

struct MediaContentSnapshot {
  std::uint64_t media = 0;
  std::string file;  // "<missing>" when the id is not in the pool
  double source_start_seconds = 0;
  double source_duration_seconds = 0;
};
struct TextContentSnapshot {
  std::string text;
};
struct SolidContentSnapshot {
  std::array<std::uint8_t, 4> rgba{};
};
struct ShapeContentSnapshot {
  std::string shape;  // "rectangle", "ellipse", "polygon(5)", ...
  std::array<std::uint8_t, 4> rgba{};
  double width = 0;
  double height = 0;
};
struct OtherContentSnapshot {
  std::string kind;  // "sticker:{}", "lottie:{}", "effect", "filter", "adjustment"
};
using ClipContentSnapshot = std::variant<MediaContentSnapshot, TextContentSnapshot, SolidContentSnapshot,
                                         ShapeContentSnapshot, OtherContentSnapshot>;

struct ClipSnapshot {
  std::uint64_t id = 0;
  double start_seconds = 0;
  double duration_seconds = 0;
  std::int64_t start_frames = 0;
  std::int64_t duration_frames = 0;
  ClipContentSnapshot content;
  std::optional<std::uint64_t> link;
  std::optional<double> speed;
  std::optional<bool> reversed;
  std::optional<bool> speed_ramp;
  std::optional<bool> pitch_follows_speed;
  std::optional<double> volume;
  std::optional<double> fade_in;
  std::optional<double> fade_out;
  std::optional<std::array<double, 4>> crop;  // left, top, right, bottom
  std::optional<bool> flip_h;
  std::optional<bool> flip_v;
  std::vector<EffectSnapshot> effects;
  std::optional<std::string> transition;
  std::optional<std::string> mask;
  std::optional<std::string> filter;
  std::optional<std::string> animation_in;
  std::optional<std::string> animation_out;
  std::optional<std::string> animation_combo;
  std::optional<std::string> audio_role;
};

// Appends one entry per clip, in the given order (the caller sorts by start
// tick, ties by id, and reserves room for all entries).
void snapshot_track_clips(std::span<const models::Clip* const> clips, std::vector<ClipSnapshot>& out,
                          models::Rational frame_rate, const models::MediaPool& media, const models::Track& track);

}  // namespace morvane::ai
