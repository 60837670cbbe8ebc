#include "desktop/timeline/view_queries.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>

#include "desktop/timeline/keyframes.hpp"

namespace morvane::desktop {
namespace {

float pan_limit(float zoom, float fit, float canvas, float viewport) noexcept {
  const float limit = (zoom * fit * canvas - viewport) * 0.5F;
  if (std::isnan(limit)) return 0;
  return std::max(limit, 0.0F);
}

ViewState clamped(const ViewSizes& sizes, float zoom, float pan_x, float pan_y) noexcept {
  const float fit = view_fit(sizes);
  const float limit_x = pan_limit(zoom, fit, sizes.canvas_width, sizes.viewport_width);
  const float limit_y = pan_limit(zoom, fit, sizes.canvas_height, sizes.viewport_height);
  // NaN pans fall to the centre.
  const auto clamp_axis = [](float pan, float limit) { return std::isnan(pan) ? 0.0F : std::clamp(pan, -limit, limit); };
  return {clamp_axis(pan_x, limit_x), clamp_axis(pan_y, limit_y), zoom};
}

std::string lower_utf8(std::string_view text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

}  // namespace

float clamp_view_zoom(float zoom) noexcept {
  if (!std::isfinite(zoom)) return 1.0F;
  return std::clamp(zoom, kMinViewZoom, kMaxViewZoom);
}

float view_fit(const ViewSizes& sizes) noexcept {
  // Written so that a NaN size also gives 1.
  if (!(sizes.canvas_width > 0) || !(sizes.canvas_height > 0) || !(sizes.viewport_width > 0) ||
      !(sizes.viewport_height > 0))
    return 1.0F;
  const float by_width = sizes.viewport_width / sizes.canvas_width;
  const float by_height = sizes.viewport_height / sizes.canvas_height;
  if (std::isnan(by_width)) return std::isnan(by_height) ? 1.0F : by_height;
  if (std::isnan(by_height)) return by_width;
  return std::min(by_width, by_height);
}

ViewState clamp_view(const ViewSizes& sizes, float zoom, float pan_x, float pan_y) noexcept {
  return clamped(sizes, clamp_view_zoom(zoom), pan_x, pan_y);
}

ViewState pan_by(const ViewSizes& sizes, float zoom, float pan_x, float pan_y, float dx, float dy) noexcept {
  return clamped(sizes, clamp_view_zoom(zoom), pan_x + dx, pan_y + dy);
}

ViewState zoom_at(const ViewSizes& sizes, float zoom, float pan_x, float pan_y, float pointer_x, float pointer_y,
                  float requested_zoom) noexcept {
  const float next = clamp_view_zoom(requested_zoom);
  const float ratio = zoom > 0 ? next / zoom : 1.0F;
  const float px = pointer_x - sizes.viewport_width * 0.5F;
  const float py = pointer_y - sizes.viewport_height * 0.5F;
  return clamped(sizes, next, px - ratio * (px - pan_x), py - ratio * (py - pan_y));
}

timeline::GestureTransform nudge_clip(const timeline::SequenceData& sequence, std::string_view clip_id,
                                      std::int32_t frame, float dx, float dy) {
  const auto row = timeline::find_clip_row_at(sequence, clip_id, frame);
  if (!row) return {};
  const float width = timeline::canvas_pixels(sequence.canvas_width);
  const float height = timeline::canvas_pixels(sequence.canvas_height);
  timeline::GestureTransform out;
  out.anchor_x = row->anchor_x;
  out.anchor_y = row->anchor_y;
  out.opacity = row->opacity;
  out.rotation = row->rotation;
  out.scale = row->scale;
  out.position_x = row->position_x + dx / width;
  out.position_y = row->position_y + dy / height;
  out.changed = dx != 0 || dy != 0;
  out.valid = true;
  return out;
}

std::vector<std::string> filter_names(std::string_view query, const std::vector<std::string>& names) {
  if (query.empty()) return names;
  const std::string needle = lower_utf8(query);
  std::vector<std::string> out;
  for (const std::string& name : names) {
    if (lower_utf8(name).find(needle) != std::string::npos) out.push_back(name);
  }
  return out;
}

ParamAtFrame param_at_frame(const timeline::ClipRow& row, const timeline::RowModel<timeline::KeyframeRow>& keyframes,
                            float constant, std::int32_t frame) {
  ParamAtFrame out;
  const auto at = static_cast<double>(timeline::clamped_clip_frame(row, frame));
  out.value = timeline::param_from_rows(keyframes, constant).value_at(at);
  const timeline::KeyframeNeighbours around = timeline::keyframe_prev_next(keyframes, frame);
  out.next = around.next;
  out.prev = around.prev;
  out.has_keyframes = around.has_keyframes;
  out.exact = around.at_keyframe;
  for (const timeline::KeyframeRow& key : keyframes) {
    if (key.frame == frame) {
      out.value_at_frame = key.value;
      break;
    }
  }
  return out;
}

}  // namespace morvane::desktop
