#include "desktop/agent/tool_host.hpp"

#include <limits>
#include <utility>

#include <fmt/format.h>

#include "core/log.hpp"
#include "desktop/agent/tools/jobs.hpp"
#include "desktop/agent/tools/system_tools.hpp"

namespace morvane::desktop::agent {

namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::agent::tool_host";

using Failure = std::unexpected<std::string>;

constexpr std::string_view kCancelledBeforeRun = "cancelled before the system tool could run";

// Calls that may act outside the timeline: every app and system tool,
// job_cancel, and every project tool but the draft listing.
bool may_act(std::string_view space, std::string_view name) {
  if (space == "app" || space == "system") return true;
  if (space == "project") return name != "project_list_drafts";
  return name == "job_cancel";
}

}  // namespace

std::expected<void, std::string> CardApprovalPresenter::show(std::uint64_t request_id, std::string_view tool,
                                                             const json::Value& arguments,
                                                             const cache_registry::CacheRegistry* caches,
                                                             const std::optional<ImportFileIdentity>& import) {
  std::optional<std::filesystem::path> preflight;
  if (import) preflight = import->canonical_path;
  return agent_system::request_system_tool_approval(ui_, request_id, tool, arguments,
                                                    caches ? &caches->layout() : nullptr, preflight);
}

void CardApprovalPresenter::hide() { agent_system::hide_approval_prompt(ui_); }

ToolHostFactory desktop_tool_host_factory(DesktopToolServices services) {
  return [services = std::move(services)](ToolHostInputs inputs) -> std::unique_ptr<AgentToolHost> {
    return std::make_unique<DesktopToolHost>(DesktopToolHostParts{
        std::make_shared<CardApprovalPresenter>(inputs.ui), inputs.approvals, inputs.pending_approval,
        inputs.request_ids, inputs.autonomy == settings::Autonomy::Full, services.job_registry,
        services.cache_registry, services.app, services.project, external_open::system_launcher(),
        services.settings_path});
  };
}

std::string_view host_tool_namespace(std::string_view name) { return name.substr(0, name.find('_')); }

