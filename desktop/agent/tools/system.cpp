#include "desktop/agent/tools/system.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/text_cut.hpp"
#include "core/utf8.hpp"
#include "desktop/cache_registry/registry.hpp"

namespace morvane::desktop::agent_system {
namespace {

// 1 to 49 characters, each a digit, 'a' to 'f' or '-'.
bool is_draft_id(const json::Value& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  if (text.empty() || text.size() > 49) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-'; });
}

const json::Value* member(const json::Value& arguments, std::string_view name) {
  if (!arguments.is_object()) return nullptr;
  const auto it = arguments.find(std::string(name));
  return it == arguments.end() ? nullptr : &*it;
}

std::optional<storage::CacheId> cache_id_argument(const json::Value& arguments) {
  const json::Value* id = member(arguments, "cache_id");
  if (id == nullptr || !id->is_string()) return std::nullopt;
  return storage::parse_cache_id(id->get_ref<const std::string&>());
}

std::string import_body(const json::Value& arguments, const std::optional<std::filesystem::path>& preflight) {
  std::optional<std::filesystem::path> source = preflight;
  if (!source) {
    const json::Value* path = member(arguments, "path");
    if (path != nullptr && path->is_string()) {
      std::error_code ec;
      auto canonical = std::filesystem::canonical(path->get_ref<const std::string&>(), ec);
      if (!ec) source = std::move(canonical);
    }
  }
  std::optional<std::string> shown;
  if (source) shown = import_display_path(*source);
  return fmt::format(
      "Canonical file: {}\n\nMorvane adds a reference to this file rather than copying the source. Moving or deleting "
      "it can make the media missing.",
      shown.value_or("<invalid media path>"));
}

std::optional<std::string> relocate_body(const json::Value& arguments, const storage::SharedStorageLayout* layout) {
  const auto id = cache_id_argument(arguments);
  const json::Value* destination = member(arguments, "destination");
  if (!id || destination == nullptr || !destination->is_string() || layout == nullptr) return std::nullopt;
  auto current = current_cache_disk_path(*layout, *id);
  if (!current) return std::nullopt;
  return fmt::format(
      "Cache: {}\nCurrent path: {}\nRequested destination: {}\n\nThe move may be refused when projects reference "
      "cache-owned files.",
      storage::cache_descriptor(*id)->label, current->string(), destination->get_ref<const std::string&>());
}

}  // namespace

// ---- texts ------------------------------------------------------------------------

std::string approval_title(std::string_view tool) {
  if (tool == "app_close") return "Close Morvane?";
  if (tool == "project_open") return "Open this project draft?";
  if (tool == "project_import_media") return "Import this media file?";
  if (tool == "system_reveal") return "Reveal this path?";
  if (tool == "system_open_external") return "Open this outside Morvane?";
  if (tool == "system_cache_list") return "Let the assistant inspect cache usage?";
  if (tool == "system_cache_clear") return "Clear this cache?";
  if (tool == "system_cache_relocate") return "Move this cache?";
  return fmt::format("Run {}?", tool);
}

std::string generic_approval_body(const json::Value& arguments) {
  if (arguments.is_object() && arguments.empty()) return "No arguments.";
  std::string text;
  text.reserve(128);
  try {
    text = arguments.dump(2);
  } catch (const json::Value::exception&) {
    text = arguments.dump(-1, ' ', false, json::Value::error_handler_t::replace);
  }
  return text;
}

std::string cut_approval_body(std::string_view body) {
  return truncate_chars(body, kApprovalBodyMaxChars);
}

std::optional<std::string> import_display_path(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (!is_valid_utf8(text) || contains_nul_byte(text)) return std::nullopt;
  const std::size_t chars = count_chars(text);
  if (chars < 1 || chars > 1024 || !path.is_absolute()) return std::nullopt;
  for (const auto& piece : path)
    if (piece == "." || piece == "..") return std::nullopt;
  return text;
}

std::string approval_body(std::string_view tool, const json::Value& arguments,
                          const storage::SharedStorageLayout* layout,
                          const std::optional<std::filesystem::path>& import_preflight) {
  std::optional<std::string> body;
  if (tool == "project_open") {
    const json::Value* draft = member(arguments, "draft_id");
    body = fmt::format(
        "Draft ID: {}\n\nOpening this draft replaces the current session and may discard unsaved work.",
        draft != nullptr && is_draft_id(*draft) ? draft->get_ref<const std::string&>() : "<invalid draft ID>");
  } else if (tool == "project_import_media") {
    body = import_body(arguments, import_preflight);
  } else if (tool == "system_cache_clear") {
    if (const auto id = cache_id_argument(arguments); id && layout != nullptr) {
      auto path = current_cache_disk_path(*layout, *id);
      body = cache_clear_prompt_text(*id, path ? std::optional(std::move(*path)) : std::nullopt);
    }
  } else if (tool == "system_cache_relocate") {
    body = relocate_body(arguments, layout);
  }
  if (!body) body = generic_approval_body(arguments);
  return cut_approval_body(*body);
}

// ---- the card ---------------------------------------------------------------------

UiClosure show_approval_prompt_on_ui(ApprovalPrompt prompt, Sender<bool> shown, UiHandle<agent::AssistantState> state) {
  return [prompt = std::move(prompt), shown = std::move(shown), state = std::move(state)]() mutable {
    auto record = state.upgrade();
    if (!record) {
      (void)shown.try_send(false);
      return;
    }
    record->approval_title = std::move(prompt.title);
    record->approval_body = std::move(prompt.body);
    record->approval_request_id = prompt.request_id;
    record->approval_visible = true;
    record.reset();
    (void)shown.try_send(true);
  };
}

UiClosure hide_approval_prompt_on_ui(UiHandle<agent::AssistantState> state) {
  return [state = std::move(state)] {
    auto record = state.upgrade();
    if (!record) return;
    record->approval_visible = false;
    record->approval_title.clear();
    record->approval_body.clear();
    record->approval_request_id = 0;
  };
}

void hide_approval_prompt(const agent::AssistantUiHandle& ui) {
  if (ui.poster) (void)ui.poster->post(hide_approval_prompt_on_ui(ui.state));
}

std::expected<void, std::string> show_approval_prompt(const agent::AssistantUiHandle& ui, ApprovalPrompt prompt) {
  auto [tx, rx] = bounded_channel<bool>(1);
  if (!ui.poster) return std::unexpected(std::string("could not show system tool approval: there is no event loop"));
  if (auto posted = ui.poster->post(show_approval_prompt_on_ui(std::move(prompt), std::move(tx), ui.state)); !posted)
    return std::unexpected(fmt::format("could not show system tool approval: {}", posted.error().message()));
  const auto answer = rx.recv_for(kApprovalShowWait);
  if (answer) {
    if (*answer) return {};
    return std::unexpected(std::string("could not show system tool approval because the UI is closed"));
  }
  if (answer.error() == RecvError::Empty)
    return std::unexpected(std::string("timed out while showing the system tool approval"));
  return std::unexpected(std::string("system tool approval UI closed before it could be shown"));
}

std::expected<void, std::string> request_system_tool_approval(
    const agent::AssistantUiHandle& ui, std::uint64_t request_id, std::string_view tool, const json::Value& arguments,
    const storage::SharedStorageLayout* layout, const std::optional<std::filesystem::path>& import_preflight) {
  return show_approval_prompt(
      ui, {approval_title(tool), approval_body(tool, arguments, layout, import_preflight), request_id});
}

ApprovalOutcome wait_for_approval_reply(Receiver<ApprovalReply>& replies, std::uint64_t request_id,
                                        const std::atomic<bool>& cancel, std::chrono::milliseconds slice) {
  if (cancel.load()) return ApprovalOutcome::Cancelled;
  for (;;) {
    auto reply = replies.recv_for(slice);
    if (reply && reply->request_id == request_id) {
      if (cancel.load()) return ApprovalOutcome::Cancelled;
      return reply->decision == 0 ? ApprovalOutcome::Approved : ApprovalOutcome::Declined;
    }
    if (!reply && reply.error() == RecvError::Disconnected) return ApprovalOutcome::Closed;
    if (cancel.load()) return ApprovalOutcome::Cancelled;
  }
}

// ---- helpers ----------------------------------------------------------------------

std::expected<std::filesystem::path, std::string> current_cache_disk_path(const storage::SharedStorageLayout& layout,
                                                                          storage::CacheId id) {
  const storage::LayoutSnapshot snapshot = layout.snapshot();
  return disk_cache_root(snapshot.layout, id);
}

bool contains_nul_byte(std::string_view text) noexcept { return text.find('\0') != std::string_view::npos; }

bool has_dot_path_piece(std::string_view text) noexcept {
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find_first_of("/\\", start), text.size());
    const std::string_view piece = text.substr(start, end - start);
    if (piece == "." || piece == "..") return true;
    start = end + 1;
  }
  return false;
}

json::Value clone_json_value(const json::Value& value) { return json::Value(value); }

bool json_value_eq(const json::Value& a, const json::Value& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case json::Value::value_t::null:
      return true;
    case json::Value::value_t::boolean:
      return a.get<bool>() == b.get<bool>();
    case json::Value::value_t::number_unsigned:
      return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    case json::Value::value_t::number_integer:
      return a.get<std::int64_t>() == b.get<std::int64_t>();
    case json::Value::value_t::number_float:
      return a.get<double>() == b.get<double>();
    case json::Value::value_t::string:
      return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    case json::Value::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!json_value_eq(a[i], b[i])) return false;
      return true;
    }
    case json::Value::value_t::object: {
      if (a.size() != b.size()) return false;
      for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
        if (ia.key() != ib.key() || !json_value_eq(ia.value(), ib.value())) return false;
      return true;
    }
    case json::Value::value_t::binary:
      return a.get_binary() == b.get_binary();
    case json::Value::value_t::discarded:
      return false;
  }
  return false;
}

}  // namespace morvane::desktop::agent_system
