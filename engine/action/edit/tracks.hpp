#pragma once
// Appliers of the edits that leave clip content alone: tracks (add, remove,
// move, rename, flags), link groups, markers, the project name and the
// canvas; and their undo entries.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/history.hpp"
#include "models/canvas.hpp"
#include "models/ids.hpp"
#include "models/marker.hpp"
#include "models/schema.hpp"
#include "models/track.hpp"

namespace morvane::engine {

// A track flag as the flag edit takes it.
enum class FlagArg : std::uint8_t { False = 0, True = 1, Unchanged = 2 };
constexpr FlagArg flag_arg(bool value) noexcept { return value ? FlagArg::True : FlagArg::False; }

class RemoveTrackInverse final : public Inverse {
 public:
  explicit RemoveTrackInverse(models::TrackId track) : track_(track) {}
  EngineResult<InversePtr> apply(DispatchContext& context) override;
  std::string_view kind() const noexcept override { return "RemoveTrackInverse"; }

 private:
  models::TrackId track_;
};

class RestoreTrackInverse final : public Inverse {
 public:
  RestoreTrackInverse(models::Track track, std::size_t index) : track_(std::move(track)), index_(index) {}
  EngineResult<InversePtr> apply(DispatchContext& context) override;
  std::string_view kind() const noexcept override { return "RestoreTrackInverse"; }

 private:
  models::Track track_;
  std::size_t index_;
};

class MoveTrackInverse final : public Inverse {
 public:
  MoveTrackInverse(models::TrackId track, std::uint64_t to_index, std::uint64_t then_index)
      : track_(track), to_index_(to_index), then_index_(then_index) {}
  EngineResult<InversePtr> apply(DispatchContext& context) override;
  std::string_view kind() const noexcept override { return "MoveTrackInverse"; }

 private:
  models::TrackId track_;
  std::uint64_t to_index_;
  std::uint64_t then_index_;
};

class RestoreTrackNameInverse final : public Inverse {
 public:
  RestoreTrackNameInverse(std::string name, models::TrackId track) : name_(std::move(name)), track_(track) {}
  EngineResult<InversePtr> apply(DispatchContext& context) override;
  std::string_view kind() const noexcept override { return "RestoreTrackNameInverse"; }

 private:
  std::string name_;
  models::TrackId track_;
};

struct TrackFlags {
  bool enabled = true;
  bool muted = false;
  bool locked = false;
  bool duck_source = false;
};

class RestoreTrackFlagsInverse final : public Inverse {
 public:
  RestoreTrackFlagsInverse(models::TrackId track, TrackFlags flags) : track_(track), flags_(flags) {}
  EngineResult<InversePtr> apply(DispatchContext& context) override;
  std::string_view kind() const noexcept override { return "RestoreTrackFlagsInverse"; }

 private:
  models::TrackId track_;
  TrackFlags flags_;
};

using LinkList = std::vector<std::pair<models::ClipId, std::optional<std::uint64_t>>>;

class RestoreLinksInverse final : public Inverse {
 public:
  explicit RestoreLinksInverse(LinkList links) : links_(std::move(links)) {}
  EngineResult<InversePtr> apply(DispatchContext& context) override;
  std::string_view kind() const noexcept override { return "RestoreLinksInverse"; }

 private:
  LinkList links_;
};

class RemoveMarkerInverse final : public Inverse {
 public:
  explicit RemoveMarkerInverse(models::MarkerId marker) : marker_(marker) {}
  EngineResult<InversePtr> apply(DispatchContext& context) override;
  std::string_view kind() const noexcept override { return "RemoveMarkerInverse"; }

 private:
  models::MarkerId marker_;
};

class RestoreMarkerInverse final : public Inverse {
 public:
  explicit RestoreMarkerInverse(models::Marker marker) : marker_(std::move(marker)) {}
  EngineResult<InversePtr> apply(DispatchContext& context) override;
  std::string_view kind() const noexcept override { return "RestoreMarkerInverse"; }

 private:
  models::Marker marker_;
};

class RevertMarkerInverse final : public Inverse {
 public:
  explicit RevertMarkerInverse(models::Marker previous) : previous_(std::move(previous)) {}
  EngineResult<InversePtr> apply(DispatchContext& context) override;
  std::string_view kind() const noexcept override { return "RevertMarkerInverse"; }

 private:
  models::Marker previous_;
};

class RestoreProjectNameInverse final : public Inverse {
 public:
  explicit RestoreProjectNameInverse(std::string name) : name_(std::move(name)) {}
  EngineResult<InversePtr> apply(DispatchContext& context) override;
  std::string_view kind() const noexcept override { return "RestoreProjectNameInverse"; }

 private:
  std::string name_;
};

class RestoreCanvasInverse final : public Inverse {
 public:
  explicit RestoreCanvasInverse(models::CanvasSettings canvas) : canvas_(canvas) {}
  EngineResult<InversePtr> apply(DispatchContext& context) override;
  std::string_view kind() const noexcept override { return "RestoreCanvasInverse"; }

 private:
  models::CanvasSettings canvas_;
};

struct CreatedTrack {
  models::TrackId track;
  InversePtr inverse;
};
struct CreatedMarker {
  models::MarkerId marker;
  InversePtr inverse;
};

EngineResult<CreatedTrack> apply_add_track(DispatchContext& context, models::TrackKind kind, std::string name,
                                           std::optional<std::uint64_t> index, bool pinned);
EngineResult<InversePtr> apply_remove_track(DispatchContext& context, models::TrackId track);
EngineResult<InversePtr> apply_move_track(DispatchContext& context, models::TrackId track, std::uint64_t index);
EngineResult<InversePtr> apply_set_track_name(DispatchContext& context, models::TrackId track, std::string name);
EngineResult<InversePtr> apply_set_track_flags(DispatchContext& context, models::TrackId track, FlagArg enabled,
                                               FlagArg muted, FlagArg locked, FlagArg duck_source);
EngineResult<InversePtr> apply_link_clips(DispatchContext& context, const std::vector<models::ClipId>& clips);
EngineResult<InversePtr> apply_unlink_clips(DispatchContext& context, const std::vector<models::ClipId>& clips);
EngineResult<CreatedMarker> apply_add_marker(DispatchContext& context, models::RationalTime at, std::string name,
                                             std::optional<models::MarkerColor> color);
EngineResult<InversePtr> apply_remove_marker(DispatchContext& context, models::MarkerId marker);
EngineResult<InversePtr> apply_set_marker(DispatchContext& context, models::MarkerId marker, models::RationalTime at,
                                          std::string name, models::MarkerColor color);
EngineResult<InversePtr> apply_rename_project(DispatchContext& context, std::string name);
EngineResult<InversePtr> apply_set_canvas(DispatchContext& context, models::CanvasAspect aspect,
                                          std::array<std::uint8_t, 3> background);

}  // namespace morvane::engine
