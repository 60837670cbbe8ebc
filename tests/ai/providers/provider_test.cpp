#include "ai/providers/provider.hpp"

#include <gtest/gtest.h>

#include "ai/providers/http.hpp"
#include "ai/wire/tool_call_args.hpp"
#include "core/utf8.hpp"

namespace morvane::ai {
namespace {

TEST(ProviderError, DisplayTextsAreFixedPerVariant) {
  struct Case {
    ProviderError error;
    std::string text;
  } cases[] = {
      {ProviderError::not_configured("no model"), "AI is not configured: no model"},
      {ProviderError::transport("x: refused"), "could not reach the AI provider: x: refused"},
      {ProviderError::http(404, "nope"), "the AI provider returned HTTP 404: nope"},
      {ProviderError::bad_response("odd"), "unexpected response from the AI provider: odd"},
      {ProviderError::cancelled(), "cancelled"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

TEST(ProviderHelpers, BaseUrlsLoseEveryTrailingSlash) {
  EXPECT_EQ(strip_trailing_slashes("http://h/v1"), "http://h/v1");
  EXPECT_EQ(strip_trailing_slashes("http://h/v1/"), "http://h/v1");
  EXPECT_EQ(strip_trailing_slashes("http://h/v1///"), "http://h/v1");
  EXPECT_EQ(strip_trailing_slashes("///"), "");
}

TEST(ProviderHelpers, ShownUrlsCarryNoUserinfoOrQuery) {
  EXPECT_EQ(redacted_url("https://user:secret@h.example:8080/v1/x?key=abc#f"), "https://h.example:8080/v1/x");
  EXPECT_EQ(redacted_url("http://127.0.0.1:9/chat"), "http://127.0.0.1:9/chat");
  // An "@" in the path is not userinfo.
  EXPECT_EQ(redacted_url("http://h/a@b"), "http://h/a@b");
}

TEST(ProviderHelpers, Base64FollowsRfc4648) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "+/8="},
  };
  for (const auto& [in, out] : cases) {
    std::vector<std::uint8_t> bytes(in.begin(), in.end());
    EXPECT_EQ(base64_encode(bytes), out) << in;
  }
  ImageAttachment image{"image/png", "a", std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{'f', 'o'})};
  EXPECT_EQ(image_data_url(image), "data:image/png;base64,Zm8=");
}

TEST(ErrorBodyExcerpt, CutsAtACharacterBoundaryAndMarksTheCut) {
  const std::string ascii(600, 'a');
  const std::string cut = error_body_excerpt(ErrorBody{ascii}, 500);
  EXPECT_EQ(cut, std::string(500, 'a') + "…");
  EXPECT_EQ(cut.size(), 503u);

  // "é" (two bytes) straddles byte 500: it is dropped whole.
  const std::string straddling = std::string(499, 'a') + "é" + "tail";
  EXPECT_EQ(error_body_excerpt(ErrorBody{straddling}, 500), std::string(499, 'a') + "…");

  EXPECT_EQ(error_body_excerpt(ErrorBody{"short"}, 500), "short");
  EXPECT_EQ(error_body_excerpt(ErrorBody{std::string(500, 'b')}, 500), std::string(500, 'b'));
  EXPECT_EQ(error_body_excerpt(ErrorBody{"bad \xff byte"}, 500), "<unreadable error body>");
  EXPECT_EQ(error_body_excerpt(ErrorBody{"ok", false, true}, 500), "<unreadable error body>");
  // A body the transfer cut short: a character split by the cut is no fault.
  EXPECT_EQ(error_body_excerpt(ErrorBody{"ab\xc3", true}, 500), "ab…");
}

std::vector<std::string> all_lines(SseLineReader& reader, std::string* error = nullptr) {
  std::vector<std::string> lines;
  for (;;) {
    const auto next = read_sse_line(reader);
    if (next.status == SseLineReader::Status::Line) {
      lines.emplace_back(next.line);
      continue;
    }
    if (next.status == SseLineReader::Status::Error && error != nullptr) *error = next.line;
    return lines;
  }
}

TEST(SseLineReader, SplitsLinesAcrossPushes) {
  SseLineReader reader;
  reader.push("data: a\r\n\r\n: comment\nevent: x\nda");
  EXPECT_EQ(all_lines(reader), (std::vector<std::string>{"data: a", "", ": comment", "event: x"}));
  // A character split between two pushes reads whole.
  reader.push("ta: \xc3");
  EXPECT_TRUE(all_lines(reader).empty());
  reader.push("\xa9\r\nlast");
  EXPECT_EQ(all_lines(reader), (std::vector<std::string>{"data: \xc3\xa9"}));
  reader.finish();
  EXPECT_EQ(all_lines(reader), (std::vector<std::string>{"last"}));
  EXPECT_EQ(read_sse_line(reader).status, SseLineReader::Status::End);
}

TEST(SseLineReader, OnlyOneCarriageReturnIsDroppedAndBadBytesFail) {
  SseLineReader reader;
  reader.push("a\r\r\n");
  EXPECT_EQ(all_lines(reader), (std::vector<std::string>{"a\r"}));
  reader.push("ok\nbad \xff\nnever\n");
  std::string error;
  EXPECT_EQ(all_lines(reader, &error), (std::vector<std::string>{"ok"}));
  EXPECT_EQ(error, "stream did not contain valid UTF-8");
  EXPECT_EQ(read_sse_line(reader).status, SseLineReader::Status::Error);
}

TEST(LinePump, ABodyOverItsBoundEndsWithAReadError) {
  std::vector<std::string> seen;
  LinePump pump(
      [&](const SseLineReader::Next& next) {
        seen.emplace_back(next.status == SseLineReader::Status::Error ? "error: " + std::string(next.line)
                                                                     : std::string(next.line));
        return true;
      },
      16);
  EXPECT_TRUE(pump.feed("data: a\nda"));
  EXPECT_FALSE(pump.feed("ta: b\ndata: c\n"));
  EXPECT_EQ(seen, (std::vector<std::string>{"data: a", "error: reply longer than 16 bytes"}));
}

std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(ParseJsonValue, DepthAndTrailingRules) {
  EXPECT_TRUE(parse_json_value(nested(127)));
  const auto deep = parse_json_value(nested(128));
  ASSERT_FALSE(deep);
  EXPECT_NE(deep.error().message().find("recursion limit"), std::string::npos);
  EXPECT_TRUE(parse_json_value("{\"a\":1}\n"));
  EXPECT_FALSE(parse_json_value("{\"a\":1},"));
}

TEST(ParseJsonValue, CompactFormSortsKeys) {
  const auto value = parse_json_value(R"({"b": [1, 2.5, "x"], "a": {"d": null, "c": true}})");
  ASSERT_TRUE(value);
  EXPECT_EQ(compact_json(*value), R"({"a":{"c":true,"d":null},"b":[1,2.5,"x"]})");
}

TEST(CollectParsedToolCalls, ArgumentTextsBecomeValues) {
  std::vector<ToolCallSlot> slots = {
      {"c1", "add_marker", R"({"at": 1.5})"},
      {"", "", ""},
      {"c3", "x", " \t\n"},
      {"c4", "y", "\u00a0\u2003"},  // Unicode white space only
  };
  const auto calls = collect_parsed_tool_calls(slots);
  ASSERT_TRUE(calls);
  ASSERT_EQ(calls->size(), 4u);
  EXPECT_EQ((*calls)[0], (ToolCall{"c1", "add_marker", json::Value{{"at", 1.5}}}));
  EXPECT_EQ((*calls)[1], (ToolCall{"", "", json::Value::object()}));
  EXPECT_EQ((*calls)[2].arguments, json::Value::object());
  EXPECT_EQ((*calls)[3].arguments, json::Value::object());
}

TEST(CollectParsedToolCalls, TheFirstBadTextEndsTheCollection) {
  std::vector<ToolCallSlot> slots = {{"c1", "good", "{}"}, {"c2", "split_clip", " {\"clip\": "}, {"c3", "z", "["}};
  const auto calls = collect_parsed_tool_calls(slots);
  ASSERT_FALSE(calls);
  EXPECT_EQ(calls.error().kind(), ProviderError::Kind::BadResponse);
  const std::string& detail = calls.error().detail();
  EXPECT_TRUE(detail.starts_with("tool call 'split_clip' has unparseable arguments: ")) << detail;
  EXPECT_TRUE(detail.ends_with(":  {\"clip\": ")) << detail;  // the text as received, untrimmed
  EXPECT_NE(detail.find("line 1 column"), std::string::npos) << detail;
}

// ---- attempts ----------------------------------------------------------------

struct FakeSender {
  std::vector<AttemptResult> replies;
  int calls = 0;
  AttemptResult operator()() { return replies[std::min<std::size_t>(calls++, replies.size() - 1)]; }
};

AttemptResult status(std::uint16_t s, std::string body = "") { return AttemptReply{s, ErrorBody{std::move(body)}}; }
AttemptResult no_reply(std::string text) { return std::unexpected(NoReply{std::move(text), false}); }

TEST(ProviderRetry, RetriesOnlyTransientFailures) {
  struct Case {
    std::vector<AttemptResult> replies;
    int attempts;
    std::string outcome;  // "ok" or the error's display text
  } cases[] = {
      {{status(503), status(503), status(200)}, 3, "ok"},
      {{status(429), status(408), status(201)}, 3, "ok"},
      {{status(404, "nope")}, 1, "the AI provider returned HTTP 404: nope"},
      {{status(400, "bad")}, 1, "the AI provider returned HTTP 400: bad"},
      {{status(500, "down")}, 3, "the AI provider returned HTTP 500: down"},
      {{no_reply("u: refused"), status(200)}, 2, "ok"},
      {{no_reply("u: refused")}, 3, "could not reach the AI provider: u: refused"},
      {{status(302)}, 1, "ok"},
  };
  for (const Case& c : cases) {
    FakeSender sender{c.replies};
    CancelFlag cancel{false};
    const auto result = provider_retry(std::ref(sender), cancel, 500, RetryWaits{0, 0});
    EXPECT_EQ(sender.calls, c.attempts) << c.outcome;
    EXPECT_EQ(result ? std::string("ok") : result.error().message(), c.outcome);
  }
}

TEST(ProviderRetry, ACancelledFlagStopsBeforeAnAttemptAndDuringWaits) {
  CancelFlag cancel{true};
  FakeSender sender{{status(200)}};
  auto result = provider_retry(std::ref(sender), cancel, 500);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ProviderError::Kind::Cancelled);
  EXPECT_EQ(sender.calls, 0);

  // Raised by the first attempt: the wait after it ends the turn, no second attempt.
  cancel = false;
  int calls = 0;
  result = provider_retry(
      [&]() -> AttemptResult {
        ++calls;
        cancel = true;
        return status(503);
      },
      cancel, 500);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ProviderError::Kind::Cancelled);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace morvane::ai
