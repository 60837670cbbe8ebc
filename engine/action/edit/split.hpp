#pragma once
// Appliers of split, ripple delete and ripple insert, and their undo
// entries. A ripple acts on one track: clips of other tracks, linked ones
// included, never move.

#include "engine/action/edit/placement.hpp"
#include "engine/history.hpp"
#include "models/clip.hpp"
#include "models/ids.hpp"
#include "models/time.hpp"

namespace morvane::engine {

class UnsplitClipInverse final : public Inverse {
 public:
  UnsplitClipInverse(models::Clip before, models::ClipId left, models::ClipId right)
      : before_(std::move(before)), left_(left), right_(right) {}
  EngineResult<InversePtr> apply(DispatchContext& context) override;
  std::string_view kind() const noexcept override { return "UnsplitClipInverse"; }

 private:
  models::Clip before_;
  models::ClipId left_;
  models::ClipId right_;
};

class ResplitClipInverse final : public Inverse {
 public:
  ResplitClipInverse(models::Clip left_part, models::Clip right_part, models::ClipId left, models::TrackId track,
                     models::ClipId right)
      : left_part_(std::move(left_part)), right_part_(std::move(right_part)), left_(left), track_(track),
        right_(right) {}
  EngineResult<InversePtr> apply(DispatchContext& context) override;
  std::string_view kind() const noexcept override { return "ResplitClipInverse"; }

 private:
  models::Clip left_part_;
  models::Clip right_part_;
  models::ClipId left_;
  models::TrackId track_;
  models::ClipId right_;
};

class RippleRestoreInverse final : public Inverse {
 public:
  RippleRestoreInverse(models::Clip clip, models::TrackId track) : clip_(std::move(clip)), track_(track) {}
  EngineResult<InversePtr> apply(DispatchContext& context) override;
  std::string_view kind() const noexcept override { return "RippleRestoreInverse"; }

 private:
  models::Clip clip_;
  models::TrackId track_;
};

class RippleDeleteInverse final : public Inverse {
 public:
  explicit RippleDeleteInverse(models::ClipId clip) : clip_(clip) {}
  EngineResult<InversePtr> apply(DispatchContext& context) override;
  std::string_view kind() const noexcept override { return "RippleDeleteInverse"; }

 private:
  models::ClipId clip_;
};

EngineResult<CreatedClip> apply_split_clip(DispatchContext& context, models::ClipId clip, models::RationalTime at);
EngineResult<InversePtr> apply_ripple_delete(DispatchContext& context, models::ClipId clip);
// Pushes the clips at or after `at` right by the new clip's length, then
// adds the clip at `at`; a failed add pushes them back.
EngineResult<CreatedClip> ripple_insert(DispatchContext& context, models::TrackId track, models::MediaId media,
                                        models::TimeRange source, models::RationalTime at);

}  // namespace morvane::engine
