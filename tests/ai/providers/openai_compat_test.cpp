#include "ai/providers/openai_compat.hpp"

#include <gtest/gtest.h>

#include "tests/ai/providers/loopback_server.hpp"

namespace morvane::ai {
namespace {

using testing::data_line;
using testing::LoopbackServer;
using testing::redirect_to;
using testing::ScriptedReply;
using testing::sse;
using testing::status_reply;

ImageAttachment image(std::string label, std::string bytes) {
  return ImageAttachment{"image/png", std::move(label),
                         std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end())};
}

std::string body_text(const std::vector<AgentMessage>& messages, const std::vector<ToolSpec>& tools = {}) {
  return compact_json(chat_completions_request_body("m1", TurnRequest{messages, tools}));
}

TEST(ChatRequestBody, SystemAndUserWithoutToolsIsExactlyThreeMembers) {
  const std::vector<AgentMessage> messages = {SystemMessage{"be brief"}, UserMessage{"hi", {}}};
  EXPECT_EQ(body_text(messages),
            R"({"messages":[{"content":"be brief","role":"system"},{"content":"hi","role":"user"}],"model":"m1","stream":true})");
}

TEST(ChatRequestBody, AssistantCallsAndToolResultsWithImages) {
  const std::vector<AgentMessage> messages = {
      UserMessage{"look", {image("shot", "foo")}},
      AssistantMessage{"", {ToolCall{"c1", "grab", json::Value{{"b", 1}, {"a", 2}}}, ToolCall{"c2", "n", json::Value::object()}}},
      ToolResultMessage{"c1", "two frames", {image("frame 1", "f"), image("frame 2", "fo")}},
      ToolResultMessage{"c2", "done", {}},
      AssistantMessage{"ok", {}},
  };
  const std::vector<ToolSpec> tools = {ToolSpec{"grab", "Grab frames.", json::Value{{"type", "object"}}}};
  EXPECT_EQ(
      body_text(messages, tools),
      R"({"messages":[)"
      R"({"content":[{"text":"look","type":"text"},{"image_url":{"url":"data:image/png;base64,Zm9v"},"type":"image_url"}],"role":"user"},)"
      R"({"content":"","role":"assistant","tool_calls":[)"
      R"({"function":{"arguments":"{\"a\":2,\"b\":1}","name":"grab"},"id":"c1","type":"function"},)"
      R"({"function":{"arguments":"{}","name":"n"},"id":"c2","type":"function"}]},)"
      R"({"content":"two frames","role":"tool","tool_call_id":"c1"},)"
      R"({"content":"done","role":"tool","tool_call_id":"c2"},)"
      R"({"content":[{"text":"[tool attachments: c1: frame 1, frame 2]","type":"text"},)"
      R"({"image_url":{"url":"data:image/png;base64,Zg=="},"type":"image_url"},)"
      R"({"image_url":{"url":"data:image/png;base64,Zm8="},"type":"image_url"}],"role":"user"},)"
      R"({"content":"ok","role":"assistant"}],)"
      R"("model":"m1","stream":true,)"
      R"("tools":[{"function":{"description":"Grab frames.","name":"grab","parameters":{"type":"object"}},"type":"function"}]})");
}

TEST(ChatRequestBody, AttachmentNoteListsOnlyResultsWithImages) {
  const std::vector<ToolResultMessage> run = {
      {"c1", "", {image("a", "x"), image("b", "y")}}, {"c2", "", {}}, {"c3", "", {image("c", "z")}}};
  EXPECT_EQ(tool_attachments_text(run), "[tool attachments: c1: a, b; c3: c]");
}

TEST(ReasoningToolsHint, NeedsBothReasoningAndToolWords) {
  const std::string hint =
      "\nThis reasoning model cannot call tools through Chat Completions. In Settings → AI provider, choose the "
      "Responses API protocol.";
  EXPECT_EQ(reasoning_tools_hint("Unsupported parameter: 'reasoning_effort' with tools"), hint);
  EXPECT_EQ(reasoning_tools_hint("REASONING EFFORT cannot be used with FUNCTION calling"), hint);
  EXPECT_EQ(reasoning_tools_hint("reasoning_effort is not supported"), "");
  EXPECT_EQ(reasoning_tools_hint("tools are not supported"), "");
}

// ---- the stream, line by line ----------------------------------------------------

struct Recorded {
  std::vector<std::string> texts;
  DeltaSink sink() {
    return [this](const StreamDelta& d) { texts.emplace_back(d.text); };
  }
};

