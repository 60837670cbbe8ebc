#include "ai/agent/loop.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <fmt/format.h>

#include "ai/agent/summaries.hpp"
#include "ai/agent/system_prompt.hpp"
#include "ai/wire/parse_wire_command.hpp"
#include "tests/ai/agent/loop_fakes.hpp"

namespace morvane::ai {
namespace {

using namespace agent_fakes;

const std::string marker_args = R"({"at":1})";

struct Harness {
  ScriptedProvider provider;
  ScriptedSandbox sandbox;
  FakeToolHost host;
  AgentEditorState editor;
  PromptExtensions extensions;
  std::vector<AgentMessage> history;
  AgentLimits limits;
  CancelFlag cancel{false};
  std::vector<AgentEvent> events;

  AgentRunResult run(std::string_view prompt = "do it") {
    return run_agent_loop(provider, sandbox, host, editor, extensions, history, prompt, limits, cancel,
                          [this](const AgentEvent& event) { events.push_back(event); });
  }

  template <class T>
  std::vector<T> events_of() const {
    std::vector<T> out;
    for (const auto& event : events)
      if (const auto* e = std::get_if<T>(&event.value)) out.push_back(*e);
    return out;
  }
};

const std::string& content(const AgentMessage& message) {
  return std::visit([](const auto& m) -> const std::string& { return m.content; }, message);
}

const std::vector<ImageAttachment>* attachments(const AgentMessage& message) {
  if (const auto* user = std::get_if<UserMessage>(&message)) return &user->attachments;
  if (const auto* result = std::get_if<ToolResultMessage>(&message)) return &result->attachments;
  return nullptr;
}

// The tool results of one request, in order.
std::vector<std::string> results_of(const RecordedRequest& request) {
  std::vector<std::string> out;
  for (const auto& message : request.messages)
    if (const auto* result = std::get_if<ToolResultMessage>(&message)) out.push_back(result->content);
  return out;
}

std::string ok_marker_summary(std::uint64_t marker_id) {
  const auto command = wire::parse_wire_command("add_marker", json::Value::parse(marker_args));
  return "ok: " + summarize_edit(*command, engine::EditChange{engine::EditChange::CreatedMarker{models::MarkerId{
                                               marker_id}}});
}

std::vector<ToolCall> marker_calls(const std::string& prefix, int count) {
  std::vector<ToolCall> calls;
  for (int i = 0; i < count; ++i) calls.push_back(call(prefix + std::to_string(i), "add_marker", marker_args));
  return calls;
}

// ---- turns -----------------------------------------------------------------

TEST(AgentLoop, ZeroTurnsMakesNoRequestAndReturnsOnlyThePrompt) {
  Harness h;
  h.limits.max_turns = 0;
  const auto result = h.run("hello");
  EXPECT_TRUE(h.provider.requests.empty());
  EXPECT_TRUE(result.status.committed());
  EXPECT_EQ(result.final_text, "");
  ASSERT_EQ(result.messages.size(), 1u);
  EXPECT_EQ(std::get<UserMessage>(result.messages[0]).content, "hello");
  EXPECT_EQ(h.sandbox.ops, (std::vector<std::string>{"snapshot", "begin", "commit"}));
}

TEST(AgentLoop, DirectAnswerStreamsTextAndReturnsUserAndAssistant) {
  Harness h;
  h.history = {UserMessage{"earlier", {}}, AssistantMessage{"reply", {}}};
  h.provider.add(answer_turn("All done."), {"All ", "done."});
  const auto result = h.run("hello");

  ASSERT_EQ(h.provider.requests.size(), 1u);
  const auto& sent = h.provider.requests[0].messages;
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<SystemMessage>(sent[0]));
  EXPECT_EQ(content(sent[1]), "earlier");
  EXPECT_EQ(content(sent[2]), "reply");
  EXPECT_EQ(content(sent[3]), "hello");

