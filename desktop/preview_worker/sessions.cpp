#include "desktop/preview_worker/sessions.hpp"

#include <string>
#include <utility>

#include "core/log.hpp"
#include "desktop/drafts/identity.hpp"
#include "desktop/preview_worker/project.hpp"
#include "desktop/preview_worker/proxy_binding.hpp"

namespace morvane::desktop::preview_worker {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::preview_worker::sessions";

bool is_draft_project_path(const std::filesystem::path& path) {
  return drafts::parse_draft_project_path(drafts::drafts_root(), path).has_value();
}

std::string refused(std::string_view operation, const std::filesystem::path& path) {
  std::string text = std::string(operation) + " project refused: " + path.string() + " is not a draft project path";
  log::warn(kLogTarget, text);
  return text;
}

SessionOutcome refused_outcome(std::string text) {
  SessionOutcome out;
  out.log_message = text;
  out.user_message = std::move(text);
  return out;
}

// Runs a session-replacing handler unless the guard refuses; `report` shows
// failures to the user.
template <class F>
SessionOutcome change_session(WorkerState& s, bool report, F&& handler) {
  if (auto refusal = session_change_refusal(s)) {
    log::error(kLogTarget, *refusal);
    if (report) publish_session_error(s.ctx, *refusal);
    return refused_outcome(std::move(*refusal));
  }
  SessionOutcome outcome = std::forward<F>(handler)();
  if (outcome.ok || outcome.uncertain) s.last_save_error.reset();
  return finish_session_change(s.engine, std::move(outcome), report, &s.ctx);
}

}  // namespace

SaveReply save_tracked(WorkerState& s, std::optional<std::filesystem::path> path) {
  const bool had_path = path.has_value() || s.engine.project_path.has_value();
  SaveReply saved = save_project(s.engine, std::move(path), &s.ctx);
  if (!had_path) return saved;
  if (saved)
    s.last_save_error.reset();
  else
    s.last_save_error = saved.error();
  return saved;
}

std::optional<std::string> session_change_refusal(const WorkerState& s) {
  const auto& e = s.engine;
  if (!s.last_save_error || !e.project_path || e.revision == e.saved_revision) return std::nullopt;
  return "Couldn't save the current project; it stays open: " + *s.last_save_error;
}

void handle_save(WorkerState& s, PreviewCommand::SaveProject& c) { (void)save_tracked(s, std::move(c.path)); }

void handle_save(WorkerState& s, PreviewCommand::SaveProjectWithReply& c) {
  run_claimed(std::move(c.request), [&]() -> SaveReply {
    if (c.path && !is_draft_project_path(*c.path)) return std::unexpected(refused("save", *c.path));
    return save_tracked(s, std::move(c.path));
  });
}

void handle_open(WorkerState& s, PreviewCommand::OpenProject& c) {
  (void)change_session(s, true, [&] { return open_project(s.engine, c.path); });
}

void handle_open(WorkerState& s, PreviewCommand::OpenProjectWithReply& c) {
  run_claimed(std::move(c.request), [&]() -> SessionReply {
    if (!is_draft_project_path(c.path)) return std::unexpected(refused("open", c.path));
    return change_session(s, false, [&] { return open_project(s.engine, c.path); });
  });
}

void handle_new_session(WorkerState& s, PreviewCommand::NewSession&) {
  (void)change_session(s, true, [&] { return new_session(s.engine); });
}

void handle_new_session(WorkerState& s, PreviewCommand::NewSessionWithReply& c) {
  run_claimed(std::move(c.request),
              [&]() -> SessionReply { return change_session(s, false, [&] { return new_session(s.engine); }); });
}

void handle_apply_template(WorkerState& s, PreviewCommand::ApplyTemplate& c) {
  (void)change_session(s, true, [&] { return apply_template_session(s.engine, c.path, std::move(c.picks)); });
}

void handle_apply_template(WorkerState& s, PreviewCommand::ApplyTemplateWithReply& c) {
  run_claimed(std::move(c.request), [&]() -> SessionReply {
    return change_session(s, false, [&] { return apply_template_session(s.engine, c.path, std::move(c.picks)); });
  });
}

void handle_relink(WorkerState& s, PreviewCommand::RelinkMedia& c) {
  (void)relink_one_media(s.engine, c.media, c.path, &s.ctx);
}

void handle_relink(WorkerState& s, PreviewCommand::RelinkMediaWithReply& c) {
  run_claimed(std::move(c.request), [&] { return relink_one_media(s.engine, c.media, c.path, &s.ctx); });
}

void handle_relink_folder(WorkerState& s, PreviewCommand::RelinkFolder& c) {
  auto result = relink_media_folder(s.engine, c.folder, &s.ctx);
  if (!result) publish_session_error(s.ctx, std::move(result.error()));
}

void handle_relink_folder(WorkerState& s, PreviewCommand::RelinkFolderWithReply& c) {
  run_claimed(std::move(c.request), [&] { return relink_media_folder(s.engine, c.folder, &s.ctx); });
}

void handle_delete_media(WorkerState& s, PreviewCommand::DeleteMedia& c) {
  delete_media(s.engine, c.media, c.with_clips, s.ctx);
}

void handle_proxy_ready(WorkerState& s, PreviewCommand::ProxyReady& c) {
  bind_proxy(s.engine, c.media, c.source, c.proxy, s.frames, s.ctx);
}

}  // namespace morvane::desktop::preview_worker
