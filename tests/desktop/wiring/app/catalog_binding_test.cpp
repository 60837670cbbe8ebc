// The catalogue workers' records on the UI globals, through the posters the
// workers are given, and the template pick dialog over the main window.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QSignalSpy>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "desktop/wiring/catalog_binding.hpp"
#include "desktop/wiring/template_pick.hpp"
#include "tests/desktop/wiring/app/app_support.hpp"
#include "tests/desktop/wiring/handlers/fake_dialogs.hpp"
#include "tests/desktop/wiring/handlers/rig.hpp"
#include "tests/desktop/wiring/handlers/template_pick_fixture.hpp"
#include "tests/support/log_capture.hpp"

namespace morvane::desktop::app {
namespace {

using C = preview_worker::PreviewCommand;

// The UI event loop's stand-in: keeps posted closures until the test runs them.
class QueuePoster final : public UiPoster {
 public:
  std::expected<void, EventLoopError> post(UiClosure closure) override {
    queue.push_back(std::move(closure));
    return {};
  }
  bool on_ui_thread() const override { return true; }
  void run() {
    while (!queue.empty()) {
      UiClosure closure = std::move(queue.front());
      queue.pop_front();
      closure();
    }
  }
  std::deque<UiClosure> queue;
};

// A 2 x 1 image: one red pixel, one half-transparent blue one.
RgbaImage two_pixels() { return RgbaImage{2, 1, {255, 0, 0, 255, 0, 0, 255, 128}}; }

QImage two_pixels_qimage() {
  QImage image(2, 1, QImage::Format_RGBA8888);
  image.setPixelColor(0, 0, QColor(255, 0, 0, 255));
  image.setPixelColor(1, 0, QColor(0, 0, 255, 128));
  return image;
}

struct CatalogRig {
  bool app = (testing::test_app(), true);
  std::unique_ptr<ui::UiGlobals> globals = std::make_unique<ui::UiGlobals>();
  CatalogRecords records;
  std::shared_ptr<QueuePoster> loop = std::make_shared<QueuePoster>();
  CatalogPosters posters = catalog_record_posters(loop, globals.get(), records);
};

struct Prop {
  const char* name;
  QVariant value;
};

struct BindCase {
  const char* what;
  std::shared_ptr<UiPoster> CatalogPosters::*poster;
  std::function<void(CatalogRecords&)> write;  // what the worker's closure writes
  QObject& (*global)(ui::UiGlobals&);
  std::vector<Prop> markup;  // set on the global first; the bind must keep them
  std::vector<Prop> worker;  // the global's worker-owned members afterwards
  const char* list;
  std::vector<Prop> row;  // the fields of the list's first row
};

TEST(CatalogBinding, EachWorkerReachesItsGlobalAndLeavesTheMarkupAlone) {
  const QImage image = two_pixels_qimage();
  const BindCase cases[] = {
      {"stock search",
       &CatalogPosters::stock,
       [](CatalogRecords& r) {
         r.stock->status = "ready";
         r.stock->has_more = true;
         r.stock->items.push_back({std::make_shared<const RgbaImage>(two_pixels()), true, "pexels:42", "0:12",
                                   "Video by Ann on Pexels", "downloading", 0.5F});
       },
       [](ui::UiGlobals& g) -> QObject& { return g.stock_search(); },
       {{"query", QStringLiteral("cats")}, {"kind", QStringLiteral("photo")}},
       {{"status", QStringLiteral("ready")}, {"has_more", true}, {"loading_more", false}},
       "items",
       {{"thumbnail", image},
        {"has_thumbnail", true},
        {"key", QStringLiteral("pexels:42")},
        {"detail", QStringLiteral("0:12")},
        {"attribution", QStringLiteral("Video by Ann on Pexels")},
        {"download_state", QStringLiteral("downloading")},
        {"progress", 0.5F}}},
      {"templates",
       &CatalogPosters::templates,
       [](CatalogRecords& r) {
         r.templates->status = "failed";
         r.templates->message = "offline";
         r.templates->items.push_back(
             {two_pixels(), true, "trip", "Trip", "Ann", "travel", "0:30 · 3 slots", "downloading", 0.25F});
       },
       [](ui::UiGlobals& g) -> QObject& { return g.templates(); },
       {{"category", QStringLiteral("travel")}},
       {{"status", QStringLiteral("failed")}, {"message", QStringLiteral("offline")}},
       "items",
       {{"preview", image},
        {"has_preview", true},
        {"id", QStringLiteral("trip")},
        {"name", QStringLiteral("Trip")},
        {"author", QStringLiteral("Ann")},
        {"category", QStringLiteral("travel")},
        {"subtitle", QStringLiteral("0:30 · 3 slots")},
        {"install_state", QStringLiteral("downloading")},
        {"progress", 0.25F}}},
      {"AI media, media results",
       &CatalogPosters::ai_media,
       [](CatalogRecords& r) {
         r.ai_media->generation_enabled = true;
         r.ai_media->busy = true;
         r.ai_media->provider_note = "Using your own key";
         r.ai_media->media_results.push_back({two_pixels(), "image:0", "image", "a red fox", "ready", false});
       },
       [](ui::UiGlobals& g) -> QObject& { return g.ai_media(); },
       {{"mode", QStringLiteral("video")}, {"prompt", QStringLiteral("a cat")}, {"voice_text", QStringLiteral("hi")}},
       {{"generation_enabled", true}, {"busy", true}, {"provider_note", QStringLiteral("Using your own key")}},
       "media_results",
       {{"thumbnail", image},
        {"id", QStringLiteral("image:0")},
        {"kind", QStringLiteral("image")},
        {"prompt", QStringLiteral("a red fox")},
        {"state", QStringLiteral("ready")},
        {"selected", false}}},
      {"AI media, voice results",
       &CatalogPosters::ai_media,
       [](CatalogRecords& r) {
         r.ai_media->message = "Voice-over failed";
         r.ai_media->voice_results.push_back({RgbaImage{}, "tts:3", "tts", "hello there", "failed", false});
       },
       [](ui::UiGlobals& g) -> QObject& { return g.ai_media(); },
       {{"mode", QStringLiteral("tts")}},
       {{"message", QStringLiteral("Voice-over failed")}},
       "voice_results",
       {{"thumbnail", QImage()}, {"id", QStringLiteral("tts:3")}, {"state", QStringLiteral("failed")}}},
      {"text presets",
       &CatalogPosters::text_presets,
       [](CatalogRecords& r) {
         r.text_presets->status = "ready";
         r.text_presets->items.push_back({"bold", "Bold", "Hello", {10, 20, 30, 40}, true});
       },
       [](ui::UiGlobals& g) -> QObject& { return g.text_presets(); },
       {},
       {{"status", QStringLiteral("ready")}},
       "items",
       {{"id", QStringLiteral("bold")},
        {"name", QStringLiteral("Bold")},
        {"sample", QStringLiteral("Hello")},
        {"fill", QColor(10, 20, 30, 40)},
        {"animated", true}}},
      {"Lottie stickers",
       &CatalogPosters::lottie,
       [](CatalogRecords& r) {
         r.lottie->status = "loading";
         r.lottie->items.push_back({two_pixels(), "star", "Star"});
       },
       [](ui::UiGlobals& g) -> QObject& { return g.lottie_stickers(); },
       {},
       {{"status", QStringLiteral("loading")}},
       "items",
       {{"image", image}, {"id", QStringLiteral("star")}, {"name", QStringLiteral("Star")}}},
      {"sound effects",
       &CatalogPosters::sound_effects,
       [](CatalogRecords& r) {
         r.sound_effects->message = "Couldn't load";
         r.sound_effects->items.push_back({"boom", "Boom", "0:02", "by Ann", "imported", 1.0F});
       },
       [](ui::UiGlobals& g) -> QObject& { return g.sound_effects(); },
       {},
       {{"message", QStringLiteral("Couldn't load")}},
       "items",
       {{"id", QStringLiteral("boom")},
        {"name", QStringLiteral("Boom")},
        {"duration", QStringLiteral("0:02")},
        {"credit", QStringLiteral("by Ann")},
        {"download_state", QStringLiteral("imported")},
        {"progress", 1.0F}}},
      {"LUTs",
       &CatalogPosters::luts,
       [](CatalogRecords& r) {
         r.luts->lut_status = "ready";
         r.luts->lut_message = "1 LUT";
         r.luts->lut_items.push_back({"teal", "Teal and orange"});
       },
       [](ui::UiGlobals& g) -> QObject& { return g.inspector(); },
       {{"font_families", QStringList{QStringLiteral("Sans")}}},
       {{"lut_status", QStringLiteral("ready")}, {"lut_message", QStringLiteral("1 LUT")}},
       "lut_items",
       {{"id", QStringLiteral("teal")}, {"name", QStringLiteral("Teal and orange")}}},
  };
  for (const BindCase& c : cases) {
    SCOPED_TRACE(c.what);
    CatalogRig s;
    QObject& global = c.global(*s.globals);
    for (const Prop& p : c.markup) ASSERT_TRUE(global.setProperty(p.name, p.value)) << p.name;
    ASSERT_TRUE((s.posters.*c.poster)->post([&records = s.records, write = c.write] { write(records); }));
    EXPECT_EQ(global.property(c.list).toList().size(), 0) << "bound before the closure ran";
    s.loop->run();

    for (const Prop& p : c.markup) EXPECT_EQ(global.property(p.name), p.value) << p.name;
    for (const Prop& p : c.worker) EXPECT_EQ(global.property(p.name), p.value) << p.name;
    const QVariantList rows = global.property(c.list).toList();
    ASSERT_EQ(rows.size(), 1);
    const QVariantMap row = rows[0].toMap();
    for (const Prop& p : c.row) EXPECT_EQ(row.value(QString::fromUtf8(p.name)), p.value) << p.name;
  }
}

TEST(CatalogBinding, RebindingAnUnchangedRecordNotifiesNothing) {
  CatalogRig s;
  s.records.stock->items.push_back(
      {std::make_shared<const RgbaImage>(two_pixels()), true, "pexels:1", "0:05", "by Ann", "", 0.0F});
  s.records.stock->status = "ready";
  s.records.templates->items.push_back({two_pixels(), true, "trip", "Trip", "Ann", "travel", "", "", 0.0F});
  bind_stock_search(*s.records.stock, s.globals->stock_search());
  bind_templates(*s.records.templates, s.globals->templates());

  QSignalSpy stock_items(&s.globals->stock_search(), &ui::StockSearchState::itemsChanged);
  QSignalSpy stock_status(&s.globals->stock_search(), &ui::StockSearchState::statusChanged);
  QSignalSpy template_items(&s.globals->templates(), &ui::TemplatesState::itemsChanged);
  bind_stock_search(*s.records.stock, s.globals->stock_search());
  bind_templates(*s.records.templates, s.globals->templates());
  EXPECT_EQ(stock_items.count(), 0);
  EXPECT_EQ(stock_status.count(), 0);
  EXPECT_EQ(template_items.count(), 0);

  // A new pixel in a thumbnail of the same size is a change.
  RgbaImage other = two_pixels();
  other.pixels[0] = 7;
  s.records.stock->items[0].thumbnail = std::make_shared<const RgbaImage>(other);
  bind_stock_search(*s.records.stock, s.globals->stock_search());
  EXPECT_EQ(stock_items.count(), 1);
  EXPECT_EQ(stock_status.count(), 0);
}

TEST(CatalogPosters, BindOnlyTheirOwnRecord) {
  CatalogRig s;
  ASSERT_TRUE(s.posters.stock->post([&records = s.records] {
    records.stock->status = "searching";
    records.templates->status = "loading";  // not the stock worker's record
  }));
  s.loop->run();
  EXPECT_EQ(s.globals->stock_search().status(), QStringLiteral("searching"));
  EXPECT_EQ(s.globals->templates().status(), QStringLiteral("idle"));
}

TEST(CatalogPosters, DoNothingOnceTheGlobalsOrTheRecordAreGone) {
  CatalogRig s;
  // The record gone (the window's records released): the closure still runs,
  // nothing is bound.
  bool ran = false;
  s.records.sound_effects->status = "ready";
  ASSERT_TRUE(s.posters.sound_effects->post([&ran] { ran = true; }));
  s.records.sound_effects.reset();
  s.loop->run();
  EXPECT_TRUE(ran);
  EXPECT_EQ(s.globals->sound_effects().status(), QStringLiteral("idle"));

  // The globals gone: the closure runs and the bind is skipped (a bind would
  // write into freed memory, which the sanitizer reports).
  ran = false;
  ASSERT_TRUE(s.posters.stock->post([&ran, record = s.records.stock] {
    ran = true;
    record->status = "searching";
  }));
  s.globals.reset();
  s.loop->run();
  EXPECT_TRUE(ran);
}

// ---- the template pick over the main window ----------------------------------------

struct PickRig {
  PickRig() {
    // The card shows "picking", as the worker's poster left it.
    task.emplace(desktop::testing::template_pick_task(window.preview, record, 2));
    bind_templates(*record, window.globals().templates());
  }
  QString card_state() {
    return window.globals().templates().items().value(0).toMap().value(QStringLiteral("install_state")).toString();
  }

