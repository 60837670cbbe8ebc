#include <csetjmp>
#include <cstdio>
#include <future>
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include "desktop/agent/transcript.hpp"
#include "render/png.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/ui_thread.hpp"

namespace morvane::desktop::agent {
namespace {

namespace fs = std::filesystem;
using morvane::testing::TempDir;

using TestUiThread = morvane::testing::UiThread;

struct Panel {
  std::shared_ptr<TestUiThread> ui = std::make_shared<TestUiThread>();
  std::shared_ptr<AssistantState> state = ui->run([] { return std::make_shared<AssistantState>(); });
  AssistantUiHandle handle{ui, UiHandle<AssistantState>(state, ui->id())};

  std::vector<PersistedTranscriptEntry> rows() {
    return ui->run([&] { return transcript_entries(*state); });
  }
  TranscriptRow row(std::size_t i) {
    return ui->run([&] { return state->transcript->row(i); });
  }
};

TEST(TranscriptRows, DeltasMergeIntoTheLastRowOfTheirKind) {
  Panel p;
  post_transcript_row(p.handle, "question", "user");
  post_reasoning_delta(p.handle, "think ");
  post_reasoning_delta(p.handle, "more");
  post_assistant_delta(p.handle, "ans");
  post_assistant_delta(p.handle, "wer");
  post_reasoning_delta(p.handle, "again");
  EXPECT_EQ(p.rows(), (std::vector<PersistedTranscriptEntry>{
                          {"user", "question"}, {"reasoning", "think more"}, {"assistant", "answer"}, {"reasoning", "again"}}));
}

class FixedModel final : public TranscriptModel {
 public:
  std::size_t row_count() const override { return 1; }
  const TranscriptRow& row(std::size_t) const override { return row_; }

