#include "desktop/agent_app_control/specs.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace morvane::desktop::agent_app_control {
namespace {

TEST(AppControlSpecs, TwelveToolsInOrderWithTheirEffects) {
  const std::vector<ai::HostToolSpec> specs = app_control_specs();
  const std::vector<std::string> names{"app_state",       "app_playback",      "app_seek",  "app_loop_range",
                                       "app_timeline_zoom", "app_select_clip", "app_panel", "app_theme",
                                       "app_window",      "app_window_move",   "app_window_resize", "app_close"};
  ASSERT_EQ(specs.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(specs[i].name, names[i]);
    const ai::ToolEffect expected = i == 0    ? ai::ToolEffect::ReadOnly
                                    : i == 11 ? ai::ToolEffect::SystemWide
                                              : ai::ToolEffect::Workspace;
    EXPECT_EQ(specs[i].effect, expected);
    const json::Value& schema = specs[i].parameters;
    EXPECT_EQ(schema["type"], "object");
    EXPECT_EQ(schema["additionalProperties"], false);
    EXPECT_TRUE(schema["properties"].is_object());
    EXPECT_TRUE(schema["required"].is_array());
    EXPECT_FALSE(specs[i].description.empty());
  }
  for (const std::size_t bare : {0U, 11U}) {
    EXPECT_EQ(specs[bare].parameters.dump(),
              R"({"additionalProperties":false,"properties":{},"required":[],"type":"object"})");
  }
  EXPECT_NE(specs[11].description.find("Morvane"), std::string::npos);
  EXPECT_EQ(specs[0].description,
            "Read compact desktop state: transport, playhead, timeline selection and zoom, theme, panels, dialogs, "
            "and physical window state.");

  // Fresh, equal lists on every call.
  const std::vector<ai::HostToolSpec> again = app_control_specs();
  for (std::size_t i = 0; i < specs.size(); ++i) EXPECT_EQ(again[i].parameters, specs[i].parameters);
}

TEST(AppControlSpecs, SchemasSerialiseWithTheirExactBoundsAndOrder) {
  const std::vector<ai::HostToolSpec> specs = app_control_specs();
  EXPECT_EQ(specs[2].parameters.dump(),
            R"({"additionalProperties":false,"properties":{"seconds":{"description":"Target time in seconds.",)"
            R"("minimum":0,"type":"number"}},"required":["seconds"],"type":"object"})");
  EXPECT_EQ(specs[4].parameters["properties"]["value"].dump(),
            R"({"description":"Zoom value required only when action is set.","maximum":40.0,"minimum":0.05,)"
            R"("type":"number"})");
  EXPECT_EQ(specs[5].parameters["properties"]["clip_id"].dump(),
            R"({"description":"Clip id required for select or toggle.","oneOf":[{"minLength":1,"type":"string"},)"
            R"({"minimum":0,"type":"integer"}]})");
  EXPECT_EQ(specs[6].parameters["properties"]["panel"]["enum"].dump(),
            R"(["library","inspector","assistant","timeline","preview","settings","export","canvas"])");
  EXPECT_EQ(specs[6].parameters["required"].dump(), R"(["panel","action"])");
  EXPECT_EQ(specs[7].parameters["properties"]["theme"]["enum"].dump(), R"(["default","amber","dark-blue"])");
  EXPECT_EQ(specs[9].parameters["properties"]["x"].dump(),
            R"({"description":"Physical screen x coordinate.","maximum":100000,"minimum":-100000,"type":"integer"})");
  EXPECT_EQ(specs[10].parameters["properties"]["height"].dump(),
            R"({"description":"Physical content height.","maximum":4320,"minimum":480,"type":"integer"})");
  EXPECT_EQ(specs[3].parameters["properties"]["action"]["enum"].dump(), R"(["set","enable","disable","clear"])");
  EXPECT_EQ(specs[8].parameters["properties"]["action"]["enum"].dump(),
            R"(["minimize","restore","maximize","fullscreen","exit-fullscreen"])");
}

}  // namespace
}  // namespace morvane::desktop::agent_app_control
