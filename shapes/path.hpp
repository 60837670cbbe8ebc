#pragma once
// Path shape rasteriser: turns a free-form shape (the model's ShapePath of
// Bézier points) into a straight-alpha RgbaImage that the compositor draws as
// a bitmap layer, through Cairo. The image's centre is the centre of the
// scaled path's bounding box; the caller places it so that the two coincide.
//
// PathRasterCache keeps the last results. It belongs to a render context and
// is used only by the thread that renders with that context (nothing in it is
// locked).

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/image.hpp"
#include "models/generator.hpp"

namespace morvane::shapes {

struct PathStroke {
  models::Rgba rgba{};  // straight alpha
  float width = 0.0f;  // in shape units
  friend bool operator==(const PathStroke&, const PathStroke&) = default;
};

// What the caller evaluated for the frame.
struct PathShapeStyle {
  std::optional<models::Rgba> fill;  // straight alpha; absent: no fill
  std::optional<PathStroke> stroke;  // absent: no stroke
};

// The cache key: every coordinate, `closed`, the style and the scale, floats
// compared by bit pattern (so one changed bit is a different key).
struct PathRasterKey {
  std::vector<std::uint32_t> points;  // six float bit patterns per point, in order
  bool closed = false;
  std::optional<models::Rgba> fill;
  std::optional<models::Rgba> stroke_rgba;
  std::uint32_t stroke_width = 0;
  std::uint32_t scale = 0;

  static PathRasterKey of(const models::ShapePath& path, const PathShapeStyle& style, float scale);
  friend bool operator==(const PathRasterKey&, const PathRasterKey&) = default;
};

// Hashes with a seed drawn once per process.
struct PathRasterKeyHash {
  std::size_t operator()(const PathRasterKey& key) const noexcept;
};

// The largest raster on either side.
inline constexpr std::uint64_t max_path_raster_side = 16384;

// The one refusal: a shape whose raster would exceed the size limit.
struct PathRasterError {
  double width = 0.0;
  double height = 0.0;
  // "path raster too large: 20004 x 104 pixels (limit 16384 a side)"
  std::string message() const;
};

class PathRasterCache {
 public:
  // The insertion that finds this many entries empties the cache first.
  static constexpr std::size_t capacity = 32;

  std::size_t size() const { return entries_.size(); }

 private:
  const RgbaImage* find(const PathRasterKey& key) const;
  void insert(PathRasterKey key, RgbaImage image);

  std::unordered_map<PathRasterKey, RgbaImage, PathRasterKeyHash> entries_;
  friend std::expected<RgbaImage, PathRasterError> rasterize_path_shape(PathRasterCache&, const models::ShapePath&,
                                                                       const PathShapeStyle&, float);
};

// The path filled (closed paths only, non-zero rule) and stroked (round caps
// and joins) in a padded image; 0 × 0 when there is nothing to draw: fewer than
// two points, neither fill nor stroke, or coordinates that are not finite.
// A scale that is not finite and positive counts as 1.
std::expected<RgbaImage, PathRasterError> rasterize_path_shape(PathRasterCache& cache, const models::ShapePath& path,
                                                                const PathShapeStyle& style, float scale);

}  // namespace morvane::shapes
