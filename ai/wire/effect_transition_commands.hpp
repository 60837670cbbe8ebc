#pragma once
// Member tables of the tools that edit a clip's effect chain (add, remove,
// move, set a parameter) and the transition at a clip's right cut (add,
// remove, set its duration).

#include "ai/wire/wire_record.hpp"

namespace morvane::ai::wire {

inline constexpr std::string_view effect_index_description = "Index of the effect in the clip's chain (0 = first).";

template <>
struct WireRecord<AddEffect> : RecordDeclaration {
  static constexpr std::string_view name = "AddEffect";
  static constexpr std::string_view description =
      "Add a visual effect to the end of a clip's effect chain. Effects run on\nthe placed layer before it "
      "composites, in chain order. Use\n`describe_project` to see a clip's current effects and their "
      "indices.\nRejected for clips on audio tracks.";
  static constexpr auto members = std::to_array({
      required<&AddEffect::clip>("clip"),
      required<&AddEffect::effect>("effect", "Effect id from the catalog, e.g. `gaussian_blur` or `vignette`."),
  });
};

template <>
struct WireRecord<RemoveEffect> : RecordDeclaration {
  static constexpr std::string_view name = "RemoveEffect";
  static constexpr std::string_view description =
      "Remove an effect from a clip's chain by its position (0 = the first\neffect). See `describe_project` for the "
      "current chain order.";
  static constexpr auto members = std::to_array({
      required<&RemoveEffect::clip>("clip"),
      required<&RemoveEffect::index>("index", effect_index_description),
  });
};

template <>
struct WireRecord<MoveEffect> : RecordDeclaration {
  static constexpr std::string_view name = "MoveEffect";
  static constexpr std::string_view description =
      "Reorder one effect within a clip's chain. Both indices address the current\npre-move chain; `to_index` is "
      "the moved effect's final index after removal\nand insertion. Use `describe_project` to inspect the current "
      "order.";
  static constexpr auto members = std::to_array({
      required<&MoveEffect::clip>("clip"),
      required<&MoveEffect::from_index>("from_index", "Current index of the effect to move (0 = first)."),
      required<&MoveEffect::to_index>("to_index", "Final index for the moved effect (0 = first)."),
  });
};

template <>
struct WireRecord<SetEffectParam> : RecordDeclaration {
  static constexpr std::string_view name = "SetEffectParam";
  static constexpr std::string_view description =
      "Set one parameter of an effect already on a clip to a fixed value. The\nvalue is range-checked against the "
      "catalog. Use `set_param_keyframe`\nwith an effect param to animate it instead.";
  static constexpr auto members = std::to_array({
      required<&SetEffectParam::clip>("clip"),
      required<&SetEffectParam::index>("index", effect_index_description),
      required<&SetEffectParam::param>("param",
                                       "Parameter name, e.g. `radius` (gaussian_blur) or `amount` (vignette)."),
      required<&SetEffectParam::value>("value", "New value (clamped to the parameter's catalog range)."),
  });
};

template <>
struct WireRecord<AddTransition> : RecordDeclaration {
  static constexpr std::string_view name = "AddTransition";
  static constexpr std::string_view description =
      "Add a transition at the junction where `clip` abuts the next clip on its\ntrack. `clip` must butt directly "
      "against a following clip (same track, the\nnext clip starts exactly where this one ends). Rejected for clips "
      "on audio\ntracks and clips with no abutting neighbor.";
  static constexpr auto members = std::to_array({
      required<&AddTransition::clip>("clip"),
      required<&AddTransition::transition>("transition",
                                           "Transition id from the catalog, e.g. `crossfade` or `dip_to_black`."),
  });
};

template <>
struct WireRecord<RemoveTransition> : RecordDeclaration {
  static constexpr std::string_view name = "RemoveTransition";
  static constexpr std::string_view description =
      "Remove the transition at `clip`'s right junction. See `describe_project`\nfor which clips currently carry "
      "one.";
  static constexpr auto members = std::to_array({required<&RemoveTransition::clip>("clip")});
};

template <>
struct WireRecord<SetTransition> : RecordDeclaration {
  static constexpr std::string_view name = "SetTransition";
  static constexpr std::string_view description =
      "Set the duration (in seconds) of the transition at `clip`'s right junction.\nThe window is centered on the "
      "cut.";
  static constexpr auto members = std::to_array({
      required<&SetTransition::clip>("clip"),
      required<&SetTransition::seconds>("seconds", "New window length in seconds (must be positive)."),
  });
};

}  // namespace morvane::ai::wire