  desktop::testing::WindowRig window;
  std::shared_ptr<desktop::testing::FakeDialogs> dialogs = std::make_shared<desktop::testing::FakeDialogs>();
  std::shared_ptr<templates::TemplatePickLauncher> launcher = window_template_pick_launcher(dialogs, window.ref);
  std::shared_ptr<templates::TemplatesState> record = std::make_shared<templates::TemplatesState>();
  std::optional<templates::TemplatePickTask> task;
};

TEST(TemplatePickLauncher, ChosenFilesReachTheApplyPath) {
  PickRig rig;
  ASSERT_EQ(rig.card_state(), QStringLiteral("picking"));
  ASSERT_TRUE(rig.launcher->start(std::move(*rig.task)));
  ASSERT_EQ(rig.dialogs->requests.size(), 1u);
  EXPECT_EQ(rig.dialogs->requests[0].title, "Choose up to 2 clips, in slot order");

  rig.dialogs->answer({"/a.mp4", "/b.png", "/c.mov"});
  EXPECT_EQ(rig.card_state(), QString());
  auto save = rig.window.commands.recv_for(std::chrono::seconds(60));
  ASSERT_TRUE(save);
  EXPECT_TRUE(save->is<C::SaveProject>());
  auto apply = rig.window.commands.recv_for(std::chrono::seconds(60));
  ASSERT_TRUE(apply);
  const auto* applied = apply->get_if<C::ApplyTemplate>();
  ASSERT_NE(applied, nullptr);
  EXPECT_EQ(applied->path, "/templates/trip/template.morvanet");
  ASSERT_EQ(applied->picks.size(), 2u);
  EXPECT_EQ(applied->picks[0].path, "/a.mp4");
  EXPECT_EQ(applied->picks[1].path, "/b.png");
}

TEST(TemplatePickLauncher, CancelResetsTheCardAndAppliesNothing) {
  PickRig rig;
  ASSERT_TRUE(rig.launcher->start(std::move(*rig.task)));
  rig.dialogs->answer({});
  EXPECT_EQ(rig.record->items[0].install_state, "");
  EXPECT_EQ(rig.card_state(), QString());
  (void)rig.window.preview.send(C::Undo{});
  auto next = rig.window.commands.recv_for(std::chrono::seconds(60));
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->is<C::Undo>());
}

TEST(TemplatePickLauncher, RefusesOnceTheWindowIsClosed) {
  PickRig rig;
  rig.window.window.reset();
  templates::start_template_pick(*rig.launcher, std::move(*rig.task));
  EXPECT_TRUE(rig.dialogs->requests.empty());
  EXPECT_FALSE(
      morvane::testing::captured_logs("failed to open template pick dialog: the main window is closed").empty());
  EXPECT_EQ(rig.record->items[0].install_state, "picking");
}

}  // namespace
}  // namespace morvane::desktop::app
