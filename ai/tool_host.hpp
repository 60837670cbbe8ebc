#pragma once
// The host tools as the agent loop sees them: tools named
// `{namespace}_{tool}` that reach the surrounding application rather than
// the timeline. `ToolHost` lists them, lets the host check and approve a
// call, and runs it; the desktop builds one host per prompt. The sense tools
// of the `media` namespace come with the same spec and output records
// through the sandbox instead.
//
// Threading: every operation runs on the assistant's worker thread; the
// cancel flag may be raised from another thread and is polled.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "ai/agent_message.hpp"
#include "ai/providers/provider.hpp"
#include "ai/providers/tool_types.hpp"
#include "core/json.hpp"

namespace morvane::ai {

// How far a call reaches. Only `ReadOnly` sense tools are offered.
enum class ToolEffect : std::uint8_t { ReadOnly = 0, Workspace = 1, SystemWide = 2 };

// One offered host or sense tool; `effect` is handed back unchanged to
// `prepare_host_call` for a call that matched its tool spec.
struct HostToolSpec {
  std::string name;
  std::string description;
  json::Value parameters;
  ToolEffect effect = ToolEffect::ReadOnly;

  ToolSpec tool_spec() const { return ToolSpec{name, description, parameters}; }
};

// The successful result of a sense or host tool.
struct ToolOutput {
  std::string text;
  std::vector<ImageAttachment> images;
};
using HostToolOutput = ToolOutput;

// Failures of the tool operations are plain texts the model reads.
using ToolFailure = std::string;

class ToolHost {
 public:
  virtual ~ToolHost() = default;
  virtual std::vector<HostToolSpec> host_tool_specs() = 0;
  // Argument checks and, for calls that need it, the user's approval.
  // A refusal text ends the call before it runs.
  virtual std::expected<void, ToolFailure> prepare_host_call(const std::string& name, const json::Value& arguments,
                                                             ToolEffect effect, const CancelFlag& cancel) = 0;
  virtual std::expected<ToolOutput, ToolFailure> dispatch_host_tool(const std::string& name,
                                                                    const json::Value& arguments,
                                                                    const CancelFlag& cancel) = 0;
};

}  // namespace morvane::ai
