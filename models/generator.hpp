#pragma once
// What a clip shows (`ClipSource`): a span of a media pool entry, or content
// the system generates (`Generator`): styled text, a solid colour, a vector
// shape, a sticker preset, a Lottie file, or the data-less content of effect,
// filter and adjustment lanes. `Shape`, `ShapePath`, `ShapePathPoint` and
// `ShapeStroke` describe a vector shape; its sizes are in reference pixels
// (pixels of a canvas 1080 pixels tall).
//
// Plain values: copying one copies its strings, keyframes and points. Reading
// a file checks no limits; `Generator::validate_shape` (shape_params.cpp) does
// when content enters a project, and the shape parameter edits keep them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "models/error.hpp"
#include "models/ids.hpp"
#include "models/param.hpp"
#include "models/schema.hpp"
#include "models/text_style.hpp"
#include "models/time.hpp"

namespace morvane::models {

// One anchor of a cubic Bezier outline with its incoming and outgoing handles.
struct ShapePathPoint {
  Vec2 anchor{};
  Vec2 handle_in{};
  Vec2 handle_out{};

  friend bool operator==(const ShapePathPoint&, const ShapePathPoint&) = default;

  void write_json(json::Writer& w) const;
  static json::Result<ShapePathPoint> from_json(const json::Value& node);
};

struct ShapePath {
  std::vector<ShapePathPoint> points;
  bool closed = false;  // joins the last point back to the first

  friend bool operator==(const ShapePath&, const ShapePath&) = default;

  void write_json(json::Writer& w) const;
  static json::Result<ShapePath> from_json(const json::Value& node);
};

struct ShapeStroke {
  Param<Rgba> rgba;    // outline colour
  Param<float> width;  // outline width, reference pixels

  friend bool operator==(const ShapeStroke&, const ShapeStroke&) = default;

  void write_json(json::Writer& w) const;
  static json::Result<ShapeStroke> from_json(const json::Value& node);
};

// The kind of a vector shape.
struct Shape {
  struct Rectangle {
    friend bool operator==(const Rectangle&, const Rectangle&) = default;
  };
  struct Ellipse {
    friend bool operator==(const Ellipse&, const Ellipse&) = default;
  };
  struct Polygon {
    std::uint32_t sides = 0;
    friend bool operator==(const Polygon&, const Polygon&) = default;
  };
  struct Star {
    std::uint32_t points = 0;
    Param<float> inner_ratio = Param<float>::constant(0.5f);  // inner radius / outer radius
    friend bool operator==(const Star&, const Star&) = default;
  };
  struct Line {
    friend bool operator==(const Line&, const Line&) = default;
  };
  struct Arrow {
    friend bool operator==(const Arrow&, const Arrow&) = default;
  };
  struct Heart {
    friend bool operator==(const Heart&, const Heart&) = default;
  };
  struct Path {
    ShapePath path;
    friend bool operator==(const Path&, const Path&) = default;
  };
  using Variant = std::variant<Rectangle, Ellipse, Polygon, Star, Line, Arrow, Heart, Path>;

  Variant value;

  Shape() = default;
  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  Shape(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit by design

  friend bool operator==(const Shape&, const Shape&) = default;

  template <class T>
  bool is() const noexcept { return std::holds_alternative<T>(value); }
  template <class T>
  T* get_if() noexcept { return std::get_if<T>(&value); }
  template <class T>
  const T* get_if() const noexcept { return std::get_if<T>(&value); }

  std::string_view name() const noexcept;  // the variant name

  void write_json(json::Writer& w) const;
  static json::Result<Shape> from_json(const json::Value& node);
};

inline constexpr std::array<std::string_view, 8> shape_names = {"Rectangle", "Ellipse", "Polygon", "Star",
                                                                "Line",      "Arrow",   "Heart",   "Path"};

struct ClipSource;

// Generated clip content.
struct Generator {
  struct Text {
    std::string content;
    TextStyle style;
    friend bool operator==(const Text&, const Text&) = default;
  };
  struct SolidColor {
    Rgba rgba{};
    friend bool operator==(const SolidColor&, const SolidColor&) = default;
  };
  struct Shape {
    // The values a missing key reads as.
    static constexpr Rgba default_fill{255, 255, 255, 255};
    static constexpr float default_width = 960.0f;
    static constexpr float default_height = 540.0f;
    static constexpr float default_inner_ratio = 0.5f;

    models::Shape shape;
    Param<Rgba> rgba = Param<Rgba>::constant(default_fill);  // fill
    Param<float> width = Param<float>::constant(default_width);
    Param<float> height = Param<float>::constant(default_height);
    Param<float> corner_radius = Param<float>::constant(0.0f);
    std::optional<ShapeStroke> stroke;
    friend bool operator==(const Shape&, const Shape&) = default;

