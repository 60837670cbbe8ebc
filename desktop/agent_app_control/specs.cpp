#include "desktop/agent_app_control/specs.hpp"

#include <initializer_list>
#include <string>
#include <utility>

namespace morvane::desktop::agent_app_control {

namespace {

using json::Value;

Value object_schema(Value properties, std::initializer_list<const char*> required) {
  Value names = Value::array();
  for (const char* name : required) names.push_back(name);
  Value schema = Value::object();
  schema["type"] = "object";
  schema["additionalProperties"] = false;
  schema["properties"] = std::move(properties);
  schema["required"] = std::move(names);
  return schema;
}

Value enum_arg(std::initializer_list<const char*> values, const char* description) {
  Value names = Value::array();
  for (const char* value : values) names.push_back(value);
  return Value{{"type", "string"}, {"enum", std::move(names)}, {"description", description}};
}

Value seconds_arg(const char* description) {
  return Value{{"type", "number"}, {"minimum", 0}, {"description", description}};
}

Value int_arg(int minimum, int maximum, const char* description) {
  return Value{{"type", "integer"}, {"minimum", minimum}, {"maximum", maximum}, {"description", description}};
}

ai::HostToolSpec spec(const char* name, const char* description, Value parameters,
                      ai::ToolEffect effect = ai::ToolEffect::Workspace) {
  return ai::HostToolSpec{name, description, std::move(parameters), effect};
}

}  // namespace

std::vector<ai::HostToolSpec> app_control_specs() {
  std::vector<ai::HostToolSpec> specs;
  specs.push_back(spec("app_state",
                       "Read compact desktop state: transport, playhead, timeline selection and zoom, theme, panels, "
                       "dialogs, and physical window state.",
                       object_schema(Value::object(), {}), ai::ToolEffect::ReadOnly));

  specs.push_back(spec("app_playback", "Control timeline playback. Stop pauses and seeks to the start.",
                       object_schema({{"action", enum_arg({"play", "pause", "toggle", "stop"}, "Playback action.")}},
                                     {"action"})));

  specs.push_back(spec("app_seek",
                       "Seek the timeline playhead to a non-negative time in seconds; the app clamps it to the "
                       "sequence.",
                       object_schema({{"seconds", seconds_arg("Target time in seconds.")}}, {"seconds"})));

  specs.push_back(spec("app_loop_range",
                       "Set, enable, disable, or clear the timeline loop range. Setting a range enables looping and "
                       "requires start_seconds < end_seconds within the sequence.",
                       object_schema({{"action", enum_arg({"set", "enable", "disable", "clear"}, "Loop-range action.")},
                                      {"start_seconds", seconds_arg("Range start, required only for set.")},
                                      {"end_seconds", seconds_arg("Exclusive range end, required only for set.")}},
                                     {"action"})));

  Value zoom_value{{"type", "number"},
                   {"minimum", 0.05},
                   {"maximum", 40.0},
                   {"description", "Zoom value required only when action is set."}};
  specs.push_back(spec("app_timeline_zoom",
                       "Set, step, or fit timeline zoom while preserving the app's normal zoom anchoring.",
                       object_schema({{"action", enum_arg({"set", "in", "out", "fit"}, "Timeline zoom action.")},
                                      {"value", std::move(zoom_value)}},
                                     {"action"})));

  Value clip_id{{"oneOf", Value::array({Value{{"type", "string"}, {"minLength", 1}},
                                        Value{{"type", "integer"}, {"minimum", 0}}})},
                {"description", "Clip id required for select or toggle."}};
  specs.push_back(spec("app_select_clip",
                       "Select, toggle, or clear timeline clip selection using normal link mode rules. Locked tracks "
                       "cannot be selected.",
                       object_schema({{"action", enum_arg({"select", "toggle", "clear"}, "Selection action.")},
                                      {"clip_id", std::move(clip_id)}},
                                     {"action"})));

  specs.push_back(spec(
      "app_panel", "Show, hide, or toggle a reversible editor panel or dialog.",
      object_schema({{"panel", enum_arg({"library", "inspector", "assistant", "timeline", "preview", "settings",
                                         "export", "canvas"},
                                        "Panel or dialog to control.")},
                     {"action", enum_arg({"show", "hide", "toggle"}, "Visibility action.")}},
                    {"panel", "action"})));

  specs.push_back(spec("app_theme",
                       "Apply a bundled theme immediately and persist it without replacing malformed settings.",
                       object_schema({{"theme", enum_arg({"default", "amber", "dark-blue"}, "Bundled theme key.")}},
                                     {"theme"})));

  specs.push_back(spec(
      "app_window", "Request a native window state change.",
      object_schema({{"action", enum_arg({"minimize", "restore", "maximize", "fullscreen", "exit-fullscreen"},
                                         "Window state action.")}},
                    {"action"})));

  specs.push_back(spec("app_window_move",
                       "Request a physical-pixel window move; negative coordinates support monitors left or above the "
                       "primary display.",
                       object_schema({{"x", int_arg(-100000, 100000, "Physical screen x coordinate.")},
                                      {"y", int_arg(-100000, 100000, "Physical screen y coordinate.")}},
                                     {"x", "y"})));

  specs.push_back(spec("app_window_resize", "Request a physical-pixel window size within desktop-safe bounds.",
                       object_schema({{"width", int_arg(640, 7680, "Physical content width.")},
                                      {"height", int_arg(480, 4320, "Physical content height.")}},
                                     {"width", "height"})));

  specs.push_back(spec("app_close",
                       "Request Morvane's context-aware close action: return to the launch gallery from an editor "
                       "session, or quit from the gallery.",
                       object_schema(Value::object(), {}), ai::ToolEffect::SystemWide));
  return specs;
}

}  // namespace morvane::desktop::agent_app_control
