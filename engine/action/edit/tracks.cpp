#include "engine/action/edit/tracks.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "core/error.hpp"

namespace morvane::engine {

using models::ModelError;

namespace {

ModelError unknown_track(models::TrackId id) { return ModelError::UnknownTrack{id}; }

void store_flag(bool& field, FlagArg value) {
  if (value != FlagArg::Unchanged) field = value == FlagArg::True;
}

// Sets each listed clip's link, checking every clip first. The entry puts
// the replaced values back.
EngineResult<InversePtr> write_links(models::Project& project, const LinkList& links) {
  for (const auto& [clip, link] : links)
    if (project.clip(clip) == nullptr) return std::unexpected(ModelError{ModelError::UnknownClip{clip}});
  LinkList previous;
  previous.reserve(links.size());
  for (const auto& [clip, link] : links) {
    models::Clip* c = project.timeline.clip(clip);
    previous.emplace_back(clip, c->link);
    c->link = link;
  }
  return make_inverse<RestoreLinksInverse>(std::move(previous));
}

}  // namespace

EngineResult<InversePtr> RemoveTrackInverse::apply(DispatchContext& context) {
  return apply_remove_track(context, track_);
}

EngineResult<InversePtr> RestoreTrackInverse::apply(DispatchContext& context) {
  const models::TrackId id = MORVANE_TRY(context.project.timeline.insert_track_with_clips(std::move(track_), index_));
  return make_inverse<RemoveTrackInverse>(id);
}

EngineResult<InversePtr> MoveTrackInverse::apply(DispatchContext& context) {
  MORVANE_TRY_VOID(context.project.timeline.move_track(track_, static_cast<std::size_t>(to_index_)));
  return make_inverse<MoveTrackInverse>(track_, then_index_, to_index_);
}

EngineResult<InversePtr> RestoreTrackNameInverse::apply(DispatchContext& context) {
  return apply_set_track_name(context, track_, std::move(name_));
}

EngineResult<InversePtr> RestoreTrackFlagsInverse::apply(DispatchContext& context) {
  return apply_set_track_flags(context, track_, flag_arg(flags_.enabled), flag_arg(flags_.muted),
                               flag_arg(flags_.locked), flag_arg(flags_.duck_source));
}

EngineResult<InversePtr> RestoreLinksInverse::apply(DispatchContext& context) {
  return write_links(context.project, links_);
}

EngineResult<InversePtr> RemoveMarkerInverse::apply(DispatchContext& context) {
  return apply_remove_marker(context, marker_);
}

EngineResult<InversePtr> RestoreMarkerInverse::apply(DispatchContext& context) {
  const models::MarkerId id = MORVANE_TRY(context.project.timeline.add_marker(std::move(marker_)));
  return make_inverse<RemoveMarkerInverse>(id);
}

EngineResult<InversePtr> RevertMarkerInverse::apply(DispatchContext& context) {
  return apply_set_marker(context, previous_.id, previous_.tick, std::move(previous_.name), previous_.color);
}

EngineResult<InversePtr> RestoreProjectNameInverse::apply(DispatchContext& context) {
  return apply_rename_project(context, std::move(name_));
}

EngineResult<InversePtr> RestoreCanvasInverse::apply(DispatchContext& context) {
  return apply_set_canvas(context, canvas_.aspect, canvas_.background);
}

EngineResult<CreatedTrack> apply_add_track(DispatchContext& context, models::TrackKind kind, std::string name,
                                           std::optional<std::uint64_t> index, bool pinned) {
  const auto id = models::TrackId::next();
  if (!id) return std::unexpected(ModelError::ids_exhausted("track"));
  models::Track track = models::Track::make(*id, kind, std::move(name));
  track.pinned = pinned;
  models::Timeline& timeline = context.project.timeline;
  const std::size_t position =
      index ? static_cast<std::size_t>(std::min<std::uint64_t>(*index, timeline.order.size())) : timeline.order.size();
  MORVANE_TRY(timeline.insert_track_at(std::move(track), position));
  return CreatedTrack{*id, make_inverse<RemoveTrackInverse>(*id)};
}

EngineResult<InversePtr> apply_remove_track(DispatchContext& context, models::TrackId track) {
  models::Timeline& timeline = context.project.timeline;
  auto at = std::find(timeline.order.begin(), timeline.order.end(), track);
  if (at == timeline.order.end()) return std::unexpected(unknown_track(track));
  const auto index = static_cast<std::size_t>(at - timeline.order.begin());
  auto removed = timeline.remove_track(track);
  if (!removed) return std::unexpected(unknown_track(track));
  return make_inverse<RestoreTrackInverse>(std::move(*removed), index);
}

EngineResult<InversePtr> apply_move_track(DispatchContext& context, models::TrackId track, std::uint64_t index) {
  models::Timeline& timeline = context.project.timeline;
  auto at = std::find(timeline.order.begin(), timeline.order.end(), track);
  if (at == timeline.order.end()) return std::unexpected(unknown_track(track));
  const auto current = static_cast<std::uint64_t>(at - timeline.order.begin());
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(index, std::numeric_limits<std::size_t>::max()));
  MORVANE_TRY_VOID(timeline.move_track(track, wanted));
  return make_inverse<MoveTrackInverse>(track, current, index);
}

