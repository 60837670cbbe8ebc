#include "desktop/agent_app_control/execute.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/desktop/agent_app_control/fake.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/ui_thread.hpp"

namespace morvane::desktop::agent_app_control {
namespace {

using json::Value;

Value args(const char* text) { return json::parse(text).value(); }

AppControlRequest request(std::string_view tool, const char* arguments) {
  return parse_app_control_request(tool, args(arguments)).value();
}

// ---- the actions, on the fake editor ------------------------------------------

struct Call {
  const char* tool;
  const char* arguments;
};

const std::vector<Call> kTimelineCalls{
    {"app_playback", R"({"action":"play"})"},  {"app_seek", R"({"seconds":1})"},
    {"app_loop_range", R"({"action":"clear"})"}, {"app_timeline_zoom", R"({"action":"fit"})"},
    {"app_select_clip", R"({"action":"clear"})"}, {"app_select_clip", R"({"action":"select","clip_id":"v1"})"},
};

const std::vector<Call> kOtherCalls{
    {"app_state", "{}"},
    {"app_panel", R"({"panel":"inspector","action":"show"})"},
    {"app_theme", R"({"theme":"amber"})"},
    {"app_window", R"({"action":"maximize"})"},
    {"app_window_move", R"({"x":-20,"y":40})"},
    {"app_window_resize", R"({"width":800,"height":600})"},
    {"app_close", "{}"},
};

TEST(AppControlExecute, TimelineToolsWaitForAnOpenProjectAndClosedDialogs) {
  struct Blocker {
    const char* what;
    void (*apply)(fake::Ui&);
    const char* text;
  };
  const std::vector<Blocker> blockers{
      {"launch screen", [](fake::Ui& ui) { ui.flags[UiFlag::LaunchScreen] = true; },
       "timeline control is unavailable on the launch screen; open a project first"},
      {"remove-media confirmation", [](fake::Ui& ui) { ui.flags[UiFlag::ConfirmDeleteMedia] = true; },
       "timeline control is blocked by an open dialog; close the dialog and retry"},
      {"relink dialog", [](fake::Ui& ui) { ui.flags[UiFlag::RelinkDialog] = true; },
       "timeline control is blocked by an open dialog; close the dialog and retry"},
      {"session error", [](fake::Ui& ui) { ui.error = "the project could not be opened"; },
       "timeline control is blocked by an open dialog; close the dialog and retry"},
  };
  for (const Blocker& blocker : blockers) {
    SCOPED_TRACE(blocker.what);
    for (const Call& call : kTimelineCalls) {
      SCOPED_TRACE(call.tool);
      fake::Ui ui;
      blocker.apply(ui);
      ui.clip_ids = timeline::SelectionModel({"v2"});
      ui.clip_id = "v2";
      const AppControlReply reply = execute_app_control(ui, request(call.tool, call.arguments));
      ASSERT_FALSE(reply.has_value());
      EXPECT_EQ(reply.error(), blocker.text);
      EXPECT_FALSE(ui.is_playing);
      EXPECT_EQ(ui.clip_id, "v2");
      EXPECT_EQ(ui.zoom_value, 4.0F);
    }
  }
  // The launch screen leaves the other tools working.
  for (const Call& call : kOtherCalls) {
    SCOPED_TRACE(call.tool);
    fake::Ui ui;
    ui.flags[UiFlag::LaunchScreen] = true;
    const AppControlReply reply = execute_app_control(ui, request(call.tool, call.arguments));
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_TRUE(call.tool == std::string_view("app_state") ? (*reply)["launch_visible"] == true
                                                            : (*reply)["state"]["launch_visible"] == true);
  }
}

TEST(AppControlExecute, SeekConvertsSecondsAndClampsToTheEndFrame) {
  fake::Ui ui;
  auto reply = execute_app_control(ui, request("app_seek", R"({"seconds":1.5})"));
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ((*reply)["result"].dump(), R"({"playhead_seconds":1.5,"playhead_tick":45})");
  EXPECT_EQ((*reply)["state"]["transport"]["playhead_tick"], 45);

  reply = execute_app_control(ui, request("app_seek", R"({"seconds":1e9})"));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ((*reply)["result"]["playhead_tick"], 300);  // the end frame itself
  EXPECT_EQ(ui.playhead, 300);

  reply = execute_app_control(ui, request("app_seek", R"({"seconds":0})"));
  EXPECT_EQ(ui.playhead, 0);

  ui.seq.rate_num = 0;
  ui.playhead = 7;
  reply = execute_app_control(ui, request("app_seek", R"({"seconds":2})"));
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "cannot seek because the timeline frame rate is invalid");
  EXPECT_EQ(ui.playhead, 7);
}

TEST(AppControlExecute, SecondsToTicksRoundsHalvesAwayAndSaturates) {
  struct Case {
    double seconds;
    std::int32_t num, den, ticks;
  };
  for (const Case c : std::vector<Case>{{1.5, 30, 1, 45},
                                         {0.5, 1, 1, 1},
                                         {0.49, 1, 1, 0},
                                         {2.5, 1, 1, 3},
                                         {3.5, 1, 1, 4},
                                         {1e9, 30, 1, std::numeric_limits<std::int32_t>::max()},
                                         {2147483647.0, 1, 1, std::numeric_limits<std::int32_t>::max()},
                                         {-1.0, 30, 1, 0},
                                         {1.0, 30000, 1001, 30}}) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(seconds_to_ticks(c.seconds, c.num, c.den), c.ticks);
  }
  EXPECT_EQ(ticks_to_seconds(45, 30, 1), 1.5);
  EXPECT_EQ(ticks_to_seconds(45, 0, 1), 0.0);
  EXPECT_EQ(ticks_to_seconds(45, 30, 0), 0.0);
}