 private:
  TranscriptRow row_{"status", "fixed", nullptr, 0.0F};
};

TEST(TranscriptRows, OnlyTheGrowableModelTakesRows) {
  Panel p;
  p.ui->run([&] { p.state->transcript = std::make_shared<FixedModel>(); });
  post_transcript_row(p.handle, "lost", "user");
  post_assistant_delta(p.handle, "lost too");
  EXPECT_EQ(p.rows(), (std::vector<PersistedTranscriptEntry>{{"status", "fixed"}}));
}

TEST(TranscriptRows, FlagsFollowThePostedUpdates) {
  Panel p;
  post_show_plan_card(p.handle, {"a", "b"}, true);
  post_plan_applied(p.handle);
  post_provider_configured_at_start(p.handle, true, "/home/u/settings.toml");
  post_rules_truncated(p.handle, true);
  EXPECT_TRUE(p.ui->run([&] {
    return p.state->plan_visible && p.state->plan_applied && p.state->plan_lines == std::vector<std::string>{"a", "b"} &&
           p.state->provider_configured && p.state->settings_path_text == "/home/u/settings.toml" &&
           p.state->rules_truncated;
  }));
  post_running_on(p.handle);
  post_show_plan_card(p.handle, {"ignored"}, false);
  EXPECT_TRUE(p.ui->run([&] {
    return p.state->running && !p.state->plan_visible && !p.state->plan_applied &&
           p.state->plan_lines == std::vector<std::string>{"a", "b"};
  }));
  post_running_off(p.handle);
  post_provider_configured(p.handle, false);
  EXPECT_TRUE(p.ui->run([&] { return !p.state->running && !p.state->provider_configured; }));
}

TEST(TranscriptRows, ClosuresDoNothingOffTheUiThreadOrWithThePanelGone) {
  Panel p;
  // A handle bound to the test thread: the closure runs on the UI thread and must not touch the record.
  AssistantUiHandle wrong_thread{p.ui, UiHandle<AssistantState>(p.state, std::this_thread::get_id())};
  post_transcript_row(wrong_thread, "x", "user");
  EXPECT_TRUE(p.rows().empty());

  auto [tx, rx] = bounded_channel<TranscriptEntries>(1);
  post_transcript_row(p.handle, "row", "user");
  (void)p.rows();
  capture_transcript_on_ui(p.handle.state, std::move(tx))();  // called here, off the UI thread
  auto captured = rx.try_recv();
  ASSERT_TRUE(captured.has_value());
  EXPECT_TRUE(captured->empty());
}

TEST(TranscriptRows, RestoreReplacesTheRows) {
  Panel p;
  post_transcript_row(p.handle, "old", "user");
  restore_agent_chat(p.handle, {{"user", "hi"}, {"image", "shot.png"}, {"image", ""}, {"applied", "done"}},
                     std::string("boom"));
  EXPECT_EQ(p.rows(), (std::vector<PersistedTranscriptEntry>{
                          {"user", "hi"},
                          {"status", "Image attachment from the previous session: shot.png"},
                          {"status", "Image attachment from the previous session."},
                          {"applied", "done"},
                          {"error", "The previous agent conversation could not be restored."}}));
  // The new model grows like the old one.
  post_assistant_delta(p.handle, "more");
  EXPECT_EQ(p.rows().back(), (PersistedTranscriptEntry{"assistant", "more"}));
  restore_agent_chat(p.handle, {}, std::nullopt);
  EXPECT_TRUE(p.rows().empty());
}

TEST(TranscriptSnapshot, SavesTheShownRowsWithTheHistory) {
  Panel p;
  TempDir dir;
  const fs::path project = dir / "p.mvp";
  const std::vector<ai::AgentMessage> history = {ai::UserMessage{"hi", {}}, ai::AssistantMessage{"hello", {}}};
  post_transcript_row(p.handle, "hi", "user");
  post_assistant_delta(p.handle, "hello");
  post_image_row(p.handle, "pic", RgbaImage{1, 1, {0, 0, 0, 255}}, 1.0F);
  snapshot_agent_transcript(project, std::string("chat-3"), history, p.handle);
  auto restored = restore_agent_session(project, "chat-3");
  ASSERT_TRUE(restored.has_value()) << restored.error();
  EXPECT_EQ(restored->transcript,
            (std::vector<PersistedTranscriptEntry>{{"user", "hi"}, {"assistant", "hello"}, {"image", "pic"}}));
  EXPECT_EQ(restored->history.size(), 2u);
}

TEST(TranscriptSnapshot, NothingIsSavedWithoutRowsOrAnswer) {
  Panel p;
  TempDir dir;
  const fs::path project = dir / "p.mvp";
  snapshot_agent_transcript(project, std::string("chat-1"), {}, p.handle);  // empty history and no rows
  snapshot_agent_transcript(std::nullopt, std::string("chat-1"), {ai::UserMessage{"x", {}}}, p.handle);
  snapshot_agent_transcript(project, std::nullopt, {ai::UserMessage{"x", {}}}, p.handle);
  p.ui->refuse = true;
  snapshot_agent_transcript(project, std::string("chat-1"), {ai::UserMessage{"x", {}}}, p.handle);
  p.ui->refuse = false;
  // A poster that drops the closure unrun closes the reply channel at once.
  struct DroppingPoster final : UiPoster {
    std::expected<void, EventLoopError> post(UiClosure) override { return {}; }
    bool on_ui_thread() const override { return false; }
  };
  AssistantUiHandle dropping{std::make_shared<DroppingPoster>(), p.handle.state};
  snapshot_agent_transcript(project, std::string("chat-1"), {ai::UserMessage{"x", {}}}, dropping);
  EXPECT_TRUE(dir.entries().empty());
}

TEST(ChatSelector, LabelsAndSelection) {
  const std::vector<AgentChatSummary> three = {{"chat-3", "T", 3}, {"chat-2", "T", 2}, {"chat-1", "T", 1}};
  EXPECT_EQ(chat_selector_for(three, std::string("chat-2")),
            (ChatSelector{{"T", "T · 2", "T · 3"}, {"chat-3", "chat-2", "chat-1"}, "T · 2"}));
  EXPECT_EQ(chat_selector_for(three, std::string("chat-9")),
            (ChatSelector{{"New chat", "T", "T · 2", "T · 3"}, {"chat-9", "chat-3", "chat-2", "chat-1"}, "New chat"}));
  EXPECT_EQ(chat_selector_for(three, std::nullopt),
            (ChatSelector{{"T", "T · 2", "T · 3"}, {"chat-3", "chat-2", "chat-1"}, ""}));
  // A title that already looks like a numbered label still gets a free one.
  EXPECT_EQ(chat_selector_for({{"chat-3", "T · 2", 3}, {"chat-2", "T", 2}, {"chat-1", "T", 1}}, std::nullopt).labels,
            (std::vector<std::string>{"T · 2", "T", "T · 3"}));
}

TEST(ChatSelector, ListsTheStoredChatsOnThePanel) {
  Panel p;
  list_agent_chats_for_ui(p.handle, std::nullopt, std::string("chat-5"));
  EXPECT_EQ(p.ui->run([&] { return ChatSelector{p.state->chat_labels, p.state->chat_ids, p.state->selected_chat_label}; }),
            (ChatSelector{{"New chat"}, {"chat-5"}, "New chat"}));

  TempDir dir;
  const fs::path project = dir / "p.mvp";
  for (const char* id : {"chat-1", "chat-2"}) {
    AgentSession session;
    session.transcript.push_back({"user", "Same"});
    ASSERT_TRUE(save_agent_session(project, id, session).has_value());
  }
  list_agent_chats_for_ui(p.handle, project, std::string("chat-1"));
  const ChatSelector shown =
      p.ui->run([&] { return ChatSelector{p.state->chat_labels, p.state->chat_ids, p.state->selected_chat_label}; });
  ASSERT_EQ(shown.chat_ids.size(), 2u);
  EXPECT_EQ(shown.labels, (std::vector<std::string>{"Same", "Same · 2"}));
  EXPECT_EQ(shown.selected_label, shown.chat_ids[0] == "chat-1" ? "Same" : "Same · 2");

  list_agent_chats_for_ui(p.handle, std::nullopt, std::nullopt);
  EXPECT_TRUE(p.ui->run([&] { return p.state->chat_labels.empty() && p.state->chat_ids.empty(); }));
}

// ---- images ------------------------------------------------------------------------

std::shared_ptr<const std::vector<std::uint8_t>> png_of(std::uint32_t w, std::uint32_t h) {
  RgbaImage image{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 200)};
  auto bytes = render::encode_png(image);
  EXPECT_TRUE(bytes.has_value());
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
}

std::shared_ptr<const std::vector<std::uint8_t>> jpeg_of(std::uint32_t w, std::uint32_t h) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = w;
  info.image_height = h;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<std::uint8_t> line(std::size_t{w} * 3, 90);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = line.data();
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(out, out + size);
  jpeg_destroy_compress(&info);
  std::free(out);
  return bytes;
}