    // The keyframable values at one moment.
    struct Values {
      Rgba fill{};
      float width = 0;
      float height = 0;
      float corner_radius = 0;
      float inner_ratio = 0;  // stars only
      Rgba stroke_rgba{};     // transparent and 0 wide without a stroke
      float stroke_width = 0;
      friend bool operator==(const Values&, const Values&) = default;
    };
    // Allocates nothing; a keyframe list left empty by a file gives the
    // value of a missing key (no outline for an empty stroke list).
    Values evaluate_at(double time) const noexcept;
  };
  struct Sticker {
    std::string asset;  // a sticker catalogue id; may be empty
    friend bool operator==(const Sticker&, const Sticker&) = default;
  };
  struct Lottie {
    std::string path;
    std::uint32_t width = 0;  // intrinsic size
    std::uint32_t height = 0;
    friend bool operator==(const Lottie&, const Lottie&) = default;
  };
  struct Effect {
    friend bool operator==(const Effect&, const Effect&) = default;
  };
  struct Filter {
    friend bool operator==(const Filter&, const Filter&) = default;
  };
  struct Adjustment {
    friend bool operator==(const Adjustment&, const Adjustment&) = default;
  };
  using Variant = std::variant<Text, SolidColor, Shape, Sticker, Lottie, Effect, Filter, Adjustment>;

  Variant value;

  Generator() = default;
  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  Generator(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit by design

  friend bool operator==(const Generator&, const Generator&) = default;

  template <class T>
  bool is() const noexcept { return std::holds_alternative<T>(value); }
  template <class T>
  T* get_if() noexcept { return std::get_if<T>(&value); }
  template <class T>
  const T* get_if() const noexcept { return std::get_if<T>(&value); }

  std::string_view name() const noexcept;  // the variant name

  // Whether `content` may sit on a track of `kind`: media on video and audio
  // tracks; text on text tracks; solid colours, shapes, stickers and Lottie
  // on sticker tracks; Effect, Filter and Adjustment on their own kinds.
  static bool fits_track_kind(const ClipSource& content, TrackKind kind) noexcept;

  // ---- checks and shape parameter edits (shape_params.cpp) ----
  // The limits of generated content; the first failure.
  Status<ModelError> validate_shape() const;
  Status<ModelError> set_shape_param_constant(ShapeParam param, const ParamValue& value);
  Status<ModelError> set_shape_param_keyframe(ShapeParam param, std::int64_t tick, const ParamValue& value,
                                              Easing easing);
  Status<ModelError> remove_shape_param_keyframe(ShapeParam param, std::int64_t tick);
  // Adds `offset` to every keyframe tick of a shape; when any tick would
  // overflow nothing changes. Other content has no keyframes.
  Status<ModelError> shift_keyframes(std::int64_t offset);

  // Effect, Filter and Adjustment as bare strings; the others as
  // single-key objects.
  void write_json(json::Writer& w) const;
  // A bare string (only "Effect", "Filter", "Adjustment", "Sticker") or an
  // object whose single key names the variant.
  static json::Result<Generator> from_json(const json::Value& node);
  std::string debug_string() const;
};

inline constexpr std::array<std::string_view, 8> generator_names = {"Text",   "SolidColor", "Shape",  "Sticker",
                                                                    "Lottie", "Effect",     "Filter", "Adjustment"};

// What a clip shows.
struct ClipSource {
  struct Media {
    MediaId media;
    TimeRange source;  // the span of the media entry that the clip shows
    friend bool operator==(const Media&, const Media&) = default;
  };
  struct Generated {
    Generator generator;
    friend bool operator==(const Generated&, const Generated&) = default;
  };
  using Variant = std::variant<Media, Generated>;

  Variant value;

  ClipSource() = default;
  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  ClipSource(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit by design

  friend bool operator==(const ClipSource&, const ClipSource&) = default;

  template <class T>
  bool is() const noexcept { return std::holds_alternative<T>(value); }
  template <class T>
  T* get_if() noexcept { return std::get_if<T>(&value); }
  template <class T>
  const T* get_if() const noexcept { return std::get_if<T>(&value); }

  ClipSource clone() const { return *this; }

  // The generator, for the shape parameter edits; media content fails with
  // "shape parameters apply only to generated clips".
  ModelResult<Generator*> generator_for_shape_params();

  void write_json(json::Writer& w) const;
  // Reading a "media" id raises the media id counter past it.
  static json::Result<ClipSource> from_json(const json::Value& node);
  std::string debug_string() const;
};

}  // namespace morvane::models
