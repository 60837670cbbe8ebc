#pragma once
// Project and session handlers of the preview worker. Runs on the worker
// thread, over the engine it owns.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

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

}  // namespace morvane::desktop::preview_worker
