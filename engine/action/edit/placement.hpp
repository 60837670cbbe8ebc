#pragma once
// Appliers of the clip placement edits (add, move, trim, remove, duplicate,
// shift) and their undo entries. Each runs its project edit and returns the
// entry that reverses it; ids stay stable through undo and redo.

#include <optional>
#include <utility>

#include "engine/history.hpp"
#include "models/clip.hpp"
#include "models/ids.hpp"
#include "models/time.hpp"

namespace morvane::engine {

class RemoveClipInverse final : public Inverse {
 public:
  explicit RemoveClipInverse(models::ClipId clip) : clip_(clip) {}
  EngineResult<InversePtr> apply(DispatchContext& context) override;
  std::string_view kind() const noexcept override { return "RemoveClipInverse"; }

 private:
  models::ClipId clip_;
};

class RestoreClipInverse final : public Inverse {
 public:
  RestoreClipInverse(models::Clip clip, models::TrackId track) : clip_(std::move(clip)), track_(track) {}
  EngineResult<InversePtr> apply(DispatchContext& context) override;
  std::string_view kind() const noexcept override { return "RestoreClipInverse"; }

 private:
  models::Clip clip_;
  models::TrackId track_;
};

class MoveClipInverse final : public Inverse {
 public:
  MoveClipInverse(models::RationalTime start, models::ClipId clip, models::TrackId track)
      : start_(start), clip_(clip), track_(track) {}
  EngineResult<InversePtr> apply(DispatchContext& context) override;
  std::string_view kind() const noexcept override { return "MoveClipInverse"; }

 private:
  models::RationalTime start_;
  models::ClipId clip_;
  models::TrackId track_;
};

class ShiftClipsInverse final : public Inverse {
 public:
  ShiftClipsInverse(models::RationalTime from, models::RationalTime delta, models::TrackId track)
      : from_(from), delta_(delta), track_(track) {}
  EngineResult<InversePtr> apply(DispatchContext& context) override;
  std::string_view kind() const noexcept override { return "ShiftClipsInverse"; }

 private:
  models::RationalTime from_;
  models::RationalTime delta_;
  models::TrackId track_;
};

struct CreatedClip {
  models::ClipId clip;
  InversePtr inverse;
};

EngineResult<CreatedClip> apply_add_clip(DispatchContext& context, models::TrackId track, models::MediaId media,
                                         models::TimeRange source, models::RationalTime start);
EngineResult<InversePtr> apply_move_clip(DispatchContext& context, models::ClipId clip, models::TrackId to_track,
                                         models::RationalTime start);
EngineResult<InversePtr> apply_trim_clip(DispatchContext& context, models::ClipId clip, models::TimeRange range);
EngineResult<InversePtr> apply_remove_clip(DispatchContext& context, models::ClipId clip);
EngineResult<CreatedClip> apply_duplicate_clip(DispatchContext& context, models::ClipId clip,
                                               models::TrackId to_track, models::RationalTime start);
EngineResult<InversePtr> apply_shift_clips(DispatchContext& context, models::TrackId track, models::RationalTime from,
                                           models::RationalTime delta);

}  // namespace morvane::engine
