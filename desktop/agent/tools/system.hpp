#pragma once
// Asking the user before a system action of the assistant runs: the approval
// card's title and body for each host tool, showing and hiding the card on
// the UI thread, waiting for the Run or Decline answer while honouring the
// cancel flag, and the helpers with which the tool host checks paths and
// copies and compares the approved arguments.
//
// Everything runs on the assistant thread except the show and hide closures,
// which run on the UI thread and touch `AssistantState` only there. Showing
// blocks at most 2 s for the UI's confirmation; the wait for the user has no
// deadline.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/channel.hpp"
#include "core/json.hpp"
#include "desktop/agent/assistant_state.hpp"
#include "desktop/cache_registry/registry.hpp"
#include "storage/layout.hpp"
#include "storage/shared_layout.hpp"

namespace morvane::desktop::agent_system {

inline constexpr std::size_t kApprovalBodyMaxChars = 2000;
inline constexpr auto kApprovalShowWait = std::chrono::seconds(2);
inline constexpr auto kApprovalSlice = std::chrono::milliseconds(50);

// What the card's Run (0) and Decline (1) buttons send for the pending request.
struct ApprovalReply {
  std::uint64_t request_id = 0;
  std::uint8_t decision = 0;
};

enum class ApprovalOutcome : std::uint8_t { Approved = 0, Declined = 1, Cancelled = 2, Closed = 3 };

struct ApprovalPrompt {
  std::string title;
  std::string body;
  // The request the card answers; set on the record with the texts.
  std::uint64_t request_id = 0;
  friend bool operator==(const ApprovalPrompt&, const ApprovalPrompt&) = default;
};

// ---- texts ------------------------------------------------------------------------

std::string approval_title(std::string_view tool);

// The body, cut to 2000 characters. `layout` is the cache registry's shared
// storage layout when the host has one; `import_preflight` the canonical
// source file the prepare phase checked for project_import_media.
std::string approval_body(std::string_view tool, const json::Value& arguments,
                          const storage::SharedStorageLayout* layout,
                          const std::optional<std::filesystem::path>& import_preflight);

// At most 2000 Unicode characters; "…" after a cut.
std::string cut_approval_body(std::string_view body);

// The arguments pretty-printed, or "No arguments." for an empty object.
std::string generic_approval_body(const json::Value& arguments);

// The body for clearing one cache is the registry's cache_clear_prompt_text.
using cache_registry::cache_clear_prompt_text;

// The path of an import as the card shows it, when it passes the import path
// check: valid UTF-8, absolute, 1 to 1024 characters, no zero byte and no
// "." or ".." component.
std::optional<std::string> import_display_path(const std::filesystem::path& path);

// ---- the card ---------------------------------------------------------------------

// Shows the card for `request_id` and returns once the UI confirmed it is
// up; does not wait for the user.
std::expected<void, std::string> request_system_tool_approval(
    const agent::AssistantUiHandle& ui, std::uint64_t request_id, std::string_view tool, const json::Value& arguments,
    const storage::SharedStorageLayout* layout, const std::optional<std::filesystem::path>& import_preflight);

// The same with the texts already built.
std::expected<void, std::string> show_approval_prompt(const agent::AssistantUiHandle& ui, ApprovalPrompt prompt);

// The closures themselves (UI thread): show answers false off the UI thread
// or once the panel is gone.
UiClosure show_approval_prompt_on_ui(ApprovalPrompt prompt, Sender<bool> shown, UiHandle<agent::AssistantState> state);
UiClosure hide_approval_prompt_on_ui(UiHandle<agent::AssistantState> state);
// Posts the hide closure; a refused post is ignored.
void hide_approval_prompt(const agent::AssistantUiHandle& ui);

// Waits for the answer to `request_id`, reading the cancel flag between
// slices; answers for other ids (late clicks) are ignored.
ApprovalOutcome wait_for_approval_reply(Receiver<ApprovalReply>& replies, std::uint64_t request_id,
                                        const std::atomic<bool>& cancel,
                                        std::chrono::milliseconds slice = kApprovalSlice);

// ---- helpers ----------------------------------------------------------------------

// The absolute directory of a disk cache on the current layout.
std::expected<std::filesystem::path, std::string> current_cache_disk_path(const storage::SharedStorageLayout& layout,
                                                                          storage::CacheId id);
using cache_registry::disk_cache_root;

bool contains_nul_byte(std::string_view text) noexcept;
// A piece between '/' or '\' separators that is exactly "." or "..".
bool has_dot_path_piece(std::string_view text) noexcept;

// A copy that shares nothing with the original.
json::Value clone_json_value(const json::Value& value);
// Structural equality in which numbers of different kinds differ (1 != 1.0).
bool json_value_eq(const json::Value& a, const json::Value& b);

}  // namespace morvane::desktop::agent_system