  EXPECT_TRUE(result.status.committed());
  EXPECT_EQ(result.final_text, "All done.");
  ASSERT_EQ(result.messages.size(), 2u);
  EXPECT_EQ(content(result.messages[0]), "hello");
  EXPECT_EQ(content(result.messages[1]), "All done.");
  const auto deltas = h.events_of<AgentEvent::TextDelta>();
  ASSERT_EQ(deltas.size(), 2u);
  EXPECT_EQ(deltas[0].text + deltas[1].text, "All done.");

  Harness empty;
  empty.provider.add(answer_turn(""));
  const auto quiet = empty.run("hi");
  EXPECT_TRUE(quiet.status.committed());
  ASSERT_EQ(quiet.messages.size(), 1u);
}

TEST(AgentLoop, FailuresRollBackAndReturnNoMessages) {
  struct Case {
    const char* why;
    TurnResult turn;
    std::string message;
    std::optional<ProviderError> provider_error;  // what the failed status carries
  };
  const std::vector<Case> cases = {
      {"cut by the token limit", answer_turn("partial", TurnStop::Length), "the model ran out of tokens mid-answer",
       std::nullopt},
      {"cancelled", std::unexpected(ProviderError::cancelled()), "cancelled", std::nullopt},
      {"transport", std::unexpected(ProviderError::transport("boom")), ProviderError::transport("boom").message(),
       ProviderError::transport("boom")},
      {"http", std::unexpected(ProviderError::http(402, "no credits")), ProviderError::http(402, "no credits").message(),
       ProviderError::http(402, "no credits")},
  };
  for (const auto& c : cases) {
    Harness h;
    h.provider.add(tools_turn(marker_calls("m", 1)));
    h.provider.add(c.turn);
    const auto result = h.run();
    ASSERT_NE(result.status.failure(), nullptr) << c.why;
    EXPECT_EQ(*result.status.failure(), c.message) << c.why;
    EXPECT_EQ(std::get<AgentRunStatus::Failed>(result.status.value).provider_error, c.provider_error) << c.why;
    EXPECT_TRUE(result.messages.empty()) << c.why;
    EXPECT_TRUE(result.final_text.empty()) << c.why;
    EXPECT_EQ(result.applied.size(), 1u) << c.why;
    EXPECT_EQ(h.sandbox.ops.back(), "rollback") << c.why;
  }
}

TEST(AgentLoop, TurnCapFailsWhileTheModelStillCallsTools) {
  Harness h;
  h.limits.max_turns = 2;
  h.provider.add(tools_turn({call("a", "commit_progress")}));
  h.provider.add(tools_turn({call("b", "commit_progress")}));
  const auto result = h.run();
  ASSERT_NE(result.status.failure(), nullptr);
  EXPECT_EQ(*result.status.failure(), "exceeded the 2-turn cap for one prompt");
  EXPECT_EQ(h.provider.requests.size(), 2u);
}

TEST(AgentLoop, ToolCallsAreProcessedWhateverTheStop) {
  Harness h;
  TurnOutput cut = tools_turn({call("a", "commit_progress")});
  cut.stop = TurnStop::Length;
  h.provider.add(cut);
  h.provider.add(answer_turn("fine"));
  const auto result = h.run();
  EXPECT_TRUE(result.status.committed());
  EXPECT_EQ(result.final_text, "fine");
}

// ---- edits -----------------------------------------------------------------

TEST(AgentLoop, CommitProgressMarksPhasesOfAcceptedEdits) {
  Harness h;
  std::vector<ToolCall> first = {call("c0", "commit_progress")};
  for (auto& c : marker_calls("a", 3)) first.push_back(c);
  first.push_back(call("c1", "commit_progress"));
  std::vector<ToolCall> second = marker_calls("b", 2);
  second.push_back(call("c2", "commit_progress"));
  second.push_back(call("c3", "commit_progress"));
  h.provider.add(tools_turn(first));
  h.provider.add(tools_turn(second));
  h.provider.add(answer_turn("done"));
  const auto result = h.run();

  ASSERT_TRUE(result.status.committed());
  EXPECT_EQ(result.phases, (std::vector<std::uint64_t>{3, 5}));
  ASSERT_EQ(result.applied.size(), 5u);
  const auto last = results_of(h.provider.requests.back());
  ASSERT_EQ(last.size(), 9u);
  EXPECT_EQ(last[0], "nothing new to commit \u2014 make edits first");
  EXPECT_EQ(last[1], ok_marker_summary(1));
  EXPECT_EQ(last[4], "ok: committed phase 1 (3 edits)");
  EXPECT_EQ(last[7], "ok: committed phase 2 (2 edits)");
  EXPECT_EQ(last[8], "nothing new to commit \u2014 make edits first");
  EXPECT_EQ(h.events_of<AgentEvent::EditApplied>().size(), 5u);
  EXPECT_EQ(h.sandbox.ops, (std::vector<std::string>{"snapshot", "begin", "apply add_marker", "apply add_marker",
                                                     "apply add_marker", "apply add_marker", "apply add_marker",
                                                     "commit"}));
}

TEST(AgentLoop, RejectedAndUnparsableEditsAreToolResults) {
  Harness h;
  h.sandbox.reject_edit = [](const wire::WireCommand&) { return std::optional<std::string>("clip 9 not found"); };
  h.provider.add(tools_turn({call("a", "add_marker", marker_args), call("b", "add_marker", R"({"at":"soon"})"),
                             call("c", "not_a_tool")}));
  h.provider.add(answer_turn("gave up"));
  const auto result = h.run();
  const auto results = results_of(h.provider.requests.back());
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0], "rejected: clip 9 not found");
  EXPECT_EQ(results[1], "rejected: " + wire::parse_wire_command("add_marker", json::Value::parse(R"({"at":"soon"})"))
                                           .error());
  EXPECT_TRUE(results[2].starts_with("rejected: unknown tool 'not_a_tool'")) << results[2];
  EXPECT_TRUE(result.applied.empty());
  EXPECT_TRUE(result.status.committed());
}

