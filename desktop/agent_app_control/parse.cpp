#include "desktop/agent_app_control/parse.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/log.hpp"
#include "settings/settings.hpp"

namespace morvane::desktop::agent_app_control {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::agent_app_control::parse";

using Names = std::span<const std::string_view>;
template <class T>
using Parsed = std::expected<T, std::string>;

struct ToolArgs {
  std::string_view name;
  std::initializer_list<std::string_view> allowed;
  std::initializer_list<std::string_view> required;
};

// The twelve tools with their allowed and required argument names.
const std::array<ToolArgs, 12>& tools() {
  static const std::array<ToolArgs, 12> table = {{
      {"app_seek", {"seconds"}, {"seconds"}},
      {"app_state", {}, {}},
      {"app_close", {}, {}},
      {"app_theme", {"theme"}, {"theme"}},
      {"app_panel", {"panel", "action"}, {"panel", "action"}},
      {"app_window", {"action"}, {"action"}},
      {"app_playback", {"action"}, {"action"}},
      {"app_loop_range", {"action", "start_seconds", "end_seconds"}, {"action"}},
      {"app_select_clip", {"action", "clip_id"}, {"action"}},
      {"app_window_move", {"x", "y"}, {"x", "y"}},
      {"app_timeline_zoom", {"action", "value"}, {"action"}},
      {"app_window_resize", {"width", "height"}, {"width", "height"}},
  }};
  return table;
}

constexpr std::array<std::string_view, 3> kThemes = {"default", "amber", "dark-blue"};
constexpr std::array<std::string_view, 8> kPanels = {"library", "inspector", "assistant", "timeline",
                                                     "preview", "settings",  "export",    "canvas"};
constexpr std::array<std::string_view, 3> kPanelActions = {"show", "hide", "toggle"};
constexpr std::array<std::string_view, 5> kWindowActions = {"minimize", "restore", "maximize", "fullscreen",
                                                            "exit-fullscreen"};
constexpr std::array<std::string_view, 4> kPlaybackActions = {"play", "pause", "toggle", "stop"};
constexpr std::array<std::string_view, 4> kLoopActions = {"set", "enable", "disable", "clear"};
constexpr std::array<std::string_view, 3> kClipActions = {"select", "toggle", "clear"};
constexpr std::array<std::string_view, 4> kZoomActions = {"set", "in", "out", "fit"};

constexpr double kZoomMin = 0.05;
constexpr double kZoomMax = 40.0;

// Reads the arguments of one tool; every text names the tool and argument.
class Reader {
 public:
  Reader(std::string_view tool, const json::Value& args) : tool_(tool), args_(args) {}

  std::string missing(std::string_view arg) const {
    return fmt::format("{} is missing required argument '{}'", tool_, arg);
  }

  const json::Value* find(std::string_view arg) const {
    const auto it = args_.find(std::string(arg));
    return it == args_.end() ? nullptr : &*it;
  }

  Parsed<std::string> string(std::string_view arg) const {
    const json::Value* v = find(arg);
    if (v == nullptr) return std::unexpected(missing(arg));
    if (!v->is_string()) return std::unexpected(fmt::format("{} argument '{}' must be a string", tool_, arg));
    return v->get<std::string>();
  }

  Parsed<std::size_t> choice(std::string_view arg, Names names) const {
    auto text = string(arg);
    if (!text) return std::unexpected(std::move(text.error()));
    for (std::size_t i = 0; i < names.size(); ++i)
      if (*text == names[i]) return i;
    return std::unexpected(fmt::format("{} argument '{}' has unknown value '{}'; expected one of {}", tool_, arg, *text,
                                       fmt::join(names, ", ")));
  }

  Parsed<double> number(std::string_view arg) const {
    const json::Value* v = find(arg);
    if (v == nullptr) return std::unexpected(missing(arg));
    if (!v->is_number()) return std::unexpected(fmt::format("{} argument '{}' must be a number", tool_, arg));
    const double value = v->get<double>();
    if (!std::isfinite(value)) return std::unexpected(fmt::format("{} argument '{}' must be finite", tool_, arg));
    return value;
  }

  Parsed<std::int64_t> integer(std::string_view arg, std::int64_t min, std::int64_t max) const {
    const json::Value* v = find(arg);
    if (v == nullptr) return std::unexpected(missing(arg));
    std::optional<std::int64_t> value;
    if (v->is_number_unsigned()) {
      const auto u = v->get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        value = static_cast<std::int64_t>(u);
    } else if (v->is_number_integer()) {
      value = v->get<std::int64_t>();
    }
    if (!value) return std::unexpected(fmt::format("{} argument '{}' must be an integer", tool_, arg));
    if (*value < min || *value > max)
      return std::unexpected(fmt::format("{} argument '{}' must be between {} and {}", tool_, arg, min, max));
    return *value;
  }

