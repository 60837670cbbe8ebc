#include "models/project_content.hpp"

#include <fmt/format.h>

#include "core/error.hpp"
#include "models/catalog.hpp"
#include "models/project_look.hpp"

namespace morvane::models {
namespace {

ModelError invalid(std::string text) { return ModelError::invalid_parameter(std::move(text)); }

}  // namespace

Status<ModelError> apply_text_effect_preset(Generator& generator) {
  auto* text = generator.get_if<Generator::Text>();
  if (text == nullptr || !text->style.effect_preset) return {};
  const TextEffectPreset* preset = text_effect_by_id(*text->style.effect_preset);
  if (preset == nullptr)
    return std::unexpected(invalid(fmt::format("unknown text effect '{}'", *text->style.effect_preset)));
  text->style.stroke = preset->stroke;
  text->style.background = preset->background;
  text->style.shadow = preset->shadow;
  return {};
}

ModelResult<ClipId> add_generated(Project& project, TrackId track, Generator generator, TimeRange range) {
  const Rational rate = project.timeline.frame_rate;
  if (range.start.rate != rate) return std::unexpected(ModelError::RateMismatch{rate, range.start.rate});
  if (range.duration.value < 1) return std::unexpected(ModelError::InvalidTimeRange{});
  MORVANE_TRY_VOID(apply_text_effect_preset(generator));
  MORVANE_TRY_VOID(generator.validate_shape());
  auto id = ClipId::next();
  if (!id) return std::unexpected(ModelError::ids_exhausted("clip"));
  return project.timeline.insert_clip(track, Clip::make(*id, ClipSource::Generated{std::move(generator)}, range));
}

Status<ModelError> set_generator(Project& project, ClipId clip, Generator generator) {
  ClipOnTrack found = MORVANE_TRY(resolve_clip_and_track(project, clip));
  const TrackId track = found.track->id;
  const TrackKind kind = found.track->kind;
  if (found.clip->content.is<ClipSource::Media>()) return std::unexpected(ModelError::TrackKindMismatch{track, kind});
  MORVANE_TRY_VOID(apply_text_effect_preset(generator));
  MORVANE_TRY_VOID(generator.validate_shape());
  ClipSource content = ClipSource::Generated{std::move(generator)};
  if (!Generator::fits_track_kind(content, kind)) return std::unexpected(ModelError::TrackKindMismatch{track, kind});
  found.clip->content = std::move(content);
  return {};
}

Status<ModelError> set_text_editable(Project& project, ClipId clip, bool editable) {
  Clip* target = MORVANE_TRY(find_clip(project, clip));
  const auto* generated = target->content.get_if<ClipSource::Generated>();
  if (generated == nullptr || !generated->generator.is<Generator::Text>())
    return std::unexpected(invalid("text editability applies only to text generator clips"));
  target->text_editable = editable;
  return {};
}

Status<ModelError> set_replaceable(Project& project, ClipId clip, std::optional<Replaceable> slot) {
  if (!slot) {
    Clip* target = MORVANE_TRY(find_clip(project, clip));
    target->replaceable.reset();
    return {};
  }
  ClipOnTrack found = MORVANE_TRY(resolve_clip_and_track(project, clip));
  if (!found.clip->content.is<ClipSource::Media>())
    return std::unexpected(invalid("replaceable slots apply only to media clips"));
  const TrackKind needed = slot->accepts == SlotMedia::AudioOnly ? TrackKind::Audio : TrackKind::Video;
  if (found.track->kind != needed)
    return std::unexpected(invalid(
        fmt::format("a {} slot cannot sit on a {} track", to_string(slot->accepts), to_string(found.track->kind))));
  found.clip->replaceable = std::move(slot);
  return {};
}

Status<ModelError> set_clip_crop(Project& project, ClipId clip, CropRect crop, bool flip_h, bool flip_v) {
  MORVANE_TRY_VOID(crop.validate());
  ClipOnTrack found = MORVANE_TRY(resolve_visual_clip(project, clip));
  found.clip->crop = crop;
  found.clip->flip_h = flip_h;
  found.clip->flip_v = flip_v;
  return {};
}

}  // namespace morvane::models