std::optional<std::uint64_t> next_approval_request_id(std::atomic<std::uint64_t>& counter) {
  std::uint64_t current = counter.load();
  do {
    if (current == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
  } while (!counter.compare_exchange_weak(current, current + 1));
  return current + 1;
}

DesktopToolHost::DesktopToolHost(DesktopToolHostParts parts) : parts_(std::move(parts)) {}

std::vector<ai::HostToolSpec> DesktopToolHost::host_tool_specs() {
  std::vector<ai::HostToolSpec> specs;
  const auto append = [&](std::vector<ai::HostToolSpec> more) {
    for (ai::HostToolSpec& spec : more) specs.push_back(std::move(spec));
  };
  if (parts_.app) append(parts_.app->specs());
  if (parts_.project) append(parts_.project->specs());
  append(agent_jobs::job_tools());
  append(agent_system_tools::system_tools());
  return specs;
}

std::expected<void, std::string> DesktopToolHost::validate(const std::string& name, const json::Value& arguments,
                                                           const ai::CancelFlag& cancel,
                                                           std::optional<ImportFileIdentity>& identity) {
  const std::string_view space = host_tool_namespace(name);
  if (space == "system") {
    auto checked = agent_system_tools::check_system_tool_args(name, arguments);
    if (!checked) return Failure(std::move(checked).error());
  } else if (space == "project" && parts_.project) {
    auto checked = parts_.project->validate(name, arguments, cancel);
    if (!checked) return Failure(std::move(checked).error());
    identity = std::move(*checked);
  } else if (space == "app" && parts_.app) {
    // An app call's arguments are checked before its card is shown, too.
    auto checked = parts_.app->validate(name, arguments, cancel);
    if (!checked) return Failure(std::move(checked).error());
  }
  return {};
}

std::expected<void, ai::ToolFailure> DesktopToolHost::prepare_host_call(const std::string& name,
                                                                        const json::Value& arguments,
                                                                        ai::ToolEffect effect,
                                                                        const ai::CancelFlag& cancel) {
  stored_approval_.reset();
  if (effect != ai::ToolEffect::SystemWide || parts_.autonomy_full) return {};
  if (cancel.load()) return Failure(std::string(kCancelledBeforeRun));
  std::optional<ImportFileIdentity> identity;
  if (auto valid = validate(name, arguments, cancel, identity); !valid) return valid;
  if (cancel.load()) return Failure(std::string(kCancelledBeforeRun));

  const auto request_id = next_approval_request_id(*parts_.request_ids);
  if (!request_id) return Failure("system tool approval request id space is exhausted");
  std::uint64_t idle = 0;
  if (!parts_.pending_approval->compare_exchange_strong(idle, *request_id))
    return Failure("another system tool approval is already pending");
  const auto release = [&] {
    std::uint64_t mine = *request_id;
    parts_.pending_approval->compare_exchange_strong(mine, 0);
    parts_.presenter->hide();
  };

  const cache_registry::CacheRegistry* caches = parts_.cache_registry ? &*parts_.cache_registry : nullptr;
  if (auto shown = parts_.presenter->show(*request_id, name, arguments, caches, identity); !shown) {
    release();
    return Failure(std::move(shown).error());
  }
  const agent_system::ApprovalOutcome outcome =
      agent_system::wait_for_approval_reply(parts_.replies, *request_id, cancel);
  release();
  switch (outcome) {
    case agent_system::ApprovalOutcome::Declined:
      return Failure(fmt::format("the user declined system tool '{}'; the tool was not run", name));
    case agent_system::ApprovalOutcome::Cancelled:
      return Failure("cancelled while waiting for system tool approval; the tool was not run");
    case agent_system::ApprovalOutcome::Closed:
      return Failure("system tool approval closed; the tool was not run");
    case agent_system::ApprovalOutcome::Approved:
      break;
  }
  if (cancel.load()) return Failure(std::string(kCancelledBeforeRun));
  if (name == "project_import_media" && identity)
    stored_approval_ = ApprovedImport{std::move(*identity), agent_system::clone_json_value(arguments)};
  return {};
}

std::expected<ai::ToolOutput, ai::ToolFailure> DesktopToolHost::dispatch_host_tool(const std::string& name,
                                                                                   const json::Value& arguments,
                                                                                   const ai::CancelFlag& cancel) {
  const std::string_view space = host_tool_namespace(name);
  if (may_act(space, name)) host_actions_taken_ = true;

  std::optional<ImportFileIdentity> approved;
  if (name == "project_import_media" && !parts_.autonomy_full) {
    std::optional<ApprovedImport> stored = std::exchange(stored_approval_, std::nullopt);
    if (!stored) return Failure("project_import_media approval could not be confirmed; not started");
    if (!agent_system::json_value_eq(arguments, stored->arguments)) {
      log::error(kLogTarget, "project media-import arguments changed after approval");
      return Failure("project_import_media approval did not match this request; not started");
    }
    approved = std::move(stored->identity);
  } else {
    stored_approval_.reset();
  }
  return route(space, name, arguments, approved, cancel);
}

std::expected<ai::ToolOutput, std::string> DesktopToolHost::route(std::string_view space, const std::string& name,
                                                                  const json::Value& arguments,
                                                                  const std::optional<ImportFileIdentity>& approved,
                                                                  const ai::CancelFlag& cancel) {
  if (space == "job") return agent_jobs::run_job_tool(parts_.job_registry, name, arguments, cancel);
  if (space == "system") {
    const agent_system_tools::SystemToolContext context{
        parts_.cache_registry ? &*parts_.cache_registry : nullptr, parts_.launcher.get(), parts_.settings_path};
    return agent_system_tools::run_system_tool(context, name, arguments, cancel);
  }
  if (space == "app" && parts_.app) return parts_.app->execute(name, arguments, std::nullopt, cancel);
  if (space == "project" && parts_.project) return parts_.project->execute(name, arguments, approved, cancel);
  return Failure(fmt::format("unsupported desktop tool namespace '{}'", space));
}

}  // namespace morvane::desktop::agent
