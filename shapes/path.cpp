#include "shapes/path.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <random>

#include <cairo.h>
#include <fmt/format.h>

#include "core/number_format.hpp"

namespace morvane::shapes {
namespace {

struct Point {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const Point&, const Point&) = default;
};

Point point_of(const models::Vec2& v) { return {static_cast<double>(v[0]), static_cast<double>(v[1])}; }

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

void mix(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

std::size_t process_seed() {
  static const std::size_t seed = [] {
    std::random_device device;
    return (static_cast<std::size_t>(device()) << 32) ^ device();
  }();
  return seed;
}

std::size_t pack(const models::Rgba& c) {
  return (std::size_t{c[0]} << 24) | (std::size_t{c[1]} << 16) | (std::size_t{c[2]} << 8) | c[3];
}

// One drawing step of the outline, in pixels.
struct Segment {
  enum class Kind : std::uint8_t { Move, Line, Cubic, Close } kind;
  Point c1, c2, to;
};

struct Bounds {
  double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
  bool all_finite = true;
  void add(Point p) {
    all_finite = all_finite && std::isfinite(p.x) && std::isfinite(p.y);
    left = std::min(left, p.x);
    top = std::min(top, p.y);
    right = std::max(right, p.x);
    bottom = std::max(bottom, p.y);
  }
  bool finite() const {
    return all_finite && std::isfinite(left) && std::isfinite(top) && std::isfinite(right) && std::isfinite(bottom);
  }
};

// The outline with its bounding box over every point it uses, control points
// included; nothing when it is degenerate or not finite.
struct Outline {
  std::vector<Segment> segments;
  Bounds bounds;
};

std::optional<Outline> build_outline(const models::ShapePath& path, double s) {
  const auto& pts = path.points;
  // Scaled in single precision like the coordinates themselves, so a product
  // past the float range is caught as not finite.
  const auto sf = static_cast<float>(s);
  auto scaled = [sf](const models::Vec2& v) {
    return Point{static_cast<double>(v[0] * sf), static_cast<double>(v[1] * sf)};
  };
  Outline outline;
  auto add = [&](Segment seg) {
    if (seg.kind == Segment::Kind::Cubic) {
      outline.bounds.add(seg.c1);
      outline.bounds.add(seg.c2);
    }
    if (seg.kind != Segment::Kind::Close) outline.bounds.add(seg.to);
    outline.segments.push_back(seg);
  };
  // Straight when neither end has a handle pulled away from its anchor.
  auto join = [&](const models::ShapePathPoint& from, const models::ShapePathPoint& to) {
    if (point_of(from.handle_out) == point_of(from.anchor) && point_of(to.handle_in) == point_of(to.anchor)) {
      add({Segment::Kind::Line, {}, {}, scaled(to.anchor)});
    } else {
      add({Segment::Kind::Cubic, scaled(from.handle_out), scaled(to.handle_in), scaled(to.anchor)});
    }
  };
  add({Segment::Kind::Move, {}, {}, scaled(pts[0].anchor)});
  for (std::size_t i = 1; i < pts.size(); ++i) join(pts[i - 1], pts[i]);
  if (path.closed) {
    join(pts.back(), pts.front());
    add({Segment::Kind::Close, {}, {}, {}});
  }
  if (!outline.bounds.finite()) return std::nullopt;
  return outline;
}

void trace(cairo_t* cr, const Outline& outline) {
  for (const Segment& seg : outline.segments) {
    switch (seg.kind) {
      case Segment::Kind::Move: cairo_move_to(cr, seg.to.x, seg.to.y); break;
      case Segment::Kind::Line: cairo_line_to(cr, seg.to.x, seg.to.y); break;
      case Segment::Kind::Cubic:
        cairo_curve_to(cr, seg.c1.x, seg.c1.y, seg.c2.x, seg.c2.y, seg.to.x, seg.to.y);
        break;
      case Segment::Kind::Close: cairo_close_path(cr); break;
    }
  }
}

void set_colour(cairo_t* cr, const models::Rgba& c) {
  cairo_set_source_rgba(cr, c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0);
}

std::uint8_t unpremultiply(std::uint32_t c, std::uint32_t a) {
  float v = static_cast<float>(c) * 255.0f / static_cast<float>(a) + 0.5f;
  return static_cast<std::uint8_t>(std::min(v, 255.0f));
}

// Cairo's premultiplied native-endian ARGB32 to straight R, G, B, A bytes.
RgbaImage straight_pixels(cairo_surface_t* surface, std::uint32_t width, std::uint32_t height) {
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  RgbaImage image = rgba_image_zeroed(width, height).value();
  std::uint8_t* out = image.pixels.data();
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (std::uint32_t x = 0; x < width; ++x, out += 4) {
      const std::uint32_t px = row[x];
      const std::uint32_t a = px >> 24;
      if (a == 0) continue;
      const std::uint32_t r = (px >> 16) & 0xff, g = (px >> 8) & 0xff, b = px & 0xff;
      if (a == 255) {
        out[0] = static_cast<std::uint8_t>(r);
        out[1] = static_cast<std::uint8_t>(g);
        out[2] = static_cast<std::uint8_t>(b);
      } else {
        out[0] = unpremultiply(r, a);
        out[1] = unpremultiply(g, a);
        out[2] = unpremultiply(b, a);
      }
      out[3] = static_cast<std::uint8_t>(a);
    }
  }
  return image;
}

std::expected<RgbaImage, PathRasterError> rasterize(const models::ShapePath& path, const PathShapeStyle& style,
                                                    float scale) {
  const double s = std::isfinite(scale) && scale > 0.0f ? scale : 1.0;
  const double w = style.stroke ? std::max(static_cast<double>(style.stroke->width) * s, 0.0) : 0.0;
  if (path.points.size() < 2) return RgbaImage{};
  const auto outline = build_outline(path, s);
  if (!outline || (!style.fill && !style.stroke) || !std::isfinite(w)) return RgbaImage{};

  const Bounds& b = outline->bounds;
  const double pad = w / 2.0 + 2.0;
  const double width = std::max(std::ceil(b.right - b.left + 2.0 * pad), 1.0);
  const double height = std::max(std::ceil(b.bottom - b.top + 2.0 * pad), 1.0);
  if (!std::isfinite(width) || !std::isfinite(height)) return RgbaImage{};
  const auto limit = static_cast<double>(max_path_raster_side);
  if (width > limit || height > limit) return std::unexpected(PathRasterError{width, height});
  const auto pixel_w = static_cast<std::uint32_t>(width);
  const auto pixel_h = static_cast<std::uint32_t>(height);

  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(pixel_w), static_cast<int>(pixel_h)),
      &cairo_surface_destroy);
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return RgbaImage{};
  {
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), &cairo_destroy);
    // The bounding box sits in the middle, with the rounding slack split evenly.
    const double tx = pad - b.left + (width - (b.right - b.left) - 2.0 * pad) / 2.0;
    const double ty = pad - b.top + (height - (b.bottom - b.top) - 2.0 * pad) / 2.0;
    cairo_translate(cr.get(), tx, ty);
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
    cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_DEFAULT);
    trace(cr.get(), *outline);
    if (style.fill && path.closed) {
      set_colour(cr.get(), *style.fill);
      cairo_set_fill_rule(cr.get(), CAIRO_FILL_RULE_WINDING);
      cairo_fill_preserve(cr.get());
    }
    if (style.stroke && w > 0.0) {
      set_colour(cr.get(), style.stroke->rgba);
      cairo_set_line_width(cr.get(), w);
      cairo_set_miter_limit(cr.get(), 4.0);
      cairo_set_line_cap(cr.get(), CAIRO_LINE_CAP_ROUND);
      cairo_set_line_join(cr.get(), CAIRO_LINE_JOIN_ROUND);
      cairo_stroke_preserve(cr.get());
    }
    cairo_new_path(cr.get());
  }
  return straight_pixels(surface.get(), pixel_w, pixel_h);
}

}  // namespace

