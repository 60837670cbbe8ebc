#pragma once
// One user prompt run to its end: `run_agent_loop` offers the model a fixed
// tool list, streams turns from the provider, executes every tool call
// (edits through the sandbox, sense tools through the sandbox, host tools
// through the tool host, and its own describe_project, read_skill and
// commit_progress), keeps tool images within a request budget, and returns
// the new conversation messages, the accepted edits and a status.
//
// All edits of one prompt form one history group of the sandbox, committed
// on success and rolled back on failure (none in dry run).
//
// Threading: runs on the assistant's worker thread and calls the provider,
// the sandbox, the host and the event sink there, one at a time. The loop
// never reads the cancel flag; it hands it to the provider and the tools.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ai/agent/snapshot.hpp"
#include "ai/agent_message.hpp"
#include "ai/extend/extensions.hpp"
#include "ai/providers/provider.hpp"
#include "ai/tool_host.hpp"
#include "ai/wire/wire_command.hpp"
#include "engine/outcome.hpp"

namespace morvane::ai {

struct AgentLimits {
  std::uint64_t max_edits = 1000;
  std::uint64_t max_host_calls = 200;
  std::uint64_t max_turns = 200;
  std::uint64_t max_images = 25;
  std::uint64_t max_image_bytes = 24 * 1024 * 1024;
  bool dry_run = false;
};

// One accepted edit and its one-line summary.
struct AppliedEdit {
  wire::WireCommand command;
  std::string summary;
};

struct AgentEvent {
  struct TextDelta {
    std::string text;
  };
  struct ReasoningDelta {
    std::string text;
  };
  struct EditApplied {
    AppliedEdit edit;
  };
  struct ToolActivity {
    std::string tool;
    std::string line;
  };
  struct Image {
    ImageAttachment image;
  };
  std::variant<TextDelta, ReasoningDelta, EditApplied, ToolActivity, Image> value;
};

using AgentEventSink = std::function<void(const AgentEvent&)>;

struct AgentRunStatus {
  struct Committed {};
  struct DryRun {};
  struct Failed {
    std::string message;
    // The provider failure that ended the prompt, when one did.
    std::optional<ProviderError> provider_error = std::nullopt;
  };
  std::variant<Committed, DryRun, Failed> value;

  bool committed() const { return std::holds_alternative<Committed>(value); }
  bool dry_run() const { return std::holds_alternative<DryRun>(value); }
  // The failure message, or nothing when the prompt finished.
  const std::string* failure() const {
    const auto* failed = std::get_if<Failed>(&value);
    return failed ? &failed->message : nullptr;
  }
};

struct AgentRunResult {
  std::string final_text;
  std::vector<AppliedEdit> applied;
  std::vector<std::uint64_t> phases;  // accepted-edit counts at each commit_progress
  std::vector<AgentMessage> messages;  // from the User prompt on, images as placeholders
  AgentRunStatus status;
};

// The project under edit as the loop reaches it. Every failure is a text the
// model reads as a tool result, except a failed reconcile, which ends the
// prompt.
class AgentSandbox {
 public:
  virtual ~AgentSandbox() = default;
  virtual AgentSnapshot snapshot() = 0;
  virtual std::vector<HostToolSpec> sense_tool_specs() = 0;
  virtual std::expected<ToolOutput, ToolFailure> run_sense_tool(const std::string& name, const json::Value& arguments,
                                                                const CancelFlag& cancel) = 0;
  virtual std::expected<void, ToolFailure> check_project_call(const std::string& name,
                                                              const json::Value& arguments) = 0;
  virtual std::expected<void, ToolFailure> reconcile_after_host_call(
      const std::string& name, const json::Value& arguments, const std::expected<ToolOutput, ToolFailure>& outcome) = 0;
  virtual std::expected<engine::EditChange, ToolFailure> apply_command(const wire::WireCommand& command) = 0;
  virtual std::expected<void, ToolFailure> validate_command(const wire::WireCommand& command) = 0;
  virtual void begin_group() = 0;
  virtual void commit_group() = 0;
  virtual void rollback_group() = 0;
};

AgentRunResult run_agent_loop(ModelProvider& provider, AgentSandbox& sandbox, ToolHost& host,
                              const AgentEditorState& editor, const PromptExtensions& extensions,
                              std::span<const AgentMessage> history, std::string_view prompt,
                              const AgentLimits& limits, const CancelFlag& cancel, const AgentEventSink& events);

// ---- helpers the loop is made of ------------------------------------------

// "{namespace}_{rest}" with a known namespace and a non-empty rest of
// lower-case ASCII letters, digits and "_".
bool is_valid_host_tool_name(std::string_view name);
// The part before the first "_" (the whole name without one).
std::string_view split_tool_namespace(std::string_view name);

inline constexpr std::string_view commit_progress_name = "commit_progress";
ToolSpec commit_progress_spec();

// The first line of a tool result, trimmed, at most 120 characters and "…".
std::string tool_activity_line(std::string_view text);

// Drops attachments from the front until at most `max_images` images of at
// most `max_image_bytes` bytes remain, noting each dropped one in `text`.
void fit_images_to_budget(std::string& text, std::vector<ImageAttachment>& images, std::uint64_t max_images,
                          std::uint64_t max_image_bytes);

// The same budget over a whole request, oldest message first; dropped images
// leave "image no longer attached" notes.
void fit_request_images(std::vector<AgentMessage>& messages, std::uint64_t max_images, std::uint64_t max_image_bytes);

}  // namespace morvane::ai
