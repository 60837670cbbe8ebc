#include "desktop/preview_worker/edit_helpers.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/log.hpp"

namespace morvane::desktop::preview_worker {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::preview_worker::edit_helpers";

}  // namespace

std::optional<std::uint64_t> parse_id(std::string_view text) noexcept {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<models::ClipId> parse_clip_id(std::string_view target, std::string_view log_name,
                                            const std::string& text) {
  auto id = parse_id(text);
  if (!id) {
    log::error(target, std::string(log_name) + " ignored: unparsable clip id", log::kv("clip", text));
    return std::nullopt;
  }
  return models::ClipId{*id};
}

std::optional<std::string> apply_or_message(engine::Engine& engine, engine::Action action) {
  auto outcome = engine.apply(std::move(action));
  if (!outcome) return outcome.error().message();
  return std::nullopt;
}

std::string_view lane_prefix(models::TrackKind kind) noexcept {
  switch (kind) {
    case models::TrackKind::Video: return "V";
    case models::TrackKind::Audio: return "A";
    case models::TrackKind::Text: return "T";
    case models::TrackKind::Sticker: return "ST";
    case models::TrackKind::Effect: return "FX";
    case models::TrackKind::Filter: return "F";
    case models::TrackKind::Adjustment: return "ADJ";
  }
  return "V";
}

std::expected<models::TrackId, std::string> add_lane_track(engine::Engine& engine, models::TrackKind kind,
                                                           std::int64_t row) {
  const models::Timeline& timeline = engine.project.timeline;
  std::uint64_t same_kind = 0;
  for (const auto& [id, track] : timeline.tracks) {
    if (track.kind == kind) ++same_kind;
  }
  const auto count = static_cast<std::int64_t>(timeline.order.size());
  const std::int64_t position = row < 0 ? count : std::clamp<std::int64_t>(count - row, 0, count);
  std::string name = std::string(lane_prefix(kind)) + std::to_string(same_kind + 1);
  auto outcome = engine.apply(engine::Action::AddTrack{kind, std::move(name), static_cast<std::uint64_t>(position), false});
  if (!outcome) return std::unexpected(outcome.error().message());
  const engine::EditChange* change = outcome->edit();
  if (change != nullptr) {
    if (const auto* created = std::get_if<engine::EditChange::CreatedTrack>(&change->value)) return created->track;
  }
  return std::unexpected("unexpected add-track outcome: " + outcome->debug_string());
}

std::expected<models::ClipId, std::string> add_content_clip(engine::Engine& engine, models::TrackId track,
                                                            const models::ClipSource& content, std::int64_t start,
                                                            std::int64_t duration) {
  const models::Rational rate = engine.project.timeline.frame_rate;
  auto action = [&]() -> engine::Action {
    if (const auto* media = content.get_if<models::ClipSource::Media>())
      return engine::Action::AddClip{track, media->media, media->source, models::RationalTime{start, rate}};
    const auto& generated = *content.get_if<models::ClipSource::Generated>();
    const models::TimeRange range{models::RationalTime{start, rate},
                                  models::RationalTime{std::max<std::int64_t>(duration, 1), rate}};
    return engine::Action::AddGenerated{track, generated.generator, range};
  };
  auto outcome = engine.apply(action());
  if (!outcome) return std::unexpected(outcome.error().message());
  const engine::EditChange* change = outcome->edit();
  if (change != nullptr) {
    if (const auto* created = std::get_if<engine::EditChange::Created>(&change->value)) return created->clip;
  }
  return std::unexpected("unexpected add outcome: " + outcome->debug_string());
}

void remove_track_if_emptied(engine::Engine& engine, models::TrackId track) {
  const models::Track* found = engine.project.timeline.track(track);
  if (found == nullptr || !found->clips.empty() || found->pinned || found->main) return;
  if (engine.project.timeline.main_track() == track) return;
  if (auto error = apply_or_message(engine, engine::Action::RemoveTrack{track}))
    log::error(kLogTarget, "failed to remove emptied track: " + *error, log::kv("track", track.value));
}

std::vector<models::ClipId> linked_partner_ids(const models::Project& project, models::ClipId clip) {
  const models::Clip* found = project.clip(clip);
  if (found == nullptr || !found->link) return {clip};
  std::vector<models::ClipId> out;
  for (const models::TrackId id : project.timeline.order) {
    const models::Track* track = project.timeline.track(id);
    if (track == nullptr) continue;
    for (const models::Clip* c : track->clips_in_order()) {
      if (c->link == found->link) out.push_back(c->id);
    }
  }
  return out;
}

}  // namespace morvane::desktop::preview_worker
