#include "desktop/view_queries.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>

#include <QVariantMap>

#include "desktop/timeline/keyframes.hpp"
#include "desktop/timeline/ruler.hpp"
#include "desktop/timeline/selection.hpp"
#include "desktop/timeline/timecode.hpp"
#include "ui/globals/ui_globals.hpp"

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

float number(const QVariantMap& args, const char* key, float fallback = 0) {
  const auto found = args.find(QString::fromLatin1(key));
  if (found == args.end()) return fallback;
  bool ok = false;
  const double value = found->toDouble(&ok);
  return ok ? static_cast<float>(value) : fallback;
}

int integer(const QVariantMap& args, const char* key) {
  const auto found = args.find(QString::fromLatin1(key));
  return found == args.end() ? 0 : found->toInt();
}

ViewSizes view_sizes(const QVariantMap& args) {
  return {number(args, "canvas_width"), number(args, "canvas_height"), number(args, "viewport_width"),
          number(args, "viewport_height")};
}

QVariant view_record(const ViewState& view) {
  return QVariantMap{{QStringLiteral("pan_x"), view.pan_x},
                     {QStringLiteral("pan_y"), view.pan_y},
                     {QStringLiteral("zoom"), view.zoom}};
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

namespace morvane::desktop {

// The argument records of the view and ruler callbacks are maps keyed by
// the names below; a missing number reads as 0 (the zoom as 1).
void install_query_callbacks(ui::UiGlobals& globals) {
  ui::TimecodeHelpers& timecode = globals.timecode();
  timecode.on_format_timecode([](int frame, int num, int den, bool drop_frame) {
    return QString::fromStdString(timeline::format_timecode(frame, num, den, drop_frame));
  });

  globals.ruler_helpers().on_ruler_ticks([](const QVariant& value) {
    const QVariantMap args = value.toMap();
    const auto ticks = timeline::ruler_ticks(number(args, "origin_x"), number(args, "width"),
                                             number(args, "px_per_frame"), integer(args, "fps_num"),
                                             integer(args, "fps_den"));
    QVariantList out;
    out.reserve(static_cast<qsizetype>(ticks.size()));
    for (const timeline::RulerTick& tick : ticks) {
      out.push_back(QVariantMap{{QStringLiteral("label"), QString::fromStdString(tick.label)},
                                {QStringLiteral("x"), tick.x},
                                {QStringLiteral("major"), tick.major}});
    }
    return QVariant(out);
  });

  globals.clip_queries().on_selection_contains([](const QStringList& selection, const QString& clip_id) {
    return selection.contains(clip_id, Qt::CaseSensitive);
  });

}

void install_canvas_view_callbacks(ui::UiGlobals& globals) {
  ui::CanvasGeometry& canvas = globals.canvas_geometry();
  canvas.on_clamp_pan([](const QVariant& value) {
    const QVariantMap args = value.toMap();
    return view_record(
        clamp_view(view_sizes(args), number(args, "zoom", 1), number(args, "pan_x"), number(args, "pan_y")));
  });
  canvas.on_pan_by([](const QVariant& value) {
    const QVariantMap args = value.toMap();
    return view_record(pan_by(view_sizes(args), number(args, "zoom", 1), number(args, "pan_x"), number(args, "pan_y"),
                              number(args, "dx"), number(args, "dy")));
  });
  canvas.on_zoom_at([](const QVariant& value) {
    const QVariantMap args = value.toMap();
    return view_record(zoom_at(view_sizes(args), number(args, "zoom", 1), number(args, "pan_x"),
                               number(args, "pan_y"), number(args, "pointer_x"), number(args, "pointer_y"),
                               number(args, "requested_zoom", 1)));
  });
}

}  // namespace morvane::desktop
