#pragma once
// `DesktopToolHost`: the assistant's host tools for one prompt. It lists the
// 24 tools (app, project, job, system), asks the user on the approval card
// before every system-wide call unless autonomy is full, and routes each
// call to its namespace's executor. The `app` and `project` executors plug
// in through `HostToolExecutor`.
//
// Runs on the assistant's thread, one call at a time. The pending approval
// id and the request id counter are shared with the approval card's
// handlers on the UI thread; both change only by compare-and-swap.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tool_host.hpp"
#include "core/channel.hpp"
#include "core/json.hpp"
#include "desktop/agent/assistant_state.hpp"
#include "desktop/agent/run.hpp"
#include "desktop/agent/tools/system.hpp"
#include "desktop/cache_registry/registry.hpp"
#include "desktop/external_open/external_open.hpp"
#include "jobs/job_registry.hpp"

namespace morvane::desktop::agent {


// The file `project_import_media` imports, as checked before approval.
struct ImportFileIdentity {
  std::filesystem::path canonical_path;
  std::int64_t created_ns = 0;
  std::int64_t modified_ns = 0;
  std::uint64_t size = 0;
  std::uint32_t attributes = 0;
  // Where the file lives: a file replaced by another of the same size and
  // times still differs here, even where no creation time is recorded.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const ImportFileIdentity&, const ImportFileIdentity&) = default;
};

// An approved import waiting for its dispatch.
struct ApprovedImport {
  ImportFileIdentity identity;
  json::Value arguments;
};

// One namespace's tools (`app` or `project`).
class HostToolExecutor {
 public:
  virtual ~HostToolExecutor() = default;
  virtual std::vector<ai::HostToolSpec> specs() const = 0;
  // Checks a system-wide call before the card is shown, running nothing;
  // an import answers the identity of the file to approve.
  virtual std::expected<std::optional<ImportFileIdentity>, std::string> validate(std::string_view name,
                                                                                const json::Value& arguments,
                                                                                const ai::CancelFlag& cancel) = 0;
  virtual std::expected<ai::ToolOutput, std::string> execute(std::string_view name, const json::Value& arguments,
                                                             const std::optional<ImportFileIdentity>& approved,
                                                             const ai::CancelFlag& cancel) = 0;
};

// Shows and hides the approval card. The card keeps `request_id`, so its
// answer names the request it showed.
class ApprovalPresenter {
 public:
  virtual ~ApprovalPresenter() = default;
  virtual std::expected<void, std::string> show(std::uint64_t request_id, std::string_view tool,
                                                const json::Value& arguments, const cache_registry::CacheRegistry* caches,
                                                const std::optional<ImportFileIdentity>& import) = 0;
  virtual void hide() = 0;
};

// The assistant panel's card on the UI thread.
class CardApprovalPresenter final : public ApprovalPresenter {
 public:
  explicit CardApprovalPresenter(AssistantUiHandle ui) : ui_(std::move(ui)) {}
  std::expected<void, std::string> show(std::uint64_t request_id, std::string_view tool,
                                        const json::Value& arguments, const cache_registry::CacheRegistry* caches,
                                        const std::optional<ImportFileIdentity>& import) override;
  void hide() override;

 private:
  AssistantUiHandle ui_;
};

struct DesktopToolHostParts {
  std::shared_ptr<ApprovalPresenter> presenter;
  Receiver<ApprovalReply>& replies;
  std::shared_ptr<std::atomic<std::uint64_t>> pending_approval;
  std::shared_ptr<std::atomic<std::uint64_t>> request_ids;
  bool autonomy_full = false;
  jobs::JobRegistry job_registry;
  std::optional<cache_registry::CacheRegistry> cache_registry;
  std::shared_ptr<HostToolExecutor> app;
  std::shared_ptr<HostToolExecutor> project;
  std::shared_ptr<external_open::Launcher> launcher = external_open::system_launcher();
  std::filesystem::path settings_path;
};

class DesktopToolHost final : public AgentToolHost {
 public:
  explicit DesktopToolHost(DesktopToolHostParts parts);

  std::vector<ai::HostToolSpec> host_tool_specs() override;
  std::expected<void, ai::ToolFailure> prepare_host_call(const std::string& name, const json::Value& arguments,
                                                         ai::ToolEffect effect, const ai::CancelFlag& cancel) override;
  std::expected<ai::ToolOutput, ai::ToolFailure> dispatch_host_tool(const std::string& name,
                                                                    const json::Value& arguments,
                                                                    const ai::CancelFlag& cancel) override;
  bool effectful_host_call() const override { return host_actions_taken_; }

  bool host_actions_taken() const { return host_actions_taken_; }
  bool has_stored_approval() const { return stored_approval_.has_value(); }

 private:
  std::expected<void, std::string> validate(const std::string& name, const json::Value& arguments,
                                            const ai::CancelFlag& cancel,
                                            std::optional<ImportFileIdentity>& identity);
  std::expected<ai::ToolOutput, std::string> route(std::string_view space, const std::string& name,
                                                   const json::Value& arguments,
                                                   const std::optional<ImportFileIdentity>& approved,
                                                   const ai::CancelFlag& cancel);

  DesktopToolHostParts parts_;
  std::optional<ApprovedImport> stored_approval_;
  bool host_actions_taken_ = false;
};

// What the program gives every prompt's host besides the runner's inputs.
struct DesktopToolServices {
  jobs::JobRegistry job_registry;
  std::optional<cache_registry::CacheRegistry> cache_registry;
  std::shared_ptr<HostToolExecutor> app;
  std::shared_ptr<HostToolExecutor> project;
  std::filesystem::path settings_path;
};

// The agent runner's factory: one `DesktopToolHost` per prompt, showing its
// approvals on the assistant panel's card.
ToolHostFactory desktop_tool_host_factory(DesktopToolServices services);

// Splits at the first '_': ("job", "list"); a name without '_' is all
// namespace.
std::string_view host_tool_namespace(std::string_view name);

// The next request id, or none when the counter is at its largest value.
std::optional<std::uint64_t> next_approval_request_id(std::atomic<std::uint64_t>& counter);

}  // namespace morvane::desktop::agent
