#pragma once
// Member tables of the marker tools (add, remove, change) and the canvas
// tool, with the marker palette and the canvas aspect presets.

#include "ai/wire/wire_record.hpp"

namespace morvane::ai::wire {

template <>
struct WireEnum<WireMarkerColor> {
  static constexpr std::string_view name = "WireMarkerColor";
  static constexpr std::string_view description = "Marker flag colors (the editor's fixed palette).";
  static constexpr auto values = std::to_array<EnumValue>({{"teal", {}},
                                                           {"blue", {}},
                                                           {"purple", {}},
                                                           {"pink", {}},
                                                           {"red", {}},
                                                           {"orange", {}},
                                                           {"yellow", {}},
                                                           {"green", {}}});
};

template <>
struct WireEnum<WireCanvasAspect> {
  static constexpr std::string_view name = "WireCanvasAspect";
  static constexpr std::string_view description = "Canvas aspect-ratio presets the agent may pick.";
  static constexpr auto values = std::to_array<EnumValue>({
      {"auto",
       "Follow the footage: canvas shape and size derive from the largest\nvideo media on the timeline (the default)."},
      {"16:9", {}},
      {"9:16", {}},
      {"1:1", {}},
      {"4:5", {}},
      {"21:9", {}},
  });
};

template <>
struct WireRecord<AddMarker> : RecordDeclaration {
  static constexpr std::string_view name = "AddMarker";
  static constexpr std::string_view description =
      "Drop a named, colored marker on the timeline ruler \u2014 an anchor for\nnavigation and for aligning edits "
      "(\"cut at the marker\", beat sync).";
  static constexpr auto members = std::to_array({
      required<&AddMarker::at>("at", "Timeline position of the marker, in seconds."),
      optional<&AddMarker::name>(
          "name", "Short label shown beside the flag (e.g. \"Drop\", \"Beat 1\"). Omit for\nan unnamed marker."),
      optional<&AddMarker::color>("color", "Flag color. Omit to cycle the palette automatically."),
  });
};

template <>
struct WireRecord<RemoveMarker> : RecordDeclaration {
  static constexpr std::string_view name = "RemoveMarker";
  static constexpr std::string_view description = "Remove a timeline marker.";
  static constexpr auto members = std::to_array({required<&RemoveMarker::marker>("marker", "The marker to remove.")});
};

template <>
struct WireRecord<SetMarker> : RecordDeclaration {
  static constexpr std::string_view name = "SetMarker";
  static constexpr std::string_view description =
      "Move, rename, or recolor an existing timeline marker. Omitted fields\nkeep their current value.";
  static constexpr auto members = std::to_array({
      required<&SetMarker::marker>("marker", "The marker to change."),
      optional<&SetMarker::at>("at", "New timeline position in seconds. Omit to keep the position."),
      optional<&SetMarker::name>("name", "New label (\"\" clears it). Omit to keep the name."),
      optional<&SetMarker::color>("color", "New flag color. Omit to keep the color."),
  });
};

template <>
struct WireRecord<SetCanvas> : RecordDeclaration {
  static constexpr std::string_view name = "SetCanvas";
  static constexpr std::string_view description =
      "Set the project canvas: the aspect-ratio preset the composite renders\nat, and/or the background color shown "
      "where no clip covers the canvas.\nOmitted fields keep their current value.";
  static constexpr auto members = std::to_array({
      optional<&SetCanvas::aspect>("aspect",
                                   "Canvas aspect preset: \"auto\" follows the footage; \"16:9\", \"9:16\",\n\"1:1\", "
                                   "\"4:5\", and \"21:9\" fix the shape (clips re-fit automatically).\nOmit to keep "
                                   "the current preset."),
      optional<&SetCanvas::background>("background",
                                       "Canvas background color as `[red, green, blue]`, each 0-255. Omit\nto keep "
                                       "the current background."),
  });
};

}  // namespace morvane::ai::wire