TurnResult run_lines(const std::vector<std::string>& lines, Recorded* recorded = nullptr) {
  Recorded local;
  Recorded& r = recorded != nullptr ? *recorded : local;
  const DeltaSink sink = r.sink();
  ChatStream stream;
  for (const std::string& line : lines) {
    auto step = stream.handle_line(line, sink);
    if (!step) return std::unexpected(step.error());
    if (*step == ChatStream::Step::Done) break;
  }
  return stream.finish();
}

std::string tool_chunk(int index, const std::string& id, const std::string& name, const std::string& args) {
  json::Value call = {{"index", index}, {"function", {{"arguments", args}}}};
  if (!id.empty()) call["id"] = id;
  if (!name.empty()) call["function"]["name"] = name;
  return "data: " + compact_json(json::Value{{"choices", {{{"delta", {{"tool_calls", {call}}}}}}}});
}

TEST(ChatStream, ArgumentsInTwoFragmentsGiveOneWholeCall) {
  const auto out = run_lines({tool_chunk(0, "c1", "add_marker", "{\"at\": "), tool_chunk(0, "", "", "2.5}"),
                              R"(data: {"choices":[{"delta":{},"finish_reason":"tool_calls"}]})", "data: [DONE]"});
  ASSERT_TRUE(out) << out.error().message();
  ASSERT_EQ(out->tool_calls.size(), 1u);
  EXPECT_EQ(out->tool_calls[0], (ToolCall{"c1", "add_marker", json::Value{{"at", 2.5}}}));
  EXPECT_EQ(out->stop, TurnStop::ToolCalls);
}

TEST(ChatStream, AnUnreachedSlotBecomesAnEmptyCall) {
  const auto out = run_lines({tool_chunk(1, "c9", "split_clip", R"({"clip":3})"), "data: [DONE]"});
  ASSERT_TRUE(out) << out.error().message();
  ASSERT_EQ(out->tool_calls.size(), 2u);
  EXPECT_EQ(out->tool_calls[0], (ToolCall{"", "", json::Value::object()}));
  EXPECT_EQ(out->tool_calls[1], (ToolCall{"c9", "split_clip", json::Value{{"clip", 3}}}));
  EXPECT_EQ(out->stop, TurnStop::ToolCalls);
}

TEST(ChatStream, StopReasonsAndDataLineForms) {
  struct Case {
    std::vector<std::string> lines;
    std::string text;
    TurnStop stop;
  } cases[] = {
      // "data:" without a space is read; a space before "data:" is not a data line.
      {{R"(data:{"choices":[{"delta":{"content":"a"}}]})", R"( data: {"choices":[{"delta":{"content":"b"}}]})",
        R"(data: {"choices":[{"delta":{"content":"c"},"finish_reason":"stop"}]})"},
       "ac",
       TurnStop::Completed},
      {{R"(data: {"choices":[{"delta":{"content":"x"},"finish_reason":"length"}]})"}, "x", TurnStop::Length},
      {{R"(data: {"choices":[{"delta":{"content":"x"}}]})"}, "x", TurnStop::Other},
      {{R"(data: {"choices":[{"delta":{},"finish_reason":"content_filter"}]})"}, "", TurnStop::Other},
      // A usage-only chunk and a null finish reason change nothing.
      {{R"(data: {"choices":[{"delta":{},"finish_reason":"stop"}]})", R"(data: {"usage":{"total_tokens":3}})",
        R"(data: {"choices":[{"delta":{"content":""},"finish_reason":null}]})"},
       "",
       TurnStop::Completed},
      // Lines after "[DONE]" are not read.
      {{"data: [DONE]", R"(data: {"choices":[{"delta":{"content":"late"}}]})"}, "", TurnStop::Other},
  };
  for (const Case& c : cases) {
    Recorded recorded;
    const auto out = run_lines(c.lines, &recorded);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(out->text, c.text);
    EXPECT_EQ(out->stop, c.stop);
    std::string joined;
    for (const auto& t : recorded.texts) joined += t;
    EXPECT_EQ(joined, c.text);
  }
}