TEST(AppControlExecute, LoopRangeChecksComeBeforeAnyChange) {
  fake::Ui ui;
  const auto run = [&](const char* arguments) { return execute_app_control(ui, request("app_loop_range", arguments)); };

  auto reply = run(R"({"action":"set","start_seconds":1.00,"end_seconds":1.01})");
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "loop range endpoints collapse to the same frame; choose a wider range");
  EXPECT_EQ(ui.loop_in, -1);
  EXPECT_FALSE(ui.looping);

  reply = run(R"({"action":"set","start_seconds":1,"end_seconds":10.0333})");  // frame 301 of 300
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "loop range ends at 10.033s, beyond the 10.000s sequence");
  EXPECT_EQ(ui.loop_out, -1);

  reply = run(R"({"action":"set","start_seconds":1,"end_seconds":10})");  // exactly the sequence end
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ((*reply)["result"].dump(),
            R"({"action":"set","loop_enabled":true,"range_in_tick":30,"range_out_tick":300})");

  reply = run(R"({"action":"disable"})");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ((*reply)["result"]["range_out_tick"], 300);
  EXPECT_FALSE(ui.looping);
  reply = run(R"({"action":"enable"})");
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(ui.looping);

  reply = run(R"({"action":"clear"})");
  ASSERT_TRUE(reply.has_value());
  const Value& transport = (*reply)["state"]["transport"];
  EXPECT_EQ(transport["range_in_tick"], -1);
  EXPECT_EQ(transport["range_out_tick"], -1);
  EXPECT_TRUE(transport["range_in_seconds"].is_null());
  EXPECT_TRUE(transport["range_out_seconds"].is_null());
  EXPECT_EQ(transport["loop_enabled"], false);

  reply = run(R"({"action":"enable"})");
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "cannot enable looping until a valid range is set");
  EXPECT_FALSE(ui.looping);

  ui.seq.rate_den = 0;
  reply = run(R"({"action":"set","start_seconds":1,"end_seconds":2})");
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "cannot set a loop range because the timeline frame rate is invalid");
}

