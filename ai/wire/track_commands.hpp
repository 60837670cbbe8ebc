#pragma once
// Member tables of the track tools (add, remove, enable, mute, lock), the
// media-clip placement tools and the generated-clip tools, with the lane kind,
// shape geometry and tagged generator content they use.

#include "ai/wire/wire_record.hpp"

namespace morvane::ai::wire {

template <>
struct WireEnum<WireTrackKind> {
  static constexpr std::string_view name = "WireTrackKind";
  static constexpr std::string_view description =
      "Track lane categories the agent may create or target.\n\nThe engine has more kinds (effect / filter / "
      "adjustment lanes); the agent\ncannot create those yet \u2014 it applies effects, filters, and adjustments "
      "to\nclips directly instead.";
  static constexpr auto values = std::to_array<EnumValue>({
      {"video", "Footage and other imported picture media."},
      {"audio", "Imported sound media."},
      {"text", "Titles and captions."},
      {"sticker", "Graphic overlays: solid colors and shapes."},
  });
};

template <>
struct WireEnum<WireShape> {
  static constexpr std::string_view name = "WireShape";
  static constexpr std::string_view description = "Geometry of a generated shape clip.";
  static constexpr auto values = std::to_array<EnumValue>({{"rectangle", {}}, {"ellipse", {}}});
};

inline constexpr std::string_view rgba_fill_description = "Fill color as `[red, green, blue, alpha]`, each 0-255.";

template <>
struct WireRecord<WireGenerator::Text> : RecordDeclaration {
  static constexpr bool is_variant = true;
  static constexpr std::string_view name = "WireGenerator::Text";
  static constexpr std::string_view tag = "text";
  static constexpr std::string_view description =
      "A title / text layer (rendered with the default style; styling is\npreserved when replacing the text of an "
      "existing text clip).";
  static constexpr auto members = std::to_array({
      required<&WireGenerator::Text::content>("content", "The text to display."),
  });
};

template <>
struct WireRecord<WireGenerator::Solid> : RecordDeclaration {
  static constexpr bool is_variant = true;
  static constexpr std::string_view name = "WireGenerator::Solid";
  static constexpr std::string_view tag = "solid";
  static constexpr std::string_view description = "A solid color fill covering the canvas.";
  static constexpr auto members = std::to_array({
      required<&WireGenerator::Solid::rgba>("rgba", rgba_fill_description),
  });
};

template <>
struct WireRecord<WireGenerator::Shape> : RecordDeclaration {
  static constexpr bool is_variant = true;
  static constexpr std::string_view name = "WireGenerator::Shape";
  static constexpr std::string_view tag = "shape";
  static constexpr std::string_view description = "A filled vector shape centered on the canvas.";
  static constexpr auto members = std::to_array({
      required<&WireGenerator::Shape::shape>("shape"),
      required<&WireGenerator::Shape::rgba>("rgba", rgba_fill_description),
      optional<&WireGenerator::Shape::width>(
          "width",
          "Width in reference pixels (1080px-tall canvas). Omit to keep the\nclip's current size when editing an "
          "existing shape."),
      optional<&WireGenerator::Shape::height>(
          "height", "Height in reference pixels. Omit to keep the clip's current size."),
  });
};

// Generated content, an object (or array) whose `type` member (first
// element) names the variant; the variant's members are read only once the
// tag is known, so a bad tag is what gets reported.
template <>
struct WireType<WireGenerator> {
  static constexpr std::string_view description = "Synthetic clip content the agent may create.";
  static Result<WireGenerator> read(Value& node);
  static Schema schema();
};

template <>
struct WireRecord<AddTrack> : RecordDeclaration {
  static constexpr std::string_view name = "AddTrack";
  static constexpr std::string_view description = "Add a track to the timeline stack.";
  static constexpr auto members = std::to_array({
      required<&AddTrack::kind>("kind"),
      required<&AddTrack::name>("name", "Display name, e.g. \"V2\" or \"Music\"."),
      optional<&AddTrack::index>(
          "index", "Stack position (0 = bottom layer, composited first). Omit to add on\ntop of the stack."),
  });
};

template <>
struct WireRecord<AddClip> : RecordDeclaration {
  static constexpr std::string_view name = "AddClip";
  static constexpr std::string_view description = "Place a trimmed range of imported media on a video or audio track.";
  static constexpr auto members = std::to_array({
      required<&AddClip::track>("track", "Target track id."),
      required<&AddClip::media>("media", "Media pool id of the source file."),
      required<&AddClip::source_start>("source_start", "In-point within the source media, in seconds."),
      required<&AddClip::source_duration>("source_duration", "Length of the source range to use, in seconds."),
      required<&AddClip::start>("start", "Where the clip begins on the timeline, in seconds."),
  });
};

template <>
struct WireRecord<ExtractAudio> : RecordDeclaration {
  static constexpr std::string_view name = "ExtractAudio";
  static constexpr std::string_view description = "Detach a video clip's embedded sound onto an explicit audio track.";
  static constexpr auto members = std::to_array({
      required<&ExtractAudio::clip>("clip", "Source media clip on a video track."),
      required<&ExtractAudio::track>("track",
                                     "Target unlocked audio track. This is required: call `add_track` first\nwhen "
                                     "no suitable audio lane exists, then use its returned id."),
  });
};

template <>
struct WireRecord<DuplicateClip> : RecordDeclaration {
  static constexpr bool deny_unknown_members = true;
  static constexpr std::string_view name = "DuplicateClip";
  static constexpr std::string_view description =
      "Make a deep property-preserving copy of one clip at an explicit target\ntrack and timeline start. The copy "
      "receives a fresh unlinked clip id.";
  static constexpr auto members = std::to_array({
      required<&DuplicateClip::clip>("clip", "Source clip to copy."),
      required<&DuplicateClip::to_track>("to_track", "Explicit destination track id."),
      required<&DuplicateClip::start>("start", "Explicit destination start in timeline seconds."),
  });
};

template <>
struct WireRecord<AddGenerated> : RecordDeclaration {
  static constexpr std::string_view name = "AddGenerated";
  static constexpr std::string_view description =
      "Place a generated clip (text, solid color, shape) on a matching track.";
  static constexpr auto members = std::to_array({
      required<&AddGenerated::track>("track",
                                     "Target track id. Text goes on text tracks; solids and shapes go on\nsticker "
                                     "(overlay) tracks."),
      required<&AddGenerated::generator>(
          "generator",
          "The content to generate, as a tagged object \u2014 e.g.\n`{\"type\": \"text\", \"content\": \"Hello\"}`,\n"
          "`{\"type\": \"solid\", \"rgba\": [0, 0, 0, 255]}`, or\n`{\"type\": \"shape\", \"shape\": \"ellipse\", "
          "\"rgba\": [255, 0, 0, 255]}`."),
      required<&AddGenerated::start>("start", "Where the clip begins on the timeline, in seconds."),
      required<&AddGenerated::duration>("duration", "Clip length on the timeline, in seconds."),
  });
};

template <>
struct WireRecord<SetGenerator> : RecordDeclaration {
  static constexpr std::string_view name = "SetGenerator";
  static constexpr std::string_view description =
      "Replace a generated clip's content (edit a title's text, recolor a\nshape). Rejected for media-backed clips. "
      "Replacing the text of a text\nclip keeps its current styling.";
  static constexpr auto members = std::to_array({
      required<&SetGenerator::clip>("clip", "The generated clip to modify."),
      required<&SetGenerator::generator>(
          "generator",
          "The replacement content, as a tagged object \u2014 e.g.\n`{\"type\": \"text\", \"content\": \"Hello\"}`,\n"
          "`{\"type\": \"solid\", \"rgba\": [0, 0, 0, 255]}`, or\n`{\"type\": \"shape\", \"shape\": \"ellipse\", "
          "\"rgba\": [255, 0, 0, 255]}`."),
  });
};

template <>
struct WireRecord<RemoveTrack> : RecordDeclaration {
  static constexpr std::string_view name = "RemoveTrack";
  static constexpr std::string_view description = "Remove a track and any clips still on it.";
  static constexpr auto members = std::to_array({required<&RemoveTrack::track>("track")});
};

template <>
struct WireRecord<SetTrackEnabled> : RecordDeclaration {
  static constexpr std::string_view name = "SetTrackEnabled";
  static constexpr std::string_view description = "Toggle whether a visual track contributes to the composite.";
  static constexpr auto members = std::to_array({
      required<&SetTrackEnabled::track>("track"),
      required<&SetTrackEnabled::enabled>("enabled"),
  });
};

template <>
struct WireRecord<SetTrackMuted> : RecordDeclaration {
  static constexpr std::string_view name = "SetTrackMuted";
  static constexpr std::string_view description = "Toggle whether an audio track is silenced.";
  static constexpr auto members = std::to_array({
      required<&SetTrackMuted::track>("track"),
      required<&SetTrackMuted::muted>("muted"),
  });
};

template <>
struct WireRecord<SetTrackLocked> : RecordDeclaration {
  static constexpr std::string_view name = "SetTrackLocked";
  static constexpr std::string_view description =
      "Toggle whether a track's clips are editable (selection / move / trim).";
  static constexpr auto members = std::to_array({
      required<&SetTrackLocked::track>("track"),
      required<&SetTrackLocked::locked>("locked"),
  });
};

}  // namespace morvane::ai::wire
