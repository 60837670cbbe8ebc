#pragma once
// RunnerSandbox: the agent loop's sandbox on the desktop. The assistant's
// edits land on a sandbox engine that holds a copy of the live project; each
// accepted edit is also recorded as a `StagedEdit`, so that the preview
// worker can replay exactly these edits on the live project later
// (plan.hpp). The live project is never touched from here; project host
// tools, which act on it through the preview worker, make the sandbox load
// it again.
//
// One RunnerSandbox is built per prompt. It borrows everything (the preview
// worker handle, the sandbox engine, the staged list, the sense tools) from
// the assistant worker's state and owns nothing.
//
// Threading: used only on the assistant's worker thread. `snapshot_project`
// blocks until the preview worker answers.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ai/agent/loop.hpp"
#include "ai/tool_host.hpp"
#include "ai/wire/remap_ids.hpp"
#include "core/json.hpp"
#include "desktop/preview_worker/handle.hpp"
#include "engine/engine.hpp"
#include "engine/outcome.hpp"
#include "models/project.hpp"

namespace morvane::desktop::agent {

using ai::wire::StagedEdit;
// The id an edit created in the sandbox.
using CreatedId = std::variant<models::ClipId, models::TrackId, models::MarkerId>;
using StagedList = std::vector<StagedEdit>;

// The history limit of the sandbox engine.
inline constexpr std::uint64_t kSandboxHistoryLimit = 100;

// The media sense tools as the sandbox reaches them. The implementation
// lives for the assistant worker's whole run and keeps the sense tools'
// render state between calls.
class SenseTools {
 public:
  virtual ~SenseTools() = default;
  virtual std::vector<ai::HostToolSpec> specs() = 0;
  // Runs one tool on `project`; `playhead_seconds` is the default time.
  virtual std::expected<ai::ToolOutput, std::string> run(const models::Project& project, double playhead_seconds,
                                                         std::string_view name, const json::Value& arguments) = 0;
};

// Offers no sense tool, and refuses any call by name.
class NoSenseTools final : public SenseTools {
 public:
  std::vector<ai::HostToolSpec> specs() override { return {}; }
  std::expected<ai::ToolOutput, std::string> run(const models::Project&, double, std::string_view name,
                                                 const json::Value&) override;
};

// A sandbox engine on an empty "untitled" project with the sandbox's
// history limit; the engine's error when its render context cannot be made.
engine::EngineResult<engine::Engine> create_sandbox_engine(const engine::RenderContextFactory& make_render);

class RunnerSandbox final : public ai::AgentSandbox {
 public:
  RunnerSandbox(preview_worker::PreviewWorkerHandle& preview, engine::Engine& engine, StagedList& staged,
                SenseTools& senses, double playhead_seconds)
      : preview_(preview), engine_(engine), staged_(staged), senses_(senses), playhead_seconds_(playhead_seconds) {}

  ai::AgentSnapshot snapshot() override;
  std::vector<ai::HostToolSpec> sense_tool_specs() override;
  std::expected<ai::ToolOutput, ai::ToolFailure> run_sense_tool(const std::string& name, const json::Value& arguments,
                                                                const ai::CancelFlag& cancel) override;
  std::expected<void, ai::ToolFailure> check_project_call(const std::string& name,
                                                          const json::Value& arguments) override;
  std::expected<void, ai::ToolFailure> reconcile_after_host_call(
      const std::string& name, const json::Value& arguments,
      const std::expected<ai::ToolOutput, ai::ToolFailure>& outcome) override;
  std::expected<engine::EditChange, ai::ToolFailure> apply_command(const ai::wire::WireCommand& command) override;
  std::expected<void, ai::ToolFailure> validate_command(const ai::wire::WireCommand& command) override;
  void begin_group() override;
  void commit_group() override;
  void rollback_group() override;

  const StagedList& staged() const noexcept { return staged_; }
  // The id of the project the staged edits were made on: the replay is
  // refused on any other project.
  std::uint64_t source_project() const noexcept { return engine_.project.id; }

 private:
  preview_worker::PreviewWorkerHandle& preview_;
  engine::Engine& engine_;
  StagedList& staged_;
  SenseTools& senses_;
  double playhead_seconds_;
};

// The sandbox id a change created: `Created` gives a clip, `CreatedTrack` a
// track, `CreatedMarker` a marker; every other change none.
std::optional<CreatedId> created_id(const engine::EditChange& change) noexcept;

// Steps 3 and 4 of `apply_command` for an engine success: an `Edited`
// outcome appends {created, copy of the command} to `staged` and gives the
// change; any other outcome stages nothing and fails with
// "unexpected engine outcome: {debug text}".
std::expected<engine::EditChange, std::string> stage_engine_outcome(const engine::EngineOutcome& outcome,
                                                                    const ai::wire::WireCommand& command,
                                                                    StagedList& staged);

// "{tool} cannot run while timeline edits are staged; ..." for a project
// tool other than project_list_drafts while `staged_count` is not zero.
std::expected<void, std::string> check_project_call_while_staged(std::string_view name, std::size_t staged_count);

}  // namespace morvane::desktop::agent
