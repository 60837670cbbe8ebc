#pragma once
// The assistant's `project` tools: list the app-owned drafts, open one,
// save the open project, and import one external media file (the import's
// checks live in desktop/agent_import_media.hpp). Listing reads the draft
// store; open, save and import are claimed requests to the preview worker
// (desktop/agent_project.hpp). Every answer is one compact JSON object of
// at most 131072 bytes, or an error text for the model that says how far
// the call got: refused before anything was sent, sent but unconfirmed
// ("outcome unknown"), or done but not confirmable.
//
// Identities reported to the model are never taken from the caller or the
// worker's reply as given: they are derived from a project path that must
// be exactly <draft root>/<canonical id>/project.morvane.
//
// Runs on the assistant's thread and blocks it while a request is out.
// Every log event is at ERROR with target morvane_desktop::agent_project.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ai/tool_host.hpp"
#include "core/json.hpp"
#include "desktop/agent/tool_host.hpp"
#include "desktop/agent/tools/project.hpp"
#include "desktop/drafts/api.hpp"
#include "desktop/preview_worker/handle.hpp"

namespace morvane::desktop::agent_project {

inline constexpr std::size_t kResponseLimit = 131072;
inline constexpr std::size_t kNameChars = 128;
inline constexpr std::uint64_t kDefaultDraftLimit = 50;

using agent::ImportFileIdentity;

struct ListDrafts {
  std::uint64_t limit = kDefaultDraftLimit;
};
struct Save {};
struct Open {
  std::string draft_id;  // 3 to 49 characters, not yet checked for canonical form
};
struct ImportMedia {
  std::string path;  // absolute, no '.' or '..' components
};
using ProjectToolRequest = std::variant<ListDrafts, Save, Open, ImportMedia>;

// The four tools in catalogue order.
std::vector<ai::HostToolSpec> project_tool_specs();

std::expected<ProjectToolRequest, std::string> parse_project_tool_args(std::string_view name,
                                                                       const json::Value& arguments);

// The project file of the draft under `drafts::drafts_root()`, checked
// twice against the store's rules. Failures answer by kind only; the
// detailed text goes to the log.
std::expected<std::filesystem::path, std::string> resolve_draft_for_open(std::string_view draft_id);

std::expected<std::string, std::string> list_drafts_for_agent(std::vector<drafts::DraftEntry> entries,
                                                              std::uint64_t limit);

// Compact text of at most 131072 bytes.
std::expected<std::string, std::string> project_tool_response(std::string_view tool, const json::Value& object);

struct ProjectToolContext {
  preview_worker::PreviewWorkerHandle* worker = nullptr;  // none when the host has no worker
  RequestClock clock;                                     // tests shorten the requesters' wait
};

std::expected<ai::ToolOutput, std::string> execute_project_tool(std::string_view name, const json::Value& arguments,
                                                                const ProjectToolContext& context,
                                                                const std::optional<ImportFileIdentity>& approved,
                                                                const ai::CancelFlag& cancel);

// The `project` namespace as the tool host plugs it in.
class ProjectToolExecutor final : public agent::HostToolExecutor {
 public:
  explicit ProjectToolExecutor(std::optional<preview_worker::PreviewWorkerHandle> worker, RequestClock clock = {})
      : worker_(std::move(worker)), clock_(std::move(clock)) {}

  std::vector<ai::HostToolSpec> specs() const override { return project_tool_specs(); }
  std::expected<std::optional<ImportFileIdentity>, std::string> validate(std::string_view name,
                                                                        const json::Value& arguments,
                                                                        const ai::CancelFlag& cancel) override;
  std::expected<ai::ToolOutput, std::string> execute(std::string_view name, const json::Value& arguments,
                                                     const std::optional<ImportFileIdentity>& approved,
                                                     const ai::CancelFlag& cancel) override;

 private:
  std::optional<preview_worker::PreviewWorkerHandle> worker_;
  RequestClock clock_;
};

}  // namespace morvane::desktop::agent_project
