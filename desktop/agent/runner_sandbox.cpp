#include "desktop/agent/runner_sandbox.hpp"

#include <utility>

#include "ai/agent/snapshot.hpp"
#include "ai/validate/command.hpp"

namespace morvane::desktop::agent {
namespace {

constexpr std::string_view kListDrafts = "project_list_drafts";

// Project tools act on the live project; all but the draft listing.
bool is_project_changing_tool(std::string_view name) {
  return ai::split_tool_namespace(name) == "project" && name != kListDrafts;
}

}  // namespace

std::expected<ai::ToolOutput, std::string> NoSenseTools::run(const models::Project&, double, std::string_view name,
                                                             const json::Value&) {
  return std::unexpected("unknown media sense tool '" + std::string(name) + "'");
}

engine::EngineResult<engine::Engine> create_sandbox_engine(const engine::RenderContextFactory& make_render) {
  return engine::Engine::create_untitled(kSandboxHistoryLimit, make_render);
}

ai::AgentSnapshot RunnerSandbox::snapshot() { return ai::build_agent_snapshot(engine_.project); }

std::vector<ai::HostToolSpec> RunnerSandbox::sense_tool_specs() { return senses_.specs(); }

std::expected<ai::ToolOutput, ai::ToolFailure> RunnerSandbox::run_sense_tool(const std::string& name,
                                                                             const json::Value& arguments,
                                                                             const ai::CancelFlag& cancel) {
  if (cancel.load()) return std::unexpected("cancelled before the media sense could run");
  auto output = senses_.run(engine_.project, playhead_seconds_, name, arguments);
  if (cancel.load()) return std::unexpected("cancelled while the media sense was running");
  return output;
}

std::expected<void, ai::ToolFailure> RunnerSandbox::check_project_call(const std::string& name, const json::Value&) {
  return check_project_call_while_staged(name, staged_.size());
}

std::expected<void, ai::ToolFailure> RunnerSandbox::reconcile_after_host_call(
    const std::string& name, const json::Value&, const std::expected<ai::ToolOutput, ai::ToolFailure>&) {
  if (!is_project_changing_tool(name)) return {};
  auto live = preview_.snapshot_project();
  if (!live)
    return std::unexpected("could not reconcile the agent sandbox after project host call '" + name +
                           "': the editor engine did not reply with a live project snapshot");
  staged_.clear();
  engine_.replace_project(std::move(*live));
  engine_.begin_group();
  return {};
}

std::expected<engine::EditChange, ai::ToolFailure> RunnerSandbox::apply_command(const ai::wire::WireCommand& command) {
  auto action = ai::validate_wire_command(engine_.project, command);
  if (!action) return std::unexpected(std::move(action.error()));
  auto outcome = engine_.apply(std::move(*action));
  if (!outcome) return std::unexpected(outcome.error().message());
  return stage_engine_outcome(*outcome, command, staged_);
}

std::expected<void, ai::ToolFailure> RunnerSandbox::validate_command(const ai::wire::WireCommand& command) {
  auto action = ai::validate_wire_command(engine_.project, command);
  if (!action) return std::unexpected(std::move(action.error()));
  return {};
}

void RunnerSandbox::begin_group() { engine_.begin_group(); }
void RunnerSandbox::commit_group() { engine_.end_group(); }
void RunnerSandbox::rollback_group() { (void)engine::history_rollback_group(engine_); }

std::optional<CreatedId> created_id(const engine::EditChange& change) noexcept {
  using C = engine::EditChange;
  if (const auto* clip = std::get_if<C::Created>(&change.value)) return CreatedId{clip->clip};
  if (const auto* track = std::get_if<C::CreatedTrack>(&change.value)) return CreatedId{track->track};
  if (const auto* marker = std::get_if<C::CreatedMarker>(&change.value)) return CreatedId{marker->marker};
  return std::nullopt;
}

std::expected<engine::EditChange, std::string> stage_engine_outcome(const engine::EngineOutcome& outcome,
                                                                    const ai::wire::WireCommand& command,
                                                                    StagedList& staged) {
  const engine::EditChange* change = outcome.edit();
  if (change == nullptr) return std::unexpected("unexpected engine outcome: " + outcome.debug_string());
  staged.push_back(StagedEdit{created_id(*change), command});
  return *change;
}

std::expected<void, std::string> check_project_call_while_staged(std::string_view name, std::size_t staged_count) {
  if (staged_count == 0 || !is_project_changing_tool(name)) return {};
  return std::unexpected(std::string(name) +
                         " cannot run while timeline edits are staged; project operations must happen before staged "
                         "edits, or after the user applies or discards the pending plan");
}

}  // namespace morvane::desktop::agent
