#include <atomic>
#include <memory>
#include <fstream>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "desktop/agent_app_control/parse.hpp"
#include "settings/settings.hpp"
#include "tests/desktop/agent/fake_ui.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane::desktop::agent_app_control {
namespace {

using Request = AppControlRequest;

json::Value args(std::string_view text) { return json::parse(text).value(); }

struct Refusal {
  std::string_view tool;
  std::string_view arguments;
  std::string_view error;
};

TEST(AppControlParse, RefusesWithTheFirstFailingCheck) {
  const Refusal cases[] = {
      {"app_fly", "{}", "unknown app-control tool 'app_fly'"},
      {"app_close", "null", "app_close arguments must be an object"},
      {"app_state", "[]", "app_state arguments must be an object"},
      // Unknown names come before anything else, the first in key order.
      {"app_state", R"({"z": 1, "a": 2})", "app_state has unknown argument 'a'"},
      {"app_seek", R"({"seconds": 1, "speed": 2})", "app_seek has unknown argument 'speed'"},
      {"app_panel", R"({"action": "show"})", "app_panel is missing required argument 'panel'"},
      {"app_window_move", "{}", "app_window_move is missing required argument 'x'"},
      {"app_seek", R"({"seconds": -0.5})", "app_seek argument 'seconds' must be at least 0"},
      {"app_seek", R"({"seconds": "3"})", "app_seek argument 'seconds' must be a number"},
      {"app_theme", R"({"theme": 1})", "app_theme argument 'theme' must be a string"},
      {"app_panel", R"({"panel": "Library", "action": "show"})",
       "app_panel argument 'panel' has unknown value 'Library'; expected one of library, inspector, assistant, "
       "timeline, preview, settings, export, canvas"},
      // The panel is read before the action.
      {"app_panel", R"({"panel": "x", "action": "y"})",
       "app_panel argument 'panel' has unknown value 'x'; expected one of library, inspector, assistant, timeline, "
       "preview, settings, export, canvas"},
      {"app_window", R"({"action": "close"})",
       "app_window argument 'action' has unknown value 'close'; expected one of minimize, restore, maximize, "
       "fullscreen, exit-fullscreen"},
      {"app_loop_range", R"({"action": "set", "start_seconds": 5, "end_seconds": 5})",
       "app_loop_range requires start_seconds to be less than end_seconds"},
      {"app_loop_range", R"({"action": "set", "start_seconds": -1, "end_seconds": 5})",
       "app_loop_range range times must be non-negative"},
      {"app_loop_range", R"({"action": "set", "end_seconds": 5})",
       "app_loop_range is missing required argument 'start_seconds'"},
      {"app_loop_range", R"({"action": "clear", "end_seconds": 5})",
       "app_loop_range argument 'end_seconds' is not valid with action 'clear'"},
      {"app_loop_range", R"({"action": "enable", "start_seconds": null})",
       "app_loop_range argument 'start_seconds' is not valid with action 'enable'"},
      {"app_select_clip", R"({"action": "select", "clip_id": ""})",
       "app_select_clip argument 'clip_id' must not be empty"},
      {"app_select_clip", R"({"action": "select", "clip_id": -1})",
       "app_select_clip argument 'clip_id' must be a non-negative integer or non-empty string"},
      {"app_select_clip", R"({"action": "toggle", "clip_id": 1.5})",
       "app_select_clip argument 'clip_id' must be a non-negative integer or non-empty string"},
      {"app_select_clip", R"({"action": "toggle"})", "app_select_clip is missing required argument 'clip_id'"},
      {"app_select_clip", R"({"action": "clear", "clip_id": 3})",
       "app_select_clip argument 'clip_id' is not valid with action 'clear'"},
      {"app_window_resize", R"({"width": 1920.0, "height": 1080})",
       "app_window_resize argument 'width' must be an integer"},
      {"app_window_resize", R"({"width": 639, "height": 1080})",
       "app_window_resize argument 'width' must be between 640 and 7680"},
      {"app_window_resize", R"({"width": 1920, "height": 4321})",
       "app_window_resize argument 'height' must be between 480 and 4320"},
      {"app_window_resize", R"({"width": 18446744073709551615, "height": 1080})",
       "app_window_resize argument 'width' must be an integer"},
      {"app_window_move", R"({"x": -100001, "y": 0})",
       "app_window_move argument 'x' must be between -100000 and 100000"},
      {"app_timeline_zoom", R"({"action": "in", "value": 2})",
       "app_timeline_zoom argument 'value' is not valid with action 'in'"},
      {"app_timeline_zoom", R"({"action": "set", "value": 0.04})",
       "app_timeline_zoom argument 'value' must be between 0.05 and 40"},
      {"app_timeline_zoom", R"({"action": "set", "value": 40.5})",
       "app_timeline_zoom argument 'value' must be between 0.05 and 40"},
  };
  for (const Refusal& c : cases) {
    const auto parsed = parse_app_control_request(c.tool, args(c.arguments));
    ASSERT_FALSE(parsed.has_value()) << c.tool << " " << c.arguments;
    EXPECT_EQ(parsed.error(), c.error) << c.tool << " " << c.arguments;
  }
}

TEST(AppControlParse, NonFiniteNumbersAreRefused) {
  json::Value arguments = json::Value::object();
  arguments["seconds"] = std::numeric_limits<double>::infinity();
  EXPECT_EQ(parse_app_control_request("app_seek", arguments).error(), "app_seek argument 'seconds' must be finite");
}

struct Accepted {
  std::string_view tool;
  std::string_view arguments;
  Request expected;
};

TEST(AppControlParse, BuildsTheTypedRequest) {
  const Accepted cases[] = {
      {"app_seek", R"({"seconds": 0})", Request{Request::Seek{0.0}}},
      {"app_seek", R"({"seconds": 2.5})", Request{Request::Seek{2.5}}},
      {"app_state", "{}", Request{Request::State{}}},
      {"app_close", "{}", Request{Request::Close{}}},
      {"app_theme", R"({"theme": "dark-blue"})", Request{Request::SetTheme{2}}},
      {"app_panel", R"({"panel": "canvas", "action": "toggle"})",
       Request{Request::Panel{PanelAction::Toggle, PanelId::Canvas}}},
      {"app_window", R"({"action": "exit-fullscreen"})", Request{Request::Window{WindowAction::ExitFullscreen}}},
      {"app_playback", R"({"action": "stop"})", Request{Request::Playback{PlaybackAction::Stop}}},
      {"app_loop_range", R"({"action": "set", "start_seconds": 1, "end_seconds": 2.5})",
       Request{Request::LoopRange{LoopAction::Set, 1.0, 2.5}}},
      {"app_loop_range", R"({"action": "disable"})", Request{Request::LoopRange{LoopAction::Disable, 0.0, 0.0}}},
      {"app_select_clip", R"({"action": "select", "clip_id": 42})", Request{Request::SelectClip{"42"}}},
      {"app_select_clip", R"({"action": "toggle", "clip_id": "c7"})", Request{Request::ToggleClip{"c7"}}},
      {"app_select_clip", R"({"action": "clear"})", Request{Request::ClearSelection{}}},
      {"app_window_move", R"({"x": -100000, "y": 100000})", Request{Request::MoveWindow{-100000, 100000}}},
      {"app_timeline_zoom", R"({"action": "set", "value": 0.05})",
       Request{Request::TimelineZoom{ZoomAction::Set, 0.05F}}},
      {"app_timeline_zoom", R"({"action": "set", "value": 40})",
       Request{Request::TimelineZoom{ZoomAction::Set, 40.0F}}},
      {"app_timeline_zoom", R"({"action": "fit"})", Request{Request::TimelineZoom{ZoomAction::Fit, 0.0F}}},
      {"app_window_resize", R"({"width": 7680, "height": 480})", Request{Request::ResizeWindow{7680, 480}}},
  };
  for (const Accepted& c : cases) {
    const auto parsed = parse_app_control_request(c.tool, args(c.arguments));
    ASSERT_TRUE(parsed.has_value()) << c.tool << " " << c.arguments << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.expected) << c.tool << " " << c.arguments;
  }
}

