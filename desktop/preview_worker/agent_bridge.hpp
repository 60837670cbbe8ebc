#pragma once
// The preview worker's side of the requests through which other threads
// read or change the open project wholesale: the replay of an assistant's
// staged plan (`ApplyAgentPlan`), a deep copy of the project
// (`SnapshotProject`) and the claim, snapshot and verdict of a cache
// maintenance (`CacheMaintenance`).
//
// The replay runs each phase as one undo step. Objects the plan creates get
// other ids on the live project than in the sandbox, so every command's ids
// are rewritten through maps built during the replay, and every command is
// validated again against the live project before it is applied.
//
// Runs on the preview worker thread ("morvane-preview") over the engine it
// owns. `answer_cache_maintenance` blocks the worker until the requester
// sends its verdict or drops its sender.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/channel.hpp"
#include "desktop/preview_worker/commands.hpp"
#include "desktop/preview_worker/publish.hpp"
#include "engine/engine.hpp"
#include "models/project.hpp"

namespace morvane::desktop::preview_worker {

struct WorkerState;

inline constexpr std::string_view kOtherProjectRefusal =
    "the plan was made for another project; nothing was applied";

// Replays the plan on the engine's project, publishing the projection after
// every step. A stop rolls back the phase it happened in; earlier phases
// stay applied, each its own undo step. A plan made on another project than
// the engine's (`source_project` differs from its id) is refused untouched.
PlanReply apply_agent_plan(engine::Engine& engine, std::uint64_t source_project, const StagedPlan& plan,
                           const PublicationContext& ctx);

// "{where}: {error} — {applied}" for a replay stopped at `step` of `steps`
// in `phase` of `phases` (all counted from 0 except the totals).
std::string replay_stop_text(std::size_t phase, std::size_t phases, std::size_t step, std::size_t steps,
                             std::string_view error);

// Claims the request, sends a deep copy of the project and waits for the
// verdict. True only for a true verdict; a withdrawn request is neither
// answered nor waited for.
bool answer_cache_maintenance(const models::Project& project, Sender<models::Project> snapshot,
                              Receiver<bool> verdict, const std::shared_ptr<ReplyClaim>& claim);

// The dispatch's arms.
void handle_apply_agent_plan(WorkerState& state, PreviewCommand::ApplyAgentPlan& command);
void handle_snapshot_project(WorkerState& state, PreviewCommand::SnapshotProject& command);
// Resets the media state after a maintenance that answered yes.
void handle_cache_maintenance(WorkerState& state, PreviewCommand::CacheMaintenance& command);

}  // namespace morvane::desktop::preview_worker
