// The assistant panel's handlers on real globals, each message caught on a
// recording channel.

#include <gtest/gtest.h>

#include <thread>

#include "desktop/wiring/wire_assistant.hpp"
#include "tests/desktop/wiring/wiring_support.hpp"
#include "ui/globals/appliers.hpp"

namespace morvane::desktop::wire_assistant {
namespace {

using agent::AgentRequest;
using testing::drain;

struct Panel {
  Panel() { testing::wiring_app(); }
  std::unique_ptr<ui::UiGlobals> globals = std::make_unique<ui::UiGlobals>();
  std::pair<Sender<AgentRequest>, Receiver<AgentRequest>> requests = channel<AgentRequest>();
  std::pair<Sender<agent::ApprovalReply>, Receiver<agent::ApprovalReply>> replies = channel<agent::ApprovalReply>();
  std::pair<Sender<preview_worker::PreviewCommand>, Receiver<preview_worker::PreviewCommand>> preview =
      channel<preview_worker::PreviewCommand>();
  agent::AgentWorkerHandle agent{requests.first, replies.first, std::make_shared<std::atomic<bool>>(false),
                                 std::make_shared<std::atomic<std::uint64_t>>(0)};

  ui::AssistantState& assistant() { return globals->assistant(); }
  void install() { install_assistant_handlers(*globals, agent, preview_worker::PreviewWorkerHandle(preview.first)); }
  AssistantHandlers handlers() {
    return assistant_handlers(GlobalsRef(*globals), agent, preview_worker::PreviewWorkerHandle(preview.first));
  }
  void set_rate(int num, int den) {
    ui::SequenceData sequence;
    sequence.fps_num = num;
    sequence.fps_den = den;
    globals->editor().set_sequence(sequence);
  }
};

agent::PromptRequest only_prompt(Receiver<AgentRequest>& receiver) {
  auto sent = drain(receiver);
  EXPECT_EQ(sent.size(), 1U);
  if (sent.size() != 1) return {};
  auto* prompt = std::get_if<AgentRequest::Prompt>(&sent[0].value);
  EXPECT_NE(prompt, nullptr);
  return prompt != nullptr ? prompt->request : agent::PromptRequest{};
}

TEST(AssistantPrompt, EditorContextInSeconds) {
  struct Case {
    const char* name;
    int num, den, playhead, range_in, range_out;
    QStringList selected;
    double playhead_seconds;
    std::optional<double> in, out;
    std::vector<std::string> clips;
  };
  const Case cases[] = {
      {"ntsc", 30000, 1001, 300, -1, -1, {}, 10.010000000000002, std::nullopt, std::nullopt, {}},
      {"range", 30, 1, 0, -1, 120, {}, 0.0, std::nullopt, 4.0, {}},
      {"zero in", 30, 1, 60, 0, -5, {}, 2.0, 0.0, std::nullopt, {}},
      {"ids", 30, 1, 0, -1, -1, {"12", "+7", "abc", "-3", " 5", "", "+", "12"}, 0.0, std::nullopt, std::nullopt,
       {"12", "7", "12"}},
      {"no rate", 0, 1, 300, 30, 60, {}, 0.0, 0.0, 0.0, {}},
      {"negative rate", -30, 1, 300, 30, -1, {}, 0.0, 0.0, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Panel panel;
    panel.install();
    panel.set_rate(c.num, c.den);
    ui::TimelineState& timeline = panel.globals->timeline();
    timeline.set_playhead_tick(c.playhead);
    timeline.set_range_in_tick(c.range_in);
    timeline.set_range_out_tick(c.range_out);
    timeline.set_selected_clip_ids(c.selected);
    panel.assistant().send_prompt(QStringLiteral("cut the silence"));
    const agent::PromptRequest sent = only_prompt(panel.requests.second);
    EXPECT_EQ(sent.editor.playhead_seconds, c.playhead_seconds);
    EXPECT_EQ(sent.editor.in_point_seconds, c.in);
    EXPECT_EQ(sent.editor.out_point_seconds, c.out);
    EXPECT_EQ(sent.editor.selected_clips, c.clips);
    EXPECT_EQ(sent.prompt, "cut the silence");
  }
}

TEST(AssistantPrompt, TextAndPreviewFlagAsGiven) {
  Panel panel;
  panel.install();
  panel.assistant().set_preview_before_applying(false);
  panel.assistant().send_prompt(QString());
  agent::PromptRequest sent = only_prompt(panel.requests.second);
  EXPECT_EQ(sent.prompt, "");
  EXPECT_FALSE(sent.dry_run);
  panel.assistant().set_preview_before_applying(true);
  panel.assistant().send_prompt(QStringLiteral("  trim  "));
  sent = only_prompt(panel.requests.second);
  EXPECT_EQ(sent.prompt, "  trim  ");
  EXPECT_TRUE(sent.dry_run);
}

TEST(AssistantChats, LabelSelectsTheIdAtItsFirstPosition) {
  struct Case {
    QStringList labels, ids;
    QString chosen;
    std::optional<std::string> sent;
  };
  const Case cases[] = {
      {{"Intro", "Cuts", "Intro"}, {"a", "b", "c"}, "Intro", "a"},
      {{"Intro", "Cuts"}, {"a", "b"}, "Cuts", "b"},
      {{"Intro", "Cuts"}, {"a", "b"}, "cuts", std::nullopt},
      {{"Intro", "Cuts"}, {"a"}, "Cuts", std::nullopt},
      {{}, {}, "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen.toStdString());
    Panel panel;
    panel.install();
    panel.assistant().set_chat_labels(c.labels);
    panel.assistant().set_chat_ids(c.ids);
    panel.assistant().open_chat(c.chosen);
    auto sent = drain(panel.requests.second);
    if (!c.sent) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1U);
    auto* restore = std::get_if<AgentRequest::RestoreChat>(&sent[0].value);
    ASSERT_NE(restore, nullptr);
    EXPECT_EQ(restore->chat_id, *c.sent);
  }
}

TEST(AssistantApprovals, AnswersCarryTheIdOfTheCardOnShow) {
  Panel panel;
  panel.install();
  // Nothing on show: no answer, whatever the assistant thread waits for.
  panel.agent.pending_approval->store(9);
  panel.assistant().approve_action();
  panel.assistant().decline_action();
  EXPECT_TRUE(drain(panel.replies.second).empty());

  ui::show_approval(panel.assistant(), QStringLiteral("41"), QStringLiteral("Run?"), QStringLiteral("ffmpeg"));
  // The thread has moved on to another request; the card still shows 41.
  panel.agent.pending_approval->store(42);
  panel.assistant().approve_action();
  panel.assistant().approve_action();
  panel.assistant().decline_action();
  const auto replies = drain(panel.replies.second);
  ASSERT_EQ(replies.size(), 3U);
  EXPECT_EQ(replies[0].request_id, 41U);
  EXPECT_EQ(replies[0].decision, 0);
  EXPECT_EQ(replies[1].request_id, 41U);
  EXPECT_EQ(replies[1].decision, 0);
  EXPECT_EQ(replies[2].request_id, 41U);
  EXPECT_EQ(replies[2].decision, 1);

  ui::clear_approval(panel.assistant(), QStringLiteral("41"));
  panel.assistant().approve_action();
  EXPECT_TRUE(drain(panel.replies.second).empty());
}

TEST(AssistantApprovals, UnusableCardIdsSendNothing) {
  for (const char* id : {"", "0", "abc", "+5", "-5", "18446744073709551616"}) {
    SCOPED_TRACE(id);
    Panel panel;
    panel.install();
    panel.assistant().set_approval_pending(true);
    panel.assistant().set_approval_request_id(QString::fromUtf8(id));
    panel.assistant().approve_action();
    EXPECT_TRUE(drain(panel.replies.second).empty());
  }
}

TEST(AssistantRequests, PlainButtonsStopAndRules) {
  Panel panel;
  panel.install();
  panel.assistant().apply_plan();
  panel.assistant().discard_plan();
  panel.assistant().new_chat();
  auto sent = drain(panel.requests.second);
  ASSERT_EQ(sent.size(), 3U);
  EXPECT_TRUE(std::holds_alternative<AgentRequest::ApplyPlan>(sent[0].value));
  EXPECT_TRUE(std::holds_alternative<AgentRequest::DiscardPlan>(sent[1].value));
  EXPECT_TRUE(std::holds_alternative<AgentRequest::NewChat>(sent[2].value));

  panel.assistant().stop();
  EXPECT_TRUE(panel.agent.cancel->load());
  EXPECT_TRUE(drain(panel.requests.second).empty());

  panel.assistant().save_project_rules(QString());
  panel.assistant().save_project_rules(QStringLiteral("Keep it short.\n"));
  const auto commands = drain(panel.preview.second);
  ASSERT_EQ(commands.size(), 2U);
  using Rules = preview_worker::PreviewCommand::SetProjectRules;
  ASSERT_TRUE(std::holds_alternative<Rules>(commands[0].value));
  EXPECT_EQ(std::get<Rules>(commands[0].value).rules, "");
  EXPECT_EQ(std::get<Rules>(commands[1].value).rules, "Keep it short.\n");
}

TEST(AssistantProject, StopsFirstAndSendsThePathOrNone) {
  struct Case {
    QString path;
    std::optional<std::filesystem::path> sent;
  };
  const Case cases[] = {{"/home/me/film.mvproj", std::filesystem::path("/home/me/film.mvproj")}, {"", std::nullopt}};
  for (const Case& c : cases) {
    Panel panel;
    panel.install();
    panel.globals->editor().set_project_path(c.path);
    panel.assistant().project_request();
    EXPECT_TRUE(panel.agent.cancel->load());
    const auto sent = drain(panel.requests.second);
    ASSERT_EQ(sent.size(), 1U);
    ASSERT_TRUE(std::holds_alternative<AgentRequest::SetProject>(sent[0].value));
    EXPECT_EQ(std::get<AgentRequest::SetProject>(sent[0].value).path, c.sent);
  }
}

TEST(AssistantThreads, OffTheUiThreadOrWithoutWindow) {
  Panel panel;
  panel.globals->editor().set_project_path(QStringLiteral("/p.mvproj"));
  panel.assistant().set_chat_labels({"A"});
  panel.assistant().set_chat_ids({"a"});
  ui::show_approval(panel.assistant(), QStringLiteral("3"), QString(), QString());
  AssistantHandlers handlers = panel.handlers();
  std::thread([&] {
    handlers.send_prompt(QStringLiteral("x"));
    handlers.open_chat(QStringLiteral("A"));
    handlers.approve_action();
    handlers.project_request();
  }).join();
  EXPECT_TRUE(panel.agent.cancel->load());
  EXPECT_TRUE(drain(panel.replies.second).empty());
  auto sent = drain(panel.requests.second);
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(std::get<AgentRequest::SetProject>(sent[0].value).path, std::nullopt);

  panel.globals.reset();
  panel.agent.cancel->store(false);
  handlers.send_prompt(QStringLiteral("x"));
  handlers.open_chat(QStringLiteral("A"));
  handlers.decline_action();
  handlers.project_request();
  EXPECT_TRUE(panel.agent.cancel->load());
  EXPECT_TRUE(drain(panel.replies.second).empty());
  sent = drain(panel.requests.second);
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(std::get<AgentRequest::SetProject>(sent[0].value).path, std::nullopt);
}

}  // namespace
}  // namespace morvane::desktop::wire_assistant