TEST(AppControlExecute, SelectionFollowsLinkModeAndRefusesLockedTracks) {
  fake::Ui ui;
  const auto run = [&](const char* arguments) {
    return execute_app_control(ui, request("app_select_clip", arguments));
  };
  auto reply = run(R"({"action":"select","clip_id":"v2"})");
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ((*reply)["result"]["selected_track_id"], "V1");
  EXPECT_EQ((*reply)["result"]["selected_clip_id"], "v2");
  EXPECT_EQ((*reply)["result"]["selected_clip_ids"].size(), 2U);  // a1 joins through the link
  EXPECT_EQ((*reply)["state"]["timeline"]["selected_clip_ids"], (*reply)["result"]["selected_clip_ids"]);

  for (const char* arguments :
       {R"({"action":"select","clip_id":"locked-clip"})", R"({"action":"toggle","clip_id":"locked-clip"})"}) {
    SCOPED_TRACE(arguments);
    reply = run(arguments);
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(), "clip 'locked-clip' is on locked track 'L1'; unlock the track first");
    EXPECT_EQ(ui.clip_id, "v2");
    EXPECT_EQ(ui.clip_ids.size(), 2U);
  }
  // Already selected, still refused.
  ui.clip_ids = timeline::SelectionModel({"locked-clip"});
  reply = run(R"({"action":"toggle","clip_id":"locked-clip"})");
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(ui.clip_ids.size(), 1U);

  reply = run(R"({"action":"select","clip_id":"nope"})");
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "unknown timeline clip id 'nope'");

  ui.linked = false;
  reply = run(R"({"action":"select","clip_id":"v1"})");
  ASSERT_TRUE(reply.has_value());
  reply = run(R"({"action":"toggle","clip_id":"v2"})");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ((*reply)["result"]["selected_clip_ids"].size(), 2U);

  reply = run(R"({"action":"clear"})");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ((*reply)["result"].dump(), R"({"selected_clip_id":"","selected_clip_ids":[],"selected_track_id":""})");
  EXPECT_TRUE(ui.clip_ids.empty());
}

TEST(AppControlExecute, PlaybackPanelsWindowAndClose) {
  fake::Ui ui;
  ui.playhead = 90;
  auto reply = execute_app_control(ui, request("app_playback", R"({"action":"play"})"));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ((*reply)["result"].dump(), R"({"action":"play","playhead_tick":90,"playing":true})");
  reply = execute_app_control(ui, request("app_playback", R"({"action":"stop"})"));
  EXPECT_EQ((*reply)["result"].dump(), R"({"action":"stop","playhead_tick":0,"playing":false})");
  reply = execute_app_control(ui, request("app_playback", R"({"action":"toggle"})"));
  EXPECT_TRUE(ui.is_playing);

  for (bool expected : {true, false}) {
    reply = execute_app_control(ui, request("app_panel", R"({"panel":"assistant","action":"toggle"})"));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ((*reply)["result"]["panel"], "assistant");
    EXPECT_EQ((*reply)["result"]["visible"], expected);
    EXPECT_EQ((*reply)["state"]["panels"]["assistant"], expected);
  }

  reply = execute_app_control(ui, request("app_window", R"({"action":"fullscreen"})"));
  EXPECT_EQ((*reply)["result"].dump(), R"({"action":"fullscreen","status":"requested"})");
  EXPECT_EQ((*reply)["state"]["panels"]["preview"], true);
  reply = execute_app_control(ui, request("app_panel", R"({"panel":"preview","action":"hide"})"));
  EXPECT_FALSE(ui.flag(UiFlag::PreviewFullscreen));

  ui.is_minimized = true;
  ui.flags[UiFlag::PreviewFullscreen] = true;
  reply = execute_app_control(ui, request("app_window", R"({"action":"restore"})"));
  EXPECT_FALSE(ui.is_minimized);
  EXPECT_FALSE(ui.flag(UiFlag::PreviewFullscreen));

  reply = execute_app_control(ui, request("app_window_move", R"({"x":-1920,"y":0})"));
  EXPECT_EQ((*reply)["result"].dump(), R"({"position":{"x":-1920,"y":0},"status":"requested"})");
  EXPECT_EQ((*reply)["state"]["window"]["position"]["x"], 10);  // the platform has not moved it yet
  reply = execute_app_control(ui, request("app_window_resize", R"({"width":800,"height":600})"));
  EXPECT_EQ((*reply)["result"].dump(), R"({"size":{"height":600,"width":800},"status":"requested"})");
  reply = execute_app_control(ui, request("app_close", "{}"));
  EXPECT_EQ((*reply)["result"].dump(), R"({"action":"close","status":"requested"})");
  EXPECT_EQ(ui.calls,
            (std::vector<std::string>{"unmaximize", "move -1920,0", "resize 800x600", "close"}));

  reply = execute_app_control(ui, request("app_timeline_zoom", R"({"action":"set","value":2.5})"));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ((*reply)["result"].dump(), R"({"action":"set","zoom":2.5})");
  reply = execute_app_control(ui, request("app_timeline_zoom", R"({"action":"out"})"));
  EXPECT_EQ((*reply)["result"]["action"], "out");
  EXPECT_LT(ui.zoom_value, 2.5F);
  EXPECT_EQ((*reply)["result"]["zoom"], static_cast<double>(ui.zoom_value));
}

