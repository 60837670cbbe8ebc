#include "ai/providers/openai_compat.hpp"

#include <fmt/format.h>

#include "ai/providers/chat_chunk.hpp"
#include "core/log.hpp"

namespace morvane::ai {
namespace {

constexpr std::string_view kLogTarget = "morvane_ai::providers::openai_compat";

json::Value text_part(std::string_view text) { return json::Value{{"text", text}, {"type", "text"}}; }

void append_tool_run(json::Value& messages, std::span<const ToolResultMessage> run) {
  bool any_images = false;
  for (const ToolResultMessage& result : run) {
    messages.push_back({{"content", result.content}, {"role", "tool"}, {"tool_call_id", result.call_id}});
    any_images = any_images || !result.attachments.empty();
  }
  if (!any_images) return;
  json::Value content = json::Value::array();
  content.push_back(text_part(tool_attachments_text(run)));
  for (const ToolResultMessage& result : run) {
    for (const ImageAttachment& image : result.attachments) content.push_back(chat_image_part(image));
  }
  messages.push_back({{"content", std::move(content)}, {"role", "user"}});
}

json::Value chat_messages(std::span<const AgentMessage> conversation) {
  json::Value messages = json::Value::array();
  std::vector<ToolResultMessage> run;
  auto flush_run = [&] {
    if (run.empty()) return;
    append_tool_run(messages, run);
    run.clear();
  };
  for (const AgentMessage& message : conversation) {
    if (const auto* result = std::get_if<ToolResultMessage>(&message)) {
      run.push_back(*result);
      continue;
    }
    flush_run();
    if (const auto* system = std::get_if<SystemMessage>(&message)) {
      messages.push_back({{"content", system->content}, {"role", "system"}});
    } else if (const auto* user = std::get_if<UserMessage>(&message)) {
      if (user->attachments.empty()) {
        messages.push_back({{"content", user->content}, {"role", "user"}});
      } else {
        json::Value content = json::Value::array();
        content.push_back(text_part(user->content));
        for (const ImageAttachment& image : user->attachments) content.push_back(chat_image_part(image));
        messages.push_back({{"content", std::move(content)}, {"role", "user"}});
      }
    } else if (const auto* assistant = std::get_if<AssistantMessage>(&message)) {
      json::Value item = {{"content", assistant->content}, {"role", "assistant"}};
      if (!assistant->tool_calls.empty()) item["tool_calls"] = chat_tool_calls_json(assistant->tool_calls);
      messages.push_back(std::move(item));
    }
  }
  flush_run();
  return messages;
}

TurnStop stop_from_finish_reason(std::string_view reason) {
  if (reason == "stop") return TurnStop::Completed;
  if (reason == "tool_calls") return TurnStop::ToolCalls;
  if (reason == "length") return TurnStop::Length;
  return TurnStop::Other;
}

bool contains_lowered(std::string_view text, std::string_view needle) {
  if (needle.size() > text.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
    bool match = true;
    for (std::size_t j = 0; j < needle.size() && match; ++j) {
      char c = text[i + j];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      match = c == needle[j];
    }
    if (match) return true;
  }
  return false;
}

}  // namespace

json::Value chat_image_part(const ImageAttachment& image) {
  return {{"image_url", {{"url", image_data_url(image)}}}, {"type", "image_url"}};
}

std::string tool_attachments_text(std::span<const ToolResultMessage> run) {
  std::string entries;
  for (const ToolResultMessage& result : run) {
    if (result.attachments.empty()) continue;
    if (!entries.empty()) entries += "; ";
    entries += result.call_id;
    entries += ": ";
    for (std::size_t i = 0; i < result.attachments.size(); ++i) {
      if (i > 0) entries += ", ";
      entries += result.attachments[i].label;
    }
  }
  return fmt::format("[tool attachments: {}]", entries);
}

json::Value chat_tool_calls_json(std::span<const ToolCall> calls) {
  json::Value items = json::Value::array();
  for (const ToolCall& call : calls) {
    items.push_back({{"function", {{"arguments", compact_json(call.arguments)}, {"name", call.name}}},
                     {"id", call.id},
                     {"type", "function"}});
  }
  return items;
}

json::Value chat_tool_definitions(std::span<const ToolSpec> tools) {
  json::Value items = json::Value::array();
  for (const ToolSpec& tool : tools) {
    items.push_back(
        {{"function", {{"description", tool.description}, {"name", tool.name}, {"parameters", tool.parameters}}},
         {"type", "function"}});
  }
  return items;
}

json::Value chat_completions_request_body(std::string_view model, const TurnRequest& request) {
  json::Value body = {{"messages", chat_messages(request.messages)}, {"model", model}, {"stream", true}};
  if (!request.tools.empty()) body["tools"] = chat_tool_definitions(request.tools);
  return body;
}

std::expected<std::vector<ToolCall>, ProviderError> finish_stream_tool_calls(std::vector<ToolCallSlot> slots) {
  return collect_parsed_tool_calls(std::move(slots));
}

std::string_view reasoning_tools_hint(std::string_view excerpt) {
  const bool names_reasoning = contains_lowered(excerpt, "reasoning_effort") || contains_lowered(excerpt, "reasoning effort");
  const bool names_tools = contains_lowered(excerpt, "tool") || contains_lowered(excerpt, "function");
  if (!names_reasoning || !names_tools) return {};
  return "\nThis reasoning model cannot call tools through Chat Completions. In Settings → AI provider, choose the "
         "Responses API protocol.";
}

// ---- the stream ----------------------------------------------------------------

std::expected<ChatStream::Step, ProviderError> ChatStream::handle_line(std::string_view line, const DeltaSink& sink) {
  const auto payload = sse_data_payload(line);
  if (!payload) return Step::Continue;
  saw_data_ = true;
  if (*payload == "[DONE]") return Step::Done;
  if (auto handled = handle_chunk(*payload, sink); !handled) return std::unexpected(std::move(handled).error());
  return Step::Continue;
}

std::expected<void, ProviderError> ChatStream::handle_chunk(std::string_view payload, const DeltaSink& sink) {
  saw_data_ = true;
  std::optional<ChunkFields> fields = chat_chunk_fields_fast(payload);
  if (!fields) {
    auto parsed = parse_json_value(payload);
    if (!parsed) {
      return std::unexpected(
          ProviderError::bad_response(fmt::format("bad SSE chunk: {}: {}", parsed.error().message(), payload)));
    }
    fields = chat_chunk_fields(*parsed);
  }
  if (fields->finish_reason) stop_ = stop_from_finish_reason(*fields->finish_reason);
  if (fields->content && !fields->content->empty()) {
    answer_ += *fields->content;
    sink(StreamDelta{StreamDelta::Kind::Text, *fields->content});
  }
  for (ChunkToolCall& call : fields->tool_calls) {
    if (call.index > max_tool_call_index) {
      return std::unexpected(ProviderError::bad_response(
          fmt::format("tool call index {} is above the limit of {}", call.index, max_tool_call_index)));
    }
    if (slots_.size() < call.index + 1) slots_.resize(call.index + 1);
    ToolCallSlot& slot = slots_[call.index];
    if (call.id) slot.id += *call.id;
    if (call.name) slot.name += *call.name;
    if (call.arguments) slot.arguments += *call.arguments;
  }
  return {};
}

TurnResult ChatStream::finish() {
  if (!saw_data_) return std::unexpected(ProviderError::bad_response("Chat Completions reply contained no stream data"));
  auto calls = finish_stream_tool_calls(std::move(slots_));
  slots_.clear();
  if (!calls) return std::unexpected(std::move(calls).error());
  TurnOutput out;
  out.text = std::move(answer_);
  out.tool_calls = std::move(*calls);
  out.stop = stop_ == TurnStop::Other && !out.tool_calls.empty() ? TurnStop::ToolCalls : stop_;
  return out;
}

// ---- the client ------------------------------------------------------------------

ChatCompletionsClient::ChatCompletionsClient(std::string_view base_url, std::string model,
                                             std::optional<std::string> api_key, HttpSchemes schemes)
    : base_url_(strip_trailing_slashes(base_url)), model_(std::move(model)), api_key_(std::move(api_key)),
      http_(schemes) {}

TurnResult ChatCompletionsClient::run_turn(const TurnRequest& request, const CancelFlag& cancel,
                                           const DeltaSink& sink, RetryWaits waits) {
  const std::string body = compact_json(chat_completions_request_body(model_, request));
  HttpRequest http_request{.post = true, .url = base_url_ + "/chat/completions", .headers = {}, .body = &body};
  http_request.headers.push_back("Content-Type: application/json");
  add_bearer(http_request.headers, api_key_);
  if (api_key_ && !is_header_safe(*api_key_)) {
    return std::unexpected(ProviderError::transport("the API key contains a line break"));
  }

  ChatStream stream;
  std::optional<ProviderError> failure;
  bool done = false;
  LinePump pump([&](const SseLineReader::Next& next) {
    if (cancel.load()) {
      failure = ProviderError::cancelled();
      return false;
    }
    if (next.status == SseLineReader::Status::Error) {
      failure = ProviderError::transport(fmt::format("stream read failed: {}", next.line));
      return false;
    }
    auto step = stream.handle_line(next.line, sink);
    if (!step) {
      failure = std::move(step).error();
      return false;
    }
    done = *step == ChatStream::Step::Done;
    return !done;
  });
  HttpExchange exchange;
  auto reply = provider_retry(
      [&] { return http_.attempt(http_request, [&](std::string_view bytes) { return pump.feed(bytes); }, &cancel, exchange); },
      cancel, turn_excerpt_limit, waits);
  if (!reply) {
    ProviderError error = std::move(reply).error();
    if (error.kind() == ProviderError::Kind::Http && error.status() == 400) error.detail() += reasoning_tools_hint(error.detail());
    log::warn(kLogTarget, "chat completions turn failed", log::kv("error", error.message()));
    return std::unexpected(std::move(error));
  }
  if (failure) return std::unexpected(std::move(*failure));
  if (!done) {
    if (exchange.failure) return std::unexpected(ProviderError::transport(fmt::format("stream read failed: {}", *exchange.failure)));
    pump.finish();
    if (failure) return std::unexpected(std::move(*failure));
  }
  return stream.finish();
}

}  // namespace morvane::ai
