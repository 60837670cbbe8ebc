#include "desktop/wiring/session.hpp"

#include <fmt/format.h>
#include <string_view>
#include <utility>
#include <vector>

#include "core/log.hpp"
#include "desktop/drafts/api.hpp"
#include "desktop/drafts/identity.hpp"

namespace morvane::desktop::session {

namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::wiring::session";

using preview_worker::PreviewCommand;
using preview_worker::PreviewWorkerHandle;

// A failed send means the worker is gone; the command is dropped quietly.
void send(PreviewWorkerHandle& handle, PreviewCommand command) { (void)handle.send(std::move(command)); }

void start_new(PreviewWorkerHandle& handle, const SessionContext& context) {
  auto draft = drafts::create_draft_directory(context.draft_root);
  if (!draft) {
    log::error(kLogTarget, "couldn't create a new project: " + draft.error().message());
    return;
  }
  send(handle, PreviewCommand::SaveProject{std::nullopt});
  send(handle, PreviewCommand::NewSession{});
  send(handle, PreviewCommand::SaveProject{draft->project_path});
}

void open_draft(PreviewWorkerHandle& handle, const SessionContext& context, const std::filesystem::path& path) {
  if (context.protect_target_downloads) context.protect_target_downloads(path);
  send(handle, PreviewCommand::SaveProject{std::nullopt});
  send(handle, PreviewCommand::OpenProject{path});
}

void pick_file(PreviewWorkerHandle& handle, const std::shared_ptr<SessionContext>& context) {
  if (!context->tasks) {
    log::error(kLogTarget, "failed to open import dialog: no UI event loop");
    return;
  }
  auto spawned = context->tasks->spawn_open_project_file(handle, context);
  if (!spawned) log::error(kLogTarget, "failed to open import dialog: " + spawned.error());
}

DraftRow build_draft_row(const drafts::DraftEntry& entry, std::chrono::system_clock::time_point now) {
  return DraftRow{entry.name, entry.project_path.string(), format_relative_age(entry.modified, now)};
}

}  // namespace

void switch_session(PreviewWorkerHandle& handle, const std::shared_ptr<SessionContext>& context,
                    const SessionTarget& target) {
  std::visit(
      [&](const auto& t) {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, NewProject>) {
          start_new(handle, *context);
        } else if constexpr (std::is_same_v<T, OpenProject>) {
          open_draft(handle, *context, t.path);
        } else {
          pick_file(handle, context);
        }
      },
      target);
}

std::string format_relative_age(std::chrono::system_clock::time_point modified,
                                std::chrono::system_clock::time_point now) {
  if (modified > now) return "just now";
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - modified).count();
  if (seconds < 60) return "just now";
  std::string_view unit = "day";
  long long n = seconds / 86400;
  if (seconds < 3600) {
    unit = "minute";
    n = seconds / 60;
  } else if (seconds < 86400) {
    unit = "hour";
    n = seconds / 3600;
  }
  if (n == 1) return fmt::format("1 {} ago", unit);
  return fmt::format("{} {}s ago", n, unit);
}

void refresh_draft_list(const UiHandle<EditorState>& window, const std::filesystem::path& draft_root) {
  std::vector<drafts::DraftEntry> entries;
  if (auto listed = drafts::read_draft_entries(draft_root)) {
    entries = std::move(*listed);
  } else {
    log::warn(kLogTarget, "draft listing failed", log::kv("error", listed.error().message()));
  }
  const auto now = std::chrono::system_clock::now();
  std::vector<DraftRow> rows;
  rows.reserve(entries.size());
  for (const auto& entry : entries) rows.push_back(build_draft_row(entry, now));
  if (const auto editor = window.upgrade()) editor->projects = std::move(rows);
}

void refresh_draft_list(const UiHandle<EditorState>& window) { refresh_draft_list(window, drafts::drafts_root()); }

}  // namespace morvane::desktop::session
