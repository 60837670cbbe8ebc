#pragma once
// Clip: one item on a track. What it shows (a range of a media file or
// generated content), where it sits on the timeline, and everything the user
// has set on it: transform, retiming, audio level and fades, crop and
// mirroring, effects, looks, animations, an audio role and its template marks.
//
// Plain data with value semantics: copying a clip copies every list, string
// and keyframe. Tracks own their clips in a map keyed by id (track.hpp).
// Reading a clip raises the clip and link id counters past the ids it holds.
//
// The retiming queries are defined in clip_retiming.cpp, the audio and
// derived-clip operations in clip_audio.cpp.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "models/error.hpp"
#include "models/generator.hpp"
#include "models/ids.hpp"
#include "models/look.hpp"
#include "models/param.hpp"
#include "models/schema.hpp"
#include "models/time.hpp"
#include "models/transform.hpp"

namespace morvane::models {

// The kept region of a frame, as fractions of its width and height.
struct CropRect {
  float x = 0.0f;
  float y = 0.0f;
  float w = 1.0f;
  float h = 1.0f;

  friend bool operator==(const CropRect&, const CropRect&) = default;

  // Exactly (0, 0, 1, 1).
  bool is_whole_frame() const noexcept { return x == 0.0f && y == 0.0f && w == 1.0f && h == 1.0f; }
  // The check edits run before they store a crop.
  Status<ModelError> validate() const;

  void write_json(json::Writer& w) const;
  static json::Result<CropRect> from_json(const json::Value& node);
};

enum class StabilizeLevel : std::uint8_t { Recommended, Smooth, MaxSmooth };
inline constexpr std::array<std::string_view, 3> stabilize_level_names = {"recommended", "smooth", "max_smooth"};
void write_json(json::Writer& w, StabilizeLevel level);
json::Result<StabilizeLevel> stabilize_level_from_json(const json::Value& node);

enum class AudioRole : std::uint8_t { Music, Sfx, Voiceover, Extracted };
inline constexpr std::array<std::string_view, 4> audio_role_names = {"music", "sfx", "voiceover", "extracted"};
void write_json(json::Writer& w, AudioRole role);
json::Result<AudioRole> audio_role_from_json(const json::Value& node);

// Marks a media clip as a template slot.
struct Replaceable {
  std::uint32_t order = 0;
  SlotMedia accepts = SlotMedia::Any;
  std::optional<std::string> label;

  friend bool operator==(const Replaceable&, const Replaceable&) = default;

  void write_json(json::Writer& w) const;
  static json::Result<Replaceable> from_json(const json::Value& node);
};

// Reads a clip's `link` value: null is absent; an id raises link_id_counter.
json::Result<std::optional<std::uint64_t>> link_from_json(const json::Value& node);

struct Clip {
  ClipId id{};
  ClipSource content;
  TimeRange timeline{};  // at the timeline's frame rate
  bool freeze_frame = false;
  std::optional<std::uint64_t> link;  // clips with equal values form one link group
  AnimatedTransform transform;
  Rational speed{1, 1};
  bool reversed = false;
  Param<float> speed_curve = Param<float>::constant(1.0f);  // ticks in thousandths of the duration
  bool preserve_pitch = true;
  Param<float> volume = Param<float>::constant(1.0f);
  std::int64_t fade_in = 0;   // timeline ticks
  std::int64_t fade_out = 0;  // timeline ticks
  bool denoise = false;
  CropRect crop;
  bool flip_h = false;
  bool flip_v = false;
  std::vector<EffectInstance> effects;
  std::vector<std::int64_t> beats;  // source ticks
  std::optional<Mask> mask;
  std::optional<ChromaKey> chroma_key;
  std::optional<StabilizeLevel> stabilize;
  std::optional<Filter> filter;
  std::optional<Lut> lut;
  ColorAdjustments adjust;
  std::optional<AnimationRef> animation_in;
  std::optional<AnimationRef> animation_out;
  std::optional<AnimationRef> animation_combo;
  std::optional<AudioRole> audio_role;
  std::optional<Replaceable> replaceable;
  bool text_editable = false;

  static constexpr std::size_t field_count = 31;

  friend bool operator==(const Clip&, const Clip&) = default;

  // A clip with the given id, content and place and every other field at
  // its default.
  static Clip make(ClipId id, ClipSource content, TimeRange timeline);
  // A deep copy; nothing is shared with this clip.
  Clip clone() const { return *this; }

  void write_json(json::Writer& w) const;
  // Object or array form; only id, content and timeline are required.
  static json::Result<Clip> from_json(const json::Value& node);

  // ---- retiming (clip_retiming.cpp) ----

  // The source time shown at timeline time `at` (at the source range's
  // rate); nothing outside the clip or for generated content.
  ModelResult<std::optional<RationalTime>> source_time_at(RationalTime at) const;
  // tick - start, clamped to 0..=max(duration - 1, 0).
  std::int64_t local_tick_clamped(std::int64_t tick) const noexcept;
  double local_tick_clamped_f64(double time) const noexcept;
  // The mean speed factor of the clip's curve.
  double effective_curve_speed() const noexcept;

  // ---- audio and derived clips (clip_audio.cpp) ----

  // The gain at a local tick: the volume curve times the fade ramps.
  static float volume_gain_at(std::int64_t local, std::int64_t duration, const Param<float>& volume,
                              std::int64_t fade_in, std::int64_t fade_out) noexcept;
  // The beats mapped onto the timeline, sorted.
  std::vector<std::int64_t> timeline_beats() const;
  // A still clip holding the source frame at `at`, placed at `hold`.
  ModelResult<Clip> freeze_frame_clip(RationalTime at, const TimeRange& hold) const;
  // An audio-only companion playing the same stretch of media.
  ModelResult<Clip> extract_audio_clip() const;
  // Adds `delta` to every keyframe tick but the speed curve's.
  Status<ModelError> shift_keyframes(std::int64_t delta);
};

}  // namespace morvane::models
