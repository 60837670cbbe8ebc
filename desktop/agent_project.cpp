#include "desktop/agent_project.hpp"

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
  const auto now = [&] { return clock ? clock() : std::chrono::steady_clock::now(); };
  const auto fail = [&](std::string_view tail) -> Reply {
    return std::unexpected(fmt::format("{} request {}", operation, tail));
  };
  if (cancel.load()) return fail("cancelled before worker claim; not started");

  auto [reply, answer] = bounded_channel<Reply>(1);
  auto claim = std::make_shared<ReplyClaim>();
  if (!worker.send(make(ClaimedReply<Reply>{std::move(reply), claim}))) {
    (void)claim->withdraw();
    return fail("failed: preview worker is not running; not started");
  }
  const auto stopped = [&]() -> Reply {
    const bool withdrawn = claim->withdraw();
    return fail(fmt::format("failed: preview worker stopped before replying; {}",
                            withdrawn ? "not started" : "outcome unknown after worker claim"));
  };

  const auto start = now();
  for (;;) {
    auto got = answer.try_recv();
    if (got) return std::move(*got);
    if (got.error() == RecvError::Disconnected) return stopped();
    // Once the worker has claimed the request a cancel is ignored: it runs.
    if (cancel.load() && claim->withdraw()) return fail("cancelled before worker claim; not started");
    const auto elapsed = now() - start;
    if (elapsed >= kRequestDeadline) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(kRequestDeadline - elapsed);
    got = answer.recv_for(std::min<std::chrono::milliseconds>(left, kRequestSlice));
    if (got) return std::move(*got);
    if (got.error() == RecvError::Disconnected) return stopped();
  }
  auto last = answer.try_recv();
  if (last) return std::move(*last);
  if (last.error() == RecvError::Disconnected) return stopped();
  const bool withdrawn = claim->withdraw();
  return fail(fmt::format("timed out {} after {} ms",
                          withdrawn ? "before worker claim; not started" : "after worker claim; outcome unknown",
                          kRequestDeadline.count()));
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