TEST(AppControlSnapshot, ReadsEveryMemberWithOneFrameRate) {
  fake::Ui ui;
  ui.zoom_value = 0.1F;
  ui.playhead = 45;
  ui.loop_in = 30;
  ui.loop_out = 60;
  ui.theme = 2;
  const Value state = app_state_snapshot(ui);
  EXPECT_EQ(state.dump(),
            R"({"dialogs":{"canvas":false,"confirm_delete_media":false,"export":false,"relink":false,)"
            R"("settings":false},)"
            R"("launch_visible":false,)"
            R"("panels":{"assistant":false,"assistant_width":360.0,"inspector":false,"inspector_width":320.0,)"
            R"("library":true,"library_width":280.0,"preview":false,"timeline":true,"timeline_height":240.0},)"
            R"("sequence":{"duration_seconds":10.0,"duration_ticks":300,"fps_den":1,"fps_num":30},)"
            R"("theme":"dark-blue",)"
            R"("timeline":{"scroll_x":12.5,"scroll_y":0.0,"selected_clip_id":"","selected_clip_ids":[],)"
            R"("selected_track_id":"","zoom":0.10000000149011612},)"
            R"("transport":{"loop_enabled":false,"playhead_seconds":1.5,"playhead_tick":45,"playing":false,)"
            R"("range_in_seconds":1.0,"range_in_tick":30,"range_out_seconds":2.0,"range_out_tick":60,)"
            R"("speed_den":1,"speed_num":1},)"
            R"("window":{"fullscreen":false,"maximized":false,"minimized":false,"position":{"x":10,"y":20},)"
            R"("size":{"height":720,"width":1280}}})");

  // No frame rate yet: every seconds value that is not null is 0.
  ui.seq.rate_num = 0;
  ui.sequence_end = -5;
  ui.scroll_top = std::numeric_limits<float>::infinity();
  const Value unknown = app_state_snapshot(ui);
  EXPECT_EQ(unknown["transport"]["playhead_seconds"], 0.0);
  EXPECT_EQ(unknown["transport"]["range_in_seconds"], 0.0);
  EXPECT_EQ(unknown["transport"]["range_out_seconds"], 0.0);
  EXPECT_EQ(unknown["sequence"]["duration_ticks"], 0);
  EXPECT_EQ(unknown["sequence"]["duration_seconds"], 0.0);
  EXPECT_TRUE(unknown["timeline"]["scroll_y"].is_null());
  const std::vector<std::pair<int, const char*>> themes{{0, "default"}, {1, "amber"}, {7, "dark-blue"}};
  for (const auto& [index, key] : themes) {
    ui.theme = index;
    EXPECT_EQ(app_state_snapshot(ui)["theme"], key);
  }
}

// ---- the host path, with a real UI thread ---------------------------------------

