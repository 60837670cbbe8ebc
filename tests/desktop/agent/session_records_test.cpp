#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/agent/session_records.hpp"

namespace morvane::desktop::agent {
namespace {

// Every record kind, escapes, nested arguments, empty containers.
constexpr std::string_view kLayout = R"({
  "version": 1,
  "history": [
    {
      "kind": "system",
      "content": "rules"
    },
    {
      "kind": "user",
      "content": "cut \"intro\" \\ here\n[image: shot.png]"
    },
    {
      "kind": "assistant",
      "content": "",
      "tool_calls": [
        {
          "id": "call_1",
          "name": "split_clip",
          "arguments": {
            "a": 2,
            "b": 1,
            "c": {},
            "d": [
              1.5,
              null,
              true,
              "x/y"
            ],
            "e": -3
          }
        }
      ]
    },
    {
      "kind": "assistant",
      "content": "done",
      "tool_calls": []
    },
    {
      "kind": "tool_result",
      "call_id": "call_1",
      "content": "ok: split\u0001\b\f\r\t\u001f)" "\x7f" R"(é"
    }
  ],
  "transcript": [
    {
      "kind": "user",
      "text": "cut"
    }
  ]
})";

AgentSession layout_session() {
  AgentSession session;
  session.history.emplace_back(ai::SystemMessage{"rules"});
  auto image = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
  session.history.emplace_back(ai::UserMessage{"cut \"intro\" \\ here", {{"image/png", "shot.png", image}}});
  session.history.emplace_back(ai::AssistantMessage{
      "", {{"call_1", "split_clip", json::Value::parse(R"({"b":1,"a":2,"e":-3,"d":[1.5,null,true,"x/y"],"c":{}})")}}});
  session.history.emplace_back(ai::AssistantMessage{"done", {}});
  session.history.emplace_back(
      ai::ToolResultMessage{"call_1", "ok: split\x01\b\f\r\t\x1f\x7f\xc3\xa9", {{"image/jpeg", "frame", image}}});
  session.transcript.push_back({"user", "cut"});
  return session;
}

PersistedSession to_record(const AgentSession& session) {
  PersistedSession record{1, {}, session.transcript};
  for (const auto& message : session.history) record.history.push_back(message_to_persisted(message));
  return record;
}

TEST(SessionRecords, WritesTheLayoutByteForByte) {
  PersistedSession record = to_record(layout_session());
  // The tool result's attachment adds its placeholder too.
  std::get<PersistedToolResult>(record.history[4]).content.resize(
      std::get<PersistedToolResult>(record.history[4]).content.size() - std::string_view("\n[image: frame]").size());
  auto text = write_persisted_session(record);
  ASSERT_TRUE(text.has_value()) << text.error().text;
  EXPECT_EQ(*text, kLayout);
}

TEST(SessionRecords, LoadAndSaveIsByteIdentical) {
  auto read = read_persisted_session(kLayout);
  ASSERT_TRUE(read.has_value()) << read.error().text();
  AgentSession session = session_from_persisted(std::move(*read));
  auto text = write_persisted_session(to_record(session));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, kLayout);
}

TEST(SessionRecords, EmptySessionWritesEmptyArrays) {
  auto text = write_persisted_session(PersistedSession{1, {}, {}});
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "{\n  \"version\": 1,\n  \"history\": [],\n  \"transcript\": []\n}");
}

TEST(SessionRecords, InvalidUtf8FailsTheWriter) {
  auto text = write_persisted_session(PersistedSession{1, {PersistedUser{"bad \xff"}}, {}});
  EXPECT_FALSE(text.has_value());
}

TEST(SessionRecords, PlaceholdersAndConversions) {
  auto image = std::make_shared<const std::vector<std::uint8_t>>();
  const ai::AgentMessage user = ai::UserMessage{"look", {{"image/png", "A", image}, {"image/png", "B", image}}};
  const PersistedMessage stored = message_to_persisted(user);
  EXPECT_EQ(stored, PersistedMessage(PersistedUser{"look\n[image: A]\n[image: B]"}));
  AgentSession back = session_from_persisted(PersistedSession{1, {stored}, {{"image", "A"}}});
  ASSERT_EQ(back.history.size(), 1u);
  const auto& restored = std::get<ai::UserMessage>(back.history[0]);
  EXPECT_EQ(restored.content, "look\n[image: A]\n[image: B]");
  EXPECT_TRUE(restored.attachments.empty());
  EXPECT_EQ(back.transcript, (std::vector<PersistedTranscriptEntry>{{"image", "A"}}));
}

std::string doc(std::string_view history, std::string_view transcript = "[]") {
  return "{\"version\":1,\"history\":" + std::string(history) + ",\"transcript\":" + std::string(transcript) + "}";
}

