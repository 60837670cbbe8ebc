#pragma once
// The worker's arms for the project and session commands: each plain
// command and its reply-carrying twin run the same handler (project.hpp);
// the twins answer through their claimed reply, the plain ones show
// failures to the user.
//
// Two guards sit in front of the handlers:
// - while the open project is bound, has unsaved changes and its newest
//   save failed, nothing replaces it (open, new session, template) until a
//   save succeeds, so a failing disk cannot cost the user their edits;
// - the reply-carrying save and open come from the assistant, so they only
//   touch draft project files under the drafts root.

#include <filesystem>
#include <optional>

#include "desktop/preview_worker/dispatch.hpp"

namespace morvane::desktop::preview_worker {

// `save_project` with the worker's publication, noting whether it failed.
SaveReply save_tracked(WorkerState& state, std::optional<std::filesystem::path> path);

// The refusal text while replacing the session would lose unsaved work.
std::optional<std::string> session_change_refusal(const WorkerState& state);

void handle_save(WorkerState& state, PreviewCommand::SaveProject& command);
void handle_save(WorkerState& state, PreviewCommand::SaveProjectWithReply& command);
void handle_open(WorkerState& state, PreviewCommand::OpenProject& command);
void handle_open(WorkerState& state, PreviewCommand::OpenProjectWithReply& command);
void handle_new_session(WorkerState& state, PreviewCommand::NewSession& command);
void handle_new_session(WorkerState& state, PreviewCommand::NewSessionWithReply& command);
void handle_apply_template(WorkerState& state, PreviewCommand::ApplyTemplate& command);
void handle_apply_template(WorkerState& state, PreviewCommand::ApplyTemplateWithReply& command);
void handle_relink(WorkerState& state, PreviewCommand::RelinkMedia& command);
void handle_relink(WorkerState& state, PreviewCommand::RelinkMediaWithReply& command);
void handle_relink_folder(WorkerState& state, PreviewCommand::RelinkFolder& command);
void handle_relink_folder(WorkerState& state, PreviewCommand::RelinkFolderWithReply& command);
void handle_delete_media(WorkerState& state, PreviewCommand::DeleteMedia& command);
void handle_proxy_ready(WorkerState& state, PreviewCommand::ProxyReady& command);

}  // namespace morvane::desktop::preview_worker
