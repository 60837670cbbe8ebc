#pragma once
// The file header that opens every project and template file, and the small
// kind enums named by the model's errors and by several records.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace morvane::models {

struct ProjectSchema {
  std::uint32_t version = 2;
  std::string kind = "morvane.project";
  std::vector<std::string> extensions;  // carried along, never interpreted

  friend bool operator==(const ProjectSchema&, const ProjectSchema&) = default;

  static ProjectSchema current() { return {}; }

  // ProjectSchema { version: 2, kind: "morvane.project", extensions: [] }
  std::string debug_string() const;

  // Record form; `extensions` left out when empty. Never written as a number.
  void write_json(json::Writer& w) const;
  // The record form only (errors name "struct ProjectSchema").
  static json::Result<ProjectSchema> record_from_json(const json::Value& node);
  // The record form, else the legacy bare version number; neither gives
  // "data did not match any variant of untagged enum Repr".
  static json::Result<ProjectSchema> from_json(const json::Value& node);
};

// What a lane of the timeline holds. JSON name, display and debug text are
// all the variant name.
enum class TrackKind : std::uint8_t { Video, Audio, Text, Sticker, Effect, Filter, Adjustment };
inline constexpr std::array<std::string_view, 7> track_kind_names = {
    "Video", "Audio", "Text", "Sticker", "Effect", "Filter", "Adjustment"};

// Which media a template slot takes.
enum class SlotMedia : std::uint8_t { Any, VideoOnly, ImageOnly, AudioOnly };
inline constexpr std::array<std::string_view, 4> slot_media_json_names = {"any", "video_only", "image_only",
                                                                          "audio_only"};
inline constexpr std::array<std::string_view, 4> slot_media_display_names = {"Any", "VideoOnly", "ImageOnly",
                                                                             "AudioOnly"};

// The kind of a media file picked for a template slot (no JSON form).
enum class MediaKind : std::uint8_t { Video, Audio, Image };
inline constexpr std::array<std::string_view, 3> media_kind_names = {"Video", "Audio", "Image"};

std::string_view to_string(TrackKind kind);
std::string_view to_string(SlotMedia media);  // the display name (VideoOnly)
std::string_view to_string(MediaKind kind);

void write_json(json::Writer& w, TrackKind kind);
void write_json(json::Writer& w, SlotMedia media);
json::Result<TrackKind> track_kind_from_json(const json::Value& node);
json::Result<SlotMedia> slot_media_from_json(const json::Value& node);

}  // namespace morvane::models
