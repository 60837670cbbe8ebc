#include "ai/wire/parse_wire_command.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace morvane::ai::wire {
namespace {

json::Value schema_of(std::string_view tool) {
  const auto it = std::find(wire_tool_names.begin(), wire_tool_names.end(), tool);
  return wire_parameters_schema(static_cast<std::size_t>(it - wire_tool_names.begin()));
}

json::Value parsed(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return value ? std::move(*value) : json::Value();
}

TEST(WireSchema, AddTrackIsTheWorkedExample) {
  const json::Value expected = parsed(R"({
    "$schema": "https://json-schema.org/draft/2020-12/schema",
    "description": "Add a track to the timeline stack.",
    "properties": {
      "index": {"type": ["integer", "null"], "format": "uint32", "minimum": 0,
                "description": "Stack position (0 = bottom layer, composited first). Omit to add on\ntop of the stack."},
      "kind": {
        "oneOf": [
          {"type": "string", "const": "video", "description": "Footage and other imported picture media."},
          {"type": "string", "const": "audio", "description": "Imported sound media."},
          {"type": "string", "const": "text", "description": "Titles and captions."},
          {"type": "string", "const": "sticker", "description": "Graphic overlays: solid colors and shapes."}
        ],
        "description": "Track lane categories the agent may create or target.\n\nThe engine has more kinds (effect / filter / adjustment lanes); the agent\ncannot create those yet \u2014 it applies effects, filters, and adjustments to\nclips directly instead."
      },
      "name": {"type": "string", "description": "Display name, e.g. \"V2\" or \"Music\"."}
    },
    "required": ["kind", "name"],
    "title": "AddTrack",
    "type": "object"
  })");
  EXPECT_EQ(schema_of("add_track"), expected);
  EXPECT_EQ(schema_of("add_track")["properties"]["index"]["minimum"].type(), json::Value::value_t::number_unsigned);
}

TEST(WireSchema, SetMarkerIsTheWorkedExample) {
  const json::Value expected = parsed(R"({
    "$schema": "https://json-schema.org/draft/2020-12/schema",
    "description": "Move, rename, or recolor an existing timeline marker. Omitted fields\nkeep their current value.",
    "properties": {
      "at": {"description": "New timeline position in seconds. Omit to keep the position.", "format": "double",
             "type": ["number", "null"]},
      "color": {"description": "New flag color. Omit to keep the color.",
                "enum": ["teal", "blue", "purple", "pink", "red", "orange", "yellow", "green", null],
                "type": ["string", "null"]},
      "marker": {"description": "The marker to change.", "format": "uint64", "minimum": 0, "type": "integer"},
      "name": {"description": "New label (\"\" clears it). Omit to keep the name.", "type": ["string", "null"]}
    },
    "required": ["marker"],
    "title": "SetMarker",
    "type": "object"
  })");
  EXPECT_EQ(schema_of("set_marker"), expected);
}

TEST(WireSchema, ListsCarryTheirItemBounds) {
  const auto link = schema_of("link_clips")["properties"]["clips"];
  const auto unlink = schema_of("unlink_clips")["properties"]["clips"];
  EXPECT_EQ(link, parsed(R"({"type": "array", "items": {"type": "integer", "format": "uint64", "minimum": 0},
                             "minItems": 2, "maxItems": 64, "description": "Ids of the clips to link (at least two)."})"));
  EXPECT_EQ(unlink["minItems"], 1);
  EXPECT_EQ(unlink["maxItems"], 64);
  EXPECT_FALSE(unlink.contains("minLength"));
  EXPECT_FALSE(unlink.contains("maxLength"));
}