TEST(AgentLoop, EditCapRejectsTheRestOfTheTurnAndEndsNormally) {
  Harness h;
  std::vector<ToolCall> calls = marker_calls("m", 1001);
  calls.push_back(call("x", "commit_progress"));
  calls.push_back(call("y", "add_marker", marker_args));
  h.provider.add(tools_turn(calls));
  const auto result = h.run();

  EXPECT_EQ(h.provider.requests.size(), 1u);
  ASSERT_TRUE(result.status.committed());
  EXPECT_EQ(result.applied.size(), 1000u);
  EXPECT_EQ(result.final_text, "Reached the 1000-edit cap for one prompt; kept the 1000 edits already applied.");
  const auto& messages = result.messages;
  const std::string cap = "rejected: reached the 1000-edit cap for one prompt; the edits already applied are kept";
  // User, Assistant, 1003 results, closing Assistant.
  ASSERT_EQ(messages.size(), 1006u);
  EXPECT_EQ(content(messages[2 + 1000]), cap);
  EXPECT_EQ(content(messages[2 + 1001]), "ok: committed phase 1 (1000 edits)");
  EXPECT_EQ(content(messages[2 + 1002]), cap);
  EXPECT_EQ(content(messages.back()), result.final_text);

  // Rejected calls count too; one kept edit is singular.
  Harness small;
  small.limits.max_edits = 2;
  int seen = 0;
  small.sandbox.reject_edit = [&seen](const wire::WireCommand&) {
    return seen++ == 0 ? std::optional<std::string>("no") : std::nullopt;
  };
  small.provider.add(tools_turn(marker_calls("m", 3)));
  const auto one = small.run();
  EXPECT_EQ(one.final_text, "Reached the 2-edit cap for one prompt; kept the 1 edit already applied.");
}

