#pragma once
// Scene: the project at one time, flattened into the items to draw, bottom
// first, each already evaluated at that time and placed in canvas pixels.
// Resolution (resolve.hpp) builds it; realisation only reads it.
//
// Plain data owned by the caller. A `Transition` item owns its two sides, so
// items move but copy only through `SceneItem::clone`.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "compositor/grade.hpp"
#include "models/generator.hpp"
#include "models/ids.hpp"
#include "models/look.hpp"
#include "models/param.hpp"
#include "models/time.hpp"
#include "text/layer_style.hpp"

namespace morvane::render {

// One effect of a chain: the catalogue id and a value per catalogue
// parameter, in catalogue order.
struct EffectEntry {
  std::string effect_id;
  std::vector<float> params;
  friend bool operator==(const EffectEntry&, const EffectEntry&) = default;
};

struct LutRef {
  std::string path;
  float intensity = 0.0f;  // above 0
  friend bool operator==(const LutRef&, const LutRef&) = default;
};

// Six strengths in -1..1; resolution never produces six zeros (no grade then).
using Grade = compositor::ColorGrade;

struct ExplicitSize {
  float width = 0.0f;
  float height = 0.0f;
  friend bool operator==(const ExplicitSize&, const ExplicitSize&) = default;
};

// For content whose pixel size is known once rasterised (text, paths): the
// raster's size times the factor.
struct ScaleSize {
  float factor = 1.0f;
  friend bool operator==(const ScaleSize&, const ScaleSize&) = default;
};

struct ItemSize {
  using Explicit = ExplicitSize;
  using Scale = ScaleSize;
  std::variant<Explicit, Scale> value;
  friend bool operator==(const ItemSize&, const ItemSize&) = default;
};

struct ItemStroke {
  models::Rgba rgba{};
  float width = 0.0f;
  friend bool operator==(const ItemStroke&, const ItemStroke&) = default;
};

struct SceneItem;

struct SceneItemKind {
  struct Video {
    models::MediaId media;
    models::RationalTime source_time;  // at the media's rate
  };
  struct Image {
    models::MediaId media;
  };
  struct Sticker {
    std::string asset;
    double time = 0.0;  // seconds since the clip start
  };
  struct Lottie {
    std::string path;
    double time = 0.0;
  };
  struct Text {
    std::string content;  // letter case applied
    text::TextLayerStyle style;
  };
  struct Solid {
    models::Rgba rgba{};
  };
  struct Adjustment {};
  // Shape codes: 0 rounded rectangle, 1 ellipse, 2 star or regular polygon,
  // 3 line, 4 arrow, 5 heart.
  struct Shape {
    std::uint32_t shape = 0;
    std::uint32_t points = 0;
    float inner_ratio = 0.0f;
    float corner_radius = 0.0f;  // pixels
    models::Rgba fill{};
    std::optional<ItemStroke> stroke;  // width in pixels
    float margin = 0.0f;               // pixels around the shape inside the item's box
  };
  struct Path {
    std::vector<models::ShapePathPoint> points;
    bool closed = false;
    models::Rgba fill{};
    std::optional<ItemStroke> stroke;  // width in path units
    float unit_scale = 1.0f;           // pixels per path unit
  };
  struct Transition {
    std::string transition_id;
    std::unique_ptr<SceneItem> from;
    std::unique_ptr<SceneItem> to;
    float progress = 0.0f;  // 0 at the start of the transition window
  };
  using Variant = std::variant<Video, Image, Sticker, Lottie, Text, Solid, Adjustment, Shape, Path, Transition>;
};

struct SceneItem {
  std::optional<models::ClipId> clip;  // absent only for transitions
  std::vector<EffectEntry> effects;
  std::optional<LutRef> lut;
  SceneItemKind::Variant kind;
  std::optional<models::ChromaKey> chroma_key;  // video and image items only
  std::optional<models::Mask> mask;             // video and image items only
  std::array<float, 2> position{};              // canvas pixels of the anchor
  std::array<float, 2> anchor{0.5f, 0.5f};      // item-relative
  std::array<float, 4> uv_rect{0.0f, 0.0f, 1.0f, 1.0f};
  ItemSize size;
  std::optional<Grade> grade;
  float rotation = 0.0f;  // radians, clockwise on screen
  float opacity = 1.0f;

  template <class T>
  bool is() const { return std::holds_alternative<T>(kind); }
  template <class T>
  const T* get_if() const { return std::get_if<T>(&kind); }
  template <class T>
  T* get_if() { return std::get_if<T>(&kind); }

  // A deep copy, the sides of a transition included.
  SceneItem clone() const;
  // The centre of the item's box drawn at w × h, in canvas pixels: the box
  // turns about its anchor, which lands on `position`.
  std::array<float, 2> center(float w, float h) const;
};

struct Scene {
  std::vector<SceneItem> items;  // bottom first
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  models::Rgba background{0, 0, 0, 255};

  Scene clone() const;
  // Shrinks the scene uniformly to fit inside w × h; never enlarges.
  void fit_within(std::uint32_t w, std::uint32_t h);
  // Scales the scene uniformly to fit w × h (enlarging too), centres it, and
  // makes the canvas exactly w × h.
  void scale_to(std::uint32_t w, std::uint32_t h);
};

// A canvas-covering item (transitions and adjustments) with no look.
SceneItem canvas_item(SceneItemKind::Variant kind, float canvas_width, float canvas_height);

}  // namespace morvane::render
