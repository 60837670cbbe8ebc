#include "engine/capabilities.hpp"

namespace morvane::engine {
namespace {

bool audio_can_be_extracted(const models::Project& project, const models::Clip& clip, models::TrackKind kind) {
  const auto* media = clip.content.get_if<models::ClipSource::Media>();
  if (media == nullptr) return false;
  if (project.media_pool.empty()) return false;
  const models::MediaSource* entry = project.media(media->media);
  if (entry == nullptr || entry->is_image) return false;
  if (kind != models::TrackKind::Video) return false;
  if (entry->width == 0 || clip.freeze_frame || !entry->has_audio) return false;
  return !project.timeline.has_linked_audio(clip.id);
}

bool is_generator(const models::Clip& clip, auto tag) {
  const auto* generated = clip.content.get_if<models::ClipSource::Generated>();
  return generated != nullptr && generated->generator.is<decltype(tag)>();
}

}  // namespace

ClipEditCapabilities clip_edit_capabilities(const models::Project& project, const models::Clip& clip,
                                            models::TrackKind track_kind) {
  const bool audio_lane = track_kind == models::TrackKind::Audio;
  const bool media = clip.content.is<models::ClipSource::Media>();
  const bool retimable = media && !clip.freeze_frame;
  ClipEditCapabilities out;
  out.can_transform = !audio_lane;
  out.can_animate = !audio_lane;
  out.can_adjust_audio = audio_lane && !clip.freeze_frame;
  out.can_reverse = retimable;
  out.can_edit_text = is_generator(clip, models::Generator::Text{});
  out.can_edit_shape = is_generator(clip, models::Generator::Shape{});
  out.can_apply_effects = !audio_lane;
  out.can_grade = !audio_lane;
  out.can_trim = true;
  out.can_retime = retimable;
  out.can_duplicate = true;
  out.can_extract_audio = audio_can_be_extracted(project, clip, track_kind);
  return out;
}

}  // namespace morvane::engine