TEST(AgentLoop, DryRunValidatesWithoutOpeningAGroup) {
  Harness h;
  h.limits.dry_run = true;
  h.provider.add(tools_turn(marker_calls("m", 2)));
  h.provider.add(answer_turn("checked"));
  const auto result = h.run();

  EXPECT_TRUE(result.status.dry_run());
  EXPECT_EQ(h.sandbox.ops, (std::vector<std::string>{"snapshot", "validate add_marker", "validate add_marker"}));
  const auto command = wire::parse_wire_command("add_marker", json::Value::parse(marker_args));
  const std::string summary = summarize_edit(*command, std::nullopt);
  const auto results = results_of(h.provider.requests.back());
  EXPECT_EQ(results, (std::vector<std::string>(2, "validated (dry run, not yet applied): " + summary)));
  ASSERT_EQ(result.applied.size(), 2u);
  EXPECT_EQ(result.applied[0].summary, summary);
  EXPECT_EQ(h.events_of<AgentEvent::EditApplied>().size(), 2u);

  Harness failing;
  failing.limits.dry_run = true;
  failing.provider.add(std::unexpected(ProviderError::cancelled()));
  failing.run();
  EXPECT_EQ(failing.sandbox.ops, (std::vector<std::string>{"snapshot"}));
}

// ---- own tools -------------------------------------------------------------

TEST(AgentLoop, DescribeProjectAnswersWithTheCurrentStateAndIsOmittedFromTheReturn) {
  Harness h;
  h.sandbox.state.name = "Trip";
  h.editor.playhead_seconds = 2.5;
  h.provider.add(tools_turn({call("d1", "describe_project")}));
  h.provider.add(answer_turn("It is called Trip."));
  const auto result = h.run();

  const auto results = results_of(h.provider.requests.back());
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], agent_snapshot_text(h.editor, h.sandbox.state));
  EXPECT_EQ(h.sandbox.ops, (std::vector<std::string>{"snapshot", "begin", "snapshot", "commit"}));
  ASSERT_EQ(result.messages.size(), 4u);
  EXPECT_EQ(content(result.messages[2]),
            "(project state omitted \u2014 see the current state in the system message)");
}

TEST(AgentLoop, ReadSkillAnswersFromTheLoadedSkills) {
  Harness h;
  h.extensions.skills = {{"cut", "Quick cut", "cuts", "1. Cut."}, {"grade", "Grade", "colour", "1. Grade."}};
  h.provider.add(tools_turn({call("a", "read_skill", R"({"id":"grade"})"), call("b", "read_skill", R"({"id":"x"})"),
                             call("c", "read_skill", R"({"id":5})")}));
  h.provider.add(answer_turn("ok"));
  h.run();
  const auto results = results_of(h.provider.requests.back());
  EXPECT_EQ(results, (std::vector<std::string>{"# Grade (grade)\n\n1. Grade.",
                                               "rejected: unknown skill 'x'; available skills: cut, grade",
                                               "rejected: unknown skill ''; available skills: cut, grade"}));
  EXPECT_NE(std::find(h.provider.requests[0].tools.begin(), h.provider.requests[0].tools.end(), "read_skill"),
            h.provider.requests[0].tools.end());

  // Without skills the name is an unknown edit tool and counts against the edit cap.
  Harness none;
  none.limits.max_edits = 0;
  none.provider.add(tools_turn({call("a", "read_skill", R"({"id":"grade"})")}));
  const auto capped = none.run();
  EXPECT_EQ(capped.final_text, "Reached the 0-edit cap for one prompt; kept the 0 edits already applied.");
}

// ---- tool list and system prompt -------------------------------------------

