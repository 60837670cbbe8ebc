#include "desktop/preview_worker/handle.hpp"

#include <cstdint>

#include "core/log.hpp"
#include "core/white_space.hpp"

namespace morvane::desktop::preview_worker {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::preview_worker::handle";

}  // namespace

bool PreviewWorkerHandle::send(PreviewCommand command) { return sender_.send(std::move(command)).has_value(); }

void PreviewWorkerHandle::set_speed_curve(std::string clip, std::string_view preset) {
  const std::string_view name = trim_white_space(preset);
  if (name == "normal" || name == "none") {
    send(PreviewCommand::SetSpeedCurve{std::move(clip), std::nullopt});
    return;
  }
  auto curve = models::speed_curve_preset(name);
  if (!curve) {
    log::warn(kLogTarget, "set-speed-curve ignored: unknown preset", log::kv("preset", name));
    return;
  }
  send(PreviewCommand::SetSpeedCurve{std::move(clip), std::move(curve)});
}

void PreviewWorkerHandle::set_speed_curve_point(std::string clip, std::int32_t index, float value) {
  if (index < 0) {
    log::warn(kLogTarget, "set-speed-curve-point ignored: negative index", log::kv("index", index));
    return;
  }
  send(PreviewCommand::SetSpeedCurvePoint{std::move(clip), static_cast<std::uint32_t>(index), value});
}

void PreviewWorkerHandle::import_media(std::filesystem::path path) {
  send(PreviewCommand::ImportMedia{std::move(path)});
}

std::optional<PlanReply> PreviewWorkerHandle::apply_agent_plan(StagedPlan plan, std::uint64_t source_project) {
  auto [reply, answer] = bounded_channel<PlanReply>(1);
  if (!send(PreviewCommand::ApplyAgentPlan{std::move(plan), std::move(reply), source_project})) return std::nullopt;
  auto received = answer.recv();
  if (!received) return std::nullopt;
  return std::move(*received);
}

std::optional<models::Project> PreviewWorkerHandle::snapshot_project() {
  auto [reply, answer] = bounded_channel<models::Project>(1);
  if (!send(PreviewCommand::SnapshotProject{std::move(reply)})) return std::nullopt;
  auto received = answer.recv();
  if (!received) return std::nullopt;
  return std::move(*received);
}

}  // namespace morvane::desktop::preview_worker