TEST(ChatStream, FailuresOfTheStream) {
  struct Case {
    std::vector<std::string> lines;
    std::string error;
  } cases[] = {
      {{"{\"choices\":[]}"}, "unexpected response from the AI provider: Chat Completions reply contained no stream data"},
      {{"data: {oops"}, "unexpected response from the AI provider: bad SSE chunk: "},
      {{tool_chunk(1024, "c", "n", "{}")}, "unexpected response from the AI provider: tool call index 1024 is above"},
      {{tool_chunk(0, "c", "trim_clip", "{nope")}, "unexpected response from the AI provider: tool call 'trim_clip' has unparseable arguments: "},
  };
  for (const Case& c : cases) {
    const auto out = run_lines(c.lines);
    ASSERT_FALSE(out) << c.error;
    EXPECT_TRUE(out.error().message().starts_with(c.error)) << out.error().message();
    EXPECT_EQ(out.error().kind(), ProviderError::Kind::BadResponse);
  }
  EXPECT_TRUE(run_lines({tool_chunk(1023, "c", "n", "{}")}));
}

// ---- against a loopback server ---------------------------------------------------

const std::vector<AgentMessage> hello = {SystemMessage{"s"}, UserMessage{"hi", {}}};

struct Turn {
  TurnResult result;
  std::string deltas;
};

Turn run(ChatCompletionsClient& client, CancelFlag& cancel, RetryWaits waits = {0, 0},
         std::function<void(const StreamDelta&)> also = {}) {
  Turn turn{std::unexpected(ProviderError::cancelled()), {}};
  turn.result = client.run_turn(TurnRequest{hello, {}}, cancel,
                                [&](const StreamDelta& d) {
                                  turn.deltas += d.text;
                                  if (also) also(d);
                                },
                                waits);
  return turn;
}

const std::string done = data_line("[DONE]");
std::string content(const std::string& text) {
  return data_line(compact_json(json::Value{{"choices", {{{"delta", {{"content", text}}}}}}}));
}

TEST(ChatCompletionsClient, RetriesTransientStatusesWithTheSameBody) {
  LoopbackServer server({status_reply(503, "busy"), status_reply(503, "busy"), sse({content("hello"), done})});
  ChatCompletionsClient client(server.url("/v1/"), "m1", std::nullopt);
  CancelFlag cancel{false};
  const Turn turn = run(client, cancel, RetryWaits{});
  ASSERT_TRUE(turn.result) << turn.result.error().message();
  EXPECT_EQ(turn.result->text, "hello");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.path, "/v1/chat/completions");
    EXPECT_EQ(r.body, requests[0].body);
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_FALSE(r.has_header("Authorization"));
  }
  EXPECT_EQ(requests[0].body, body_text(hello));
}

