// The timeline, track, marker, canvas-settings, project and export handlers
// on a standalone set of UI globals, against a recording worker channel and
// recording services.

#include <gtest/gtest.h>

#include <QColor>
#include <QVariantMap>

#include <algorithm>
#include <fstream>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "core/channel.hpp"
#include "desktop/wiring/wire_timeline.hpp"
#include "tests/desktop/wiring/app/app_support.hpp"
#include "tests/support/log_capture.hpp"
#include "ui/globals/ui_globals.hpp"

namespace morvane::desktop {
namespace {

using C = preview_worker::PreviewCommand;

struct Recorded {
  std::vector<std::string> calls;
};

struct Rig {
  ui::UiGlobals globals;
  std::optional<Receiver<C>> rx;
  std::shared_ptr<Recorded> recorded = std::make_shared<Recorded>();
  std::function<std::expected<void, std::string>(const std::string&)> dialog_result;

  Rig() {
    app::testing::test_app();
    auto [tx, receiver] = channel<C>();
    rx.emplace(std::move(receiver));
    TimelineServices services;
    auto rec = recorded;
    services.switch_session = [rec](const session::SessionTarget& target) {
      std::visit(
          [&](const auto& t) {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, session::NewProject>) rec->calls.push_back("switch new");
            if constexpr (std::is_same_v<T, session::PickProject>) rec->calls.push_back("switch pick");
            if constexpr (std::is_same_v<T, session::OpenProject>) rec->calls.push_back("switch " + t.path.string());
          },
          target);
    };
    services.delete_draft = [rec](const std::filesystem::path& p) { rec->calls.push_back("delete " + p.string()); };
    services.refresh_drafts = [rec] { rec->calls.push_back("refresh"); };
    services.start_export_dialog = [rec](const std::string& at) -> std::expected<void, std::string> {
      rec->calls.push_back("dialog " + at);
      if (at.ends_with("refused.mp4")) return std::unexpected("event loop gone");
      return {};
    };
    // A recording stand-in for the external opener: absolute and existing
    // paths only.
    services.open_external = [rec](const std::string& path) -> std::expected<void, std::string> {
      if (!path.starts_with('/') || !std::filesystem::exists(path)) return std::unexpected("no such file: " + path);
      rec->calls.push_back("reveal " + path);
      return {};
    };
    services.default_export_path = "/home/user/Videos/untitled.mp4";
    wire_timeline_callbacks(globals, preview_worker::PreviewWorkerHandle(tx), std::move(services));
  }

