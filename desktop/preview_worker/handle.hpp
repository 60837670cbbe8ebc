#pragma once
// PreviewWorkerHandle: the sending end of the preview worker's command
// channel, plus the client operations that prepare a command before sending
// it. Copies are independent senders; the worker's loop ends when the last
// copy is gone.
//
// Any thread may hold and use a copy. `apply_agent_plan` and
// `snapshot_project` block their caller until the worker answers and are
// never called on the UI thread.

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

  // Blocks until the worker has replayed the plan. Nothing when the worker
  // is gone (or went without answering).
  std::optional<PlanReply> apply_agent_plan(StagedPlan plan);
  // Blocks until the worker answers with a deep copy of the open project.
  std::optional<models::Project> snapshot_project();

 private:
  Sender<PreviewCommand> sender_;
};

// Unicode white space trimmed from both ends of UTF-8 text.
std::string_view trim_unicode_space(std::string_view text) noexcept;

}  // namespace morvane::desktop::preview_worker
