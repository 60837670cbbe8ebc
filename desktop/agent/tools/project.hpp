#pragma once
// The assistant's project tools (project_import_media, project_open,
// project_save) change the project the preview worker owns, so each goes to
// the worker as one claimed request: a command carrying a reply channel of
// capacity one and a `ReplyClaim`. The requester waits at most 30 s, looking
// at the cancel flag every 25 ms, and when no answer comes says exactly how
// far the request got: "not started" (the worker will drop it unrun) or
// "outcome unknown" (the worker had claimed it).
//
// Runs on the assistant thread, which it blocks for at most 30 s plus one
// send. Nothing is logged here; the calling tool reports the text.

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "desktop/preview_worker/commands.hpp"
#include "desktop/preview_worker/handle.hpp"

namespace morvane::desktop::agent_project {

inline constexpr auto kRequestDeadline = std::chrono::milliseconds(30000);
inline constexpr auto kRequestSlice = std::chrono::milliseconds(25);

// The monotonic clock the wait measures its deadline on; tests pass one
// that jumps ahead.
using RequestClock = std::function<std::chrono::steady_clock::time_point()>;

std::expected<preview_worker::ImportedMedia, std::string> request_import_media(
    preview_worker::PreviewWorkerHandle& worker, std::filesystem::path path, const std::atomic<bool>& cancel,
    const RequestClock& clock = {});

std::expected<preview_worker::SessionOutcome, std::string> request_open_project(
    preview_worker::PreviewWorkerHandle& worker, std::filesystem::path path, const std::atomic<bool>& cancel,
    const RequestClock& clock = {});

// `path` none saves to the project's current path (the assistant always
// sends none).
std::expected<std::filesystem::path, std::string> request_save_project(preview_worker::PreviewWorkerHandle& worker,
                                                                       std::optional<std::filesystem::path> path,
                                                                       const std::atomic<bool>& cancel,
                                                                       const RequestClock& clock = {});

}  // namespace morvane::desktop::agent_project
