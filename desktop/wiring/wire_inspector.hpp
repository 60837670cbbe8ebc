#pragma once
// The look wiring: the clip inspector's, the keyframe lanes' and the effects
// panel's edits turned into preview worker commands, the built-in catalogue
// lists of both panels, and the font list filled from its own thread.
//
// Handlers run on the UI thread and never block; each holds its own copy of
// the preview worker's sender and no window handle, apart from the text
// preview's reset, which reads the playhead. A command the worker can no
// longer take is dropped without a message.
//
// The values of the composite callbacks arrive as maps with these keys
// (numbers as floats unless noted; a missing key reads as its default):
//   set_clip_audio            volume, fade_in, fade_out (seconds)
//   set_clip_fades            fade_in, fade_out
//   set_clip_crop edges       left, top, right, bottom (fractions of the frame)
//   set_clip_adjust           brightness, contrast, saturation, exposure, temperature
//   override_look             filter (text), intensity (1), tick (int), the five adjustments
//   set_generator, apply_text_style
//                             text, and the style values of `text_style_from_map`
//   override_generator, preview_text_style
//                             the same, with tick (int)
//   override_generator_size   width, height, tick (int)
//   transition identities     a clip id text, or a map with clip_id

#include <QVariant>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/thread_set.hpp"
#include "core/ui_poster.hpp"
#include "desktop/preview_worker/handle.hpp"
#include "desktop/timeline/keyframes.hpp"
#include "desktop/wiring/main_window.hpp"
#include "models/clip.hpp"
#include "models/param.hpp"

namespace morvane::desktop {

// The insets as a rectangle: x = left, y = top; each side at least 0.01 of
// the frame (also when the difference is not a number).
models::CropRect crop_rect_from_insets(float left, float top, float right, float bottom) noexcept;

// 0 Linear, 1 EaseIn, 2 EaseOut, 3 EaseInOut, 4 Bezier(0, 0, 0, 0); any
// other index Linear.
models::Easing easing_from_index(std::int32_t index) noexcept;

// The speed slider's value as the ratio num / 1000 (0 / 1 when it is not a
// number; the worker refuses it).
std::pair<std::int64_t, std::int64_t> speed_ratio(float speed) noexcept;

// The style panel's values; colours are colour values or "#rrggbb" texts,
// each with its opacity in [0, 1] where the panel has one (background_opacity,
// shadow_opacity).
timeline::TextStyleInput text_style_from_map(const QVariantMap& values);

// The catalogue rows the two panels list, as maps {id, label} (stickers also
// carry image, width, height and animated).
QVariantList filter_rows();
QVariantList entrance_animation_rows();
QVariantList exit_animation_rows();
QVariantList combo_animation_rows();       // not text-only
QVariantList text_combo_animation_rows();  // text-only ones included
QVariantList effect_rows();
QVariantList transition_rows();
QVariantList sticker_rows();

// Sets the inspector's font list to the names, in their order; nothing off
// the UI thread or once the window is gone.
void apply_font_families(const app::WindowRef& ref, const std::vector<std::string>& names);

// Installs every handler and fills the catalogue lists, then starts the font
// enumeration thread "morvane-fonts" in `threads`, which posts its list
// through `poster` (nothing when the poster or the thread set is null, or
// the poster refuses it).
void wire_look_callbacks(const app::WindowRef& ref, const preview_worker::PreviewWorkerHandle& preview,
                         std::shared_ptr<UiPoster> poster, ThreadSet* threads = nullptr);

}  // namespace morvane::desktop
