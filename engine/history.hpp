#pragma once
// The undo history: entries that reverse applied edits on an undo stack and
// a redo stack of bounded depth, and an optional open group that collects
// the entries of several edits into one step.
//
// An `Inverse` entry reverses exactly one edit. Applying it consumes it and
// yields the entry that reverses the reversal, which then moves to the other
// stack. The history belongs to its engine and is used on the engine's
// thread only.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/error.hpp"
#include "models/file_ops.hpp"
#include "models/clip.hpp"
#include "models/project.hpp"

namespace morvane::engine {

struct History;
class MediaProber;

// The engine's state as appliers and entries see it.
struct DispatchContext {
  models::Project& project;
  std::optional<std::filesystem::path>& project_path;
  History& history;
  MediaProber* prober = nullptr;  // null: media cannot be probed on this engine
  // What project and template saves write through; never null.
  models::FileOps* file_ops = &models::posix_file_ops();
};

class Inverse;
using InversePtr = std::unique_ptr<Inverse>;

class Inverse {
 public:
  virtual ~Inverse() = default;
  // Reverses the edit. The entry is spent afterwards, whether it succeeded
  // or not; on failure what it had changed stays changed.
  virtual EngineResult<InversePtr> apply(DispatchContext& context) = 0;
  // The entry kind ("MoveClipInverse"), for logs and tests.
  virtual std::string_view kind() const noexcept = 0;
};

template <class T, class... A>
InversePtr make_inverse(A&&... args) {
  return std::make_unique<T>(std::forward<A>(args)...);
}

// Restores one whole clip record in place: the entry of every in-place clip edit.
class ClipSnapshotInverse final : public Inverse {
 public:
  explicit ClipSnapshotInverse(models::Clip clip) : clip_(std::move(clip)) {}
  EngineResult<InversePtr> apply(DispatchContext& context) override;
  std::string_view kind() const noexcept override { return "ClipSnapshotInverse"; }

 private:
  models::Clip clip_;
};

// Several entries applied as one, from the last to the first. When one
// fails, those already applied are put back (newest first).
class CompoundInverse final : public Inverse {
 public:
  explicit CompoundInverse(std::vector<InversePtr> entries) : entries_(std::move(entries)) {}
  EngineResult<InversePtr> apply(DispatchContext& context) override;
  std::string_view kind() const noexcept override { return "CompoundInverse"; }
  std::size_t size() const noexcept { return entries_.size(); }

 private:
  std::vector<InversePtr> entries_;
};

struct History {
  std::deque<InversePtr> undo;  // newest last
  std::deque<InversePtr> redo;  // newest last
  std::optional<std::vector<InversePtr>> group;
  std::uint64_t limit = 1;  // at least 1

  explicit History(std::uint64_t requested_limit) : limit(requested_limit == 0 ? 1 : requested_limit) {}
};

// Into the open group, else onto `undo` (dropping the oldest at the limit),
// which ends every redo path.
void history_push(History& history, InversePtr entry);
void history_begin_group(History& history);
// Closes the open group: nothing for an empty group, the one entry as it is,
// several as one compound.
void history_end_group(History& history);
void history_clear(History& history);
void history_push_redo(History& history, InversePtr entry);
// Onto `undo` without touching `redo`.
void history_push_undo(History& history, InversePtr entry);

}  // namespace morvane::engine
