#include "ai/agent/loop.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ai/agent/summaries.hpp"
#include "ai/agent/system_prompt.hpp"
#include "ai/wire/edit_tool_catalogue.hpp"
#include "ai/wire/parse_wire_command.hpp"
#include "core/text_cut.hpp"
#include "core/white_space.hpp"

namespace morvane::ai {
namespace {

constexpr std::string_view read_skill_name = "read_skill";
constexpr std::string_view describe_omitted = "(project state omitted \u2014 see the current state in the system message)";

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

std::uint64_t image_size(const ImageAttachment& image) { return image.data ? image.data->size() : 0; }

// The content and attachments of the messages that carry images.
struct ImageCarrier {
  std::string* content = nullptr;
  std::vector<ImageAttachment>* attachments = nullptr;
};

ImageCarrier image_carrier(AgentMessage& message) {
  if (auto* user = std::get_if<UserMessage>(&message)) return {&user->content, &user->attachments};
  if (auto* result = std::get_if<ToolResultMessage>(&message)) return {&result->content, &result->attachments};
  return {};
}

bool within_budget(std::uint64_t count, std::uint64_t bytes, std::uint64_t max_images, std::uint64_t max_bytes) {
  return count <= max_images && bytes <= max_bytes;
}

struct Failure {
  std::string message;
  std::optional<ProviderError> provider_error = std::nullopt;
};

// One prompt's run: the offered tools, the conversation of the request and
// the counters, which only grow.
class LoopRun {
 public:
  LoopRun(ModelProvider& provider, AgentSandbox& sandbox, ToolHost& host, const AgentEditorState& editor,
          const PromptExtensions& extensions, const AgentLimits& limits, const CancelFlag& cancel,
          const AgentEventSink& events)
      : provider_(provider),
        sandbox_(sandbox),
        host_(host),
        editor_(editor),
        extensions_(extensions),
        limits_(limits),
        cancel_(cancel),
        events_(events) {}

  AgentRunResult run(std::span<const AgentMessage> history, std::string_view prompt);

 private:
  void gather_tools();
  std::string system_prompt();
  std::expected<std::string, Failure> turns();
  // The result text of one call, or the failure that ends the prompt.
  std::expected<ToolResultMessage, Failure> handle_call(const ToolCall& call);
  std::string read_skill(const json::Value& arguments) const;
  std::string commit_progress();
  std::string run_edit(const ToolCall& call);
  ToolResultMessage tool_success(const ToolCall& call, ToolOutput output);
  std::expected<void, Failure> count_host_call();
  void emit(AgentEvent event) {
    if (events_) events_(event);
  }
  AgentRunResult finish(std::string final_text);
  AgentRunResult fail(Failure failure);

  ModelProvider& provider_;
  AgentSandbox& sandbox_;
  ToolHost& host_;
  const AgentEditorState& editor_;
  const PromptExtensions& extensions_;
  const AgentLimits& limits_;
  const CancelFlag& cancel_;
  const AgentEventSink& events_;

  std::vector<ToolSpec> tools_;
  std::vector<HostToolSpec> sense_specs_;
  std::vector<HostToolSpec> host_specs_;
  std::vector<AgentMessage> messages_;
  std::size_t user_index_ = 0;

