#include "engine/history.hpp"

#include "core/log.hpp"

namespace morvane::engine {
namespace {

constexpr std::string_view kLogTarget = "morvane_engine::action";

void push_bounded(std::deque<InversePtr>& stack, std::uint64_t limit, InversePtr entry) {
  while (!stack.empty() && stack.size() >= limit) stack.pop_front();
  stack.push_back(std::move(entry));
}

}  // namespace

EngineResult<InversePtr> ClipSnapshotInverse::apply(DispatchContext& context) {
  models::Clip* current = context.project.timeline.clip(clip_.id);
  if (current == nullptr) return std::unexpected(models::ModelError{models::ModelError::UnknownClip{clip_.id}});
  models::Clip before = current->clone();
  *current = std::move(clip_);
  return make_inverse<ClipSnapshotInverse>(std::move(before));
}

EngineResult<InversePtr> CompoundInverse::apply(DispatchContext& context) {
  std::vector<InversePtr> done;
  done.reserve(entries_.size());
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    auto reverse = (*it)->apply(context);
    it->reset();
    if (reverse) {
      done.push_back(std::move(*reverse));
      continue;
    }
    for (auto back = done.rbegin(); back != done.rend(); ++back) {
      if (!(*back)->apply(context)) {
        log::error(kLogTarget,
                   "compound rollback failed after a partial apply; state may be inconsistent");
        break;
      }
    }
    entries_.clear();
    return std::unexpected(std::move(reverse).error());
  }
  entries_.clear();
  return make_inverse<CompoundInverse>(std::move(done));
}

void history_push(History& history, InversePtr entry) {
  if (history.group) {
    history.group->push_back(std::move(entry));
    return;
  }
  push_bounded(history.undo, history.limit, std::move(entry));
  history.redo.clear();
}

void history_begin_group(History& history) {
  if (!history.group) history.group.emplace();
}

void history_end_group(History& history) {
  if (!history.group) return;
  std::vector<InversePtr> entries = std::move(*history.group);
  history.group.reset();
  if (entries.empty()) return;
  if (entries.size() == 1) {
    history_push(history, std::move(entries.front()));
    return;
  }
  history_push(history, make_inverse<CompoundInverse>(std::move(entries)));
}

void history_clear(History& history) {
  history.undo.clear();
  history.redo.clear();
  history.group.reset();
}

void history_push_redo(History& history, InversePtr entry) {
  push_bounded(history.redo, history.limit, std::move(entry));
}

void history_push_undo(History& history, InversePtr entry) {
  push_bounded(history.undo, history.limit, std::move(entry));
}

}  // namespace morvane::engine
