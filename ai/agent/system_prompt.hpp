#pragma once
// The system prompt of one user prompt: who the model is, the fixed editing
// rules, the user's rules, the skills it may fetch and the current state of
// the project as compact JSON. Built once per prompt from a snapshot taken at
// its start; never stored in the conversation.
//
// Pure; any thread.

#include <span>
#include <string>
#include <string_view>

#include "ai/agent/snapshot.hpp"
#include "ai/extend/extensions.hpp"

namespace morvane::ai {

std::string build_system_prompt(const AgentSnapshot& snapshot, const AgentEditorState& editor,
                                const PromptExtensions& extensions);

// Appended by the agent loop when sense or host tools are offered.
extern const std::string_view host_tools_paragraph;

// Appended by the agent loop after the host paragraph when sense tools are
// offered; names them in their offered order.
std::string senses_paragraph(std::span<const std::string> sense_tool_names);

}  // namespace morvane::ai
