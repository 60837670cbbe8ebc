#include "ai/providers/responses_events.hpp"

#include <gtest/gtest.h>

namespace morvane::ai {
namespace {

namespace ev = responses_event;

ResponsesEvent read_ok(std::string_view payload) {
  auto event = parse_responses_sse_event(payload);
  EXPECT_TRUE(event) << payload << ": " << (event ? "" : event.error().message());
  return event ? std::move(*event) : ResponsesEvent(ev::Other{});
}

TEST(ResponsesEvents, ReadsEachVariantFromObjectsAndArrays) {
  struct Case {
    std::string payload;
    ResponsesEvent event;
  } cases[] = {
      {R"({"type":"response.output_text.delta","item_id":"m","output_index":0,"content_index":0,"delta":"Hi"})",
       ev::OutputTextDelta{"Hi"}},
      {R"({"delta":"Hi","type":"response.output_text.delta"})", ev::OutputTextDelta{"Hi"}},
      {R"({"type":"response.reasoning_summary_text.delta","delta":"hm"})", ev::ReasoningSummaryTextDelta{"hm"}},
      {R"({"type":"response.output_item.added","output_index":2,"item":{"type":"message"}})",
       ev::OutputItemAdded{2, json::Value{{"type", "message"}}}},
      {R"({"type":"response.output_item.added","output_index":0,"item":null})", ev::OutputItemAdded{0, nullptr}},
      {R"({"type":"response.function_call_arguments.delta","output_index":18446744073709551615,"delta":"{"})",
       ev::FunctionCallArgumentsDelta{18446744073709551615ull, "{"}},
      {R"({"type":"response.function_call_arguments.done","output_index":1,"arguments":"{}"})",
       ev::FunctionCallArgumentsDone{1, "{}"}},
      {R"({"type":"response.output_item.done","output_index":1,"item":[1,"x"]})",
       ev::OutputItemDone{1, json::Value::array({1, "x"})}},
      {R"({"type":"response.completed","response":{"id":"r","output":[{"type":"message"}]}})",
       ev::Completed{ResponseEnvelope{{json::Value{{"type", "message"}}}, std::nullopt, std::nullopt}}},
      {R"({"type":"response.completed","response":{"error":null,"incomplete_details":null}})", ev::Completed{}},
      {R"({"type":"response.incomplete","response":{"incomplete_details":{"reason":"max_output_tokens"}}})",
       ev::Incomplete{ResponseEnvelope{{}, std::nullopt, IncompleteDetails{"max_output_tokens"}}}},
      {R"({"type":"response.failed","response":{}})", ev::Failed{}},
      {R"({"type":"response.failed","response":{"error":{"code":"x"}}})",
       ev::Failed{ResponseEnvelope{{}, ResponseApiError{""}, std::nullopt}}},
      {R"({"type":"error","message":"boom"})", ev::Error{"boom"}},
      {R"(["error","boom"])", ev::Error{"boom"}},
      {R"(["response.output_item.added",3,{"a":1}])", ev::OutputItemAdded{3, json::Value{{"a", 1}}}},
      {R"(["response.failed",[[],["oops"],null]])", ev::Failed{ResponseEnvelope{{}, ResponseApiError{"oops"}, std::nullopt}}},
      // `Other` is chosen by the type text alone; its members never matter.
      {R"({"type":"Response.Completed","response":{}})", ev::Other{}},
      {R"({"type":" response.completed","response":5})", ev::Other{}},
      {R"({"type":"response.created","anything":[1,{"x":null}]})", ev::Other{}},
      {R"(["response.in_progress"])", ev::Other{}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_ok(c.payload), c.event) << c.payload;
}

TEST(ResponsesEvents, MalformedPayloadsFailWhole) {
  struct Case {
    std::string payload;
    std::string error;  // the start of the message
  } cases[] = {
      {"[]", "missing field `type`"},
      {R"({"delta":"x"})", "missing field `type`"},
      {R"("text")", "invalid type: string \"text\", expected internally tagged enum ResponsesEvent"},
      {"12", "invalid type: integer `12`, expected internally tagged enum ResponsesEvent"},
      {R"({"type":5})", "invalid type: integer `5`, expected variant identifier"},
      {R"({"type":"error","type":"error","message":"m"})", "duplicate field `type`"},
      {R"({"type":"response.output_text.delta"})", "missing field `delta`"},
      {R"({"type":"response.output_text.delta","delta":null})", "invalid type: null, expected a string"},
      {R"({"type":"response.output_text.delta","delta":3})", "invalid type: integer `3`, expected a string"},
      {R"({"type":"response.output_text.delta","delta":"a","delta":"b"})", "duplicate field `delta`"},
      {R"({"type":"response.output_item.added","output_index":-1,"item":1})", "invalid value: integer `-1`, expected u64"},
      {R"({"type":"response.output_item.added","output_index":1.5,"item":1})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"type":"response.output_item.added","output_index":"1","item":1})", "invalid type: string \"1\", expected u64"},
      {R"({"type":"response.output_item.added","output_index":null,"item":1})", "invalid type: null, expected u64"},
      {R"({"type":"response.output_item.added","output_index":1})", "missing field `item`"},
      // When several members are missing, the first in declaration order is named.
      {R"({"type":"response.output_item.done"})", "missing field `output_index`"},
      {R"({"type":"response.completed","response":{"output":null}})", "invalid type: null, expected a sequence"},
      {R"({"type":"response.failed","response":{"error":"bad"}})", "invalid type: string \"bad\", expected struct ResponseApiError"},
      {R"({"type":"response.incomplete","response":{"incomplete_details":7}})",
       "invalid type: integer `7`, expected struct IncompleteDetails"},
      {R"({"type":"response.completed","response":"done"})", "invalid type: string \"done\", expected struct ResponseEnvelope"},
      {R"({"type":"response.completed","response":{"output":[],"output":[]}})", "duplicate field `output`"},
      {R"(["response.output_item.added",1])",
       "invalid length 1, expected struct variant ResponsesEvent::OutputItemAdded with 2 elements"},
      {R"(["response.output_text.delta"])",
       "invalid length 0, expected struct variant ResponsesEvent::OutputTextDelta with 1 element"},
      {R"(["error","a","b"])", "invalid length 2"},
      {R"(["response.created",1])", "invalid length 1"},
      {R"(["response.completed",[[],null,null,1]])", "invalid length 4"},
      {R"({"type":"error","message":"m"},)", "syntax error"},
  };
  for (const Case& c : cases) {
    const auto event = parse_responses_sse_event(c.payload);
    ASSERT_FALSE(event) << c.payload;
    EXPECT_TRUE(event.error().message().starts_with(c.error)) << c.payload << " -> " << event.error().message();
  }
}

TEST(ResponsesEvents, TheDepthLimitIsTheJsonReaders) {
  const std::string item_126 = std::string(125, '[') + std::string(125, ']');
  EXPECT_TRUE(parse_responses_sse_event(R"({"type":"response.output_item.added","output_index":0,"item":)" + item_126 + "}"));
  const std::string item_127 = std::string(127, '[') + std::string(127, ']');
  EXPECT_FALSE(parse_responses_sse_event(R"({"type":"response.output_item.added","output_index":0,"item":)" + item_127 + "}"));
}

TEST(ResponsesEvents, TagsMapExactly) {
  EXPECT_EQ(responses_event_tag("response.output_text.delta"), 0u);
  EXPECT_EQ(responses_event_tag("error"), 9u);
  EXPECT_EQ(responses_event_tag("ERROR"), 10u);
  EXPECT_EQ(responses_event_tag(""), 10u);
}

}  // namespace
}  // namespace morvane::ai