struct Editor {
  std::shared_ptr<testing::UiThread> ui = std::make_shared<testing::UiThread>();
  std::shared_ptr<fake::Ui> state = ui->run([] { return std::make_shared<fake::Ui>(); });
  std::shared_ptr<AppControlWindow> window =
      ui->run([this]() -> std::shared_ptr<AppControlWindow> { return std::make_shared<UiAppControlWindow>(state); });
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("morvane_app_control_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));

  Editor() { std::filesystem::create_directories(dir); }
  ~Editor() {
    ui->run([this] { window.reset(); });
    std::filesystem::remove_all(dir);
  }

  AppControlExecutor executor(std::shared_ptr<UiPoster> poster = nullptr,
                              std::chrono::milliseconds budget = kReplyBudget) {
    return AppControlExecutor(AppControlParts{poster ? poster : ui, UiHandle<AppControlWindow>(window, ui->id()),
                                              dir / "config.toml", budget});
  }
  template <class F>
  auto read(F f) {
    return ui->run([&] { return f(*state); });
  }
};

// Posts to the UI thread, then raises the stop flag, as a user pressing stop
// right after the dispatch would.
class StoppingPoster final : public UiPoster {
 public:
  StoppingPoster(std::shared_ptr<testing::UiThread> ui, ai::CancelFlag& cancel) : ui_(std::move(ui)), cancel_(cancel) {}
  std::expected<void, EventLoopError> post(UiClosure closure) override {
    auto posted = ui_->post(std::move(closure));
    cancel_.store(true);
    return posted;
  }
  bool on_ui_thread() const override { return ui_->on_ui_thread(); }

 private:
  std::shared_ptr<testing::UiThread> ui_;
  ai::CancelFlag& cancel_;
};

TEST(AppControlHost, AnswersWithCompactJsonFromTheUiThread) {
  Editor editor;
  ai::CancelFlag cancel{false};
  auto executor = editor.executor();
  EXPECT_EQ(executor.specs().size(), 12U);
  auto output = executor.execute("app_seek", args(R"({"seconds":1.5})"), std::nullopt, cancel);
  ASSERT_TRUE(output.has_value()) << output.error();
  EXPECT_TRUE(output->text.starts_with(R"({"result":{"playhead_seconds":1.5,"playhead_tick":45},"state":{)"))
      << output->text;
  EXPECT_EQ(editor.read([](fake::Ui& ui) { return ui.playhead; }), 45);

  output = executor.execute("app_seek", args(R"({"seconds":-1})"), std::nullopt, cancel);
  ASSERT_FALSE(output.has_value());  // the parser's text, the UI untouched
  EXPECT_EQ(editor.read([](fake::Ui& ui) { return ui.playhead; }), 45);

  EXPECT_TRUE(executor.validate("app_close", args("{}"), cancel).has_value());
  EXPECT_FALSE(executor.validate("app_close", args(R"({"now":true})"), cancel).has_value());
}

TEST(AppControlHost, ABusyUiTimesOutAndTheLateJobChangesNothing) {
  Editor editor;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(editor.ui->post([released] { released.wait(); }).has_value());

  ai::CancelFlag cancel{false};
  auto executor = editor.executor(nullptr, std::chrono::milliseconds(100));
  auto output = executor.execute("app_seek", args(R"({"seconds":2})"), std::nullopt, cancel);
  ASSERT_FALSE(output.has_value());
  EXPECT_EQ(output.error(), "the Morvane UI did not respond within 2 seconds; it may be busy or closing");
  release.set_value();
  EXPECT_EQ(editor.read([](fake::Ui& ui) { return ui.playhead; }), 0);
}

TEST(AppControlHost, AStopEndsTheWaitButNotASavedTheme) {
  Editor editor;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(editor.ui->post([released] { released.wait(); }).has_value());
  ai::CancelFlag cancel{false};
  auto executor = editor.executor(std::make_shared<StoppingPoster>(editor.ui, cancel));
  auto output = executor.execute("app_seek", args(R"({"seconds":2})"), std::nullopt, cancel);
  ASSERT_FALSE(output.has_value());
  EXPECT_EQ(output.error(), "cancelled while waiting for the Morvane UI");
  release.set_value();
  EXPECT_EQ(editor.read([](fake::Ui& ui) { return ui.playhead; }), 0);

  { std::ofstream(editor.dir / "config.toml") << "theme = \"default\"\n"; }
  cancel.store(false);
  output = executor.execute("app_theme", args(R"({"theme":"amber"})"), std::nullopt, cancel);
  ASSERT_TRUE(output.has_value()) << output.error();
  EXPECT_TRUE(cancel.load());
  EXPECT_EQ(editor.read([](fake::Ui& ui) { return ui.theme; }), 1);

  // Already stopped: nothing runs.
  output = executor.execute("app_seek", args(R"({"seconds":2})"), std::nullopt, cancel);
  ASSERT_FALSE(output.has_value());
  EXPECT_EQ(output.error(), "cancelled before the app-control tool could run");
}

TEST(AppControlHost, ThemeIsSavedThenAppliedAndAMalformedFileIsLeftAlone) {
  Editor editor;
  ai::CancelFlag cancel{false};
  auto executor = editor.executor();
  const std::filesystem::path config = editor.dir / "config.toml";
  { std::ofstream(config) << "# mine\ntheme = \"default\"\n"; }
  auto output = executor.execute("app_theme", args(R"({"theme":"amber"})"), std::nullopt, cancel);
  ASSERT_TRUE(output.has_value()) << output.error();
  const Value answer = json::parse(output->text).value();
  EXPECT_EQ(answer["result"].dump(), R"({"status":"applied-and-saved","theme":"amber"})");
  EXPECT_EQ(answer["state"]["theme"], "amber");
  std::ifstream saved(config);
  const std::string text{std::istreambuf_iterator<char>(saved), {}};
  EXPECT_NE(text.find("amber"), std::string::npos) << text;

  const std::string malformed = "theme = [unclosed\n";
  { std::ofstream(config, std::ios::trunc) << malformed; }
  output = executor.execute("app_theme", args(R"({"theme":"dark-blue"})"), std::nullopt, cancel);
  ASSERT_FALSE(output.has_value());
  EXPECT_EQ(output.error(), "theme was not changed because the settings file is malformed or unreadable");
  std::ifstream kept(config);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), malformed);
  EXPECT_EQ(editor.read([](fake::Ui& ui) { return ui.theme; }), 1);
}

