#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlEngine>
#include <QSignalSpy>

#include "tests/ui/test_app.hpp"
#include "ui/globals/appliers.hpp"
#include "ui/globals/ui_globals.hpp"

namespace morvane::ui {
namespace {

TEST(Globals, InitialValues) {
  UiGlobals g;
  EXPECT_EQ(g.account().state(), "signed-out");
  EXPECT_EQ(g.theme().theme(), 2);
  EXPECT_EQ(g.timeline().speed_num(), 1);
  EXPECT_EQ(g.timeline().speed_den(), 1);
  EXPECT_EQ(g.timeline().range_in_tick(), -1);
  EXPECT_EQ(g.timeline().range_out_tick(), -1);
  EXPECT_FLOAT_EQ(g.timeline().zoom(), 3.0F);
  EXPECT_EQ(g.timeline().row_size_mode(), 1);
  EXPECT_TRUE(g.timeline().link_mode_enabled() && g.timeline().magnet_enabled() &&
              g.timeline().preview_enabled() && g.timeline().snap_enabled());
  EXPECT_FLOAT_EQ(g.controls().max_zoom(), 40.0F);
  EXPECT_FLOAT_EQ(g.controls().min_zoom(), 0.05F);
  const SequenceData& seq = g.editor().sequence();
  EXPECT_EQ(seq.fps_num, 24);
  EXPECT_EQ(seq.fps_den, 1);
  EXPECT_EQ(seq.width, 1920);
  EXPECT_EQ(seq.height, 1080);
  EXPECT_EQ(seq.background, QColor(0, 0, 0, 255));
  EXPECT_EQ(g.slots_in_order().size(), 30);
}

TEST(Globals, ThemesGiveTheirPalettesAndEqualSetsNotifyNobody) {
  UiGlobals g;
  ThemeState& theme = g.theme();
  QSignalSpy theme_changes(&theme, &ThemeState::themeChanged);
  QSignalSpy palette_changes(&theme, &ThemeState::paletteChanged);
  const struct {
    int index;
    QColor accent;
  } cases[] = {{0, QColor(0x00, 0xe5, 0xc7)}, {1, QColor(0xff, 0xb4, 0x54)}, {2, QColor(0xd4, 0xa0, 0x17)},
               {5, QColor(0xd4, 0xa0, 0x17)}};
  for (const auto& c : cases) {
    theme.set_theme(c.index);
    EXPECT_EQ(theme.palette().accent, c.accent) << c.index;
  }
  EXPECT_EQ(theme.palette(), palette_for_theme(2));
  // The window background keeps each theme's own hue: warm for amber, cool for dark-blue.
  EXPECT_EQ(palette_for_theme(1).app_background, QColor(0x19, 0x15, 0x12));
  EXPECT_EQ(palette_for_theme(2).app_background, QColor(0x12, 0x16, 0x1f));
  EXPECT_EQ(palette_for_theme(1).card_bg, QColor(0x24, 0x1e, 0x19));
  EXPECT_EQ(theme_changes.count(), 4);
  EXPECT_EQ(palette_changes.count(), 3);  // 5 gives the same palette as 2
  theme.set_theme(5);
  EXPECT_EQ(theme_changes.count(), 4);

  QSignalSpy zoom_changes(&g.timeline(), &TimelineState::zoomChanged);
  g.timeline().set_zoom(3.0F);
  EXPECT_EQ(zoom_changes.count(), 0);
  g.timeline().set_zoom(4.0F);
  EXPECT_EQ(zoom_changes.count(), 1);
}

// Fields named only by the components that read them, matched by value in
// each theme.
TEST(Globals, ComponentPaletteFieldsFollowTheTheme) {
  const struct {
    int theme;
    quint32 accent_secondary, accent_hover, card_border, user_bubble, chrome_border;
  } cases[] = {
      {0, 0x00a3ffff, 0x2befd6ff, 0x32928545, 0x00e5c724, 0x161616ff},
      {1, 0xff5e3dff, 0xffc878ff, 0xffb45445, 0xffb45424, 0x1e1915ff},
      {2, 0x5b8defff, 0xe6b422ff, 0xd4a01745, 0x12161fff, 0x12161fff},
  };
  const auto rgba = [](quint32 v) {
    return QColor(int(v >> 24), int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff));
  };
  for (const auto& c : cases) {
    const ThemePalette p = palette_for_theme(c.theme);
    EXPECT_EQ(p.accent_secondary, rgba(c.accent_secondary)) << c.theme;
    EXPECT_EQ(p.accent_hover, rgba(c.accent_hover)) << c.theme;
    EXPECT_EQ(p.card_border, rgba(c.card_border)) << c.theme;
    EXPECT_EQ(p.user_bubble, rgba(c.user_bubble)) << c.theme;
    EXPECT_EQ(p.chrome_border, rgba(c.chrome_border)) << c.theme;
    EXPECT_EQ(p.clip_height, 58.0F);
    EXPECT_EQ(p.caption_style, (FontSpec{0, 0, false}));
  }
}

TEST(Globals, CallbacksReturnTheDefaultUntilAHandlerIsInstalled) {
  UiGlobals g;
  EXPECT_EQ(g.playback().current_frame(5, 0, 1000, 24, 1, 1, 1), 0);
  EXPECT_EQ(g.timecode().format_timecode(10, 24, 1, false), QString());
  g.playback().on_current_frame([](int start, int, int, int, int, int, int) { return start + 1; });
  EXPECT_EQ(g.playback().current_frame(5, 0, 1000, 24, 1, 1, 1), 6);
  g.playback().on_current_frame([](int, int, int, int, int, int, int) { return 42; });  // replaces
  EXPECT_EQ(g.playback().current_frame(5, 0, 1000, 24, 1, 1, 1), 42);
}

TEST(Globals, EachEngineHasItsOwnRecord) {
  testing::test_app();
  QQmlEngine first;
  QQmlEngine second;
  EXPECT_EQ(&UiGlobals::of(&first), &UiGlobals::of(&first));
  EXPECT_NE(&UiGlobals::of(&first), &UiGlobals::of(&second));
  EXPECT_EQ(TimelineState::create(&first, nullptr), &UiGlobals::of(&first).timeline());
}

TEST(Globals, TheWindowAdapterIsMadeOnceAndTheRootHeldWeakly) {
  UiGlobals g;
  EXPECT_EQ(g.window_adapter(), nullptr);  // no factory yet
  int made = 0;
  g.set_window_adapter_factory([&made] {
    ++made;
    return std::make_shared<QObject>();
  });
  const auto first = g.window_adapter();
  EXPECT_EQ(g.window_adapter(), first);
  EXPECT_EQ(made, 1);

  auto root = std::make_unique<QObject>();
  g.set_root(root.get());
  EXPECT_EQ(g.root(), root.get());
  root.reset();
  EXPECT_EQ(g.root(), nullptr);
  for (QObject* global : g.slots_in_order()) EXPECT_EQ(global->parent(), &g);
}

TEST(Appliers, ExportReportsInOrderWithBoundedProgress) {
  UiGlobals g;
  ExportState& state = g.export_state();
  std::vector<QString> order;
  const auto record = [&order, &state](void (ExportState::*signal)(), const char* name) {
    QObject::connect(&state, signal, &state, [&order, name] { order.push_back(name); });
  };
  record(&ExportState::exportingChanged, "exporting");
  record(&ExportState::frames_doneChanged, "frames_done");
  record(&ExportState::frames_totalChanged, "frames_total");
  record(&ExportState::progressChanged, "progress");
  record(&ExportState::finishedChanged, "finished");
  record(&ExportState::failedChanged, "failed");
  record(&ExportState::messageChanged, "message");
  order.clear();

  apply_export_report(state, {QString(), 0, 0, true, false, false});
  EXPECT_FLOAT_EQ(state.progress(), 0.0F);
  apply_export_report(state, {QString(), 30, 40, true, false, false});
  EXPECT_FLOAT_EQ(state.progress(), 0.75F);
  apply_export_report(state, {QString(), 50, 40, true, false, false});
  EXPECT_FLOAT_EQ(state.progress(), 1.0F);

  order.clear();
  apply_export_report(state, {"Export cancelled", 0, 0, false, false, true});
  EXPECT_TRUE(state.failed());
  EXPECT_FALSE(state.finished());
  EXPECT_EQ(state.message(), "Export cancelled");
  EXPECT_FLOAT_EQ(state.progress(), 0.0F);
  const std::vector<QString> expected{"exporting", "frames_done", "frames_total", "progress", "failed",
                                      "message"};
  EXPECT_EQ(order, expected);
}

TEST(Appliers, ApprovalDetailIsCutAfterTwoThousandCharacters) {
  const QString exact(2000, 'x');
  EXPECT_EQ(cut_approval_detail(exact), exact);
  const QString longer(2001, 'x');
  EXPECT_EQ(cut_approval_detail(longer), QString(2000, 'x') + QChar(0x2026));
  // A character outside the basic plane counts once and is never split.
  QString wide;
  for (int i = 0; i < 2001; ++i) wide += QString::fromUtf8("\xF0\x9F\x8E\xAC");
  const QString cut = cut_approval_detail(wide);
  EXPECT_EQ(cut.size(), 4001);
  EXPECT_TRUE(cut[3999].isLowSurrogate());

  UiGlobals g;
  AssistantState& a = g.assistant();
  show_approval(a, "req-1", "Run this?", longer);
  EXPECT_TRUE(a.approval_pending());
  EXPECT_EQ(a.approval_request_id(), "req-1");
  EXPECT_EQ(a.approval_detail().size(), 2001);
  clear_approval(a, "req-0");  // an older request: the prompt stays
  EXPECT_TRUE(a.approval_pending());
  clear_approval(a, "req-1");
  EXPECT_FALSE(a.approval_pending());
  EXPECT_TRUE(a.approval_detail().isEmpty());
}

}  // namespace
}  // namespace morvane::ui