TEST(WireSchema, GeneratorVariantsAreTaggedInPlace) {
  const auto generator = schema_of("add_generated")["properties"]["generator"];
  ASSERT_EQ(generator["oneOf"].size(), 3u);
  const auto shape = generator["oneOf"][2];
  EXPECT_EQ(shape, parsed(R"({
    "type": "object",
    "description": "A filled vector shape centered on the canvas.",
    "properties": {
      "type": {"type": "string", "const": "shape"},
      "shape": {"type": "string", "enum": ["rectangle", "ellipse"], "description": "Geometry of a generated shape clip."},
      "rgba": {"type": "array", "items": {"type": "integer", "format": "uint8", "minimum": 0, "maximum": 255},
               "minItems": 4, "maxItems": 4, "description": "Fill color as `[red, green, blue, alpha]`, each 0-255."},
      "width": {"type": ["number", "null"], "format": "float",
                "description": "Width in reference pixels (1080px-tall canvas). Omit to keep the\nclip's current size when editing an existing shape."},
      "height": {"type": ["number", "null"], "format": "float",
                 "description": "Height in reference pixels. Omit to keep the clip's current size."}
    },
    "required": ["type", "shape", "rgba"]
  })"));
  EXPECT_EQ(generator["oneOf"][0]["required"], parsed(R"(["type", "content"])"));
  EXPECT_EQ(generator["oneOf"][1]["required"], parsed(R"(["type", "rgba"])"));
  EXPECT_EQ(generator["description"].get<std::string>().substr(0, 27), "The content to generate, as");
}

TEST(WireSchema, OnlyDuplicateClipDeniesOtherMembers) {
  for (std::size_t i = 0; i < wire_tool_count; ++i) {
    const auto schema = wire_parameters_schema(i);
    EXPECT_EQ(schema.contains("additionalProperties"), wire_tool_names[i] == "duplicate_clip") << wire_tool_names[i];
  }
  EXPECT_EQ(schema_of("duplicate_clip")["additionalProperties"], false);
  EXPECT_TRUE(schema_of("duplicate_clip").dump().starts_with(R"({"$schema":"https://json-schema.org/draft/2020-12/schema","additionalProperties":false,"description")"));
}

TEST(WireSchema, WrittenRootsBeginWithSchemaAndEndWithType) {
  for (std::size_t i = 0; i < wire_tool_count; ++i) {
    const std::string text = wire_parameters_schema(i).dump();
    EXPECT_TRUE(text.starts_with(R"({"$schema":)")) << wire_tool_names[i];
    EXPECT_TRUE(text.ends_with(R"("type":"object"})")) << wire_tool_names[i];
    EXPECT_EQ(text.find("$ref"), std::string::npos);
    EXPECT_EQ(text.find("$defs"), std::string::npos);
  }
}

TEST(WireSchema, SetCanvasHasNoRequiredListAndANullableDescribedEnum) {
  const auto canvas = schema_of("set_canvas");
  EXPECT_FALSE(canvas.contains("required"));
  EXPECT_EQ(canvas["properties"]["aspect"], parsed(R"({
    "anyOf": [
      {"oneOf": [{"type": "string", "enum": ["16:9", "9:16", "1:1", "4:5", "21:9"]},
                 {"type": "string", "const": "auto",
                  "description": "Follow the footage: canvas shape and size derive from the largest\nvideo media on the timeline (the default)."}],
       "description": "Canvas aspect-ratio presets the agent may pick."},
      {"type": "null"}
    ],
    "description": "Canvas aspect preset: \"auto\" follows the footage; \"16:9\", \"9:16\",\n\"1:1\", \"4:5\", and \"21:9\" fix the shape (clips re-fit automatically).\nOmit to keep the current preset."
  })"));
  EXPECT_EQ(canvas["properties"]["background"]["type"], parsed(R"(["array", "null"])"));
  EXPECT_EQ(canvas["properties"]["background"]["minItems"], 3);
  EXPECT_EQ(canvas["properties"]["background"]["maxItems"], 3);
}

TEST(WireSchema, MembersWithoutTextShowNone) {
  for (const char* tool : {"split_clip", "trim_clip", "move_clip", "remove_clip", "ripple_delete"})
    EXPECT_FALSE(schema_of(tool)["properties"]["clip"].contains("description")) << tool;
  EXPECT_FALSE(schema_of("shift_clips")["properties"]["track"].contains("description"));
  EXPECT_FALSE(schema_of("set_track_muted")["properties"]["muted"].contains("description"));
  EXPECT_EQ(schema_of("set_track_muted")["required"], parsed(R"(["track", "muted"])"));
}

}  // namespace
}  // namespace morvane::ai::wire
