#pragma once
// Small value functions the UI handlers share: a library drag key turned
// into generated clip content, an inspector parameter name turned into a
// keyframe target, and embedded picture bytes turned into a UI image.
// Pure functions; any thread may call them. (The strips revision bump lives
// with the strip caches, strips/strip_revision.hpp.)

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "desktop/timeline/rows.hpp"
#include "models/generator.hpp"
#include "models/param.hpp"

namespace morvane::desktop {

// The dragged key names an effect; the drop handler applies it itself.
struct EffectDropMarker {
  friend bool operator==(const EffectDropMarker&, const EffectDropMarker&) = default;
};

using DropGenerator = std::variant<models::Generator, EffectDropMarker>;

// "text", "rect", "ellipse", "solid", "sticker:<catalogue id>" and any key
// beginning "effect:"; every other key (matched case-sensitively) gives none.
std::optional<DropGenerator> generator_from_drop_key(std::string_view key);

struct KeyframeTarget {
  models::ParamTarget target;
  bool point = false;  // two components (x, y)
  float x = 0;
  float y = 0;  // meaningful only when `point`
  friend bool operator==(const KeyframeTarget&, const KeyframeTarget&) = default;
};

// "position", "anchor", "scale", "rotation", "opacity" or "volume"; none else.
std::optional<KeyframeTarget> keyframe_target_from_name(std::string_view name, float x, float y);

// The first frame of GIF, APNG, WebP, JPEG or PNG bytes; null when the bytes
// do not decode to any frame.
timeline::UiImage decode_preview_image(std::span<const std::uint8_t> bytes);

}  // namespace morvane::desktop
