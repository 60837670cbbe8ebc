#include "ai/providers/chat_chunk.hpp"

#include <gtest/gtest.h>

#include "ai/providers/provider.hpp"

namespace morvane::ai {
namespace {

// Every chunk the fast reader accepts reads the same through the tree.
TEST(ChatChunkFields, TheFastReaderAgreesWithTheTreeOrDeclines) {
  struct Case {
    std::string payload;
    bool fast;  // whether the one-pass reader takes it
  } cases[] = {
      {R"({"id":"x","choices":[{"index":0,"delta":{"content":"Hi \"there\"\n\u00e9\u4e2d"},"finish_reason":null}]})", true},
      {R"( {"choices":[{"delta":{"tool_calls":[{"index":2,"id":"c","type":"function","function":{"name":"f","arguments":"{\"a\":"}},7,{"index":-1},{"index":1.5},{"index":true}]}}]} )", true},
      {R"({"choices":[{"finish_reason":"stop","delta":{}},{"delta":{"content":"second"}}],"usage":{"n":[1,2.25,-3,true,false,null]}})", true},
      {R"({"choices":[]})", true},
      {R"({"choices":"none"})", true},
      {R"({"choices":[5]})", true},
      {R"({"choices":[{"delta":"x","finish_reason":7}]})", true},
      {R"({"choices":[{"delta":{"content":3,"tool_calls":{}}}]})", true},
      {R"({"ch\u006fices":[{"delta":{"content":"escaped key"}}]})", true},
      {R"({"choices":[{"delta":{"tool_calls":[{"index":9999999999999999999}]}}]})", true},
      // Declined: the tree decides.
      {R"({"choices":[{"delta":{"content":"a","content":"b"}}]})", false},
      {R"({"choices":[],"choices":[{"delta":{"content":"later"}}]})", false},
      {R"({"choices":[{"delta":{"tool_calls":[{"index":1e2}]}}]})", false},
      {R"({"choices":[{"delta":{"tool_calls":[{"index":18446744073709551615}]}}]})", false},
      {R"({"choices":[{"delta":{"content":"\ud83d\ude00"}}]})", false},
      {"[1,2]", false},
      {"{\"a\":01}", false},
      {"{\"a\":1},", false},
  };
  for (const Case& c : cases) {
    const auto fast = chat_chunk_fields_fast(c.payload);
    EXPECT_EQ(fast.has_value(), c.fast) << c.payload;
    const auto tree = parse_json_value(c.payload);
    if (fast) {
      ASSERT_TRUE(tree) << c.payload;
      EXPECT_EQ(*fast, chat_chunk_fields(*tree)) << c.payload;
    }
  }
  const auto read = chat_chunk_fields_fast(cases[1].payload);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->tool_calls.size(), 4u);  // the number 7 is not a call
  EXPECT_EQ(read->tool_calls[0].index, 2u);
  EXPECT_EQ(read->tool_calls[0].arguments, std::optional<std::string>("{\"a\":"));
  EXPECT_EQ(read->tool_calls[1].index, 0u);
  EXPECT_EQ(chat_chunk_fields_fast(cases[0].payload)->content, std::optional<std::string>("Hi \"there\"\n\u00e9\u4e2d"));
}

}  // namespace
}  // namespace morvane::ai
