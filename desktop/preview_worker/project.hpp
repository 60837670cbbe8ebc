#pragma once
// Project and session handlers of the preview worker. Runs on the worker
// thread, over the engine it owns.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/preview_worker/commands.hpp"
#include "desktop/preview_worker/publish.hpp"
#include "engine/engine.hpp"

namespace morvane::desktop::preview_worker {

// Writes the project to `path`, or without one to the bound path, and
// binds the engine to it; updates the draft's metadata and, with a
// publication context, publishes the projection (or the error). Answers the
// bound path, or the failure text. An engine bound to no path gives an error
// without a log line (the autosave of an untitled project).
std::expected<std::filesystem::path, std::string> save_project(engine::Engine& engine,
                                                               std::optional<std::filesystem::path> path,
                                                               const PublicationContext* ctx);

// Pool items whose file cannot be found (following links).
std::size_t count_missing_media(const models::Project& project);

// Queues the thumbnail, the strip registration and (for video) the proxy
// request of one pool item. Send failures are ignored.
void queue_media_previews(const models::MediaSource& media, const PublicationContext& ctx);

// Loads the project file (media files may be missing).
SessionOutcome open_project(engine::Engine& engine, const std::filesystem::path& path);
// An untitled, unbound project.
SessionOutcome new_session(engine::Engine& engine);
// Applies the template and binds the result to a fresh draft.
SessionOutcome apply_template_session(engine::Engine& engine, const std::filesystem::path& path,
                                      std::vector<engine::TemplatePick> picks);
// After open, new session or template: reports a failure when `report` is
// set, and whenever the session may have changed re-queues the pool's
// preview work and republishes the project and the session reset.
SessionOutcome finish_session_change(engine::Engine& engine, SessionOutcome outcome, bool report,
                                     const PublicationContext* ctx);

RelinkReply relink_one_media(engine::Engine& engine, std::string_view media, const std::filesystem::path& path,
                             const PublicationContext* ctx);
// Relinks every missing item whose file name is found directly in `folder`;
// every candidate is probed before anything changes.
RelinkFolderReply relink_media_folder(engine::Engine& engine, const std::filesystem::path& folder,
                                      const PublicationContext* ctx);
// Removes the item from the pool, with `with_clips` the clips showing it
// first (one undo group; a track left empty goes too).
void delete_media(engine::Engine& engine, std::string_view media, bool with_clips, const PublicationContext& ctx);

}  // namespace morvane::desktop::preview_worker
