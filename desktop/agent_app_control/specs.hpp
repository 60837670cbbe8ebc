#pragma once
// The twelve `app` tools as the model is offered them: name, description,
// argument schema and effect. The schemas only advise the model; what a
// call may carry is decided by `parse_app_control_request`.
//
// Pure; any thread.

#include <vector>

#include "ai/tool_host.hpp"

namespace morvane::desktop::agent_app_control {

// A fresh list on every call, in this order: app_state, app_playback,
// app_seek, app_loop_range, app_timeline_zoom, app_select_clip, app_panel,
// app_theme, app_window, app_window_move, app_window_resize, app_close.
std::vector<ai::HostToolSpec> app_control_specs();

}  // namespace morvane::desktop::agent_app_control
