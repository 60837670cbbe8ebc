#include "desktop/agent/tools/project.hpp"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace morvane::desktop::agent_project {
namespace {

using preview_worker::ClaimedReply;
using preview_worker::PreviewCommand;
using preview_worker::ReplyClaim;

// One claimed request: `make` builds the command around the reply end and
// the claim; `Reply` is the worker's answer, success or its own failure text.
template <class Reply, class Make>
Reply run_request(preview_worker::PreviewWorkerHandle& worker, std::string_view operation, Make make,
                  const std::atomic<bool>& cancel, const RequestClock& clock) {
  auto answer = preview_worker::request_claimed<Reply>(worker, operation, std::move(make), kRequestDeadline, &cancel,
                                                       clock);
  if (!answer) return std::unexpected(std::move(answer.error()));
  return std::move(*answer);
}

}  // namespace

std::expected<preview_worker::ImportedMedia, std::string> request_import_media(
    preview_worker::PreviewWorkerHandle& worker, std::filesystem::path path, const std::atomic<bool>& cancel,
    const RequestClock& clock) {
  return run_request<preview_worker::ImportReply>(
      worker, "import media",
      [&](ClaimedReply<preview_worker::ImportReply> request) {
        return PreviewCommand{PreviewCommand::ImportMediaWithReply{std::move(path), std::move(request)}};
      },
      cancel, clock);
}

std::expected<preview_worker::SessionOutcome, std::string> request_open_project(
    preview_worker::PreviewWorkerHandle& worker, std::filesystem::path path, const std::atomic<bool>& cancel,
    const RequestClock& clock) {
  return run_request<preview_worker::SessionReply>(
      worker, "open project",
      [&](ClaimedReply<preview_worker::SessionReply> request) {
        return PreviewCommand{PreviewCommand::OpenProjectWithReply{std::move(path), std::move(request)}};
      },
      cancel, clock);
}

std::expected<std::filesystem::path, std::string> request_save_project(preview_worker::PreviewWorkerHandle& worker,
                                                                       std::optional<std::filesystem::path> path,
                                                                       const std::atomic<bool>& cancel,
                                                                       const RequestClock& clock) {
  return run_request<preview_worker::SaveReply>(
      worker, "save project",
      [&](ClaimedReply<preview_worker::SaveReply> request) {
        return PreviewCommand{PreviewCommand::SaveProjectWithReply{std::move(path), std::move(request)}};
      },
      cancel, clock);
}

}  // namespace morvane::desktop::agent_project
