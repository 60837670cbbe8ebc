// The assistant's plain record copied into the `AssistantState` global.

#include "desktop/wiring/assistant_binding.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QVariantMap>

#include <memory>

#include "tests/desktop/wiring/app/app_support.hpp"

namespace morvane::desktop::app {
namespace {

using agent::GrowableTranscriptModel;
using agent::TranscriptRow;

// Runs each closure at once, on the calling (UI) thread.
class InlinePoster final : public UiPoster {
 public:
  std::expected<void, EventLoopError> post(UiClosure closure) override {
    closure();
    return {};
  }
  bool on_ui_thread() const override { return true; }
};

QVariantMap row_at(const ui::AssistantState& global, qsizetype index) {
  return global.transcript().at(index).toMap();
}

TEST(AssistantBinding, RecordChangesReachTheGlobal) {
  testing::test_app();
  ui::UiGlobals globals;
  AssistantBinding binding(&globals);
  agent::AssistantState record;
  record.provider_configured = true;
  record.settings_path_text = "/home/u/config.toml";
  record.running = true;
  record.rules_truncated = true;
  record.plan_lines = {"Trim clip 1", "Add a marker"};
  record.plan_visible = true;
  record.plan_applied = true;
  record.chat_labels = {"First", "Second"};
  record.chat_ids = {"c1", "c2"};
  record.selected_chat_label = "Second";
  record.approval_title = "Close Morvane?";
  record.approval_body = "No arguments.";
  record.approval_visible = true;
  record.approval_request_id = 42;
  binding.sync(record);

  const ui::AssistantState& global = globals.assistant();
  EXPECT_TRUE(global.configured());
  EXPECT_EQ(global.settings_path(), QStringLiteral("/home/u/config.toml"));
  EXPECT_TRUE(global.running());
  EXPECT_TRUE(global.rules_truncated());
  EXPECT_EQ(global.planned_edits(), (QStringList{"Trim clip 1", "Add a marker"}));
  EXPECT_TRUE(global.plan_pending());
  EXPECT_TRUE(global.plan_applied());
  EXPECT_EQ(global.chat_labels(), (QStringList{"First", "Second"}));
  EXPECT_EQ(global.chat_ids(), (QStringList{"c1", "c2"}));
  EXPECT_EQ(global.current_chat(), QStringLiteral("Second"));
  EXPECT_EQ(global.approval_question(), QStringLiteral("Close Morvane?"));
  EXPECT_EQ(global.approval_detail(), QStringLiteral("No arguments."));
  EXPECT_TRUE(global.approval_pending());
  EXPECT_EQ(global.approval_request_id(), QStringLiteral("42"));

  // Back to the fresh values: each is copied again, the id as "".
  binding.sync(agent::AssistantState{});
  EXPECT_FALSE(global.configured());
  EXPECT_EQ(global.settings_path(), QString());
  EXPECT_FALSE(global.running());
  EXPECT_FALSE(global.rules_truncated());
  EXPECT_TRUE(global.planned_edits().isEmpty());
  EXPECT_FALSE(global.plan_pending());
  EXPECT_FALSE(global.plan_applied());
  EXPECT_TRUE(global.chat_labels().isEmpty());
  EXPECT_TRUE(global.chat_ids().isEmpty());
  EXPECT_EQ(global.current_chat(), QString());
  EXPECT_EQ(global.approval_question(), QString());
  EXPECT_EQ(global.approval_detail(), QString());
  EXPECT_FALSE(global.approval_pending());
  EXPECT_EQ(global.approval_request_id(), QString());
}

TEST(AssistantBinding, AnUnchangedMemberKeepsWhatAnotherWriterSet) {
  testing::test_app();
  ui::UiGlobals globals;
  ui::AssistantState& global = globals.assistant();
  // Start-up's values; the record starts unconfigured.
  global.set_configured(true);
  global.set_settings_path(QStringLiteral("/start/config.toml"));
  AssistantBinding binding(&globals);
  agent::AssistantState record;

  record.running = true;
  binding.sync(record);
  EXPECT_TRUE(global.running());
  EXPECT_TRUE(global.configured());
  EXPECT_EQ(global.settings_path(), QStringLiteral("/start/config.toml"));

  // The thread finds the provider set up; later the settings page's save
  // clears it and the panel turns its preview toggle off.
  record.provider_configured = true;
  binding.sync(record);
  global.set_configured(false);
  global.set_preview_before_applying(false);
  record.running = false;
  binding.sync(record);
  EXPECT_FALSE(global.running());
  EXPECT_FALSE(global.configured());
  EXPECT_FALSE(global.preview_before_applying());

  // A real change of the record's own member still reaches the global.
  record.provider_configured = false;
  binding.sync(record);
  record.provider_configured = true;
  binding.sync(record);
  EXPECT_TRUE(global.configured());
}

TEST(AssistantBinding, TranscriptRowsWithTextAndImage) {
  testing::test_app();
  ui::UiGlobals globals;
  AssistantBinding binding(&globals);
  agent::AssistantState record;
  auto model = std::make_shared<GrowableTranscriptModel>();
  record.transcript = model;
  model->append(TranscriptRow{"user", "Make it shorter", nullptr, 0.0F});
  auto picture = std::make_shared<RgbaImage>();
  picture->width = 2;
  picture->height = 1;
  picture->pixels = {255, 0, 0, 255, 0, 0, 255, 128};
  model->append(TranscriptRow{"image", "Frame at 1.0 s", picture, 2.0F});
  binding.sync(record);

  const ui::AssistantState& global = globals.assistant();
  ASSERT_EQ(global.transcript().size(), 2);
  const QVariantMap text = row_at(global, 0);
  EXPECT_EQ(text.value("kind").toString(), QStringLiteral("user"));
  EXPECT_EQ(text.value("text").toString(), QStringLiteral("Make it shorter"));
  EXPECT_TRUE(text.value("image").value<QImage>().isNull());
  const QVariantMap image = row_at(global, 1);
  EXPECT_EQ(image.value("kind").toString(), QStringLiteral("image"));
  EXPECT_EQ(image.value("text").toString(), QStringLiteral("Frame at 1.0 s"));
  EXPECT_DOUBLE_EQ(image.value("image_aspect").toDouble(), 2.0);
  const QImage pixels = image.value("image").value<QImage>();
  ASSERT_EQ(pixels.size(), QSize(2, 1));
  EXPECT_EQ(pixels.pixelColor(0, 0), QColor(255, 0, 0, 255));
  EXPECT_EQ(pixels.pixelColor(1, 0).alpha(), 128);

  // Streamed text extends the last row in place; the global follows.
  model->set_row(0, TranscriptRow{"user", "Make it shorter, please", nullptr, 0.0F});
  binding.sync(record);
  EXPECT_EQ(row_at(global, 0).value("text").toString(), QStringLiteral("Make it shorter, please"));
}

TEST(AssistantPoster, SyncsAfterEachClosureAndNothingOnceTheGlobalsAreGone) {
  testing::test_app();
  auto globals = std::make_unique<ui::UiGlobals>();
  auto record = std::make_shared<agent::AssistantState>();
  auto poster = assistant_poster(std::make_shared<InlinePoster>(), record, globals.get());

  ASSERT_TRUE(poster->post([record] { record->running = true; }));
  EXPECT_TRUE(globals->assistant().running());

  globals.reset();
  bool ran = false;
  ASSERT_TRUE(poster->post([&] {
    ran = true;
    record->running = false;
    record->approval_request_id = 5;
  }));
  EXPECT_TRUE(ran);

  // The record gone as well: the closure still runs, the sync does nothing.
  record.reset();
  ran = false;
  ASSERT_TRUE(poster->post([&] { ran = true; }));
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace morvane::desktop::app
