// The app tools on a real (offscreen) main window: the actions land on the
// Qt globals and the snapshot reads them back.

#include <gtest/gtest.h>

#include <memory>

#include "desktop/wiring/app_control_ui.hpp"
#include "desktop/wiring/preview_handlers.hpp"
#include "tests/desktop/wiring/app/app_support.hpp"

namespace morvane::desktop::app {
namespace {

using agent_app_control::AppControlRequest;
using agent_app_control::AppControlReply;

timeline::SequenceData sequence() {
  timeline::SequenceData sequence;
  sequence.rate_num = 30;
  sequence.rate_den = 1;
  timeline::ClipRow clip;
  clip.id = "c1";
  timeline::TrackRow track;
  track.id = "V1";
  track.clips = timeline::RowModel<timeline::ClipRow>({clip});
  sequence.tracks = timeline::RowModel<timeline::TrackRow>({track});
  return sequence;
}

struct Rig {
  Rig() {
    testing::test_app();
    auto made = MainWindow::create();
    EXPECT_TRUE(made.has_value()) << (made ? "" : made.error());
    window = std::move(*made);
    editor->project_view.sequence = sequence();
    window->globals().timecode().on_sequence_end_frame([](const ui::SequenceData&) { return 300; });
    window->globals().layout().set_launch_visible(false);
    binding = bind_app_control(*window, editor, nullptr, "config.toml");
  }
  AppControlReply run(std::string_view tool, const char* arguments) {
    auto request = agent_app_control::parse_app_control_request(tool, json::parse(arguments).value());
    EXPECT_TRUE(request.has_value());
    return binding.window->execute_app_control(*request);
  }

  std::unique_ptr<MainWindow> window;
  std::shared_ptr<EditorState> editor = std::make_shared<EditorState>();
  AppControlBinding binding;
};

TEST(QtAppControl, ActionsLandOnTheGlobals) {
  Rig rig;
  ui::UiGlobals& globals = rig.window->globals();

  auto reply = rig.run("app_seek", R"({"seconds":1.5})");
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(globals.timeline().playhead_tick(), 45);
  EXPECT_EQ((*reply)["state"]["sequence"]["duration_ticks"], 300);

  reply = rig.run("app_loop_range", R"({"action":"set","start_seconds":1,"end_seconds":2})");
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(globals.timeline().range_in_tick(), 30);
  EXPECT_EQ(globals.timeline().range_out_tick(), 60);
  EXPECT_TRUE(globals.timeline().loop_enabled());

  reply = rig.run("app_select_clip", R"({"action":"select","clip_id":"c1"})");
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(globals.timeline().selected_clip_id(), QStringLiteral("c1"));
  EXPECT_EQ(globals.timeline().selected_track_id(), QStringLiteral("V1"));
  EXPECT_EQ(globals.timeline().selected_clip_ids(), QStringList{QStringLiteral("c1")});

  reply = rig.run("app_panel", R"({"panel":"inspector","action":"toggle"})");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(globals.layout().inspector_visible(), (*reply)["result"]["visible"].get<bool>());

  reply = rig.run("app_theme", R"({"theme":"amber"})");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(globals.theme().theme(), 1);
  EXPECT_EQ((*reply)["state"]["theme"], "amber");

  reply = rig.run("app_timeline_zoom", R"({"action":"set","value":0.1})");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(globals.timeline().zoom(), 0.1F);

  globals.layout().set_export_dialog_open(true);
  reply = rig.run("app_seek", R"({"seconds":0})");
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "timeline control is blocked by an open dialog; close the dialog and retry");
  EXPECT_EQ(globals.timeline().playhead_tick(), 45);

  rig.editor->session_error = "boom";
  globals.layout().set_export_dialog_open(false);
  reply = rig.run("app_seek", R"({"seconds":0})");
  ASSERT_FALSE(reply.has_value());
}

TEST(QtAppControl, SnapshotReadsTheWindow) {
  Rig rig;
  auto reply = rig.run("app_window_resize", R"({"width":800,"height":600})");
  ASSERT_TRUE(reply.has_value());
  const json::Value state = rig.run("app_state", "{}").value();
  const QQuickWindow& window = *rig.window->window();
  EXPECT_EQ(state["window"]["size"]["width"].get<std::uint32_t>(),
            physical_pixels(static_cast<float>(window.width()), window.devicePixelRatio()));
  EXPECT_EQ(state["launch_visible"], false);
  EXPECT_EQ(state["window"]["minimized"], false);
  EXPECT_TRUE(state["panels"]["library_width"].is_number());
}

}  // namespace
}  // namespace morvane::desktop::app
