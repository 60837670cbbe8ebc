#pragma once
// Member tables of the tools that change how one clip looks: placement, crop
// and mirroring, mask, chroma key, stabilisation, colour-grade filter, manual
// adjustments and look animations, with their nested records and enums.

#include "ai/wire/wire_record.hpp"

namespace morvane::ai::wire {

template <>
struct WireEnum<WireMaskKind> {
  static constexpr std::string_view name = "WireMaskKind";
  static constexpr std::string_view description = "Mask shape kinds (the presets of the Mask tool).";
  static constexpr auto values = std::to_array<EnumValue>(
      {{"linear", {}}, {"band", {}}, {"circle", {}}, {"rectangle", {}}, {"heart", {}}, {"star", {}}});
};

template <>
struct WireEnum<WireStabilizeLevel> {
  static constexpr std::string_view name = "WireStabilizeLevel";
  static constexpr std::string_view description = "Stabilization strength presets (the levels of the Stabilize tool).";
  static constexpr auto values = std::to_array<EnumValue>({{"recommended", {}}, {"smooth", {}}, {"max_smooth", {}}});
};

template <>
struct WireEnum<WireAnimationSlot> {
  static constexpr std::string_view name = "WireAnimationSlot";
  static constexpr std::string_view description = "Animation slot (the In, Out and Combo tabs).";
  static constexpr auto values = std::to_array<EnumValue>({{"in", {}}, {"out", {}}, {"combo", {}}});
};

template <>
struct WireRecord<WireMask> : RecordDeclaration {
  static constexpr std::string_view name = "WireMask";
  static constexpr std::string_view description = "A shaped alpha mask on a media-backed visual clip.";
  static constexpr auto members = std::to_array({
      required<&WireMask::kind>("kind"),
      optional<&WireMask::feather>("feather",
                                   "Edge softness, 0 (hard) \u2026 1 (fully feathered). Defaults to 0."),
      optional<&WireMask::invert>("invert", "Keep the outside instead of the inside."),
  });
};

template <>
struct WireRecord<WireChromaKey> : RecordDeclaration {
  static constexpr std::string_view name = "WireChromaKey";
  static constexpr std::string_view description = "Chroma key settings for green-screen style removal.";
  static constexpr auto members = std::to_array({
      required<&WireChromaKey::rgb>("rgb", "Key color as `[red, green, blue]`, each 0-255."),
      optional<&WireChromaKey::strength>("strength", "Keying strength (tolerance), 0 \u2026 1. Defaults to 0."),
      optional<&WireChromaKey::shadow>("shadow", "Shadow retention, 0 \u2026 1. Defaults to 0."),
  });
};

template <>
struct WireRecord<WireFilter> : RecordDeclaration {
  static constexpr std::string_view name = "WireFilter";
  static constexpr std::string_view description = "A color-grade filter preset and blend intensity.";
  static constexpr auto members = std::to_array({
      required<&WireFilter::id>("id", "Catalog id (e.g. \"vivid\", \"warm\", \"noir\")."),
      optional<&WireFilter::intensity>("intensity",
                                       "Blend of the graded result over the original, 0 \u2026 1. Defaults to 0.8."),
  });
};

template <>
struct WireRecord<SetClipTransform> : RecordDeclaration {
  static constexpr std::string_view name = "SetClipTransform";
  static constexpr std::string_view description =
      "Change a clip's placement on the canvas. Omitted fields keep their\ncurrent value. Rejected for clips on "
      "audio tracks.";
  static constexpr auto members = std::to_array({
      required<&SetClipTransform::clip>("clip"),
      optional<&SetClipTransform::position_x>(
          "position_x",
          "Horizontal offset of the content center from the canvas center, as a\nfraction of canvas width (+ is "
          "right; 0.5 puts the center on the\nright edge)."),
      optional<&SetClipTransform::position_y>(
          "position_y",
          "Vertical offset of the content center from the canvas center, as a\nfraction of canvas height (+ is "
          "down)."),
      optional<&SetClipTransform::anchor_x>("anchor_x",
                                            "Horizontal anchor within the content bounds (0 = left, 0.5 = center)."),
      optional<&SetClipTransform::anchor_y>("anchor_y",
                                            "Vertical anchor within the content bounds (0 = top, 0.5 = center)."),
      optional<&SetClipTransform::scale>("scale", "Uniform scale; 1.0 fits the content inside the canvas (100%)."),
      optional<&SetClipTransform::rotation>("rotation", "Clockwise rotation in degrees about the content center."),
      optional<&SetClipTransform::opacity>("opacity", "Layer opacity, 0.0 (transparent) to 1.0 (opaque)."),
  });
};

template <>
struct WireRecord<SetClipCrop> : RecordDeclaration {
  static constexpr std::string_view name = "SetClipCrop";
  static constexpr std::string_view description =
      "Crop a clip to a sub-region of its frame and/or mirror it. Crop values\nare the fractions trimmed off each "
      "edge (left 0.25 removes the left\nquarter); the kept region aspect-fits the canvas exactly like the "
      "full\nframe did, so cropping never moves the layer. Omitted fields keep\ntheir current value. Rejected for "
      "clips on audio tracks.";
  static constexpr auto members = std::to_array({
      required<&SetClipCrop::clip>("clip"),
      optional<&SetClipCrop::left>("left",
                                   "Fraction of the frame width trimmed off the left edge (0\u20131). Omit\nto keep "
                                   "the current value; 0 restores the edge."),
      optional<&SetClipCrop::top>("top", "Fraction of the frame height trimmed off the top edge (0\u20131)."),
      optional<&SetClipCrop::right>("right", "Fraction of the frame width trimmed off the right edge (0\u20131)."),
      optional<&SetClipCrop::bottom>("bottom", "Fraction of the frame height trimmed off the bottom edge (0\u20131)."),
      optional<&SetClipCrop::flip_h>("flip_h", "Mirror the content left-right. Omit to keep the current state."),
      optional<&SetClipCrop::flip_v>("flip_v", "Mirror the content top-bottom. Omit to keep the current state."),
  });
};

template <>
struct WireRecord<SetClipMask> : RecordDeclaration {
  static constexpr std::string_view name = "SetClipMask";
  static constexpr std::string_view description = "Set (or clear) a per-clip mask on a media-backed visual clip.";
  static constexpr auto members = std::to_array({
      required<&SetClipMask::clip>("clip"),
      optional_in_place<&SetClipMask::mask>("mask", "Mask to apply. `null` clears the mask."),
  });
};

template <>
struct WireRecord<SetClipChroma> : RecordDeclaration {
  static constexpr std::string_view name = "SetClipChroma";
  static constexpr std::string_view description = "Set (or clear) chroma keying on a media-backed visual clip.";
  static constexpr auto members = std::to_array({
      required<&SetClipChroma::clip>("clip"),
      optional_in_place<&SetClipChroma::chroma>("chroma", "Chroma settings. `null` clears chroma key."),
  });
};

template <>
struct WireRecord<SetClipStabilize> : RecordDeclaration {
  static constexpr std::string_view name = "SetClipStabilize";
  static constexpr std::string_view description =
      "Set (or clear) video stabilization on a media-backed video clip (not stills).";
  static constexpr auto members = std::to_array({
      required<&SetClipStabilize::clip>("clip"),
      optional_in_place<&SetClipStabilize::level>("level", "Stabilization preset. `null` clears stabilization."),
  });
};

template <>
struct WireRecord<SetClipFilter> : RecordDeclaration {
  static constexpr std::string_view name = "SetClipFilter";
  static constexpr std::string_view description = "Set (or clear) a color-grade filter preset on any visual clip.";
  static constexpr auto members = std::to_array({
      required<&SetClipFilter::clip>("clip"),
      optional_in_place<&SetClipFilter::filter>("filter", "Filter preset. `null` clears the filter."),
  });
};

template <>
struct WireRecord<SetClipAdjustments> : RecordDeclaration {
  static constexpr std::string_view name = "SetClipAdjustments";
  static constexpr std::string_view description =
      "Set manual color adjustments (the sliders of the Adjust tool) on any visual clip. Omitted\nsliders keep "
      "their current value; all-neutral clears the grade.";
  static constexpr auto members = std::to_array({
      required<&SetClipAdjustments::clip>("clip"),
      optional<&SetClipAdjustments::brightness>("brightness"),
      optional<&SetClipAdjustments::contrast>("contrast"),
      optional<&SetClipAdjustments::saturation>("saturation"),
      optional<&SetClipAdjustments::exposure>("exposure"),
      optional<&SetClipAdjustments::temperature>("temperature"),
  });
};

template <>
struct WireRecord<SetClipAnimation> : RecordDeclaration {
  static constexpr std::string_view name = "SetClipAnimation";
  static constexpr std::string_view description = "Set (or clear) a look animation preset on any visual clip.";
  static constexpr auto members = std::to_array({
      required<&SetClipAnimation::clip>("clip"),
      required<&SetClipAnimation::slot>("slot", "Which animation slot to set."),
      optional_in_place<&SetClipAnimation::animation>(
          "animation", "Catalog animation id (e.g. \"fade_in\", \"pulse\"). `null` clears the slot."),
  });
};

}  // namespace morvane::ai::wire
