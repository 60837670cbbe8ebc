#pragma once
// Scripted stand-ins for the agent loop's collaborators: a provider that
// plays back prepared turns and keeps a copy of every request, a sandbox
// that records its operations and accepts edits by rule, and a tool host
// whose tools answer from a table.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ai/agent/loop.hpp"
#include "core/json.hpp"

namespace morvane::ai::agent_fakes {

inline ToolCall call(std::string id, std::string name, std::string_view arguments = "{}") {
  return ToolCall{std::move(id), std::move(name), json::Value::parse(arguments)};
}

inline TurnOutput tools_turn(std::vector<ToolCall> calls, std::string text = {}) {
  TurnOutput out;
  out.text = std::move(text);
  out.tool_calls = std::move(calls);
  out.stop = TurnStop::ToolCalls;
  return out;
}

inline TurnOutput answer_turn(std::string text, TurnStop stop = TurnStop::Completed) {
  TurnOutput out;
  out.text = std::move(text);
  out.stop = stop;
  return out;
}

inline ImageAttachment image(std::string label, std::size_t bytes) {
  return ImageAttachment{"image/png", std::move(label), std::make_shared<const std::vector<std::uint8_t>>(bytes, 7)};
}

struct RecordedRequest {
  std::vector<AgentMessage> messages;  // shares image bytes with the loop
  std::vector<std::string> tools;
};

class ScriptedProvider : public ModelProvider {
 public:
  // Each turn may stream pieces of text before it returns.
  struct Turn {
    TurnResult result;
    std::vector<std::string> text_pieces;
  };
  std::deque<Turn> turns;
  std::vector<RecordedRequest> requests;

  void add(TurnResult result, std::vector<std::string> pieces = {}) {
    turns.push_back(Turn{std::move(result), std::move(pieces)});
  }

  TurnResult stream_turn(const TurnRequest& request, const CancelFlag&, const DeltaSink& sink) override {
    RecordedRequest recorded;
    recorded.messages.assign(request.messages.begin(), request.messages.end());
    for (const auto& tool : request.tools) recorded.tools.push_back(tool.name);
    requests.push_back(std::move(recorded));
    if (turns.empty()) return answer_turn("script ended");
    Turn turn = std::move(turns.front());
    turns.pop_front();
    for (const auto& piece : turn.text_pieces) sink(StreamDelta{StreamDelta::Kind::Text, piece});
    return std::move(turn.result);
  }
};

class ScriptedSandbox : public AgentSandbox {
 public:
  std::vector<std::string> ops;
  std::vector<HostToolSpec> senses;
  // Sense tools answer with this, by name; others fail with "no such sense".
  std::map<std::string, std::function<std::expected<ToolOutput, ToolFailure>(const json::Value&)>> sense_answers;
  // Edits are accepted unless this returns a rejection.
  std::function<std::optional<std::string>(const wire::WireCommand&)> reject_edit = [](const wire::WireCommand&) {
    return std::optional<std::string>();
  };
  std::optional<std::string> project_refusal;
  std::optional<std::string> reconcile_error;
  std::vector<std::string> reconciled_outcomes;
  AgentSnapshot state;
  std::uint64_t next_marker = 1;

  AgentSnapshot snapshot() override {
    ops.push_back("snapshot");
    return state;
  }
  std::vector<HostToolSpec> sense_tool_specs() override { return senses; }
  std::expected<ToolOutput, ToolFailure> run_sense_tool(const std::string& name, const json::Value& arguments,
                                                        const CancelFlag&) override {
    ops.push_back("sense " + name);
    const auto it = sense_answers.find(name);
    if (it == sense_answers.end()) return std::unexpected("no such sense");
    return it->second(arguments);
  }
  std::expected<void, ToolFailure> check_project_call(const std::string& name, const json::Value&) override {
    ops.push_back("check " + name);
    if (project_refusal) return std::unexpected(*project_refusal);
    return {};
  }
  std::expected<void, ToolFailure> reconcile_after_host_call(
      const std::string& name, const json::Value&, const std::expected<ToolOutput, ToolFailure>& outcome) override {
    ops.push_back("reconcile " + name);
    reconciled_outcomes.push_back(outcome ? "ok: " + outcome->text : "error: " + outcome.error());
    if (reconcile_error) return std::unexpected(*reconcile_error);
    return {};
  }
  std::expected<engine::EditChange, ToolFailure> apply_command(const wire::WireCommand& command) override {
    ops.push_back("apply " + std::string(wire::wire_tool_name(command)));
    if (auto why = reject_edit(command)) return std::unexpected(*why);
    return engine::EditChange{engine::EditChange::CreatedMarker{models::MarkerId{next_marker++}}};
  }
  std::expected<void, ToolFailure> validate_command(const wire::WireCommand& command) override {
    ops.push_back("validate " + std::string(wire::wire_tool_name(command)));
    if (auto why = reject_edit(command)) return std::unexpected(*why);
    return {};
  }
  void begin_group() override { ops.push_back("begin"); }
  void commit_group() override { ops.push_back("commit"); }
  void rollback_group() override { ops.push_back("rollback"); }
};

class FakeToolHost : public ToolHost {
 public:
  std::vector<HostToolSpec> specs;
  std::vector<std::string> ops;
  std::optional<std::string> refusal;
  std::function<std::expected<ToolOutput, ToolFailure>(const std::string&)> answer = [](const std::string& name) {
    return ToolOutput{name + " done", {}};
  };
  std::vector<ToolEffect> prepared_effects;

  std::vector<HostToolSpec> host_tool_specs() override { return specs; }
  std::expected<void, ToolFailure> prepare_host_call(const std::string& name, const json::Value&, ToolEffect effect,
                                                     const CancelFlag&) override {
    ops.push_back("prepare " + name);
    prepared_effects.push_back(effect);
    if (refusal) return std::unexpected(*refusal);
    return {};
  }
  std::expected<ToolOutput, ToolFailure> dispatch_host_tool(const std::string& name, const json::Value&,
                                                            const CancelFlag&) override {
    ops.push_back("dispatch " + name);
    return answer(name);
  }
};

inline HostToolSpec tool_spec(std::string name, ToolEffect effect = ToolEffect::ReadOnly) {
  return HostToolSpec{std::move(name), "a tool", json::Value::object(), effect};
}

}  // namespace morvane::ai::agent_fakes
