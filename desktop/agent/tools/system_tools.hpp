#pragma once
// The assistant's `system` tools: reveal a path in the file browser, open a
// URL or a document outside Morvane, and list, clear or move the caches.
// Every call is checked twice (before the approval card and again just
// before it runs) by `check_system_tool_args`, which runs nothing.
//
// Runs on the assistant's thread; the cache registry serialises its own
// operations and honours the stop flag handed down.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ai/tool_host.hpp"
#include "core/json.hpp"
#include "desktop/agent/tools/host_json.hpp"
#include "desktop/cache_registry/registry.hpp"
#include "desktop/external_open/external_open.hpp"
#include "storage/layout.hpp"

namespace morvane::desktop::agent_system_tools {

struct Reveal {
  std::string path;
};
struct OpenExternal {
  external_open::ExternalTarget target;
};
struct CacheList {};
struct CacheClear {
  storage::CacheId cache_id = 0;
};
struct CacheRelocate {
  storage::CacheId cache_id = 0;
  std::string destination;
};
using SystemToolRequest = std::variant<Reveal, OpenExternal, CacheList, CacheClear, CacheRelocate>;

// The five specs in list order.
std::vector<ai::HostToolSpec> system_tools();

std::expected<SystemToolRequest, std::string> check_system_tool_args(std::string_view name,
                                                                     const json::Value& arguments);

// What a call runs against. `settings_path` is where a relocation records
// the new directory (the profile's config.toml in the program).
struct SystemToolContext {
  const cache_registry::CacheRegistry* registry = nullptr;
  external_open::Launcher* launcher = nullptr;
  std::filesystem::path settings_path;
};

std::expected<ai::ToolOutput, std::string> run_system_tool(const SystemToolContext& context, std::string_view name,
                                                           const json::Value& arguments, const ai::CancelFlag& cancel);

// The registry's records in the shapes the tool results use.
agent_host_json::CacheEntry cache_entry_from_usage(const cache_registry::CacheUsage& usage);

}  // namespace morvane::desktop::agent_system_tools