EngineResult<InversePtr> apply_set_track_name(DispatchContext& context, models::TrackId track, std::string name) {
  models::Track* t = context.project.timeline.track(track);
  if (t == nullptr) return std::unexpected(unknown_track(track));
  std::swap(t->name, name);
  return make_inverse<RestoreTrackNameInverse>(std::move(name), track);
}

EngineResult<InversePtr> apply_set_track_flags(DispatchContext& context, models::TrackId track, FlagArg enabled,
                                               FlagArg muted, FlagArg locked, FlagArg duck_source) {
  models::Track* t = context.project.timeline.track(track);
  if (t == nullptr) return std::unexpected(unknown_track(track));
  const TrackFlags before{t->enabled, t->muted, t->locked, t->duck_source};
  store_flag(t->enabled, enabled);
  store_flag(t->muted, muted);
  store_flag(t->locked, locked);
  store_flag(t->duck_source, duck_source);
  return make_inverse<RestoreTrackFlagsInverse>(track, before);
}

EngineResult<InversePtr> apply_link_clips(DispatchContext& context, const std::vector<models::ClipId>& clips) {
  const auto group = models::link_id_counter.next();
  if (!group) return std::unexpected(ModelError::ids_exhausted("link group"));
  LinkList links;
  links.reserve(clips.size());
  for (models::ClipId clip : clips) links.emplace_back(clip, *group);
  return write_links(context.project, links);
}

EngineResult<InversePtr> apply_unlink_clips(DispatchContext& context, const std::vector<models::ClipId>& clips) {
  std::unordered_set<std::uint64_t> groups;
  for (models::ClipId clip : clips) {
    const models::Clip* c = context.project.clip(clip);
    if (c == nullptr) return std::unexpected(ModelError{ModelError::UnknownClip{clip}});
    if (c->link) groups.insert(*c->link);
  }
  if (groups.empty()) return std::unexpected(ModelError{ModelError::InvalidTimeRange{}});
  LinkList links;
  const models::Timeline& timeline = context.project.timeline;
  for (models::TrackId id : timeline.order) {
    const models::Track* track = timeline.track(id);
    if (track == nullptr) continue;
    for (const models::Clip* c : track->clips_in_order())
      if (c->link && groups.contains(*c->link)) links.emplace_back(c->id, std::nullopt);
  }
  return write_links(context.project, links);
}

EngineResult<CreatedMarker> apply_add_marker(DispatchContext& context, models::RationalTime at, std::string name,
                                             std::optional<models::MarkerColor> color) {
  models::Timeline& timeline = context.project.timeline;
  if (!color) color = static_cast<models::MarkerColor>(timeline.markers.size() % models::marker_color_names.size());
  const auto id = models::MarkerId::next();
  if (!id) return std::unexpected(ModelError::ids_exhausted("marker"));
  MORVANE_TRY(timeline.add_marker(models::Marker{*id, at, std::move(name), *color}));
  return CreatedMarker{*id, make_inverse<RemoveMarkerInverse>(*id)};
}

EngineResult<InversePtr> apply_remove_marker(DispatchContext& context, models::MarkerId marker) {
  auto removed = context.project.timeline.remove_marker(marker);
  if (!removed) return std::unexpected(ModelError{ModelError::UnknownMarker{marker}});
  return make_inverse<RestoreMarkerInverse>(std::move(*removed));
}

EngineResult<InversePtr> apply_set_marker(DispatchContext& context, models::MarkerId marker, models::RationalTime at,
                                          std::string name, models::MarkerColor color) {
  models::Timeline& timeline = context.project.timeline;
  const models::Marker* current = timeline.marker(marker);
  if (current == nullptr) return std::unexpected(ModelError{ModelError::UnknownMarker{marker}});
  models::Marker previous = *current;
  MORVANE_TRY_VOID(timeline.update_marker(marker, at, std::move(name), color));
  return make_inverse<RevertMarkerInverse>(std::move(previous));
}

EngineResult<InversePtr> apply_rename_project(DispatchContext& context, std::string name) {
  std::swap(context.project.name, name);
  return make_inverse<RestoreProjectNameInverse>(std::move(name));
}

EngineResult<InversePtr> apply_set_canvas(DispatchContext& context, models::CanvasAspect aspect,
                                          std::array<std::uint8_t, 3> background) {
  const models::CanvasSettings before = context.project.timeline.canvas;
  context.project.timeline.canvas = models::CanvasSettings{aspect, background};
  return make_inverse<RestoreCanvasInverse>(before);
}

}  // namespace morvane::engine