  Parsed<std::string> clip_id() const {
    const json::Value* v = find("clip_id");
    if (v == nullptr) return std::unexpected(missing("clip_id"));
    if (v->is_number_unsigned()) return std::to_string(v->get<std::uint64_t>());
    if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return std::to_string(v->get<std::int64_t>());
    if (v->is_string()) {
      if (v->get_ref<const std::string&>().empty())
        return std::unexpected(fmt::format("{} argument 'clip_id' must not be empty", tool_));
      return v->get<std::string>();
    }
    return std::unexpected(
        fmt::format("{} argument 'clip_id' must be a non-negative integer or non-empty string", tool_));
  }

  // Present at all, even as null, is refused.
  Parsed<void> absent(std::string_view arg, std::string_view action) const {
    if (find(arg) == nullptr) return {};
    return std::unexpected(fmt::format("{} argument '{}' is not valid with action '{}'", tool_, arg, action));
  }

  std::string_view tool() const { return tool_; }

 private:
  std::string_view tool_;
  const json::Value& args_;
};

using Request = AppControlRequest;

Parsed<Request> parse_seek(const Reader& r) {
  auto seconds = r.number("seconds");
  if (!seconds) return std::unexpected(seconds.error());
  if (*seconds < 0.0) return std::unexpected(fmt::format("{} argument 'seconds' must be at least 0", r.tool()));
  return Request{Request::Seek{*seconds}};
}

Parsed<Request> parse_theme(const Reader& r) {
  auto theme = r.choice("theme", kThemes);
  if (!theme) return std::unexpected(theme.error());
  return Request{Request::SetTheme{static_cast<std::uint8_t>(*theme)}};
}

Parsed<Request> parse_panel(const Reader& r) {
  auto panel = r.choice("panel", kPanels);
  if (!panel) return std::unexpected(panel.error());
  auto action = r.choice("action", kPanelActions);
  if (!action) return std::unexpected(action.error());
  return Request{Request::Panel{static_cast<PanelAction>(*action), static_cast<PanelId>(*panel)}};
}

Parsed<Request> parse_window(const Reader& r) {
  auto action = r.choice("action", kWindowActions);
  if (!action) return std::unexpected(action.error());
  return Request{Request::Window{static_cast<WindowAction>(*action)}};
}

Parsed<Request> parse_playback(const Reader& r) {
  auto action = r.choice("action", kPlaybackActions);
  if (!action) return std::unexpected(action.error());
  return Request{Request::Playback{static_cast<PlaybackAction>(*action)}};
}

Parsed<Request> parse_loop_range(const Reader& r) {
  auto action = r.choice("action", kLoopActions);
  if (!action) return std::unexpected(action.error());
  const auto loop = static_cast<LoopAction>(*action);
  if (loop != LoopAction::Set) {
    for (const std::string_view arg : {"start_seconds", "end_seconds"})
      if (auto ok = r.absent(arg, kLoopActions[*action]); !ok) return std::unexpected(ok.error());
    return Request{Request::LoopRange{loop, 0.0, 0.0}};
  }
  auto start = r.number("start_seconds");
  if (!start) return std::unexpected(start.error());
  auto end = r.number("end_seconds");
  if (!end) return std::unexpected(end.error());
  if (*start < 0.0 || *end < 0.0) return std::unexpected(fmt::format("{} range times must be non-negative", r.tool()));
  if (!(*start < *end))
    return std::unexpected(fmt::format("{} requires start_seconds to be less than end_seconds", r.tool()));
  return Request{Request::LoopRange{loop, *start, *end}};
}

Parsed<Request> parse_select_clip(const Reader& r) {
  auto action = r.choice("action", kClipActions);
  if (!action) return std::unexpected(action.error());
  if (*action == 2) {
    if (auto ok = r.absent("clip_id", "clear"); !ok) return std::unexpected(ok.error());
    return Request{Request::ClearSelection{}};
  }
  auto clip = r.clip_id();
  if (!clip) return std::unexpected(clip.error());
  if (*action == 0) return Request{Request::SelectClip{std::move(*clip)}};
  return Request{Request::ToggleClip{std::move(*clip)}};
}

Parsed<Request> parse_window_move(const Reader& r) {
  auto x = r.integer("x", -100000, 100000);
  if (!x) return std::unexpected(x.error());
  auto y = r.integer("y", -100000, 100000);
  if (!y) return std::unexpected(y.error());
  return Request{Request::MoveWindow{static_cast<std::int32_t>(*x), static_cast<std::int32_t>(*y)}};
}

Parsed<Request> parse_timeline_zoom(const Reader& r) {
  auto action = r.choice("action", kZoomActions);
  if (!action) return std::unexpected(action.error());
  const auto zoom = static_cast<ZoomAction>(*action);
  if (zoom != ZoomAction::Set) {
    if (auto ok = r.absent("value", kZoomActions[*action]); !ok) return std::unexpected(ok.error());
    return Request{Request::TimelineZoom{zoom, 0.0F}};
  }
  auto value = r.number("value");
  if (!value) return std::unexpected(value.error());
  if (*value < kZoomMin || *value > kZoomMax)
    return std::unexpected(fmt::format("{} argument 'value' must be between {} and {}", r.tool(), kZoomMin, kZoomMax));
  return Request{Request::TimelineZoom{zoom, static_cast<float>(*value)}};
}

Parsed<Request> parse_window_resize(const Reader& r) {
  auto width = r.integer("width", 640, 7680);
  if (!width) return std::unexpected(width.error());
  auto height = r.integer("height", 480, 4320);
  if (!height) return std::unexpected(height.error());
  return Request{Request::ResizeWindow{static_cast<std::int32_t>(*width), static_cast<std::int32_t>(*height)}};
}

Parsed<Request> parse_tool(const Reader& r) {
  const std::string_view tool = r.tool();
  if (tool == "app_seek") return parse_seek(r);
  if (tool == "app_state") return Request{Request::State{}};
  if (tool == "app_close") return Request{Request::Close{}};
  if (tool == "app_theme") return parse_theme(r);
  if (tool == "app_panel") return parse_panel(r);
  if (tool == "app_window") return parse_window(r);
  if (tool == "app_playback") return parse_playback(r);
  if (tool == "app_loop_range") return parse_loop_range(r);
  if (tool == "app_select_clip") return parse_select_clip(r);
  if (tool == "app_window_move") return parse_window_move(r);
  if (tool == "app_timeline_zoom") return parse_timeline_zoom(r);
  return parse_window_resize(r);
}

}  // namespace