TEST(AgentLoop, ToolListKeepsValidFirstSpecsInOrder) {
  Harness h;
  h.sandbox.senses = {tool_spec("media_pool_sheet"), tool_spec("media_flagged", ToolEffect::Workspace),
                      tool_spec("Media_upper"),      tool_spec("media_pool_sheet"),
                      tool_spec("media_preview_frame")};
  h.host.specs = {tool_spec("app_seek", ToolEffect::Workspace), tool_spec("media_pool_sheet"),
                  tool_spec("set_canvas"),                       tool_spec("app_seek"),
                  tool_spec("system_reveal", ToolEffect::SystemWide), tool_spec("job_")};
  h.provider.add(answer_turn("hi"));
  h.run();

  const auto& tools = h.provider.requests[0].tools;
  ASSERT_EQ(tools.size(), 47u + 2u + 2u + 2u);
  for (std::size_t i = 0; i < 47; ++i) EXPECT_EQ(tools[i], wire::wire_tool_names[i]);
  EXPECT_EQ(std::vector<std::string>(tools.begin() + 47, tools.end()),
            (std::vector<std::string>{"describe_project", "commit_progress", "media_pool_sheet",
                                      "media_preview_frame", "app_seek", "system_reveal"}));

  const std::string& system = content(h.provider.requests[0].messages[0]);
  const std::string state = agent_snapshot_text(h.editor, h.sandbox.state);
  const std::size_t state_at = system.find(state);
  ASSERT_NE(state_at, std::string::npos);
  const std::string after = system.substr(state_at + state.size());
  EXPECT_EQ(after.substr(0, host_tools_paragraph.size()), host_tools_paragraph);
  EXPECT_TRUE(after.substr(0, 2 + 12) == "\n\nHost tools: ");
  const std::vector<std::string> names = {"media_pool_sheet", "media_preview_frame"};
  EXPECT_EQ(after.substr(host_tools_paragraph.size()), senses_paragraph(names));
  EXPECT_NE(after.find("Rehearsal senses (media_pool_sheet, media_preview_frame) inspect"), std::string::npos);
}

TEST(AgentLoop, HostToolsWithoutSensesAddOnlyTheHostParagraph) {
  Harness h;
  h.host.specs = {tool_spec("job_list")};
  h.provider.add(answer_turn("hi"));
  h.run();
  const std::string& system = content(h.provider.requests[0].messages[0]);
  EXPECT_TRUE(system.ends_with(host_tools_paragraph));

  Harness bare;
  bare.provider.add(answer_turn("hi"));
  bare.run();
  EXPECT_TRUE(content(bare.provider.requests[0].messages[0]).ends_with("}"));
}

TEST(ToolNames, ValidHostToolNames) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"app_seek", true},        {"analysis_x_2", true}, {"python_run", true}, {"project_open", true},
      {"job_", false},           {"app", false},         {"tool_x", false},    {"app_Seek", false},
      {"app_se-ek", false},      {"_app", false},        {"media__", true},    {"system_é", false},
  };
  for (const auto& [name, valid] : cases) EXPECT_EQ(is_valid_host_tool_name(name), valid) << name;
  EXPECT_EQ(split_tool_namespace("project_list_drafts"), "project");
  EXPECT_EQ(split_tool_namespace("plain"), "plain");
}

// ---- sense and host tools --------------------------------------------------