TEST(ChatCompletionsClient, ErrorStatusesAndTheirExcerpts) {
  const std::string reasoning_body = R"({"error":{"message":"Unsupported value: 'reasoning_effort' does not support 'tools'"}})";
  const std::string hint =
      "\nThis reasoning model cannot call tools through Chat Completions. In Settings → AI provider, choose the "
      "Responses API protocol.";
  struct Case {
    int status;
    std::string body;
    std::string message;
  } cases[] = {
      {404, "nope", "the AI provider returned HTTP 404: nope"},
      {401, std::string(600, 'x'), "the AI provider returned HTTP 401: " + std::string(500, 'x') + "…"},
      {400, reasoning_body, "the AI provider returned HTTP 400: " + reasoning_body + hint},
      {422, reasoning_body, "the AI provider returned HTTP 422: " + reasoning_body},
  };
  for (const Case& c : cases) {
    LoopbackServer server({status_reply(c.status, c.body)});
    ChatCompletionsClient client(server.url(), "m1", std::nullopt);
    CancelFlag cancel{false};
    const Turn turn = run(client, cancel);
    ASSERT_FALSE(turn.result);
    EXPECT_EQ(turn.result.error().message(), c.message);
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST(ChatCompletionsClient, StreamsAcrossAwkwardChunkBoundaries) {
  // CRLF line ends, comments, event lines, and "é" split between two writes.
  const std::string text_line = content("caf\xc3\xa9!");
  const std::size_t split = text_line.find('\xc3') + 1;
  LoopbackServer server({sse({": keep-alive\r\n\r\nevent: message\r\n", text_line.substr(0, split),
                              text_line.substr(split), "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\r\n",
                              "\r\n" + done})});
  ChatCompletionsClient client(server.url(), "m1", std::string("sk-test"));
  CancelFlag cancel{false};
  const Turn turn = run(client, cancel);
  ASSERT_TRUE(turn.result) << turn.result.error().message();
  EXPECT_EQ(turn.result->text, "caf\xc3\xa9!");
  EXPECT_EQ(turn.deltas, "caf\xc3\xa9!");
  EXPECT_EQ(turn.result->stop, TurnStop::Completed);
  EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer sk-test");
}

TEST(ChatCompletionsClient, AnEmptyKeyStillSendsTheBearerHeader) {
  LoopbackServer server({sse({done})});
  ChatCompletionsClient client(server.url(), "m1", std::string());
  CancelFlag cancel{false};
  ASSERT_TRUE(run(client, cancel).result);
  EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer");  // the server trims the trailing blank
}

TEST(ChatCompletionsClient, AKeyWithALineBreakIsNeverSent) {
  LoopbackServer server({sse({done})});
  ChatCompletionsClient client(server.url(), "m1", std::string("sk-1\r\nX-Injected: 1"));
  CancelFlag cancel{false};
  const Turn turn = run(client, cancel);
  ASSERT_FALSE(turn.result);
  EXPECT_EQ(turn.result.error().message(), "could not reach the AI provider: the API key contains a line break");
  EXPECT_TRUE(server.requests().empty());
}

TEST(ChatCompletionsClient, BytesThatAreNotUtf8FailTheRead) {
  LoopbackServer server({sse({content("ok"), "data: \xff\xfe\n\n", done})});
  ChatCompletionsClient client(server.url(), "m1", std::nullopt);
  CancelFlag cancel{false};
  const Turn turn = run(client, cancel);
  ASSERT_FALSE(turn.result);
  EXPECT_EQ(turn.result.error().message(),
            "could not reach the AI provider: stream read failed: stream did not contain valid UTF-8");
  EXPECT_EQ(turn.deltas, "ok");
}

TEST(ChatCompletionsClient, AStalledStreamEndsWhenCancelled) {
  ScriptedReply stalled = sse({content("partial")});
  stalled.stall = true;
  LoopbackServer server({stalled});
  ChatCompletionsClient client(server.url(), "m1", std::nullopt);
  CancelFlag cancel{false};
  // Stop is pressed once the first text has arrived; the server then sends nothing more.
  const Turn turn = run(client, cancel, {0, 0}, [&](const StreamDelta&) { cancel = true; });
  ASSERT_FALSE(turn.result);
  EXPECT_EQ(turn.result.error().kind(), ProviderError::Kind::Cancelled);
  EXPECT_EQ(turn.deltas, "partial");
}

TEST(ChatCompletionsClient, NoReplyShowsTheUrlWithoutSecrets) {
  int port = 0;
  {
    LoopbackServer closed;
    port = closed.port();
  }
  ChatCompletionsClient client("http://user:secret@127.0.0.1:" + std::to_string(port) + "/v1?key=abc", "m1",
                               std::string("sk-hidden"));
  CancelFlag cancel{false};
  const Turn turn = run(client, cancel);
  ASSERT_FALSE(turn.result);
  const std::string message = turn.result.error().message();
  EXPECT_EQ(turn.result.error().kind(), ProviderError::Kind::Transport);
  EXPECT_TRUE(message.starts_with("could not reach the AI provider: http://127.0.0.1:" + std::to_string(port) + "/v1")) << message;
  EXPECT_EQ(message.find("secret"), std::string::npos);
  EXPECT_EQ(message.find("abc"), std::string::npos);
  EXPECT_EQ(message.find("sk-hidden"), std::string::npos);
}

TEST(ChatCompletionsClient, RedirectsKeepTheKeyOnItsHostAndStayOnHttp) {
  LoopbackServer target({sse({content("moved"), done})});
  LoopbackServer origin({redirect_to(target.url("/elsewhere"))});
  ChatCompletionsClient client(origin.url(), "m1", std::string("sk-secret"));
  CancelFlag cancel{false};
  const Turn turn = run(client, cancel);
  ASSERT_TRUE(turn.result) << turn.result.error().message();
  EXPECT_EQ(turn.result->text, "moved");
  EXPECT_EQ(origin.requests().at(0).header("Authorization"), "Bearer sk-secret");
  EXPECT_FALSE(target.requests().at(0).has_header("Authorization"));

  LoopbackServer to_file({redirect_to("file:///etc/passwd")});
  ChatCompletionsClient file_client(to_file.url(), "m1", std::nullopt);
  const Turn refused = run(file_client, cancel);
  ASSERT_FALSE(refused.result);
  EXPECT_EQ(refused.result.error().kind(), ProviderError::Kind::Transport);
}

}  // namespace
}  // namespace morvane::ai