PathRasterKey PathRasterKey::of(const models::ShapePath& path, const PathShapeStyle& style, float scale) {
  PathRasterKey key;
  key.points.reserve(path.points.size() * 6);
  for (const auto& p : path.points) {
    for (const models::Vec2& v : {p.anchor, p.handle_in, p.handle_out}) {
      key.points.push_back(bits(v[0]));
      key.points.push_back(bits(v[1]));
    }
  }
  key.closed = path.closed;
  key.fill = style.fill;
  if (style.stroke) {
    key.stroke_rgba = style.stroke->rgba;
    key.stroke_width = bits(style.stroke->width);
  }
  key.scale = bits(scale);
  return key;
}

std::size_t PathRasterKeyHash::operator()(const PathRasterKey& key) const noexcept {
  std::size_t seed = process_seed();
  for (std::uint32_t v : key.points) mix(seed, v);
  mix(seed, key.closed ? 1 : 0);
  mix(seed, key.fill ? (std::size_t{1} << 32) | pack(*key.fill) : 0);
  mix(seed, key.stroke_rgba ? (std::size_t{1} << 32) | pack(*key.stroke_rgba) : 0);
  mix(seed, key.stroke_width);
  mix(seed, key.scale);
  return seed;
}

const RgbaImage* PathRasterCache::find(const PathRasterKey& key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

void PathRasterCache::insert(PathRasterKey key, RgbaImage image) {
  if (entries_.size() >= capacity) entries_.clear();
  entries_.insert_or_assign(std::move(key), std::move(image));
}

std::string PathRasterError::message() const {
  return fmt::format("path raster too large: {} x {} pixels (limit {} a side)", display_number(width),
                     display_number(height), max_path_raster_side);
}

std::expected<RgbaImage, PathRasterError> rasterize_path_shape(PathRasterCache& cache, const models::ShapePath& path,
                                                                const PathShapeStyle& style, float scale) {
  PathRasterKey key = PathRasterKey::of(path, style, scale);
  if (const RgbaImage* cached = cache.find(key)) return *cached;
  auto image = rasterize(path, style, scale);
  if (!image) return image;
  cache.insert(std::move(key), *image);
  return image;
}

}  // namespace morvane::shapes
