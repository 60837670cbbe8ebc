#include "models/catalog.hpp"

#include <array>
#include <cmath>
#include <limits>

namespace morvane::models {
namespace {

constexpr std::array<TransitionPreset, 8> transitions = {{
    {"crossfade", "Cross Fade"},
    {"dip_to_black", "Dip to Black"},
    {"dip_to_white", "Dip to White"},
    {"wipe_left", "Wipe Left"},
    {"wipe_right", "Wipe Right"},
    {"wipe_up", "Wipe Up"},
    {"wipe_down", "Wipe Down"},
    {"slide", "Slide"},
}};

constexpr std::array<FilterPreset, 10> filters = {{
    {"vivid", "Vivid"},
    {"warm", "Warm"},
    {"cool", "Cool"},
    {"mono", "Mono"},
    {"fade", "Fade"},
    {"chrome", "Chrome"},
    {"noir", "Noir"},
    {"sunset", "Sunset"},
    {"forest", "Forest"},
    {"berry", "Berry"},
}};

using enum AnimationSlot;
constexpr std::array<AnimationPreset, 21> animations = {{
    {"fade_in", "Fade in", In, false},
    {"slide_up", "Slide up", In, false},
    {"zoom_in", "Zoom in", In, false},
    {"spin_in", "Spin in", In, false},
    {"bounce", "Bounce", In, false},
    {"fade_out", "Fade out", Out, false},
    {"slide_down", "Slide down", Out, false},
    {"zoom_out", "Zoom out", Out, false},
    {"spin_out", "Spin out", Out, false},
    {"drop", "Drop", Out, false},
    {"pulse", "Pulse", Combo, false},
    {"rock", "Rock", Combo, false},
    {"swing", "Swing", Combo, false},
    {"flicker", "Flicker", Combo, false},
    {"breathe", "Breathe", Combo, false},
    {"typewriter", "Typewriter", Combo, true},
    {"text_fade", "Fade", Combo, true},
    {"text_bounce", "Bounce", Combo, true},
    {"text_slide", "Slide", Combo, true},
    {"pop", "Pop", Combo, true},
    {"wave", "Wave", Combo, true},
}};

constexpr std::array<TextEffectPreset, 6> text_effects = {{
    {"neon", "Neon", TextShadow{{57, 255, 20, 200}, 0.35f, 0.0f}, TextStroke{{57, 255, 20, 255}, 4.0f}, std::nullopt},
    {"shadow", "Shadow", TextShadow{{0, 0, 0, 230}, 0.15f, 8.0f}, std::nullopt, std::nullopt},
    {"outline", "Outline", std::nullopt, TextStroke{{0, 0, 0, 255}, 8.0f}, std::nullopt},
    {"glow", "Glow", TextShadow{{255, 255, 255, 220}, 0.4f, 0.0f}, std::nullopt, std::nullopt},
    {"retro", "Retro", TextShadow{{120, 40, 160, 255}, 0.05f, 10.0f}, TextStroke{{255, 140, 60, 255}, 5.0f},
     std::nullopt},
    {"chrome", "Chrome", TextShadow{{40, 60, 90, 200}, 0.2f, 6.0f}, TextStroke{{230, 230, 240, 255}, 3.0f},
     std::nullopt},
}};

constexpr std::array<EffectParamSpec, 1> gaussian_blur_params = {{{"radius", "Radius", 4.0f, 0.0f, 64.0f}}};
constexpr std::array<EffectParamSpec, 1> vignette_params = {{{"amount", "Amount", 0.6f, 0.0f, 1.0f}}};
constexpr std::array<EffectParamSpec, 1> sharpen_params = {{{"amount", "Amount", 0.5f, 0.0f, 3.0f}}};
constexpr std::array<EffectParamSpec, 1> pixelate_params = {{{"size", "Cell Size", 8.0f, 1.0f, 256.0f}}};
constexpr std::array<EffectParamSpec, 2> glitch_params = {{
    {"amount", "Amount", 0.5f, 0.0f, 1.0f},
    {"seed", "Seed", 0.0f, 0.0f, 1000.0f},
}};
constexpr std::array<EffectParamSpec, 1> chromatic_aberration_params = {{{"amount", "Amount", 0.4f, 0.0f, 1.0f}}};
constexpr std::array<EffectParamSpec, 2> grain_params = {{
    {"amount", "Amount", 0.3f, 0.0f, 1.0f},
    {"seed", "Seed", 0.0f, 0.0f, 1000.0f},
}};
constexpr std::array<EffectParamSpec, 2> glow_params = {{
    {"threshold", "Threshold", 0.7f, 0.0f, 1.0f},
    {"intensity", "Intensity", 0.8f, 0.0f, 4.0f},
}};
constexpr std::array<EffectParamSpec, 1> zoom_blur_params = {{{"amount", "Amount", 0.5f, 0.0f, 1.0f}}};
constexpr std::array<EffectParamSpec, 1> mirror_params = {{{"mode", "Mode", 0.0f, 0.0f, 3.0f}}};

constexpr std::array<EffectPreset, 10> effects = {{
    {"gaussian_blur", "Gaussian Blur", gaussian_blur_params},
    {"vignette", "Vignette", vignette_params},
    {"sharpen", "Sharpen", sharpen_params},
    {"pixelate", "Pixelate", pixelate_params},
    {"glitch", "Glitch", glitch_params},
    {"chromatic_aberration", "Chromatic Aberration", chromatic_aberration_params},
    {"grain", "Film Grain", grain_params},
    {"glow", "Glow", glow_params},
    {"zoom_blur", "Zoom Blur", zoom_blur_params},
    {"mirror", "Mirror", mirror_params},
}};

// The sticker artwork (models/assets/stickers), compiled in at build time.
constexpr std::uint8_t heart_png[] = {
#include "sticker_heart_png.inc"
};
constexpr std::uint8_t star_png[] = {
#include "sticker_star_png.inc"
};
constexpr std::uint8_t smiley_png[] = {
#include "sticker_smiley_png.inc"
};
constexpr std::uint8_t bolt_png[] = {
#include "sticker_bolt_png.inc"
};
constexpr std::uint8_t bubble_png[] = {
#include "sticker_bubble_png.inc"
};
constexpr std::uint8_t flower_png[] = {
#include "sticker_flower_png.inc"
};
constexpr std::uint8_t star_spin_gif[] = {
#include "sticker_star_spin_gif.inc"
};
constexpr std::uint8_t heart_beat_png[] = {
#include "sticker_heart_beat_png.inc"
};

constexpr std::array<StickerPreset, 8> stickers = {{
    {"heart", "Heart", heart_png, 256, 256, false},
    {"star", "Star", star_png, 256, 256, false},
    {"smiley", "Smiley", smiley_png, 256, 256, false},
    {"bolt", "Lightning Bolt", bolt_png, 256, 256, false},
    {"bubble", "Speech Bubble", bubble_png, 256, 256, false},
    {"flower", "Flower", flower_png, 256, 256, false},
    {"star_spin", "Spinning Star", star_spin_gif, 128, 128, true},
    {"heart_beat", "Beating Heart", heart_beat_png, 128, 128, true},
}};

template <class Row, std::size_t N>
const Row* find(const std::array<Row, N>& rows, std::string_view id) noexcept {
  for (const Row& row : rows)
    if (row.id == id) return &row;
  return nullptr;
}

}  // namespace

const EffectParamSpec* EffectPreset::param(std::string_view name) const noexcept {
  for (const EffectParamSpec& spec : params)
    if (spec.name == name) return &spec;
  return nullptr;
}

std::span<const TransitionPreset> transition_catalog() noexcept { return transitions; }
std::span<const FilterPreset> filter_catalog() noexcept { return filters; }
std::span<const AnimationPreset> animation_catalog() noexcept { return animations; }
std::span<const TextEffectPreset> text_effect_catalog() noexcept { return text_effects; }
std::span<const EffectPreset> effect_catalog() noexcept { return effects; }
std::span<const StickerPreset> sticker_catalog() noexcept { return stickers; }

const TransitionPreset* transition_by_id(std::string_view id) noexcept { return find(transitions, id); }
const FilterPreset* filter_by_id(std::string_view id) noexcept { return find(filters, id); }
const AnimationPreset* animation_by_id(std::string_view id) noexcept { return find(animations, id); }
const TextEffectPreset* text_effect_by_id(std::string_view id) noexcept { return find(text_effects, id); }
const EffectPreset* effect_by_id(std::string_view id) noexcept { return find(effects, id); }
const StickerPreset* sticker_by_id(std::string_view id) noexcept { return find(stickers, id); }

std::int64_t animation_window(std::int64_t duration, std::int32_t rate_num, std::int32_t rate_den) noexcept {
  const std::int64_t limit = std::max<std::int64_t>(duration / 2, 1);
  if (rate_num == 0) return limit;
  const double half_second = std::ceil(0.5 / (static_cast<double>(rate_den) / static_cast<double>(rate_num)));
  std::int64_t ticks;
  if (std::isnan(half_second)) ticks = 0;
  else if (half_second >= 9223372036854775807.0) ticks = std::numeric_limits<std::int64_t>::max();
  else if (half_second <= -9223372036854775808.0) ticks = std::numeric_limits<std::int64_t>::min();
  else ticks = static_cast<std::int64_t>(half_second);
  return std::min(std::max<std::int64_t>(ticks, 1), limit);
}

}  // namespace morvane::models
