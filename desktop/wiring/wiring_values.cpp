#include "desktop/wiring/wiring_values.hpp"

#include <memory>
#include <string>
#include <utility>

#include "decoder/animation.hpp"
#include "models/catalog.hpp"

namespace morvane::desktop {

namespace {

// A white 200 × 200 shape of one kind.
template <class Kind>
models::Generator drop_shape() {
  models::Generator::Shape content;
  content.shape = models::Shape(Kind{});
  content.rgba = models::Param<models::Rgba>::constant(models::Rgba{255, 255, 255, 255});
  content.width = models::Param<float>::constant(200.0F);
  content.height = models::Param<float>::constant(200.0F);
  return content;
}

}  // namespace

std::optional<DropGenerator> generator_from_drop_key(std::string_view key) {
  if (key == "text") return models::Generator(models::Generator::Text{"Title", models::TextStyle{}});
  if (key == "rect") return drop_shape<models::Shape::Rectangle>();
  if (key == "ellipse") return drop_shape<models::Shape::Ellipse>();
  if (key == "solid") return models::Generator(models::Generator::SolidColor{models::Rgba{30, 30, 30, 255}});
  if (key.starts_with("sticker:")) {
    const std::string_view id = key.substr(8);
    if (models::sticker_by_id(id) == nullptr) return std::nullopt;
    return models::Generator(models::Generator::Sticker{std::string(id)});
  }
  if (key.starts_with("effect:")) return EffectDropMarker{};
  return std::nullopt;
}

std::optional<KeyframeTarget> keyframe_target_from_name(std::string_view name, float x, float y) {
  using T = models::ParamTarget;
  if (name == "position") return KeyframeTarget{T::Position{}, true, x, y};
  if (name == "anchor") return KeyframeTarget{T::AnchorPoint{}, true, x, y};
  if (name == "scale") return KeyframeTarget{T::Scale{}, false, x, y};
  if (name == "rotation") return KeyframeTarget{T::Rotation{}, false, x, y};
  if (name == "opacity") return KeyframeTarget{T::Opacity{}, false, x, y};
  if (name == "volume") return KeyframeTarget{T::Volume{}, false, x, y};
  return std::nullopt;
}

timeline::UiImage decode_preview_image(std::span<const std::uint8_t> bytes) {
  auto decoded = decoder::decode_animation(bytes);
  if (!decoded || decoded->frames.empty()) return nullptr;
  return std::make_shared<const RgbaImage>(std::move(decoded->frames.front().image));
}

}  // namespace morvane::desktop