TEST(SessionRecords, ReadsEveryAcceptedForm) {
  const PersistedSession user_hi{1, {PersistedUser{"hi"}}, {}};
  struct Case {
    std::string text;
    PersistedSession expected;
    const char* why;
  };
  const Case cases[] = {
      {doc(R"([{"content":"hi","kind":"user"}])"), user_hi, "kind after the fields"},
      {doc(R"([["user","hi"]])"), user_hi, "array form"},
      {doc(R"([{"kind":"user","mood":{"x":[1]},"content":"hi"}])"), user_hi, "unknown key in a message"},
      {R"({"extra":true,"transcript":[],"history":[{"kind":"user","content":"hi"}],"version":1})", user_hi,
       "unknown top-level key, keys in any order"},
      {doc(R"([{"kind":"user","content":"hi"}])") + "\n", user_hi, "line break after the document"},
      {doc(R"([{"kind":"assistant","content":"","tool_calls":[["c","t",{"z":1,"a":{"q":1,"q":2}}]]}])"),
       PersistedSession{1,
                        {PersistedAssistant{"", {{"c", "t", json::Value::parse(R"({"a":{"q":2},"z":1})")}}}},
                        {}},
       "tool call array form; repeated argument key keeps the last"},
      {doc("[]", R"([["status","x"],{"text":"y","kind":"user"}])"),
       PersistedSession{1, {}, {{"status", "x"}, {"user", "y"}}}, "transcript entries in both forms"},
  };
  for (const Case& c : cases) {
    auto read = read_persisted_session(c.text);
    ASSERT_TRUE(read.has_value()) << c.why << ": " << read.error().text();
    EXPECT_EQ(*read, c.expected) << c.why;
  }
}

TEST(SessionRecords, RefusesMalformedDocuments) {
  struct Case {
    std::string text;
    std::string error_part;
    const char* why;
  };
  const Case cases[] = {
      {doc(R"([{"content":"hi"}])"), "missing field `kind`", "message without kind"},
      {doc(R"([{"kind":"tool_calls","content":"hi"}])"), "`system`, `user`, `assistant`, `tool_result`",
       "unknown kind lists the four"},
      {doc(R"([{"kind":"assistant","content":"hi"}])"), "missing field `tool_calls`", "assistant without calls"},
      {doc(R"([{"kind":"user","kind":"user","content":"hi"}])"), "duplicate field `kind`", "kind twice"},
      {doc(R"([{"kind":"user","content":"a","content":"b"}])"), "duplicate field `content`", "field twice"},
      {doc("[]") + "x", "trailing characters", "text after the document"},
      {R"({"version":1,"version":1,"history":[],"transcript":[]})", "duplicate field `version`", "version twice"},
      {R"({"version":-1,"history":[],"transcript":[]})", "invalid type", "negative version"},
      {R"({"version":4294967296,"history":[],"transcript":[]})", "invalid value", "version beyond 32 bits"},
      {doc(R"([{"kind":1,"content":"hi"}])"), "invalid type", "kind not a string"},
      {doc(R"({"kind":"user"})"), "invalid type", "history not an array"},
      {doc("[]", R"([{"kind":"user"}])"), "missing field `text`", "entry without text"},
      {"[1,[],[]]x", "trailing characters", "array document with trailing text"},
      {doc("[]", R"([{"kind":"user","text":)" + std::string(130, '[') + std::string(130, ']') + "}]"),
       "recursion limit", "nesting beyond 128"},
  };
  for (const Case& c : cases) {
    auto read = read_persisted_session(c.text);
    ASSERT_FALSE(read.has_value()) << c.why;
    EXPECT_NE(read.error().text().find(c.error_part), std::string::npos) << c.why << ": " << read.error().text();
    EXPECT_NE(read.error().text().find(" at line "), std::string::npos) << c.why;
  }
}

TEST(SessionRecords, VersionIsCheckedBeforeTheBody) {
  // A version other than 1 is reported as such even when the body would fail.
  auto other = read_persisted_session_if_version(R"({"version":2,"history":"nonsense"})", 1);
  ASSERT_TRUE(other.has_value()) << other.error().text();
  EXPECT_EQ(other->version, 2u);
  EXPECT_FALSE(other->session.has_value());
  auto full = read_persisted_session_if_version(doc("[]"), 1);
  ASSERT_TRUE(full.has_value());
  EXPECT_TRUE(full->session.has_value());
  // The header takes a one-element array only.
  EXPECT_FALSE(read_persisted_session_if_version("[1,[],[]]", 1).has_value());
}

}  // namespace
}  // namespace morvane::desktop::agent