TEST(AppControlHost, ARefusedPostOrADroppedJobFailsTheCall) {
  Editor editor;
  ai::CancelFlag cancel{false};
  auto executor = editor.executor();
  editor.ui->refuse = true;
  auto output = executor.execute("app_state", args("{}"), std::nullopt, cancel);
  ASSERT_FALSE(output.has_value());
  EXPECT_EQ(output.error(), "the Morvane event loop is unavailable; the app may be closing");
  EXPECT_FALSE(testing::captured_logs("agent app-control event-loop dispatch failed").empty());
  editor.ui->refuse = false;

  editor.ui->swallow = true;  // accepted, then dropped without running
  output = executor.execute("app_state", args("{}"), std::nullopt, cancel);
  ASSERT_FALSE(output.has_value());
  EXPECT_EQ(output.error(), "the Morvane UI response channel closed before the action completed");
  editor.ui->swallow = false;

  // The window is gone.
  editor.ui->run([&] { editor.window.reset(); });
  output = executor.execute("app_state", args("{}"), std::nullopt, cancel);
  ASSERT_FALSE(output.has_value());
  EXPECT_EQ(output.error(), "the Morvane window is closed");
}

TEST(AppControlHost, WaitGivesUpAtOnceOnAStopAndMarksTheCallAbandoned) {
  auto [sender, receiver] = bounded_channel<AppControlReply>(1);
  ai::CancelFlag cancel{true};
  std::atomic<bool> abandoned{false};
  (void)sender.try_send(Value{{"ok", true}});
  auto reply = wait_for_app_control_reply(receiver, cancel, abandoned);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "cancelled while waiting for the Morvane UI");
  EXPECT_TRUE(abandoned.load());

  cancel.store(false);
  abandoned.store(false);
  (void)sender.try_send(Value{{"ok", true}});
  reply = wait_for_app_control_reply(receiver, cancel, abandoned);
  ASSERT_TRUE(reply.has_value());
  EXPECT_FALSE(abandoned.load());
}

}  // namespace
}  // namespace morvane::desktop::agent_app_control