TEST(AgentLoop, SenseImagesAreFittedPerResultAndPerRequest) {
  Harness h;
  h.sandbox.senses = {tool_spec("media_asset_strip")};
  h.sandbox.sense_answers["media_asset_strip"] = [](const json::Value&) {
    ToolOutput out{"30 frames\nsecond line", {}};
    for (int i = 0; i < 30; ++i) out.images.push_back(image(fmt::format("f{}", i), 10));
    return out;
  };
  h.sandbox.sense_answers["media_pool_sheet"] = [](const json::Value&) {
    return ToolOutput{"", {image("sheet", 10)}};
  };
  h.sandbox.senses.push_back(tool_spec("media_pool_sheet"));
  h.provider.add(tools_turn({call("s1", "media_asset_strip")}));
  h.provider.add(tools_turn({call("s2", "media_pool_sheet")}));
  h.provider.add(answer_turn("seen"));
  const auto result = h.run();
  ASSERT_TRUE(result.status.committed());

  // Second request: the strip's result keeps its last 25 and names the first 5.
  const auto& second = h.provider.requests[1].messages;
  const auto& strip = std::get<ToolResultMessage>(second.back());
  ASSERT_EQ(strip.attachments.size(), 25u);
  EXPECT_EQ(strip.attachments.front().label, "f5");
  std::string expected = "30 frames\nsecond line";
  for (int i = 0; i < 5; ++i)
    expected += "\n[image not attached because it exceeded the request budget: f" + std::to_string(i) + "]";
  EXPECT_EQ(strip.content, expected);

  // Third request: 26 images in all, so the oldest one goes.
  const auto& third = h.provider.requests[2].messages;
  const auto& strip_later = std::get<ToolResultMessage>(third[third.size() - 3]);
  EXPECT_EQ(strip_later.attachments.size(), 24u);
  EXPECT_TRUE(strip_later.content.ends_with("\n[image no longer attached: f5]"));
  const auto& sheet = std::get<ToolResultMessage>(third.back());
  EXPECT_EQ(sheet.content, "ok");
  EXPECT_EQ(sheet.attachments.size(), 1u);
  // Bytes are shared with the tool's output, not copied.
  EXPECT_EQ(strip_later.attachments[0].data.get(), strip.attachments[1].data.get());

  // Images shown to the caller: the 25 before the second request, then the 1 that
  // was still attached before the third (f5 was dropped before it could be shown again).
  const auto shown = h.events_of<AgentEvent::Image>();
  ASSERT_EQ(shown.size(), 26u);
  EXPECT_EQ(shown[0].image.label, "f5");
  EXPECT_EQ(shown.back().image.label, "sheet");
  const auto activity = h.events_of<AgentEvent::ToolActivity>();
  ASSERT_EQ(activity.size(), 2u);
  EXPECT_EQ(activity[0].tool, "media_asset_strip");
  EXPECT_EQ(activity[0].line, "30 frames");
  EXPECT_EQ(activity[1].line, "ok");

  // The returned messages carry placeholders, no image data.
  for (const auto& message : result.messages)
    if (const auto* list = attachments(message)) {
      EXPECT_TRUE(list->empty());
    }
  const std::string& returned_sheet = content(result.messages[result.messages.size() - 2]);
  EXPECT_EQ(returned_sheet, "ok\n[image: sheet]");
}

TEST(AgentLoop, HostCallsGoThroughCheckPrepareDispatchAndReconcile) {
  Harness h;
  h.host.specs = {tool_spec("system_reveal", ToolEffect::SystemWide), tool_spec("project_open", ToolEffect::Workspace)};
  h.host.answer = [](const std::string& name) -> std::expected<ToolOutput, ToolFailure> {
    if (name == "project_open") return std::unexpected("no such draft");
    return ToolOutput{"revealed", {}};
  };
  h.provider.add(tools_turn({call("a", "system_reveal"), call("b", "project_open")}));
  h.provider.add(answer_turn("ok"));
  h.run();
  EXPECT_EQ(results_of(h.provider.requests.back()),
            (std::vector<std::string>{"revealed", "rejected: no such draft"}));
  EXPECT_EQ(h.host.prepared_effects, (std::vector<ToolEffect>{ToolEffect::SystemWide, ToolEffect::Workspace}));
  EXPECT_EQ(h.sandbox.reconciled_outcomes, (std::vector<std::string>{"ok: revealed", "error: no such draft"}));
  EXPECT_EQ(h.sandbox.ops, (std::vector<std::string>{"snapshot", "begin", "check system_reveal",
                                                     "reconcile system_reveal", "check project_open",
                                                     "reconcile project_open", "commit"}));

  Harness refused;
  refused.host.specs = {tool_spec("project_save")};
  refused.sandbox.project_refusal = "edits are staged";
  refused.provider.add(tools_turn({call("a", "project_save")}));
  refused.provider.add(answer_turn("ok"));
  refused.run();
  EXPECT_EQ(results_of(refused.provider.requests.back()), (std::vector<std::string>{"rejected: edits are staged"}));
  EXPECT_TRUE(refused.host.ops.empty());

  Harness declined;
  declined.host.specs = {tool_spec("system_reveal", ToolEffect::SystemWide)};
  declined.host.refusal = "the user declined system tool 'system_reveal'; the tool was not run";
  declined.provider.add(tools_turn({call("a", "system_reveal")}));
  declined.provider.add(answer_turn("ok"));
  declined.run();
  EXPECT_EQ(results_of(declined.provider.requests.back()),
            (std::vector<std::string>{"rejected: the user declined system tool 'system_reveal'; the tool was not run"}));
  EXPECT_EQ(declined.host.ops, (std::vector<std::string>{"prepare system_reveal"}));
}

