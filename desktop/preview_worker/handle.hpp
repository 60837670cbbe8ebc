#pragma once
// PreviewWorkerHandle: the sending end of the preview worker's command
// channel, plus the client operations that prepare a command before sending
// it. Copies are independent senders; the worker's loop ends when the last
// copy is gone.
//
// Any thread may hold and use a copy. `apply_agent_plan` and
// `snapshot_project` block their caller until the worker answers and are
// never called on the UI thread.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/channel.hpp"
#include "desktop/preview_worker/commands.hpp"
#include "models/project.hpp"

namespace morvane::desktop::preview_worker {

class PreviewWorkerHandle {
 public:
  explicit PreviewWorkerHandle(Sender<PreviewCommand> sender) : sender_(std::move(sender)) {}

  // Moves the command into the channel. False when the worker is gone (the
  // command is dropped).
  bool send(PreviewCommand command);

  // "normal" and "none" (white space trimmed) clear the clip's ramp; another
  // name must be a speed-ramp preset, else nothing is sent.
  void set_speed_curve(std::string clip, std::string_view preset);
  // A negative index sends nothing.
  void set_speed_curve_point(std::string clip, std::int32_t index, float value);
  void import_media(std::filesystem::path path);

  // Blocks until the worker has replayed the plan, which was staged on the
  // project with id `source_project`. Nothing when the worker is gone (or
  // went without answering).
  std::optional<PlanReply> apply_agent_plan(StagedPlan plan, std::uint64_t source_project);
  // Blocks until the worker answers with a deep copy of the open project.
  std::optional<models::Project> snapshot_project();

 private:
  Sender<PreviewCommand> sender_;
};

// The requester's side of a claimed request: builds the command around a
// fresh reply channel and claim, sends it, and polls for the answer in
// slices of at most 25 ms until `limit` passes or `cancel` is set. Whether
// a failure leaves the request unrun ("not started") or possibly run
// ("outcome unknown") is decided by the claim. `operation` names the
// request in the failure texts ("import media").
template <class R, class Make>
std::expected<R, std::string> request_claimed(PreviewWorkerHandle& handle, std::string_view operation, Make make,
                                              std::chrono::milliseconds limit,
                                              const std::atomic<bool>* cancel = nullptr,
                                              const std::function<std::chrono::steady_clock::time_point()>& clock = {}) {
  const std::string op(operation);
  const auto now = [&] { return clock ? clock() : std::chrono::steady_clock::now(); };
  const auto cancelled = [&] { return cancel != nullptr && cancel->load(); };
  if (cancelled()) return std::unexpected(op + " request cancelled before worker claim; not started");

  auto [reply, answer] = bounded_channel<R>(1);
  auto claim = std::make_shared<ReplyClaim>();
  if (!handle.send(make(ClaimedReply<R>{std::move(reply), claim}))) {
    (void)claim->withdraw();
    return std::unexpected(op + " request failed: preview worker is not running; not started");
  }
  const auto stopped = [&]() -> std::expected<R, std::string> {
    return std::unexpected(op + " request failed: preview worker stopped before replying; " +
                           (claim->withdraw() ? "not started" : "outcome unknown after worker claim"));
  };

  const auto start = now();
  RecvResult<R> got = answer.try_recv();
  for (;;) {
    if (got) return std::move(*got);
    if (got.error() == RecvError::Disconnected) return stopped();
    if (cancelled() && claim->withdraw())
      return std::unexpected(op + " request cancelled before worker claim; not started");
    const auto elapsed = now() - start;
    if (elapsed >= limit) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - elapsed);
    got = answer.recv_for(std::min(left, std::chrono::milliseconds(25)));
  }
  got = answer.try_recv();
  if (got) return std::move(*got);
  if (got.error() == RecvError::Disconnected) return stopped();
  const std::string stage =
      claim->withdraw() ? "before worker claim; not started" : "after worker claim; outcome unknown";
  return std::unexpected(op + " request timed out " + stage + " after " + std::to_string(limit.count()) + " ms");
}

}  // namespace morvane::desktop::preview_worker