TEST(TranscriptImages, DecodedOrExplained) {
  Panel p;
  decode_transcript_image(p.handle, {"image/png", "wide", png_of(4096, 10)});
  decode_transcript_image(p.handle, {"image/png", "big", png_of(2048, 2048)});
  decode_transcript_image(p.handle, {"image/jpeg", "photo", jpeg_of(30, 20)});
  decode_transcript_image(p.handle, {"image/jpeg", "tall", jpeg_of(8, 3000)});
  decode_transcript_image(p.handle, {"image/gif", "anim", png_of(2, 2)});
  decode_transcript_image(p.handle, {"image/png", "", nullptr});
  const auto rows = p.rows();
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0], (PersistedTranscriptEntry{
                         "status", "Could not display image 'wide': transcript image dimensions 4096x10 exceed the display bound"}));
  EXPECT_EQ(rows[1], (PersistedTranscriptEntry{"image", "big"}));
  EXPECT_EQ(rows[2], (PersistedTranscriptEntry{"image", "photo"}));
  EXPECT_EQ(rows[3].text, "Could not display image 'tall': transcript image dimensions 8x3000 exceed the display bound");
  EXPECT_EQ(rows[4].text, "Could not display image 'anim': unsupported transcript image type 'image/gif'");
  EXPECT_TRUE(rows[5].text.starts_with("Could not display image 'Agent image': ")) << rows[5].text;

  const TranscriptRow big = p.row(1);
  ASSERT_TRUE(big.image);
  EXPECT_EQ(big.image->width, 2048u);
  EXPECT_FLOAT_EQ(big.aspect, 1.0F);
  const TranscriptRow photo = p.row(2);
  ASSERT_TRUE(photo.image);
  EXPECT_TRUE(photo.image->is_well_formed());
  EXPECT_FLOAT_EQ(photo.aspect, 1.5F);
  EXPECT_NEAR(photo.image->pixels[0], 90, 3);
  EXPECT_EQ(photo.image->pixels[3], 255);
}

TEST(TranscriptImages, HeaderSizeIsRefusedBeforeDecoding) {
  // A PNG header that claims 100000 x 100000 pixels with nothing decodable behind it.
  std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                     0x00, 0x01, 0x86, 0xA0, 0x00, 0x01, 0x86, 0xA0, 8, 6, 0, 0, 0};
  EXPECT_EQ(decode_transcript_pixels("image/png", bytes).error(),
            "transcript image dimensions 100000x100000 exceed the display bound");
  // 2048 x 2049: each side is checked, not only the pixel count.
  EXPECT_EQ(decode_transcript_pixels("image/png", *png_of(1, 2049)).error(),
            "transcript image dimensions 1x2049 exceed the display bound");
  EXPECT_FALSE(decode_transcript_pixels("image/jpeg", std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF}).has_value());
}

TEST(TranscriptImages, Labels) {
  const std::string cjk = "\u753b";  // one character, three bytes
  struct Case {
    std::string label;
    std::string shown;
  };
  const Case cases[] = {
      {"", "Agent image"},
      {std::string(160, 'a'), std::string(160, 'a')},
      {std::string(200, 'a'), std::string(160, 'a') + "\u2026"},
      {[&] {
         std::string s;
         for (int i = 0; i < 161; ++i) s += cjk;
         return s;
       }(),
       [&] {
         std::string s;
         for (int i = 0; i < 160; ++i) s += cjk;
         return s + "\u2026";
       }()},
      {"a\nb\x7f" "c\xc2\x85" "d", "a\uFFFDb\uFFFDc\uFFFDd"},
      {"bad\xff", "bad\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(transcript_image_label(c.label), c.shown) << c.label;
}

TEST(TranscriptRows, RestoredRowsAndRuleLabels) {
  EXPECT_EQ(restored_transcript_row({"image", "a.png"}).text, "Image attachment from the previous session: a.png");
  EXPECT_EQ(restored_transcript_row({"image", "a.png"}).kind, "status");
  EXPECT_EQ(restored_transcript_row({"user", "x"}).kind, "user");
  EXPECT_EQ(user_rule_rows({{"style", "be brief"}, {"b", "c"}}),
            (std::vector<LabelledRule>{{"user rule: style", "be brief"}, {"user rule: b", "c"}}));
}

}  // namespace
}  // namespace morvane::desktop::agent
