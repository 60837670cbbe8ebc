#include "ai/providers/openai_responses.hpp"

#include <gtest/gtest.h>

#include "tests/ai/providers/loopback_server.hpp"

namespace morvane::ai {
namespace {

using testing::data_line;
using testing::LoopbackServer;
using testing::sse;
using testing::ScriptedReply;
using testing::status_reply;

ImageAttachment image(std::string label, std::string bytes) {
  return ImageAttachment{"image/jpeg", std::move(label),
                         std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end())};
}

json::Value body_of(const std::vector<AgentMessage>& messages, const std::vector<ToolSpec>& tools = {},
                    bool reasoning = false) {
  return responses_request_body("m2", reasoning, TurnRequest{messages, tools}, std::nullopt);
}

TEST(ResponsesRequestBody, MembersAndInstructions) {
  const std::vector<AgentMessage> none = {UserMessage{"", {}}};
  EXPECT_EQ(compact_json(body_of(none)),
            R"({"include":["reasoning.encrypted_content"],"input":[{"content":[{"text":"","type":"input_text"}],"role":"user"}],)"
            R"("instructions":"","model":"m2","store":false,"stream":true})");
  const std::vector<AgentMessage> two = {SystemMessage{"a"}, UserMessage{"q", {}}, SystemMessage{"b"}};
  const std::vector<ToolSpec> tools = {ToolSpec{"t", "d", json::Value{{"type", "object"}}}};
  const json::Value body = body_of(two, tools, true);
  EXPECT_EQ(body["instructions"], "a\n\nb");
  EXPECT_EQ(body["reasoning"], (json::Value{{"summary", "auto"}}));
  EXPECT_EQ(compact_json(body["tools"]),
            R"([{"description":"d","name":"t","parameters":{"type":"object"},"strict":false,"type":"function"}])");
}

TEST(ResponsesRequestBody, InputItemsPerMessage) {
  const std::vector<AgentMessage> messages = {
      UserMessage{"see", {image("s", "foo")}},
      AssistantMessage{"", {ToolCall{"c1", "f", json::Value{{"b", 1}, {"a", 2}}}, ToolCall{"c2", "g", json::Value::object()}}},
      ToolResultMessage{"c1", "plain", {}},
      ToolResultMessage{"c2", "shots", {image("a", "f"), image("b", "fo")}},
      AssistantMessage{"done", {}},
  };
  EXPECT_EQ(compact_json(body_of(messages)["input"]),
            R"([{"content":[{"text":"see","type":"input_text"},{"detail":"auto","image_url":"data:image/jpeg;base64,Zm9v","type":"input_image"}],"role":"user"},)"
            R"({"arguments":"{\"a\":2,\"b\":1}","call_id":"c1","name":"f","type":"function_call"},)"
            R"({"arguments":"{}","call_id":"c2","name":"g","type":"function_call"},)"
            R"({"call_id":"c1","output":"plain","type":"function_call_output"},)"
            R"({"call_id":"c2","output":[{"text":"shots\n[attachments: a, b]","type":"input_text"},)"
            R"({"detail":"auto","image_url":"data:image/jpeg;base64,Zg==","type":"input_image"},)"
            R"({"detail":"auto","image_url":"data:image/jpeg;base64,Zm8=","type":"input_image"}],"type":"function_call_output"},)"
            R"({"content":[{"text":"done","type":"output_text"}],"role":"assistant"}])");
}