// A window that records the requests it ran and answers with a fixed value.
class RecordingWindow final : public AppControlWindow {
 public:
  std::expected<json::Value, std::string> execute_app_control(const AppControlRequest&) override {
    ++runs;
    return json::Value{{"status", "ok"}};
  }
  int runs = 0;
};

TEST(AppControlOnUi, RunsOnTheUiThreadAndHonoursTheAbandonedFlag) {
  agent::fake::UiThread ui;
  auto window = ui.run([] { return std::make_shared<RecordingWindow>(); });
  const UiHandle<AppControlWindow> handle(std::static_pointer_cast<AppControlWindow>(window), ui.id());

  {  // a live window answers
    auto [tx, rx] = bounded_channel<AppControlReply>(1);
    ASSERT_TRUE(ui.post(
        run_app_control_on_ui(Request{Request::State{}}, tx, handle, std::make_shared<std::atomic<bool>>(false))));
    auto reply = rx.recv_for(std::chrono::seconds(5));
    ASSERT_TRUE(reply.has_value());
    ASSERT_TRUE(reply->has_value());
    EXPECT_EQ((**reply)["status"], "ok");
  }
  {  // abandoned before it runs: nothing is executed and nothing answered
    auto [tx, rx] = bounded_channel<AppControlReply>(1);
    ASSERT_TRUE(ui.post(run_app_control_on_ui(Request{Request::Close{}}, std::move(tx), handle,
                                              std::make_shared<std::atomic<bool>>(true))));
    EXPECT_EQ(rx.recv_for(std::chrono::seconds(5)).error(), RecvError::Disconnected);
    EXPECT_EQ(ui.run([&] { return window->runs; }), 1);
  }
  {  // run off the UI thread: the window counts as closed
    auto [tx, rx] = bounded_channel<AppControlReply>(1);
    run_app_control_on_ui(Request{Request::State{}}, tx, handle, std::make_shared<std::atomic<bool>>(false))();
    auto reply = rx.try_recv();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->error(), "the Morvane window is closed");
  }
  {  // the window gone while the request was queued
    auto [tx, rx] = bounded_channel<AppControlReply>(1);
    auto closure =
        run_app_control_on_ui(Request{Request::State{}}, tx, handle, std::make_shared<std::atomic<bool>>(false));
    ui.run([&] { window.reset(); });
    ASSERT_TRUE(ui.post(std::move(closure)));
    auto reply = rx.recv_for(std::chrono::seconds(5));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->error(), "the Morvane window is closed");
  }
}

TEST(AppThemeSave, StoresTheThemeAndNeverOverwritesAMalformedFile) {
  testing::TempDir dir;
  const auto path = dir / "config.toml";
  {
    std::ofstream out(path);
    out << "# mine\n[ai]\nmodel = \"m\"\n";
  }
  ASSERT_TRUE(save_app_theme(path, 1).has_value());
  const auto loaded = settings::load_settings(path);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->theme, settings::Theme::Amber);
  EXPECT_EQ(loaded->ai.model, "m");

  const auto bad = dir / "bad.toml";
  {
    std::ofstream out(bad);
    out << "[ai\nmodel = \n";
  }
  EXPECT_EQ(save_app_theme(bad, 0).error(),
            "theme was not changed because the settings file is malformed or unreadable");
  std::ifstream in(bad);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "[ai\nmodel = \n");
}

}  // namespace
}  // namespace morvane::desktop::agent_app_control