std::expected<AppControlRequest, std::string> parse_app_control_request(std::string_view tool,
                                                                        const json::Value& arguments) {
  const ToolArgs* spec = nullptr;
  for (const ToolArgs& candidate : tools())
    if (candidate.name == tool) spec = &candidate;
  if (spec == nullptr) return std::unexpected(fmt::format("unknown app-control tool '{}'", tool));
  if (!arguments.is_object()) return std::unexpected(fmt::format("{} arguments must be an object", tool));
  for (const auto& [name, value] : arguments.items()) {
    bool allowed = false;
    for (const std::string_view known : spec->allowed) allowed = allowed || known == name;
    if (!allowed) return std::unexpected(fmt::format("{} has unknown argument '{}'", tool, name));
  }
  const Reader reader(spec->name, arguments);
  for (const std::string_view required : spec->required)
    if (reader.find(required) == nullptr) return std::unexpected(reader.missing(required));
  return parse_tool(reader);
}

UiClosure run_app_control_on_ui(AppControlRequest request, Sender<AppControlReply> reply,
                                UiHandle<AppControlWindow> window, std::shared_ptr<std::atomic<bool>> abandoned) {
  return [request = std::move(request), reply = std::move(reply), window = std::move(window),
          abandoned = std::move(abandoned)]() mutable {
    if (abandoned->load()) return;
    AppControlReply result = std::unexpected(std::string(kWindowClosedText));
    if (auto main_window = window.upgrade()) result = main_window->execute_app_control(request);
    if (abandoned->load()) return;
    (void)reply.try_send(std::move(result));
  };
}

std::expected<void, std::string> save_app_theme(const std::filesystem::path& settings_path, std::uint8_t theme) {
  auto loaded = settings::load_settings(settings_path);
  if (!loaded) {
    log::error(kLogTarget, "agent app theme could not load settings", log::kv("error", loaded.error()));
    return std::unexpected("theme was not changed because the settings file is malformed or unreadable");
  }
  loaded->theme = static_cast<settings::Theme>(theme);
  if (auto saved = settings::save_settings(settings_path, *loaded); !saved) {
    log::error(kLogTarget, "agent app theme could not save settings", log::kv("error", saved.error()));
    return std::unexpected("theme could not be saved; check that the settings directory is writable");
  }
  return {};
}

}  // namespace morvane::desktop::agent_app_control