TEST(AgentLoop, FailedReconcileEndsThePrompt) {
  Harness h;
  h.host.specs = {tool_spec("project_open")};
  h.sandbox.reconcile_error = "no live snapshot";
  h.provider.add(tools_turn({call("a", "project_open")}));
  const auto result = h.run();
  ASSERT_NE(result.status.failure(), nullptr);
  EXPECT_EQ(*result.status.failure(),
            "host tool 'project_open' was dispatched, but reconciliation failed: no live snapshot; host effects may "
            "already have occurred");
  EXPECT_EQ(h.sandbox.ops.back(), "rollback");
}

TEST(AgentLoop, HostCallCapCountsSensesAndHostTogether) {
  Harness h;
  h.host.specs = {tool_spec("job_list")};
  h.sandbox.senses = {tool_spec("media_timeline_map")};
  h.sandbox.sense_answers["media_timeline_map"] = [](const json::Value&) { return ToolOutput{"map", {}}; };
  std::vector<ToolCall> calls = marker_calls("m", 2);
  for (int i = 0; i < 100; ++i) calls.push_back(call(fmt::format("s{}", i), "media_timeline_map"));
  for (int i = 0; i < 101; ++i) calls.push_back(call(fmt::format("h{}", i), "job_list"));
  h.provider.add(tools_turn(calls));
  const auto result = h.run();
  ASSERT_NE(result.status.failure(), nullptr);
  EXPECT_EQ(*result.status.failure(), "exceeded the 200-host-call cap for one prompt");
  EXPECT_EQ(h.host.ops.size(), 2u * 100u);  // prepare and dispatch of the first 100 host calls
  EXPECT_EQ(result.applied.size(), 2u);
  EXPECT_TRUE(result.messages.empty());
  EXPECT_EQ(h.sandbox.ops.back(), "rollback");
}

// ---- helpers ---------------------------------------------------------------

TEST(ToolActivityLine, FirstLineTrimmedToAHundredAndTwentyCharacters) {
  const std::string long_line(130, 'a');
  std::string accented;
  for (int i = 0; i < 121; ++i) accented += "\u00e9";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  done \r\nmore", "done"},
      {"", ""},
      {long_line, std::string(120, 'a') + "\u2026"},
      {std::string(120, 'b'), std::string(120, 'b')},
      {accented, accented.substr(0, 240) + "\u2026"},
  };
  for (const auto& [text, line] : cases) EXPECT_EQ(tool_activity_line(text), line) << text;
}

TEST(FitImagesToBudget, DropsFromTheFrontUntilCountAndBytesFit) {
  std::string text = "t";
  std::vector<ImageAttachment> images = {image("big", 100), image("a", 10), image("b", 10)};
  fit_images_to_budget(text, images, 25, 50);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].label, "a");
  EXPECT_EQ(text, "t\n[image not attached because it exceeded the request budget: big]");

  std::vector<ImageAttachment> alone = {image("huge", 51)};
  text.clear();
  fit_images_to_budget(text, alone, 25, 50);
  EXPECT_TRUE(alone.empty());
}

TEST(FitRequestImages, OldestMessageFirstThenListOrder) {
  std::vector<AgentMessage> messages = {
      SystemMessage{"s"},
      UserMessage{"u", {image("u1", 10), image("u2", 10)}},
      ToolResultMessage{"c", "r", {image("r1", 10)}},
  };
  fit_request_images(messages, 1, 1000);
  EXPECT_EQ(content(messages[1]), "u\n[image no longer attached: u1]\n[image no longer attached: u2]");
  EXPECT_EQ(content(messages[2]), "r");
  EXPECT_EQ(attachments(messages[2])->size(), 1u);

  std::vector<AgentMessage> by_bytes = {UserMessage{"u", {image("a", 30), image("b", 30)}}};
  fit_request_images(by_bytes, 25, 40);
  EXPECT_EQ(attachments(by_bytes[0])->size(), 1u);
  EXPECT_EQ(attachments(by_bytes[0])->front().label, "b");
}

}  // namespace
}  // namespace morvane::ai
