#include "desktop/preview_worker/markers_tracks.hpp"

#include <algorithm>
#include <string>

#include "core/log.hpp"
#include "core/white_space.hpp"
#include "desktop/preview_worker/edit_helpers.hpp"
#include "desktop/preview_worker/handle.hpp"

namespace morvane::desktop::preview_worker {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::preview_worker::markers_tracks";

using engine::Action;

std::optional<std::uint64_t> parse_or_log(std::string_view log_name, std::string_view what, std::string_view field,
                                          const std::string& text) {
  auto id = parse_id(text);
  if (!id) {
    log::error(kLogTarget, std::string(log_name) + " ignored: unparsable " + std::string(what) + " id",
               log::kv(field, text));
  }
  return id;
}

models::RationalTime marker_tick(const WorkerState& s, std::int64_t tick) {
  return models::RationalTime{std::max<std::int64_t>(tick, 0), s.tick_rate};
}

}  // namespace

std::optional<models::MarkerColor> marker_color_from_name(std::string_view name) noexcept {
  for (std::size_t i = 0; i < models::marker_color_names.size(); ++i) {
    if (models::marker_color_names[i] == name) return static_cast<models::MarkerColor>(i);
  }
  return std::nullopt;
}

void add_marker(WorkerState& state, const PreviewCommand::AddMarker& command) {
  auto outcome = state.engine.apply(
      Action::AddMarker{marker_tick(state, command.tick), command.name, marker_color_from_name(command.color)});
  if (!outcome) {
    log::error(kLogTarget, "add marker failed: " + outcome.error().message(), log::kv("at_tick", command.tick));
    return;
  }
  const engine::EditChange* change = outcome->edit();
  const auto* created = change ? std::get_if<engine::EditChange::CreatedMarker>(&change->value) : nullptr;
  if (created == nullptr) {
    log::error(kLogTarget, "unexpected add-marker outcome: " + outcome->debug_string(), log::kv("at_tick", command.tick));
    return;
  }
  log::info(kLogTarget, "added timeline marker", log::kv("id", created->marker.value), log::kv("at_tick", command.tick));
  publish_projection(state.engine, state.ctx);
}

void set_marker(WorkerState& state, const PreviewCommand::SetMarker& command) {
  auto id = parse_or_log("set-marker", "marker", "marker", command.marker);
  if (!id) return;
  const models::MarkerId marker{*id};
  std::optional<models::MarkerColor> color = marker_color_from_name(command.color);
  if (!color) {
    const models::Marker* current = state.engine.project.timeline.marker(marker);
    color = current ? current->color : models::MarkerColor::Teal;
  }
  if (auto error = apply_or_message(
          state.engine, Action::SetMarker{marker, marker_tick(state, command.tick), command.name, *color})) {
    log::error(kLogTarget, "set marker failed: " + *error, log::kv("marker_id", marker.value));
    return;
  }
  log::info(kLogTarget, "updated timeline marker", log::kv("marker_id", marker.value), log::kv("at_tick", command.tick));
  publish_projection(state.engine, state.ctx);
}

void remove_marker(WorkerState& state, const PreviewCommand::RemoveMarker& command) {
  auto id = parse_or_log("remove-marker", "marker", "marker", command.marker);
  if (!id) return;
  if (auto error = apply_or_message(state.engine, Action::RemoveMarker{models::MarkerId{*id}})) {
    log::error(kLogTarget, "remove marker failed: " + *error, log::kv("marker_id", *id));
    return;
  }
  log::info(kLogTarget, "removed timeline marker", log::kv("marker_id", *id));
  publish_projection(state.engine, state.ctx);
}

void remove_track(WorkerState& state, const PreviewCommand::RemoveTrack& command) {
  auto id = parse_or_log("remove-track", "track", "track", command.track);
  if (!id) return;
  const models::TrackId track{*id};
  if (state.engine.project.timeline.main_track() == track) {
    log::info(kLogTarget, "remove-track ignored: main track is permanent", log::kv("track_id", track.value));
    return;
  }
  if (auto error = apply_or_message(state.engine, Action::RemoveTrack{track})) {
    log::error(kLogTarget, "remove track failed: " + *error, log::kv("track_id", track.value));
    return;
  }
  log::info(kLogTarget, "removed track", log::kv("track_id", track.value));
  publish_projection(state.engine, state.ctx);
}

void move_track(WorkerState& state, const PreviewCommand::MoveTrack& command) {
  auto id = parse_or_log("move-track", "track", "track", command.track);
  if (!id) return;
  // A negative position names no place in the order; it is refused rather
  // than read as a huge one (which would move the track to the end).
  if (command.index < 0) {
    log::error(kLogTarget, "move track failed: index out of range", log::kv("track_id", *id),
               log::kv("index", command.index));
    return;
  }
  const auto index = static_cast<std::uint64_t>(command.index);
  if (auto error = apply_or_message(state.engine, Action::MoveTrack{models::TrackId{*id}, index})) {
    log::error(kLogTarget, "move track failed: " + *error, log::kv("track_id", *id), log::kv("index", command.index));
    return;
  }
  log::info(kLogTarget, "moved track", log::kv("track_id", *id), log::kv("index", command.index));
  publish_projection(state.engine, state.ctx);
}

void set_track_name(WorkerState& state, const PreviewCommand::SetTrackName& command) {
  auto id = parse_or_log("set-track-name", "track", "track", command.track);
  if (!id) return;
  const std::string name(trim_white_space(command.name));
  if (name.empty()) return;
  if (auto error = apply_or_message(state.engine, Action::SetTrackName{models::TrackId{*id}, name})) {
    log::error(kLogTarget, "rename track failed: " + *error, log::kv("track_id", *id));
    return;
  }
  log::info(kLogTarget, "renamed track", log::kv("track_id", *id), log::kv("name", name));
  publish_projection(state.engine, state.ctx);
}

}  // namespace morvane::desktop::preview_worker
