#pragma once
// The built-in catalogues that a project's string ids refer to: transitions,
// look filters, animation presets, text effects, effects with their parameter
// tables, and stickers. Constant data in read-only memory, alive for the whole
// run; nothing reads them from a file and nothing changes them.
//
// Every lookup matches the whole id byte for byte (case-sensitive, no
// trimming) and returns the row, or null. Lookups allocate nothing; any
// thread may call them.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "models/text_style.hpp"

namespace morvane::models {

struct TransitionPreset {
  std::string_view id;
  std::string_view display_name;
};

struct FilterPreset {
  std::string_view id;
  std::string_view display_name;
};

// Which clip slot an animation preset fills.
enum class AnimationSlot : std::uint8_t { In, Out, Combo };

struct AnimationPreset {
  std::string_view id;
  std::string_view display_name;
  AnimationSlot slot = AnimationSlot::In;
  bool text_preset = false;  // meant for text clips only
};

// A text effect: copied into a text style when a text clip takes the preset.
struct TextEffectPreset {
  std::string_view id;
  std::string_view display_name;
  std::optional<TextShadow> shadow;
  std::optional<TextStroke> stroke;
  std::optional<TextBackground> background;
};

struct EffectParamSpec {
  std::string_view name;  // the key of the parameter in `EffectInstance::params`
  std::string_view label;
  float default_value = 0;  // "default"
  float min = 0;
  float max = 0;
};

struct EffectPreset {
  std::string_view id;
  std::string_view display_name;
  std::span<const EffectParamSpec> params;  // a parameter's position is its index here

  // The first parameter named `name`, or null.
  const EffectParamSpec* param(std::string_view name) const noexcept;
};

struct StickerPreset {
  std::string_view id;
  std::string_view display_name;
  std::span<const std::uint8_t> image;  // the bytes of an image file (PNG, GIF or APNG)
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool animated = false;  // the image has several frames
};

// The catalogues in their fixed order.
std::span<const TransitionPreset> transition_catalog() noexcept;
std::span<const FilterPreset> filter_catalog() noexcept;
std::span<const AnimationPreset> animation_catalog() noexcept;
std::span<const TextEffectPreset> text_effect_catalog() noexcept;
std::span<const EffectPreset> effect_catalog() noexcept;
std::span<const StickerPreset> sticker_catalog() noexcept;

const TransitionPreset* transition_by_id(std::string_view id) noexcept;
const FilterPreset* filter_by_id(std::string_view id) noexcept;
const AnimationPreset* animation_by_id(std::string_view id) noexcept;
const TextEffectPreset* text_effect_by_id(std::string_view id) noexcept;
const EffectPreset* effect_by_id(std::string_view id) noexcept;
const StickerPreset* sticker_by_id(std::string_view id) noexcept;

// Ticks of an entrance or exit animation for a clip of `duration` ticks at
// the rate num/den: half a second, but at most half the clip, at least 1.
std::int64_t animation_window(std::int64_t duration, std::int32_t rate_num, std::int32_t rate_den) noexcept;

}  // namespace morvane::models
