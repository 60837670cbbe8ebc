#include "desktop/agent/session_conversions.hpp"

#include <gtest/gtest.h>

namespace morvane::desktop::agent {
namespace {

TEST(StoredConversation, TrimsKeepTheNewest) {
  for (const std::size_t count : {999u, 1000u, 1001u, 2500u}) {
    std::vector<PersistedMessage> history;
    for (std::size_t i = 0; i < count; ++i) history.emplace_back(PersistedUser{std::to_string(i)});
    trim_restored_history(history);
    ASSERT_EQ(history.size(), std::min<std::size_t>(count, 1000)) << count;
    EXPECT_EQ(std::get<PersistedUser>(history.front()).content, std::to_string(count - history.size()));
    EXPECT_EQ(std::get<PersistedUser>(history.back()).content, std::to_string(count - 1));
  }
  for (const std::size_t count : {2000u, 2001u}) {
    std::vector<PersistedTranscriptEntry> rows;
    for (std::size_t i = 0; i < count; ++i) rows.push_back({"user", std::to_string(i)});
    trim_restored_transcript(rows);
    ASSERT_EQ(rows.size(), 2000u);
    EXPECT_EQ(rows.front().text, std::to_string(count - 2000));
  }
}

TEST(StoredConversation, ToolCallCopiesShareNothing) {
  ai::ToolCall call{"c1", "add_clip", json::Value::parse(R"({"a":[1,{"b":"x"}],"n":null,"f":2.5})")};
  ai::ToolCall copy = clone_tool_call(call);
  EXPECT_EQ(copy, call);
  copy.arguments["a"][1]["b"] = "changed";
  EXPECT_EQ(call.arguments["a"][1]["b"], "x");

  const ai::AgentMessage message = ai::AssistantMessage{"text", {call}};
  auto stored = std::get<PersistedAssistant>(message_to_persisted(message));
  ASSERT_EQ(stored.tool_calls.size(), 1u);
  EXPECT_EQ(stored.tool_calls[0].arguments, call.arguments);
  stored.tool_calls[0].arguments["n"] = 1;
  EXPECT_TRUE(std::get<ai::AssistantMessage>(message).tool_calls[0].arguments["n"].is_null());
}

TEST(StoredConversation, ImagesBecomePlaceholderLines) {
  const ai::ImageAttachment a{"image/png", "a", nullptr};
  const ai::ImageAttachment b{"image/png", "b", nullptr};
  EXPECT_EQ(std::get<PersistedUser>(message_to_persisted(ai::UserMessage{"look", {a, b}})).content,
            "look\n[image: a]\n[image: b]");
  EXPECT_EQ(std::get<PersistedUser>(message_to_persisted(ai::UserMessage{"look", {}})).content, "look");
  EXPECT_EQ(std::get<PersistedToolResult>(message_to_persisted(ai::ToolResultMessage{"c", "ok", {a}})).content,
            "ok\n[image: a]");
}

TEST(StoredConversation, ParseErrorNamesTheFile) {
  const storage::RecordError error{"expected value", 0, 1, 2};
  EXPECT_EQ(agent_session_parse_error("/p/chats/chat-1.json", error),
            "failed to parse agent session '/p/chats/chat-1.json': " + error.text());
}

}  // namespace
}  // namespace morvane::desktop::agent