TEST(ResponsesToolCalls, FromOutputItems) {
  struct Case {
    std::string item;
    std::string outcome;  // "none", the call as JSON, or the error message
  } cases[] = {
      {R"({"type":"message"})", "none"},
      {R"("function_call")", "none"},
      {R"({"type":"function_call","call_id":"c1","name":"f","arguments":"{\"x\":1}"})", R"(["c1","f",{"x":1}])"},
      {R"({"type":"function_call","call_id":5,"id":"fc_1","name":"f","arguments":"  "})", R"(["fc_1","f",{}])"},
      {R"({"type":"function_call","name":"f"})", "unexpected response from the AI provider: Responses function call is missing call_id"},
      {R"({"type":"function_call","call_id":"","id":"x","name":"f"})", "unexpected response from the AI provider: Responses function call is missing call_id"},
      {R"({"type":"function_call","call_id":"c1","name":""})", "unexpected response from the AI provider: Responses function call c1 is missing a name"},
      {R"({"type":"function_call","call_id":"c1","name":"f","arguments":"{x"})",
       "unexpected response from the AI provider: Responses function call 'f' has unparseable arguments: "},
  };
  for (const Case& c : cases) {
    const auto call = tool_call_from_output_item(*parse_json_value(c.item));
    std::string outcome;
    if (!call) {
      outcome = call.error().message();
    } else if (!*call) {
      outcome = "none";
    } else {
      outcome = compact_json(json::Value::array({(*call)->id, (*call)->name, (*call)->arguments}));
    }
    EXPECT_TRUE(outcome.starts_with(c.outcome)) << c.item << " -> " << outcome;
  }
}

// ---- turns against a loopback server ---------------------------------------------

std::string event(const json::Value& e) { return data_line(compact_json(e)); }
std::string text_delta(const std::string& t) { return event({{"type", "response.output_text.delta"}, {"delta", t}}); }
std::string completed(const json::Value& output = json::Value::array()) {
  return event({{"type", "response.completed"}, {"response", {{"output", output}}}});
}
json::Value call_item(const std::string& id, const std::string& args) {
  return {{"type", "function_call"}, {"call_id", id}, {"name", "f"}, {"arguments", args}, {"id", "fc_" + id}};
}

struct Turn {
  TurnResult result;
  std::vector<std::pair<StreamDelta::Kind, std::string>> deltas;
};

Turn run(ResponsesClient& client, const std::vector<AgentMessage>& messages, CancelFlag* cancel_flag = nullptr) {
  CancelFlag local{false};
  CancelFlag& cancel = cancel_flag != nullptr ? *cancel_flag : local;
  Turn turn{std::unexpected(ProviderError::cancelled()), {}};
  turn.result = client.run_turn(TurnRequest{messages, {}}, cancel,
                                [&](const StreamDelta& d) { turn.deltas.emplace_back(d.kind, std::string(d.text)); },
                                RetryWaits{0, 0});
  return turn;
}

const std::vector<AgentMessage> ask = {SystemMessage{"sys"}, UserMessage{"go", {}}};

TEST(ResponsesClient, StreamsTextAndReasoning) {
  LoopbackServer server({sse({"event: response.created\n", event({{"type", "response.created"}}), "data:\n\n",
                              event({{"type", "response.reasoning_summary_text.delta"}, {"delta", "think"}}),
                              text_delta(""), text_delta("Hel"), text_delta("lo"), completed(), text_delta("never")})});
  ResponsesClient client(server.url("/v1///"), "m2", std::string("k"), false);
  const Turn turn = run(client, ask);
  ASSERT_TRUE(turn.result) << turn.result.error().message();
  EXPECT_EQ(turn.result->text, "Hello");
  EXPECT_EQ(turn.result->reasoning, "think");
  EXPECT_EQ(turn.result->stop, TurnStop::Completed);
  EXPECT_EQ(turn.deltas.size(), 3u);  // the empty delta is not passed on
  const auto request = server.requests().at(0);
  EXPECT_EQ(request.path, "/v1/responses");
  EXPECT_EQ(request.header("Accept"), "text/event-stream");
  EXPECT_EQ(request.header("Authorization"), "Bearer k");
  EXPECT_FALSE(client.continuation());
}

TEST(ResponsesClient, TextFromTheCompletedResponseWhenNoDeltasCame) {
  const json::Value output = json::Value::array(
      {{{"type", "message"},
        {"content", json::Value::array({{{"type", "output_text"}, {"text", "a"}}, {{"type", "refusal"}, {"text", "x"}},
                                         {{"type", "output_text"}, {"text", "b"}}})}},
       {{"type", "reasoning"}, {"summary", json::Value::array({{{"text", "r1"}}, {{"text", "r2"}}})}}});
  LoopbackServer server({sse({completed(output)})});
  ResponsesClient client(server.url(), "m2", std::nullopt, true);
  const Turn turn = run(client, ask);
  ASSERT_TRUE(turn.result) << turn.result.error().message();
  EXPECT_EQ(turn.result->text, "ab");
  EXPECT_EQ(turn.result->reasoning, "r1r2");
  ASSERT_EQ(turn.deltas.size(), 2u);
  EXPECT_EQ(turn.deltas[0], std::make_pair(StreamDelta::Kind::Text, std::string("ab")));
}

TEST(ResponsesClient, EndsOfTheStream) {
  struct Case {
    std::vector<std::string> chunks;
    std::string outcome;  // the error's message, or "ok"
  } cases[] = {
      {{text_delta("a"), data_line("[DONE]"), completed()},
       "unexpected response from the AI provider: Responses stream ended without a terminal event"},
      {{"{\"plain\":\"json\"}"}, "unexpected response from the AI provider: Responses stream ended without a terminal event"},
      {{event({{"type", "response.incomplete"}, {"response", {{"incomplete_details", {{"reason", "content_filter"}}}}}})},
       "unexpected response from the AI provider: Responses request was incomplete: content_filter"},
      {{event({{"type", "response.incomplete"}, {"response", json::Value::object()}})},
       "unexpected response from the AI provider: Responses request was incomplete: unknown"},
      {{event({{"type", "response.failed"}, {"response", json::Value::object()}})},
       "unexpected response from the AI provider: Responses request failed: unknown provider error"},
      {{event({{"type", "response.failed"}, {"response", {{"error", {{"message", "quota"}}}}}})},
       "unexpected response from the AI provider: Responses request failed: quota"},
      {{event({{"type", "error"}, {"message", "overloaded"}})},
       "unexpected response from the AI provider: Responses stream error: overloaded"},
      {{data_line("{\"type\":\"response.output_text.delta\"}")},
       "unexpected response from the AI provider: bad Responses SSE event: missing field `delta`: {\"type\":\"response.output_text.delta\"}"},
      {{"data: \xc3\x28\n"}, "could not reach the AI provider: Responses stream read failed: stream did not contain valid UTF-8"},
      // An arguments delta makes an item without a call id.
      {{event({{"type", "response.function_call_arguments.delta"}, {"output_index", 0}, {"delta", "{}"}}), completed()},
       "unexpected response from the AI provider: Responses function call is missing call_id"},
      {{event({{"type", "response.output_item.added"}, {"output_index", 4}, {"item", "text"}}),
        event({{"type", "response.function_call_arguments.done"}, {"output_index", 4}, {"arguments", "{}"}})},
       "unexpected response from the AI provider: Responses arguments event for output index 4 addresses an item that is not an object"},
  };
  for (const Case& c : cases) {
    LoopbackServer server({sse(c.chunks)});
    ResponsesClient client(server.url(), "m2", std::nullopt, false);
    const Turn turn = run(client, ask);
    EXPECT_EQ(turn.result ? std::string("ok") : turn.result.error().message(), c.outcome);
  }
}

TEST(ResponsesClient, ItemsAreRebuiltFromEventsInIndexOrder) {
  LoopbackServer server({sse({
      event({{"type", "response.output_item.added"}, {"output_index", 1}, {"item", call_item("c2", "")}}),
      event({{"type", "response.function_call_arguments.delta"}, {"output_index", 1}, {"delta", "{\"n\":"}}),
      event({{"type", "response.function_call_arguments.delta"}, {"output_index", 1}, {"delta", "2}"}}),
      event({{"type", "response.output_item.added"}, {"output_index", 0}, {"item", nullptr}}),
      event({{"type", "response.function_call_arguments.done"}, {"output_index", 0}, {"arguments", "{\"n\":1}"}}),
      event({{"type", "response.output_item.done"}, {"output_index", 0}, {"item", call_item("c1", "{\"n\":1}")}}),
      completed(),
  })});
  ResponsesClient client(server.url(), "m2", std::nullopt, false);
  const Turn turn = run(client, ask);
  ASSERT_TRUE(turn.result) << turn.result.error().message();
  ASSERT_EQ(turn.result->tool_calls.size(), 2u);
  EXPECT_EQ(turn.result->tool_calls[0], (ToolCall{"c1", "f", json::Value{{"n", 1}}}));
  EXPECT_EQ(turn.result->tool_calls[1], (ToolCall{"c2", "f", json::Value{{"n", 2}}}));
  EXPECT_EQ(turn.result->stop, TurnStop::ToolCalls);
}

TEST(ResponsesClient, ACutOutputGivesLengthWithoutToolCalls) {
  LoopbackServer server({sse({text_delta("part"),
                              event({{"type", "response.incomplete"},
                                     {"response", {{"output", json::Value::array({call_item("c1", "{}")})},
                                                   {"incomplete_details", {{"reason", "max_output_tokens"}}}}}})})});
  ResponsesClient client(server.url(), "m2", std::nullopt, false);
  const Turn turn = run(client, ask);
  ASSERT_TRUE(turn.result) << turn.result.error().message();
  EXPECT_EQ(turn.result->text, "part");
  EXPECT_EQ(turn.result->stop, TurnStop::Length);
  EXPECT_TRUE(turn.result->tool_calls.empty());
  EXPECT_FALSE(client.continuation());
}

TEST(ResponsesClient, TheContinuationReplaysRawItems) {
  const json::Value reasoning = {{"type", "reasoning"}, {"encrypted_content", "opaque"}, {"summary", json::Value::array()}};
  const json::Value output = json::Value::array({reasoning, call_item("c1", "{}"), call_item("c2", "{\"a\":1}")});
  LoopbackServer server({sse({completed(output)}), sse({text_delta("ok"), completed()})});
  ResponsesClient client(server.url(), "m2", std::nullopt, false);

  std::vector<AgentMessage> conversation = ask;
  const Turn first = run(client, conversation);
  ASSERT_TRUE(first.result) << first.result.error().message();
  ASSERT_EQ(first.result->tool_calls.size(), 2u);
  conversation.push_back(AssistantMessage{"", first.result->tool_calls});
  conversation.push_back(ToolResultMessage{"c1", "r1", {}});
  conversation.push_back(ToolResultMessage{"c2", "r2", {}});

  const Turn second = run(client, conversation);
  ASSERT_TRUE(second.result) << second.result.error().message();
  json::Value expected = responses_input_items(std::span(ask));
  for (const json::Value& item : output) expected.push_back(item);
  expected.push_back({{"type", "function_call_output"}, {"call_id", "c1"}, {"output", "r1"}});
  expected.push_back({{"type", "function_call_output"}, {"call_id", "c2"}, {"output", "r2"}});
  EXPECT_EQ((*parse_json_value(server.requests().at(1).body))["input"], expected);
  EXPECT_FALSE(client.continuation());  // a turn without tool calls empties it
}

TEST(ResponsesClient, AMissingResultMakesTheWholeConversationConverted) {
  const json::Value output = json::Value::array({call_item("c1", "{}"), call_item("c2", "{}")});
  LoopbackServer server({sse({completed(output)})});
  ResponsesClient client(server.url(), "m2", std::nullopt, false);

  std::vector<AgentMessage> conversation = ask;
  const Turn first = run(client, conversation);
  ASSERT_TRUE(first.result) << first.result.error().message();
  ASSERT_TRUE(client.continuation());
  conversation.push_back(AssistantMessage{"", first.result->tool_calls});
  conversation.push_back(ToolResultMessage{"c1", "r1", {}});

  EXPECT_FALSE(continuation_matches(*client.continuation(), conversation));
  (void)run(client, conversation);
  EXPECT_EQ((*parse_json_value(server.requests().at(1).body))["input"], responses_input_items(conversation));
}

TEST(ResponsesClient, ContinuationsChainAcrossToolTurns) {
  const json::Value out1 = json::Value::array({call_item("c1", "{}")});
  const json::Value out2 = json::Value::array({call_item("c2", "{}")});
  LoopbackServer server({sse({completed(out1)}), sse({completed(out2)}), sse({completed()})});
  ResponsesClient client(server.url(), "m2", std::nullopt, false);
  std::vector<AgentMessage> conversation = ask;
  for (const std::string id : {"c1", "c2"}) {
    const Turn turn = run(client, conversation);
    ASSERT_TRUE(turn.result) << turn.result.error().message();
    conversation.push_back(AssistantMessage{"", turn.result->tool_calls});
    conversation.push_back(ToolResultMessage{id, "r-" + id, {}});
  }
  ASSERT_TRUE(run(client, conversation).result);
  json::Value expected = responses_input_items(std::span(ask));
  expected.push_back(out1[0]);
  expected.push_back({{"type", "function_call_output"}, {"call_id", "c1"}, {"output", "r-c1"}});
  expected.push_back(out2[0]);
  expected.push_back({{"type", "function_call_output"}, {"call_id", "c2"}, {"output", "r-c2"}});
  EXPECT_EQ((*parse_json_value(server.requests().at(2).body))["input"], expected);
}

TEST(ResponsesClient, FailuresResetTheContinuation) {
  LoopbackServer server({sse({completed(json::Value::array({call_item("c1", "{}")}))}), status_reply(400, "no")});
  ResponsesClient client(server.url(), "m2", std::nullopt, false);
  ASSERT_TRUE(run(client, ask).result);
  ASSERT_TRUE(client.continuation());
  const Turn failed = run(client, ask);
  ASSERT_FALSE(failed.result);
  EXPECT_EQ(failed.result.error().message(), "the AI provider returned HTTP 400: no");
  EXPECT_FALSE(client.continuation());
}

TEST(ResponsesClient, AStalledStreamEndsWhenCancelled) {
  ScriptedReply stalled = sse({text_delta("wait")});
  stalled.stall = true;
  LoopbackServer server({stalled});
  ResponsesClient client(server.url(), "m2", std::nullopt, false);
  CancelFlag cancel{false};
  TurnResult result = client.run_turn(TurnRequest{ask, {}}, cancel, [&](const StreamDelta&) { cancel = true; });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ProviderError::Kind::Cancelled);
}

}  // namespace
}  // namespace morvane::ai
