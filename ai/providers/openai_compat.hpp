#pragma once
// The Chat Completions client: one model turn is one streamed POST to
// "{base_url}/chat/completions"; answer text goes to the delta sink as its
// line arrives, tool calls are rebuilt from their fragments.
//
// The client keeps nothing between turns. Thread-compatible: one turn at a
// time, on the calling thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "ai/providers/http.hpp"
#include "ai/providers/provider.hpp"
#include "ai/wire/tool_call_args.hpp"

namespace morvane::ai {

class ChatCompletionsClient {
 public:
  ChatCompletionsClient(std::string_view base_url, std::string model, std::optional<std::string> api_key,
                        HttpSchemes schemes = HttpSchemes::HttpOrHttps);

  const std::string& base_url() const { return base_url_; }
  const std::string& model() const { return model_; }
  const std::optional<std::string>& api_key() const { return api_key_; }
  HttpClient& http() { return http_; }

  TurnResult run_turn(const TurnRequest& request, const CancelFlag& cancel, const DeltaSink& sink,
                      RetryWaits waits = {});

 private:
  std::string base_url_;
  std::string model_;
  std::optional<std::string> api_key_;
  HttpClient http_;
};

inline TurnResult run_chat_completions_turn(ChatCompletionsClient& client, const TurnRequest& request,
                                            const CancelFlag& cancel, const DeltaSink& sink) {
  return client.run_turn(request, cancel, sink);
}

json::Value chat_completions_request_body(std::string_view model, const TurnRequest& request);
json::Value chat_tool_definitions(std::span<const ToolSpec> tools);
json::Value chat_tool_calls_json(std::span<const ToolCall> calls);
json::Value chat_image_part(const ImageAttachment& image);
// "[tool attachments: c1: a, b; c3: c]" for a run of tool results.
std::string tool_attachments_text(std::span<const ToolResultMessage> run);
std::expected<std::vector<ToolCall>, ProviderError> finish_stream_tool_calls(std::vector<ToolCallSlot> slots);

// The advice added to an HTTP 400 excerpt that says a reasoning model cannot
// take tools; empty when the excerpt does not say so.
std::string_view reasoning_tools_hint(std::string_view excerpt);

// The largest tool-call index a stream may use; a faulty server cannot make
// the client allocate slots without bound.
inline constexpr std::uint64_t max_tool_call_index = 1023;

// The reading of one turn's stream, line by line.
class ChatStream {
 public:
  enum class Step : std::uint8_t { Continue, Done };

  // One line of the body (without its line end).
  std::expected<Step, ProviderError> handle_line(std::string_view line, const DeltaSink& sink);
  // One trimmed "data:" payload other than "[DONE]".
  std::expected<void, ProviderError> handle_chunk(std::string_view payload, const DeltaSink& sink);
  // The turn's result once the stream has ended.
  TurnResult finish();

 private:
  std::string answer_;
  std::vector<ToolCallSlot> slots_;
  TurnStop stop_ = TurnStop::Other;
  bool saw_data_ = false;
};

}  // namespace morvane::ai