  std::uint64_t turns_made_ = 0;
  std::uint64_t host_calls_ = 0;
  std::uint64_t edit_calls_ = 0;
  std::size_t images_shown_from_ = 0;
  bool edit_cap_hit_ = false;
  std::vector<AppliedEdit> applied_;
  std::vector<std::uint64_t> phases_;
  std::unordered_set<std::string> describe_calls_;
};

void LoopRun::gather_tools() {
  tools_ = wire::edit_tool_catalogue<ToolSpec>();
  tools_.push_back(wire::describe_project_spec<ToolSpec>());
  if (!extensions_.skills.empty()) tools_.push_back(read_skill_spec());
  tools_.push_back(commit_progress_spec());

  std::unordered_set<std::string> offered;
  for (const auto& tool : tools_) offered.insert(tool.name);

  std::unordered_set<std::string> seen;
  for (auto& spec : sandbox_.sense_tool_specs()) {
    const bool first = seen.insert(spec.name).second;
    if (!first || spec.effect != ToolEffect::ReadOnly || !is_valid_host_tool_name(spec.name) ||
        spec.name == read_skill_name || offered.contains(spec.name))
      continue;
    offered.insert(spec.name);
    tools_.push_back(spec.tool_spec());
    sense_specs_.push_back(std::move(spec));
  }
  seen.clear();
  for (auto& spec : host_.host_tool_specs()) {
    const bool first = seen.insert(spec.name).second;
    if (!first || !is_valid_host_tool_name(spec.name) || offered.contains(spec.name)) continue;
    offered.insert(spec.name);
    tools_.push_back(spec.tool_spec());
    host_specs_.push_back(std::move(spec));
  }
}

std::string LoopRun::system_prompt() {
  std::string text = build_system_prompt(sandbox_.snapshot(), editor_, extensions_);
  if (!sense_specs_.empty() || !host_specs_.empty()) text += host_tools_paragraph;
  if (!sense_specs_.empty()) {
    std::vector<std::string> names;
    names.reserve(sense_specs_.size());
    for (const auto& spec : sense_specs_) names.push_back(spec.name);
    text += senses_paragraph(names);
  }
  return text;
}

AgentRunResult LoopRun::run(std::span<const AgentMessage> history, std::string_view prompt) {
  gather_tools();
  messages_.reserve(history.size() + 2);
  messages_.push_back(SystemMessage{system_prompt()});
  messages_.insert(messages_.end(), history.begin(), history.end());
  user_index_ = messages_.size();
  messages_.push_back(UserMessage{std::string(prompt), {}});

  if (!limits_.dry_run) sandbox_.begin_group();
  auto final_text = turns();
  if (!final_text) return fail(std::move(final_text.error()));
  return finish(std::move(*final_text));
}

std::expected<std::string, Failure> LoopRun::turns() {
  const DeltaSink sink = [this](const StreamDelta& delta) {
    if (delta.kind == StreamDelta::Kind::Text)
      emit(AgentEvent{AgentEvent::TextDelta{std::string(delta.text)}});
    else
      emit(AgentEvent{AgentEvent::ReasoningDelta{std::string(delta.text)}});
  };
  while (true) {
    if (turns_made_ >= limits_.max_turns) return std::string();
    fit_request_images(messages_, limits_.max_images, limits_.max_image_bytes);
    ++turns_made_;

    for (std::size_t i = images_shown_from_; i < messages_.size(); ++i)
      if (const auto* result = std::get_if<ToolResultMessage>(&messages_[i]))
        for (const auto& image : result->attachments) emit(AgentEvent{AgentEvent::Image{image}});
    images_shown_from_ = messages_.size();

    auto turn = provider_.stream_turn(TurnRequest{messages_, tools_}, cancel_, sink);
    if (!turn) {
      if (turn.error().kind() == ProviderError::Kind::Cancelled) return std::unexpected(Failure{"cancelled"});
      return std::unexpected(Failure{turn.error().message(), turn.error()});
    }
    if (turn->tool_calls.empty()) {
      if (turn->stop == TurnStop::Length)
        return std::unexpected(Failure{"the model ran out of tokens mid-answer"});
      return std::move(turn->text);
    }

    const std::vector<ToolCall> calls = turn->tool_calls;
    messages_.push_back(AssistantMessage{std::move(turn->text), std::move(turn->tool_calls)});
    edit_cap_hit_ = false;
    for (const auto& call : calls) {
      auto result = handle_call(call);
      if (!result) return std::unexpected(std::move(result.error()));
      messages_.push_back(std::move(*result));
    }

    if (edit_cap_hit_) {
      const std::size_t kept = applied_.size();
      return fmt::format("Reached the {}-edit cap for one prompt; kept the {} edit{} already applied.",
                         limits_.max_edits, kept, kept == 1 ? "" : "s");
    }
    if (turns_made_ >= limits_.max_turns)
      return std::unexpected(Failure{fmt::format("exceeded the {}-turn cap for one prompt", limits_.max_turns)});
  }
}

std::expected<ToolResultMessage, Failure> LoopRun::handle_call(const ToolCall& call) {
  const auto text_result = [&](std::string content) { return ToolResultMessage{call.id, std::move(content), {}}; };
  const auto rejected = [&](const std::string& why) { return text_result("rejected: " + why); };

  if (call.name == read_skill_name && !extensions_.skills.empty()) return text_result(read_skill(call.arguments));
  if (call.name == commit_progress_name) return text_result(commit_progress());
  if (call.name == wire::describe_project_name) {
    describe_calls_.insert(call.id);
    return text_result(agent_snapshot_text(editor_, sandbox_.snapshot()));
  }

  const auto by_name = [&](const HostToolSpec& spec) { return spec.name == call.name; };
  if (std::any_of(sense_specs_.begin(), sense_specs_.end(), by_name)) {
    if (auto counted = count_host_call(); !counted) return std::unexpected(std::move(counted.error()));
    auto output = sandbox_.run_sense_tool(call.name, call.arguments, cancel_);
    if (!output) return rejected(output.error());
    return tool_success(call, std::move(*output));
  }
  if (const auto host = std::find_if(host_specs_.begin(), host_specs_.end(), by_name); host != host_specs_.end()) {
    if (auto counted = count_host_call(); !counted) return std::unexpected(std::move(counted.error()));
    if (auto allowed = sandbox_.check_project_call(call.name, call.arguments); !allowed)
      return rejected(allowed.error());
    if (auto prepared = host_.prepare_host_call(call.name, call.arguments, host->effect, cancel_); !prepared)
      return rejected(prepared.error());
    auto output = host_.dispatch_host_tool(call.name, call.arguments, cancel_);
    if (auto reconciled = sandbox_.reconcile_after_host_call(call.name, call.arguments, output); !reconciled) {
      return std::unexpected(Failure{fmt::format(
          "host tool '{}' was dispatched, but reconciliation failed: {}; host effects may already have occurred",
          call.name, reconciled.error())});
    }
    if (!output) return rejected(output.error());
    return tool_success(call, std::move(*output));
  }
  return text_result(run_edit(call));
}

std::expected<void, Failure> LoopRun::count_host_call() {
  host_calls_ = saturating_add(host_calls_, 1);
  if (host_calls_ > limits_.max_host_calls)
    return std::unexpected(
        Failure{fmt::format("exceeded the {}-host-call cap for one prompt", limits_.max_host_calls)});
  return {};
}

ToolResultMessage LoopRun::tool_success(const ToolCall& call, ToolOutput output) {
  std::string text = output.text.empty() ? std::string("ok") : std::move(output.text);
  fit_images_to_budget(text, output.images, limits_.max_images, limits_.max_image_bytes);
  emit(AgentEvent{AgentEvent::ToolActivity{call.name, tool_activity_line(text)}});
  return ToolResultMessage{call.id, std::move(text), std::move(output.images)};
}

std::string LoopRun::read_skill(const json::Value& arguments) const {
  std::string id;
  if (arguments.is_object()) {
    const auto it = arguments.find("id");
    if (it != arguments.end() && it->is_string()) id = it->get<std::string>();
  }
  for (const auto& skill : extensions_.skills)
    if (skill.id == id) return fmt::format("# {} ({})\n\n{}", skill.name, skill.id, skill.body);
  std::vector<std::string_view> ids;
  ids.reserve(extensions_.skills.size());
  for (const auto& skill : extensions_.skills) ids.push_back(skill.id);
  return fmt::format("rejected: unknown skill '{}'; available skills: {}", id, fmt::join(ids, ", "));
}

std::string LoopRun::commit_progress() {
  const std::uint64_t last_end = phases_.empty() ? 0 : phases_.back();
  const std::uint64_t accepted = applied_.size();
  if (last_end >= accepted) return "nothing new to commit \u2014 make edits first";
  phases_.push_back(accepted);
  return fmt::format("ok: committed phase {} ({} edits)", phases_.size(), accepted - last_end);
}

std::string LoopRun::run_edit(const ToolCall& call) {
  edit_calls_ = saturating_add(edit_calls_, 1);
  if (edit_calls_ > limits_.max_edits) {
    edit_cap_hit_ = true;
    return fmt::format("rejected: reached the {}-edit cap for one prompt; the edits already applied are kept",
                       limits_.max_edits);
  }
  auto command = wire::parse_wire_command(call.name, call.arguments);
  if (!command) return "rejected: " + command.error();

  std::optional<engine::EditChange> change;
  if (limits_.dry_run) {
    if (auto valid = sandbox_.validate_command(*command); !valid) return "rejected: " + valid.error();
  } else {
    auto applied = sandbox_.apply_command(*command);
    if (!applied) return "rejected: " + applied.error();
    change = std::move(*applied);
  }
  std::string summary = summarize_edit(*command, change);
  AppliedEdit edit{std::move(*command), summary};
  emit(AgentEvent{AgentEvent::EditApplied{edit}});
  applied_.push_back(std::move(edit));
  return (limits_.dry_run ? "validated (dry run, not yet applied): " : "ok: ") + summary;
}

AgentRunResult LoopRun::finish(std::string final_text) {
  std::vector<AgentMessage> returned(std::make_move_iterator(messages_.begin() + static_cast<std::ptrdiff_t>(user_index_)),
                                     std::make_move_iterator(messages_.end()));
  for (auto& message : returned) {
    if (auto* result = std::get_if<ToolResultMessage>(&message); result && describe_calls_.contains(result->call_id))
      result->content = describe_omitted;
    const ImageCarrier carrier = image_carrier(message);
    if (!carrier.attachments) continue;
    for (const auto& image : *carrier.attachments) *carrier.content += fmt::format("\n[image: {}]", image.label);
    carrier.attachments->clear();
  }
  if (!final_text.empty()) returned.push_back(AssistantMessage{final_text, {}});

  AgentRunResult result;
  if (limits_.dry_run) {
    result.status.value = AgentRunStatus::DryRun{};
  } else {
    sandbox_.commit_group();
    result.status.value = AgentRunStatus::Committed{};
  }
  result.final_text = std::move(final_text);
  result.applied = std::move(applied_);
  result.phases = std::move(phases_);
  result.messages = std::move(returned);
  return result;
}

AgentRunResult LoopRun::fail(Failure failure) {
  if (!limits_.dry_run) sandbox_.rollback_group();
  AgentRunResult result;
  result.applied = std::move(applied_);
  result.status.value = AgentRunStatus::Failed{std::move(failure.message), std::move(failure.provider_error)};
  return result;
}

}  // namespace

AgentRunResult run_agent_loop(ModelProvider& provider, AgentSandbox& sandbox, ToolHost& host,
                              const AgentEditorState& editor, const PromptExtensions& extensions,
                              std::span<const AgentMessage> history, std::string_view prompt,
                              const AgentLimits& limits, const CancelFlag& cancel, const AgentEventSink& events) {
  LoopRun run(provider, sandbox, host, editor, extensions, limits, cancel, events);
  return run.run(history, prompt);
}

bool is_valid_host_tool_name(std::string_view name) {
  constexpr std::string_view namespaces[] = {"app", "job", "media", "system", "python", "project", "analysis"};
  const std::size_t underscore = name.find('_');
  if (underscore == std::string_view::npos) return false;
  const std::string_view space = name.substr(0, underscore);
  if (std::find(std::begin(namespaces), std::end(namespaces), space) == std::end(namespaces)) return false;
  const std::string_view rest = name.substr(underscore + 1);
  if (rest.empty()) return false;
  return std::all_of(rest.begin(), rest.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

std::string_view split_tool_namespace(std::string_view name) { return name.substr(0, name.find('_')); }

ToolSpec commit_progress_spec() {
  json::Value parameters = json::Value::object();
  parameters["type"] = "object";
  parameters["properties"] = json::Value::object();
  return ToolSpec{std::string(commit_progress_name),
                  "Mark the edits so far as one completed phase so they land as their own undo step. Call this "
                  "between logical stages of a long task; costs nothing.",
                  std::move(parameters)};
}

std::string tool_activity_line(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  constexpr std::size_t max_chars = 120;
  return truncate_chars(trim_white_space(line), max_chars);
}

void fit_images_to_budget(std::string& text, std::vector<ImageAttachment>& images, std::uint64_t max_images,
                          std::uint64_t max_image_bytes) {
  std::uint64_t count = images.size();
  std::uint64_t bytes = 0;
  for (const auto& image : images) bytes = saturating_add(bytes, image_size(image));
  std::size_t dropped = 0;
  while (dropped < images.size() && !within_budget(count, bytes, max_images, max_image_bytes)) {
    const ImageAttachment& image = images[dropped];
    count = saturating_sub(count, 1);
    bytes = saturating_sub(bytes, image_size(image));
    text += fmt::format("\n[image not attached because it exceeded the request budget: {}]", image.label);
    ++dropped;
  }
  images.erase(images.begin(), images.begin() + static_cast<std::ptrdiff_t>(dropped));
}

void fit_request_images(std::vector<AgentMessage>& messages, std::uint64_t max_images, std::uint64_t max_image_bytes) {
  std::uint64_t count = 0;
  std::uint64_t bytes = 0;
  for (auto& message : messages) {
    const ImageCarrier carrier = image_carrier(message);
    if (!carrier.attachments) continue;
    count = saturating_add(count, carrier.attachments->size());
    for (const auto& image : *carrier.attachments) bytes = saturating_add(bytes, image_size(image));
  }
  for (auto& message : messages) {
    if (within_budget(count, bytes, max_images, max_image_bytes)) return;
    const ImageCarrier carrier = image_carrier(message);
    if (!carrier.attachments || carrier.attachments->empty()) continue;
    std::vector<ImageAttachment>& images = *carrier.attachments;
    std::size_t dropped = 0;
    while (dropped < images.size() && !within_budget(count, bytes, max_images, max_image_bytes)) {
      count = saturating_sub(count, 1);
      bytes = saturating_sub(bytes, image_size(images[dropped]));
      *carrier.content += fmt::format("\n[image no longer attached: {}]", images[dropped].label);
      ++dropped;
    }
    images.erase(images.begin(), images.begin() + static_cast<std::ptrdiff_t>(dropped));
  }
}

}  // namespace morvane::ai
