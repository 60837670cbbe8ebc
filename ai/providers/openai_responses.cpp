#include "ai/providers/openai_responses.hpp"

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/overloaded.hpp"

namespace morvane::ai {
namespace {

constexpr std::string_view kLogTarget = "morvane_ai::providers::openai_responses";

const std::string* string_member(const json::Value& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

bool is_blank(std::string_view text) { return trim_white(text).empty(); }

}  // namespace

json::Value input_image_part(const ImageAttachment& image) {
  return {{"type", "input_image"}, {"image_url", image_data_url(image)}, {"detail", "auto"}};
}

json::Value tool_result_input(const ToolResultMessage& result) {
  if (result.attachments.empty()) {
    return {{"type", "function_call_output"}, {"call_id", result.call_id}, {"output", result.content}};
  }
  std::string labels;
  for (std::size_t i = 0; i < result.attachments.size(); ++i) {
    if (i > 0) labels += ", ";
    labels += result.attachments[i].label;
  }
  json::Value output = json::Value::array();
  output.push_back({{"type", "input_text"}, {"text", fmt::format("{}\n[attachments: {}]", result.content, labels)}});
  for (const ImageAttachment& image : result.attachments) output.push_back(input_image_part(image));
  return {{"type", "function_call_output"}, {"call_id", result.call_id}, {"output", std::move(output)}};
}

json::Value responses_input_items(std::span<const AgentMessage> messages) {
  json::Value items = json::Value::array();
  for (const AgentMessage& message : messages) {
    std::visit(Overloaded{
                   [](const SystemMessage&) {},
                   [&](const UserMessage& user) {
                     json::Value content = json::Value::array();
                     content.push_back({{"type", "input_text"}, {"text", user.content}});
                     for (const ImageAttachment& image : user.attachments) content.push_back(input_image_part(image));
                     items.push_back({{"role", "user"}, {"content", std::move(content)}});
                   },
                   [&](const AssistantMessage& assistant) {
                     if (!assistant.content.empty()) {
                       items.push_back({{"role", "assistant"},
                                        {"content", json::Value::array({{{"type", "output_text"},
                                                                         {"text", assistant.content}}})}});
                     }
                     for (const ToolCall& call : assistant.tool_calls) {
                       items.push_back({{"type", "function_call"},
                                        {"call_id", call.id},
                                        {"name", call.name},
                                        {"arguments", compact_json(call.arguments)}});
                     }
                   },
                   [&](const ToolResultMessage& result) { items.push_back(tool_result_input(result)); },
               },
               message);
  }
  return items;
}

json::Value responses_tool_definitions(std::span<const ToolSpec> tools) {
  json::Value items = json::Value::array();
  for (const ToolSpec& tool : tools) {
    items.push_back({{"type", "function"},
                     {"name", tool.name},
                     {"description", tool.description},
                     {"parameters", tool.parameters},
                     {"strict", false}});
  }
  return items;
}

std::expected<std::optional<ToolCall>, ProviderError> tool_call_from_output_item(const json::Value& item) {
  const std::string* type = string_member(item, "type");
  if (type == nullptr || *type != "function_call") return std::nullopt;
  const std::string* id = string_member(item, "call_id");
  if (id == nullptr) id = string_member(item, "id");
  if (id == nullptr || id->empty()) {
    return std::unexpected(ProviderError::bad_response("Responses function call is missing call_id"));
  }
  const std::string* name = string_member(item, "name");
  if (name == nullptr || name->empty()) {
    return std::unexpected(ProviderError::bad_response(fmt::format("Responses function call {} is missing a name", *id)));
  }
  const std::string* text = string_member(item, "arguments");
  json::Value arguments = json::Value::object();
  if (text != nullptr && !is_blank(*text)) {
    auto parsed = parse_json_value(*text);
    if (!parsed) {
      return std::unexpected(ProviderError::bad_response(fmt::format(
          "Responses function call '{}' has unparseable arguments: {}: {}", *name, parsed.error().message(), *text)));
    }
    arguments = std::move(*parsed);
  }
  return ToolCall{*id, *name, std::move(arguments)};
}

std::string collect_output_text(std::span<const json::Value> items) {
  std::string text;
  for (const json::Value& item : items) {
    const std::string* type = string_member(item, "type");
    if (type == nullptr || *type != "message") continue;
    const auto content = item.find("content");
    if (content == item.end() || !content->is_array()) continue;
    for (const json::Value& part : *content) {
      const std::string* part_type = string_member(part, "type");
      if (part_type == nullptr || *part_type != "output_text") continue;
      if (const std::string* t = string_member(part, "text")) text += *t;
    }
  }
  return text;
}

std::string collect_reasoning_summary(std::span<const json::Value> items) {
  std::string text;
  for (const json::Value& item : items) {
    const std::string* type = string_member(item, "type");
    if (type == nullptr || *type != "reasoning") continue;
    const auto summary = item.find("summary");
    if (summary == item.end() || !summary->is_array()) continue;
    for (const json::Value& part : *summary) {
      if (const std::string* t = string_member(part, "text")) text += *t;
    }
  }
  return text;
}

bool continuation_matches(const ResponsesContinuation& continuation, std::span<const AgentMessage> messages) {
  if (continuation.assistant_index >= messages.size()) return false;
  const auto* assistant = std::get_if<AssistantMessage>(&messages[continuation.assistant_index]);
  if (assistant == nullptr) return false;
  std::set<std::string> ids;
  for (const ToolCall& call : assistant->tool_calls) ids.insert(call.id);
  if (ids != continuation.call_ids) return false;
  std::set<std::string> answered;
  for (std::size_t i = continuation.assistant_index + 1; i < messages.size(); ++i) {
    if (const auto* result = std::get_if<ToolResultMessage>(&messages[i])) answered.insert(result->call_id);
  }
  for (const std::string& id : continuation.call_ids) {
    if (!answered.contains(id)) return false;
  }
  return true;
}

namespace {

// The function call outputs after the cached response that answer its calls.
void append_answers(json::Value& input, const ResponsesContinuation& continuation,
                    std::span<const AgentMessage> messages) {
  for (std::size_t i = continuation.assistant_index + 1; i < messages.size(); ++i) {
    const auto* result = std::get_if<ToolResultMessage>(&messages[i]);
    if (result != nullptr && continuation.call_ids.contains(result->call_id)) input.push_back(tool_result_input(*result));
  }
}

}  // namespace

json::Value responses_request_body(std::string_view model, bool reasoning_summary, const TurnRequest& request,
                                   const std::optional<ResponsesContinuation>& continuation) {
  std::string instructions;
  bool first = true;
  for (const AgentMessage& message : request.messages) {
    if (const auto* system = std::get_if<SystemMessage>(&message)) {
      if (!first) instructions += "\n\n";
      instructions += system->content;
      first = false;
    }
  }
  json::Value input;
  if (continuation && continuation_matches(*continuation, request.messages)) {
    input = responses_input_items(request.messages.first(std::min(continuation->prefix_len, request.messages.size())));
    for (const json::Value& item : continuation->items) input.push_back(item);
    append_answers(input, *continuation, request.messages);
  } else {
    input = responses_input_items(request.messages);
  }
  json::Value body = {{"model", model},
                      {"stream", true},
                      {"store", false},
                      {"instructions", std::move(instructions)},
                      {"input", std::move(input)},
                      {"include", json::Value::array({"reasoning.encrypted_content"})}};
  if (!request.tools.empty()) body["tools"] = responses_tool_definitions(request.tools);
  if (reasoning_summary) body["reasoning"] = {{"summary", "auto"}};
  return body;
}

// ---- the stream ---------------------------------------------------------------

std::expected<ResponsesStream::Step, ProviderError> ResponsesStream::handle_line(std::string_view line,
                                                                                 const DeltaSink& sink) {
  const auto payload = sse_data_payload(line);
  if (!payload || payload->empty()) return Step::Continue;
  if (*payload == "[DONE]") return Step::Stop;
  auto event = parse_responses_sse_event(*payload);
  if (!event) {
    return std::unexpected(
        ProviderError::bad_response(fmt::format("bad Responses SSE event: {}: {}", event.error().message(), *payload)));
  }
  return handle_event(std::move(*event), sink);
}

std::expected<ResponsesStream::Step, ProviderError> ResponsesStream::handle_event(ResponsesEvent&& event,
                                                                                  const DeltaSink& sink) {
  namespace ev = responses_event;
  // The item an arguments event addresses; one is made when none is stored.
  auto addressed = [&](std::uint64_t index, json::Value fresh) -> std::expected<json::Value*, ProviderError> {
    auto [it, inserted] = items_.try_emplace(index, std::move(fresh));
    json::Value& item = it->second;
    if (item.is_null()) item = json::Value::object();
    if (!item.is_object()) {
      return std::unexpected(ProviderError::bad_response(
          fmt::format("Responses arguments event for output index {} addresses an item that is not an object", index)));
    }
    return &item;
  };
  return std::visit(
      Overloaded{
          [&](ev::OutputTextDelta& e) -> std::expected<Step, ProviderError> {
            if (!e.delta.empty()) {
              answer_ += e.delta;
              sink(StreamDelta{StreamDelta::Kind::Text, e.delta});
            }
            return Step::Continue;
          },
          [&](ev::ReasoningSummaryTextDelta& e) -> std::expected<Step, ProviderError> {
            if (!e.delta.empty()) {
              reasoning_ += e.delta;
              sink(StreamDelta{StreamDelta::Kind::Reasoning, e.delta});
            }
            return Step::Continue;
          },
          [&](ev::OutputItemAdded& e) -> std::expected<Step, ProviderError> {
            items_[e.output_index] = std::move(e.item);
            return Step::Continue;
          },
          [&](ev::OutputItemDone& e) -> std::expected<Step, ProviderError> {
            items_[e.output_index] = std::move(e.item);
            return Step::Continue;
          },
          [&](ev::FunctionCallArgumentsDelta& e) -> std::expected<Step, ProviderError> {
            auto item = addressed(e.output_index, {{"type", "function_call"}, {"arguments", ""}});
            if (!item) return std::unexpected(std::move(item).error());
            json::Value& arguments = (**item)["arguments"];
            if (arguments.is_string()) {
              arguments.get_ref<std::string&>() += e.delta;
            } else {
              arguments = std::move(e.delta);
            }
            return Step::Continue;
          },
          [&](ev::FunctionCallArgumentsDone& e) -> std::expected<Step, ProviderError> {
            auto item = addressed(e.output_index, {{"type", "function_call"}});
            if (!item) return std::unexpected(std::move(item).error());
            (**item)["arguments"] = std::move(e.arguments);
            return Step::Continue;
          },
          [&](ev::Completed& e) -> std::expected<Step, ProviderError> {
            terminal_ = Terminal::Completed;
            response_ = std::move(e.response);
            return Step::Stop;
          },
          [&](ev::Incomplete& e) -> std::expected<Step, ProviderError> {
            terminal_ = Terminal::Incomplete;
            response_ = std::move(e.response);
            return Step::Stop;
          },
          [&](ev::Failed& e) -> std::expected<Step, ProviderError> {
            std::string message = e.response.error ? e.response.error->message : std::string();
            if (message.empty()) message = "unknown provider error";
            return std::unexpected(ProviderError::bad_response(fmt::format("Responses request failed: {}", message)));
          },
          [&](ev::Error& e) -> std::expected<Step, ProviderError> {
            return std::unexpected(ProviderError::bad_response(fmt::format("Responses stream error: {}", e.message)));
          },
          [&](ev::Other&) -> std::expected<Step, ProviderError> { return Step::Continue; },
      },
      event);
}

std::expected<ResponsesStream::Finished, ProviderError> ResponsesStream::finish(const DeltaSink& sink) {
  if (terminal_ == Terminal::None) {
    return std::unexpected(ProviderError::bad_response("Responses stream ended without a terminal event"));
  }
  TurnStop stop = TurnStop::Completed;
  if (terminal_ == Terminal::Incomplete) {
    const std::string reason = response_.incomplete_details ? response_.incomplete_details->reason : "unknown";
    if (reason != "max_output_tokens" && reason != "max_tokens") {
      return std::unexpected(ProviderError::bad_response(fmt::format("Responses request was incomplete: {}", reason)));
    }
    stop = TurnStop::Length;
  }
  Finished out;
  if (!response_.output.empty()) {
    out.items = std::move(response_.output);
  } else {
    for (auto& [index, item] : items_) out.items.push_back(std::move(item));
  }
  items_.clear();

  out.output.text = std::move(answer_);
  if (out.output.text.empty()) {
    out.output.text = collect_output_text(out.items);
    if (!out.output.text.empty()) sink(StreamDelta{StreamDelta::Kind::Text, out.output.text});
  }
  out.output.reasoning = std::move(reasoning_);
  if (out.output.reasoning.empty()) {
    out.output.reasoning = collect_reasoning_summary(out.items);
    if (!out.output.reasoning.empty()) sink(StreamDelta{StreamDelta::Kind::Reasoning, out.output.reasoning});
  }
  if (stop != TurnStop::Length) {
    for (const json::Value& item : out.items) {
      auto call = tool_call_from_output_item(item);
      if (!call) return std::unexpected(std::move(call).error());
      if (*call) out.output.tool_calls.push_back(std::move(**call));
    }
  }
  out.output.stop = out.output.tool_calls.empty() ? stop : TurnStop::ToolCalls;
  return out;
}

// ---- the client ----------------------------------------------------------------

ResponsesClient::ResponsesClient(std::string_view base_url, std::string model, std::optional<std::string> api_key,
                                 bool reasoning_summary)
    : base_url_(strip_trailing_slashes(base_url)), model_(std::move(model)), api_key_(std::move(api_key)),
      reasoning_summary_(reasoning_summary) {}

std::optional<ResponsesContinuation> ResponsesClient::continuation() const {
  std::lock_guard lock(continuation_mutex_);
  return continuation_;
}

void ResponsesClient::reset_continuation() {
  std::lock_guard lock(continuation_mutex_);
  continuation_.reset();
}

TurnResult ResponsesClient::run_turn(const TurnRequest& request, const CancelFlag& cancel, const DeltaSink& sink,
                                     RetryWaits waits) {
  TurnResult result = run_turn_inner(request, cancel, sink, waits);
  if (!result) {
    reset_continuation();
    log::warn(kLogTarget, "responses turn failed", log::kv("error", result.error().message()));
  }
  return result;
}

TurnResult ResponsesClient::run_turn_inner(const TurnRequest& request, const CancelFlag& cancel,
                                           const DeltaSink& sink, RetryWaits waits) {
  const std::optional<ResponsesContinuation> previous = continuation();
  const std::string body = compact_json(responses_request_body(model_, reasoning_summary_, request, previous));
  HttpRequest http_request{.post = true, .url = base_url_ + "/responses", .headers = {}, .body = &body};
  http_request.headers.push_back("Content-Type: application/json");
  http_request.headers.push_back("Accept: text/event-stream");
  add_bearer(http_request.headers, api_key_);
  if (api_key_ && !is_header_safe(*api_key_)) {
    return std::unexpected(ProviderError::transport("the API key contains a line break"));
  }

  ResponsesStream stream;
  std::optional<ProviderError> failure;
  bool stopped = false;
  LinePump pump([&](const SseLineReader::Next& next) {
    if (cancel.load()) {
      failure = ProviderError::cancelled();
      return false;
    }
    if (next.status == SseLineReader::Status::Error) {
      failure = ProviderError::transport(fmt::format("Responses stream read failed: {}", next.line));
      return false;
    }
    auto step = stream.handle_line(next.line, sink);
    if (!step) {
      failure = std::move(step).error();
      return false;
    }
    stopped = *step == ResponsesStream::Step::Stop;
    return !stopped;
  });
  HttpExchange exchange;
  auto reply = provider_retry(
      [&] { return http_.attempt(http_request, [&](std::string_view bytes) { return pump.feed(bytes); }, &cancel, exchange); },
      cancel, turn_excerpt_limit, waits);
  if (!reply) return std::unexpected(std::move(reply).error());
  if (failure) return std::unexpected(std::move(*failure));
  if (!stopped) {
    if (exchange.failure) {
      return std::unexpected(ProviderError::transport(fmt::format("Responses stream read failed: {}", *exchange.failure)));
    }
    pump.finish();
    if (failure) return std::unexpected(std::move(*failure));
  }
  if (cancel.load()) return std::unexpected(ProviderError::cancelled());

  auto finished = stream.finish(sink);
  if (!finished) return std::unexpected(std::move(finished).error());
  TurnOutput& output = finished->output;

  std::lock_guard lock(continuation_mutex_);
  if (output.stop != TurnStop::ToolCalls) {
    continuation_.reset();
    return std::move(output);
  }
  std::optional<ResponsesContinuation> old = std::exchange(continuation_, std::nullopt);
  ResponsesContinuation next;
  if (old && continuation_matches(*old, request.messages)) {
    next.prefix_len = old->prefix_len;
    json::Value answers = json::Value::array();
    append_answers(answers, *old, request.messages);
    next.items = std::move(old->items);
    for (json::Value& answer : answers) next.items.push_back(std::move(answer));
  } else {
    next.prefix_len = request.messages.size();
  }
  for (json::Value& item : finished->items) next.items.push_back(std::move(item));
  for (const ToolCall& call : output.tool_calls) next.call_ids.insert(call.id);
  next.assistant_index = request.messages.size();
  continuation_ = std::move(next);
  return std::move(output);
}

}  // namespace morvane::ai