  std::vector<C> sent() {
    std::vector<C> out;
    while (auto got = rx->try_recv()) out.push_back(std::move(*got));
    return out;
  }
};

TEST(WireTimeline, InstallsDefaultDestinationAndListsDraftsOnce) {
  Rig rig;
  EXPECT_EQ(rig.globals.export_state().destination(), QStringLiteral("/home/user/Videos/untitled.mp4"));
  EXPECT_EQ(rig.recorded->calls, std::vector<std::string>{"refresh"});
  EXPECT_TRUE(rig.sent().empty());
}

TEST(WireTimeline, ClipAndMarkerCallbacksSendOneCommandEach) {
  Rig rig;
  ui::EditorState& editor = rig.globals.editor();
  ui::TimelineState& timeline = rig.globals.timeline();
  struct Case {
    const char* name;
    std::function<void()> raise;
    std::function<void(C&)> check;
  };
  const std::vector<Case> cases = {
      {"move_clip", [&] { editor.move_clip("7", "3", 120, 2, true); },
       [](C& c) {
         auto* m = c.get_if<C::MoveClip>();
         ASSERT_NE(m, nullptr);
         EXPECT_EQ(m->clip, "7");
         EXPECT_EQ(m->track, "3");
         EXPECT_EQ(m->start, 120);
         EXPECT_EQ(m->lane, 2);
         EXPECT_TRUE(m->insert);
         EXPECT_FALSE(m->new_lane);
       }},
      {"move_clip to a new track", [&] { editor.move_clip("7", "", 5, 4, false); },
       [](C& c) {
         auto* m = c.get_if<C::MoveClip>();
         ASSERT_NE(m, nullptr);
         EXPECT_TRUE(m->new_lane);
         EXPECT_EQ(m->lane, 4);
       }},
      {"move_clip_group",
       [&] {
         editor.move_clip_group({"1", "2"}, QVariantList{QVariantMap{{"clip_id", "1"}, {"track_id", "9"}, {"start", 10}},
                                                        QVariantMap{{"track_id", ""}, {"start", -4}}});
       },
       [](C& c) {
         auto* m = c.get_if<C::MoveClipGroup>();
         ASSERT_NE(m, nullptr);
         ASSERT_EQ(m->moves.size(), 2u);
         EXPECT_EQ(m->moves[0].clip, "1");
         EXPECT_EQ(m->moves[0].track, "9");
         EXPECT_EQ(m->moves[0].start, 10);
         EXPECT_EQ(m->moves[1].clip, "2");
         EXPECT_EQ(m->moves[1].start, -4);
       }},
      {"set_link_mode", [&] { editor.set_link_mode(false); },
       [](C& c) { ASSERT_TRUE(c.is<C::SetLinkMode>()); EXPECT_FALSE(c.get_if<C::SetLinkMode>()->enabled); }},
      {"trim_clip", [&] { editor.trim_clip("5", 30, 45); },
       [](C& c) {
         auto* t = c.get_if<C::TrimClip>();
         ASSERT_NE(t, nullptr);
         EXPECT_EQ(t->clip, "5");
         EXPECT_EQ(t->start, 30);
         EXPECT_EQ(t->duration, 45);
       }},
      {"delete_clips", [&] { editor.delete_clips({"b", "a"}); },
       [](C& c) { EXPECT_EQ(c.get_if<C::DeleteClips>()->clips, (std::vector<std::string>{"b", "a"})); }},
      {"ripple_delete_clips", [&] { editor.ripple_delete_clips({"4"}); },
       [](C& c) { EXPECT_EQ(c.get_if<C::RippleDeleteClips>()->clips, std::vector<std::string>{"4"}); }},
      {"reverse_clip", [&] { editor.reverse_clip("x1"); },
       [](C& c) { EXPECT_EQ(c.get_if<C::ReverseClip>()->clip, "x1"); }},
      {"extract_audio", [&] { editor.extract_audio("6"); },
       [](C& c) { EXPECT_EQ(c.get_if<C::ExtractAudio>()->clip, "6"); }},
      {"split_clip", [&] { editor.split_clip("6", 99); },
       [](C& c) { EXPECT_EQ(c.get_if<C::SplitClip>()->tick, 99); }},
      {"add_marker", [&] { timeline.add_marker(12, "Intro", "unknown-colour"); },
       [](C& c) {
         auto* m = c.get_if<C::AddMarker>();
         ASSERT_NE(m, nullptr);
         EXPECT_EQ(m->name, "Intro");
         EXPECT_EQ(m->color, "unknown-colour");
         EXPECT_EQ(m->tick, 12);
       }},
      {"remove_marker", [&] { timeline.remove_marker("m3"); },
       [](C& c) { EXPECT_EQ(c.get_if<C::RemoveMarker>()->marker, "m3"); }},
      {"set_marker", [&] { timeline.set_marker("m3", 40, "Drop", "red"); },
       [](C& c) {
         auto* m = c.get_if<C::SetMarker>();
         ASSERT_NE(m, nullptr);
         EXPECT_EQ(m->marker, "m3");
         EXPECT_EQ(m->name, "Drop");
         EXPECT_EQ(m->color, "red");
         EXPECT_EQ(m->tick, 40);
       }},
      {"copy_clips empty", [&] { editor.copy_clips({}); },
       [](C& c) { ASSERT_TRUE(c.is<C::CopyClips>()); EXPECT_TRUE(c.get_if<C::CopyClips>()->clips.empty()); }},
      {"paste -1", [&] { editor.paste(-1); }, [](C& c) { EXPECT_EQ(c.get_if<C::Paste>()->tick, -1); }},
      {"duplicate_clips", [&] { editor.duplicate_clips({"1"}); },
       [](C& c) { EXPECT_EQ(c.get_if<C::DuplicateClips>()->clips, std::vector<std::string>{"1"}); }},
      {"unlink_clips", [&] { editor.unlink_clips({"1", "2"}); },
       [](C& c) { EXPECT_EQ(c.get_if<C::UnlinkClips>()->clips.size(), 2u); }},
      {"set_track_flag muted", [&] { editor.set_track_flag("t1", "muted", true); },
       [](C& c) {
         auto* f = c.get_if<C::SetTrackFlag>();
         ASSERT_NE(f, nullptr);
         EXPECT_EQ(f->track, "t1");
         EXPECT_EQ(f->flag, preview_worker::TrackFlag::Muted);
         EXPECT_TRUE(f->value);
       }},
      {"set_track_flag duck-source", [&] { editor.set_track_flag("t1", "duck-source", false); },
       [](C& c) { EXPECT_EQ(c.get_if<C::SetTrackFlag>()->flag, preview_worker::TrackFlag::DuckSource); }},
      {"remove_track", [&] { editor.remove_track("t2"); },
       [](C& c) { EXPECT_EQ(c.get_if<C::RemoveTrack>()->track, "t2"); }},
      {"move_track", [&] { editor.move_track("t2", 3); },
       [](C& c) { EXPECT_EQ(c.get_if<C::MoveTrack>()->index, 3); }},
      {"set_track_name empty", [&] { editor.set_track_name("t2", ""); },
       [](C& c) { EXPECT_EQ(c.get_if<C::SetTrackName>()->name, ""); }},
      {"set_track_name untrimmed", [&] { editor.set_track_name("t2", " A "); },
       [](C& c) { EXPECT_EQ(c.get_if<C::SetTrackName>()->name, " A "); }},
      {"canvas apply drops alpha", [&] { rig.globals.canvas_settings().apply(2, QColor(10, 20, 30, 40)); },
       [](C& c) {
         auto* s = c.get_if<C::SetCanvasSettings>();
         ASSERT_NE(s, nullptr);
         EXPECT_EQ(s->aspect, 2);
         EXPECT_EQ(s->background, (std::array<std::uint8_t, 3>{10, 20, 30}));
       }},
      {"save_project", [&] { editor.save_project(); },
       [](C& c) { ASSERT_TRUE(c.is<C::SaveProject>()); EXPECT_FALSE(c.get_if<C::SaveProject>()->path); }},
      {"rename_project trimmed", [&] { editor.rename_project("  My cut  "); },
       [](C& c) { EXPECT_EQ(c.get_if<C::RenameProject>()->name, "My cut"); }},
      {"export 0 and 30", [&] { rig.globals.export_state().start("/tmp/out.mp4", 0, 30); },
       [](C& c) {
         auto* e = c.get_if<C::Export>();
         ASSERT_NE(e, nullptr);
         EXPECT_EQ(e->path, std::filesystem::path("/tmp/out.mp4"));
         EXPECT_FALSE(e->height);
         ASSERT_TRUE(e->frame_rate);
         EXPECT_EQ(*e->frame_rate, (models::Rational{30, 1}));
       }},
      {"export 720 and 0", [&] { rig.globals.export_state().start("out.mp4", 720, 0); },
       [](C& c) {
         auto* e = c.get_if<C::Export>();
         ASSERT_NE(e, nullptr);
         EXPECT_EQ(e->height, std::optional<std::uint32_t>(720));
         EXPECT_FALSE(e->frame_rate);
       }},
      {"export negative height", [&] { rig.globals.export_state().start("out.mp4", -1080, -5); },
       [](C& c) {
         auto* e = c.get_if<C::Export>();
         ASSERT_NE(e, nullptr);
         EXPECT_FALSE(e->height);
         EXPECT_FALSE(e->frame_rate);
       }},
      {"cancel", [&] { rig.globals.export_state().cancel(); }, [](C& c) { EXPECT_TRUE(c.is<C::CancelExport>()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.raise();
    auto sent = rig.sent();
    ASSERT_EQ(sent.size(), 1u);
    c.check(sent[0]);
  }
}

TEST(WireTimeline, RejectedArgumentsSendNothing) {
  Rig rig;
  rig.globals.editor().rename_project("   ");
  rig.globals.editor().rename_project("\u2003\t");
  rig.globals.editor().set_track_flag("t1", "Muted", true);
  rig.globals.editor().set_track_flag("t1", " muted", true);
  EXPECT_TRUE(rig.sent().empty());
  const auto lines = morvane::testing::captured_logs("ignoring unknown track flag flag=");
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.find("Muted") != std::string::npos; }),
            1);
}

TEST(WireTimeline, SessionSwitchesAndDraftDeletionGoThroughTheServices) {
  Rig rig;
  rig.recorded->calls.clear();
  ui::EditorState& editor = rig.globals.editor();
  editor.new_project();
  editor.open_project("/drafts/a/project.json");
  editor.open_project_file();
  editor.delete_project("/drafts/b/project.json");
  EXPECT_EQ(rig.recorded->calls, (std::vector<std::string>{"switch new", "switch /drafts/a/project.json",
                                                           "switch pick", "delete /drafts/b/project.json",
                                                           "refresh"}));
  EXPECT_TRUE(rig.sent().empty());
}

TEST(WireTimeline, DraftDeletionOffTheUiThreadSkipsTheRefresh) {
  Rig rig;
  rig.recorded->calls.clear();
  std::thread([&] { rig.globals.editor().delete_project("/drafts/c/project.json"); }).join();
  EXPECT_EQ(rig.recorded->calls, std::vector<std::string>{"delete /drafts/c/project.json"});
}

TEST(WireTimeline, ExportDialogStartsAtTheDestinationAndLogsARefusal) {
  Rig rig;
  rig.recorded->calls.clear();
  rig.globals.export_state().browse();
  rig.globals.export_state().set_destination("/videos/refused.mp4");
  rig.globals.export_state().browse();
  EXPECT_EQ(rig.recorded->calls, (std::vector<std::string>{"dialog /home/user/Videos/untitled.mp4",
                                                           "dialog /videos/refused.mp4"}));
  EXPECT_EQ(morvane::testing::captured_logs("failed to open export dialog: event loop gone").size(), 1u);
}

TEST(WireTimeline, RevealOpensOnlyAnExistingAbsolutePath) {
  Rig rig;
  rig.recorded->calls.clear();
  const auto file = app::testing::test_home() / "exported.mp4";
  std::ofstream(file) << "x";
  rig.globals.export_state().set_destination("relative.mp4");
  rig.globals.export_state().reveal();
  rig.globals.export_state().set_destination(QString::fromStdString(file.string()));
  rig.globals.export_state().reveal();
  EXPECT_EQ(rig.recorded->calls, std::vector<std::string>{"reveal " + file.string()});
  EXPECT_EQ(morvane::testing::captured_logs("failed to reveal export output error=\"no such file: relative.mp4\"").size(),
            1u);
}

TEST(WireTimeline, AStoppedWorkerDropsCommandsQuietly) {
  Rig rig;
  rig.rx.reset();
  rig.globals.editor().paste(3);
  rig.globals.export_state().cancel();
  SUCCEED();
}

TEST(TrackFlags, NamesMapExactly) {
  EXPECT_EQ(track_flag_named("enabled"), preview_worker::TrackFlag::Enabled);
  EXPECT_EQ(track_flag_named("locked"), preview_worker::TrackFlag::Locked);
  EXPECT_FALSE(track_flag_named("LOCKED"));
  EXPECT_FALSE(track_flag_named(""));
}

}  // namespace
}  // namespace morvane::desktop
