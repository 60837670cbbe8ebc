#pragma once
// The assistant panel's handlers: each turns one callback of
// `AssistantState` into one message for the assistant thread (a request, an
// approval answer or a raised stop flag) or, for the project rules, one
// command for the preview worker. They never wait and never show anything;
// what the user sees next comes back from the assistant thread.
//
// All run on the UI thread. The handlers that read the UI (the prompt, the
// chat choice, the project change and the approval answers) do so only on
// the thread that wired them and while the globals live.

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "desktop/agent/run.hpp"
#include "desktop/preview_worker/handle.hpp"
#include "desktop/wiring/wire_catalogs.hpp"

namespace morvane::desktop::wire_assistant {

// A clip id as the timeline lists it: decimal digits with an optional
// leading "+", no other sign, no spaces, within 64 bits.
std::optional<std::uint64_t> parse_clip_id(std::string_view text) noexcept;

// The approval card's request id; none for an empty, unparsable or zero id.
std::optional<std::uint64_t> parse_approval_id(const QString& text) noexcept;

// The editor context of a prompt: times in seconds at the sequence's frame
// rate (every time 0 when its numerator is below 1), the in and out points
// only when set (0 or more), the selected clips that parse, in order.
agent::PromptRequest prompt_request(ui::UiGlobals& globals, const QString& prompt);

struct AssistantHandlers {
  std::function<void(const QString&)> send_prompt;
  std::function<void()> stop;
  std::function<void()> decline_action;
  std::function<void()> approve_action;
  std::function<void()> apply_plan;
  std::function<void()> discard_plan;
  std::function<void()> new_chat;
  std::function<void(const QString&)> open_chat;
  std::function<void()> project_request;
  std::function<void(const QString&)> save_project_rules;
};

// The handlers, each holding its own clones of the channels and flags.
AssistantHandlers assistant_handlers(GlobalsRef globals, const agent::AgentWorkerHandle& agent,
                                     const preview_worker::PreviewWorkerHandle& preview);

// Installs the handlers on `AssistantState` in the engine wiring's order:
// prompt, stop, decline, approve, apply, discard, new chat, open chat,
// project change, project rules.
void install_assistant_handlers(ui::UiGlobals& globals, const agent::AgentWorkerHandle& agent,
                                const preview_worker::PreviewWorkerHandle& preview);

}  // namespace morvane::desktop::wire_assistant
