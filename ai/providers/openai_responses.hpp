#pragma once
// The Responses client: one model turn is one streamed POST to
// "{base_url}/responses" whose server-sent events carry the answer text, the
// reasoning summary and the output items of the response.
//
// Between the tool turns of one prompt the client keeps a continuation: the
// raw output items of the responses that ended in tool calls (reasoning
// items with their encrypted content included), sent back verbatim in place
// of the assistant messages the loop made from them.
//
// Thread-compatible: turns run one at a time on the calling thread; the
// continuation sits behind a mutex that is never held during input, output,
// waits or sink calls.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "ai/providers/http.hpp"
#include "ai/providers/provider.hpp"
#include "ai/providers/responses_events.hpp"

namespace morvane::ai {

struct ResponsesContinuation {
  std::size_t prefix_len = 0;
  std::vector<json::Value> items;
  std::set<std::string> call_ids;
  std::size_t assistant_index = 0;
};

class ResponsesClient {
 public:
  ResponsesClient(std::string_view base_url, std::string model, std::optional<std::string> api_key,
                  bool reasoning_summary);

  const std::string& base_url() const { return base_url_; }
  const std::string& model() const { return model_; }
  const std::optional<std::string>& api_key() const { return api_key_; }
  bool reasoning_summary() const { return reasoning_summary_; }
  HttpClient& http() { return http_; }

  TurnResult run_turn(const TurnRequest& request, const CancelFlag& cancel, const DeltaSink& sink,
                      RetryWaits waits = {});

  std::optional<ResponsesContinuation> continuation() const;
  void reset_continuation();

 private:
  TurnResult run_turn_inner(const TurnRequest& request, const CancelFlag& cancel, const DeltaSink& sink,
                            RetryWaits waits);

  std::string base_url_;
  std::string model_;
  std::optional<std::string> api_key_;
  HttpClient http_;
  mutable std::mutex continuation_mutex_;
  std::optional<ResponsesContinuation> continuation_;
  bool reasoning_summary_;
};

inline TurnResult run_responses_turn(ResponsesClient& client, const TurnRequest& request, const CancelFlag& cancel,
                                     const DeltaSink& sink) {
  return client.run_turn(request, cancel, sink);
}

json::Value responses_input_items(std::span<const AgentMessage> messages);
json::Value tool_result_input(const ToolResultMessage& result);
json::Value input_image_part(const ImageAttachment& image);
json::Value responses_tool_definitions(std::span<const ToolSpec> tools);
// Nothing for an item that is not a function call.
std::expected<std::optional<ToolCall>, ProviderError> tool_call_from_output_item(const json::Value& item);
std::string collect_output_text(std::span<const json::Value> items);
std::string collect_reasoning_summary(std::span<const json::Value> items);
bool continuation_matches(const ResponsesContinuation& continuation, std::span<const AgentMessage> messages);

// The request body of one turn, with the continuation taken into account.
json::Value responses_request_body(std::string_view model, bool reasoning_summary, const TurnRequest& request,
                                   const std::optional<ResponsesContinuation>& continuation);

// The reading of one turn's events.
class ResponsesStream {
 public:
  enum class Step : std::uint8_t { Continue, Stop };

  std::expected<Step, ProviderError> handle_line(std::string_view line, const DeltaSink& sink);
  std::expected<Step, ProviderError> handle_event(ResponsesEvent&& event, const DeltaSink& sink);

  // After reading has stopped: the end checks and the assembled output, with
  // the turn's raw output items beside it.
  struct Finished {
    TurnOutput output;
    std::vector<json::Value> items;
  };
  std::expected<Finished, ProviderError> finish(const DeltaSink& sink);

 private:
  enum class Terminal : std::uint8_t { None, Completed, Incomplete };
  std::string answer_;
  std::string reasoning_;
  std::map<std::uint64_t, json::Value> items_;
  Terminal terminal_ = Terminal::None;
  ResponseEnvelope response_;
};

}  // namespace morvane::ai
