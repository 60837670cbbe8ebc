#include "desktop/preview_worker/agent_bridge.hpp"

#include <algorithm>
#include <expected>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "ai/validate/command.hpp"
#include "ai/wire/remap_ids.hpp"
#include "core/log.hpp"
#include "desktop/preview_worker/dispatch.hpp"
#include "desktop/preview_worker/edit_helpers.hpp"
#include "desktop/preview_worker/proxy_binding.hpp"

namespace morvane::desktop::preview_worker {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::preview_worker::agent_bridge";

namespace wire = ai::wire;

// The three maps from sandbox id to live id, built during one replay.
struct IdMaps {
  wire::IdMap clips;
  wire::IdMap tracks;
  wire::IdMap markers;
};

// The clip of a command that may leave its track without clips.
std::optional<models::ClipId> clip_leaving_track(const wire::WireCommand& command) {
  if (const auto* move = std::get_if<wire::MoveClip>(&command)) return models::ClipId{move->clip};
  if (const auto* remove = std::get_if<wire::RemoveClip>(&command)) return models::ClipId{remove->clip};
  if (const auto* ripple = std::get_if<wire::RippleDelete>(&command)) return models::ClipId{ripple->clip};
  return std::nullopt;
}

// Maps the sandbox id a step created to the live id its replay created,
// when both name the same kind of object.
void record_creation(const wire::StagedEdit& step, const engine::EditChange& change, IdMaps& maps) {
  if (!step.created) return;
  using C = engine::EditChange;
  std::visit(
      [&](const auto& sandbox) {
        using Id = std::decay_t<decltype(sandbox)>;
        if constexpr (std::is_same_v<Id, models::ClipId>) {
          if (const auto* made = std::get_if<C::Created>(&change.value)) maps.clips[sandbox.value] = made->clip.value;
        } else if constexpr (std::is_same_v<Id, models::TrackId>) {
          if (const auto* made = std::get_if<C::CreatedTrack>(&change.value))
            maps.tracks[sandbox.value] = made->track.value;
        } else {
          if (const auto* made = std::get_if<C::CreatedMarker>(&change.value))
            maps.markers[sandbox.value] = made->marker.value;
        }
      },
      *step.created);
}

// One step replayed: rewritten, validated again, applied. Nothing on
// success; the error text of the stop otherwise.
std::optional<std::string> replay_step(engine::Engine& engine, const wire::StagedEdit& step, IdMaps& maps,
                                       std::vector<std::uint64_t>& emptied) {
  wire::WireCommand command = step.command;
  wire::remap_wire_command_ids(command, maps.clips, maps.tracks, maps.markers);
  std::optional<models::TrackId> left;
  if (const auto clip = clip_leaving_track(command)) left = engine.project.timeline.track_of_clip(*clip);

  auto action = ai::validate_wire_command(engine.project, command);
  if (!action) return std::move(action.error());
  auto outcome = engine.apply(std::move(*action));
  if (!outcome) return outcome.error().message();
  const engine::EditChange* change = outcome->edit();
  if (change == nullptr) return "unexpected engine outcome " + outcome->debug_string();

  if (left) emptied.push_back(left->value);
  record_creation(step, *change, maps);
  return std::nullopt;
}

}  // namespace

std::string replay_stop_text(std::size_t phase, std::size_t phases, std::size_t step, std::size_t steps,
                             std::string_view error) {
  std::string where = fmt::format("step {}/{}", step + 1, steps);
  if (phases >= 2) where = fmt::format("phase {}/{} {}", phase + 1, phases, where);
  std::string applied;
  if (phase == 0)
    applied = "nothing was applied";
  else if (phase == 1)
    applied = fmt::format("phase 1 of {} was applied and stays undoable", phases);
  else
    applied = fmt::format("phases 1\u2013{} of {} were applied and stay undoable", phase, phases);
  return fmt::format("{}: {} \u2014 {}", where, error, applied);
}

PlanReply apply_agent_plan(engine::Engine& engine, std::uint64_t source_project, const StagedPlan& plan,
                           const PublicationContext& ctx) {
  if (source_project != engine.project.id) {
    log::warn(kLogTarget, "agent plan refused: made for another project",
              log::kv("plan_project", source_project), log::kv("project", engine.project.id));
    return std::unexpected(std::string(kOtherProjectRefusal));
  }
  IdMaps maps;
  std::size_t steps_total = 0;
  for (std::size_t p = 0; p < plan.size(); ++p) {
    const auto& phase = plan[p];
    engine.begin_group();
    std::vector<std::uint64_t> emptied;
    for (std::size_t s = 0; s < phase.size(); ++s) {
      if (auto error = replay_step(engine, phase[s], maps, emptied)) {
        (void)engine::history_rollback_group(engine);
        publish_projection(engine, ctx);
        return std::unexpected(replay_stop_text(p, plan.size(), s, phase.size(), *error));
      }
      publish_projection(engine, ctx);
    }
    std::ranges::sort(emptied);
    emptied.erase(std::unique(emptied.begin(), emptied.end()), emptied.end());
    for (const std::uint64_t track : emptied) remove_track_if_emptied(engine, models::TrackId{track});
    engine.end_group();
    steps_total += phase.size();
  }
  log::info(kLogTarget, "agent plan applied", log::kv("steps", steps_total),
            log::kv("phases", plan.size()));
  publish_projection(engine, ctx);
  return {};
}

bool answer_cache_maintenance(const models::Project& project, Sender<models::Project> snapshot,
                              Receiver<bool> verdict, const std::shared_ptr<ReplyClaim>& claim) {
  if (claim && !claim->claim()) return false;
  if (!snapshot.send(project.clone())) return false;
  auto answer = verdict.recv();
  return answer.has_value() && *answer;
}

void handle_apply_agent_plan(WorkerState& state, PreviewCommand::ApplyAgentPlan& command) {
  PlanReply reply = apply_agent_plan(state.engine, command.source_project, command.plan, state.ctx);
  (void)command.reply.try_send(std::move(reply));
}

void handle_snapshot_project(WorkerState& state, PreviewCommand::SnapshotProject& command) {
  (void)command.reply.try_send(state.engine.project.clone());
}

void handle_cache_maintenance(WorkerState& state, PreviewCommand::CacheMaintenance& command) {
  if (answer_cache_maintenance(state.engine.project, std::move(command.snapshot), std::move(command.verdict),
                               command.claim))
    reset_media_after_maintenance(state.engine, state.frames, state.ctx);
}

}  // namespace morvane::desktop::preview_worker
