#pragma once
// The assistant's own thread, "morvane-agent". The assistant panel's
// callbacks send `AgentRequest`s on its request channel; the thread serves
// them one at a time, in arrival order, and answers only by posting updates
// to the UI thread. Between requests it keeps the assistant's working state
// (`AgentWorkerState`): the open project's path, the current stored chat,
// the conversation sent to the model, the sandbox engine and the pending
// plan of a "Preview before applying" prompt.
//
// The thread owns that state alone. Other threads reach it only through the
// request channel, the approval-reply channel, the shared cancel flag and
// the pending-approval cell of `AgentWorkerHandle`. The thread ends when the
// last request sender is gone, or when its owner stops it: a stop raises the
// cancel flag (ending a prompt's provider request and tools) and drops the
// requests still queued. The spawner joins it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <stop_token>
#include <variant>
#include <vector>

#include "ai/agent/loop.hpp"
#include "ai/agent/snapshot.hpp"
#include "ai/agent_message.hpp"
#include "ai/providers/setup.hpp"
#include "ai/tool_host.hpp"
#include "core/channel.hpp"
#include "core/named_thread.hpp"
#include "desktop/agent/assistant_state.hpp"
#include "desktop/agent/plan.hpp"
#include "desktop/agent/runner_sandbox.hpp"
#include "desktop/agent/tools/system.hpp"
#include "desktop/preview_worker/handle.hpp"
#include "engine/engine.hpp"
#include "engine/render_context.hpp"
#include "settings/settings.hpp"

namespace morvane::desktop::agent {

inline constexpr std::size_t kHistorySizeLimit = 24000;

using agent_system::ApprovalReply;

struct PromptRequest {
  ai::AgentEditorState editor;
  std::string prompt;
  // "Preview before applying": stage the edits until Apply or Discard.
  bool dry_run = false;
};

struct AgentRequest {
  struct Prompt {
    PromptRequest request;
  };
  struct ApplyPlan {};
  struct DiscardPlan {};
  struct NewChat {};
  struct RestoreChat {
    std::string chat_id;
  };
  struct SetProject {
    std::optional<std::filesystem::path> path;
  };
  std::variant<Prompt, ApplyPlan, DiscardPlan, NewChat, RestoreChat, SetProject> value;
};

// What the panel's callbacks hold; copies share everything.
struct AgentWorkerHandle {
  Sender<AgentRequest> requests;
  Sender<ApprovalReply> approvals;
  // Raised by Stop and by a project change; cleared when a prompt starts.
  std::shared_ptr<std::atomic<bool>> cancel;
  // The id of the approval the tool host waits for; 0 when none.
  std::shared_ptr<std::atomic<std::uint64_t>> pending_approval;
};

// ---- the tool host -----------------------------------------------------------------

// A host built for one prompt that also says whether it dispatched a call
// with effects outside the timeline.
class AgentToolHost : public ai::ToolHost {
 public:
  virtual bool effectful_host_call() const = 0;
};

// What a prompt's tool host is built from. The references live for the
// prompt.
struct ToolHostInputs {
  preview_worker::PreviewWorkerHandle preview;
  AssistantUiHandle ui;
  Receiver<ApprovalReply>& approvals;
  std::shared_ptr<std::atomic<std::uint64_t>> pending_approval;
  std::shared_ptr<std::atomic<std::uint64_t>> request_ids;
  settings::Autonomy autonomy = settings::Autonomy::Ask;
};

using ToolHostFactory = std::function<std::unique_ptr<AgentToolHost>(ToolHostInputs inputs)>;

// Offers no host tool.
class NoHostTools final : public AgentToolHost {
 public:
  std::vector<ai::HostToolSpec> host_tool_specs() override { return {}; }
  std::expected<void, ai::ToolFailure> prepare_host_call(const std::string& name, const json::Value&, ai::ToolEffect,
                                                         const ai::CancelFlag&) override;
  std::expected<ai::ToolOutput, ai::ToolFailure> dispatch_host_tool(const std::string& name, const json::Value&,
                                                                    const ai::CancelFlag&) override;
  bool effectful_host_call() const override { return false; }
};

// What the thread is started with besides the preview worker and the UI.
struct AgentHostContext {
  // Builds the host tools of each prompt; none offers no host tool.
  ToolHostFactory make_tool_host;
  // The media sense tools, kept for the thread's life; none offers none.
  std::shared_ptr<SenseTools> senses;
  // The render context of the sandbox engine.
  engine::RenderContextFactory make_render;
  // The signed-in account for the managed provider; none uses the cloud client's.
  std::shared_ptr<ai::AccountAccess> account;
  // Where the settings and the assistant's extensions are read; none means
  // the profile's `config.toml` and `.morvane/agent`.
  std::optional<std::filesystem::path> settings_path;
  std::optional<std::filesystem::path> agent_data_dir;
};

// ---- the thread ------------------------------------------------------------------

struct AgentWorker {
  AgentWorkerHandle handle;
  NamedThread thread;
};

// Makes the channels and shared cells and starts "morvane-agent"; the
// spawn's error text when the thread cannot start.
std::expected<AgentWorker, std::string> spawn_agent_worker(preview_worker::PreviewWorkerHandle preview,
                                                           AssistantUiHandle ui, AgentHostContext host);

// Sends `SetProject` with the path open at start-up; ignored once the worker is gone.
void send_initial_project(const AgentWorkerHandle& handle, std::optional<std::filesystem::path> project);

// Everything the thread body receives.
struct AgentWorkerStart {
  preview_worker::PreviewWorkerHandle preview;
  AssistantUiHandle ui;
  AgentHostContext host;
  Receiver<AgentRequest> requests;
  Receiver<ApprovalReply> approvals;
  std::shared_ptr<std::atomic<bool>> cancel;
  std::shared_ptr<std::atomic<std::uint64_t>> pending_approval;
  std::shared_ptr<std::atomic<std::uint64_t>> request_ids;
  // The thread's stop token.
  std::stop_token stop{};
};

// The thread's main routine: start-up, then the request loop; returns when
// every request sender is gone or the stop is requested (without a final
// save; a prompt saves its chat as it ends).
void run_agent_prompt(AgentWorkerStart start);

// The loop's event sink: one UI update per event.
void forward_agent_event_to_ui(const AssistantUiHandle& ui, const ai::AgentEvent& event);

// ---- history ---------------------------------------------------------------------

// Text bytes, image bytes of user and tool-result messages, and each tool
// call's name and JSON arguments.
std::size_t history_size(const std::vector<ai::AgentMessage>& history);
// Drops whole exchanges from the front while the size exceeds 24000; the
// latest user message and what follows it are always kept.
void trim_history(std::vector<ai::AgentMessage>& history, std::size_t limit = kHistorySizeLimit);

}  // namespace morvane::desktop::agent
