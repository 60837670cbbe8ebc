#include "shapes/path.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace morvane::shapes {
namespace {

constexpr models::Rgba red{255, 0, 0, 255};
constexpr models::Rgba blue{0, 0, 255, 255};

struct Xy {
  float x, y;
};

models::ShapePathPoint corner(float x, float y) {
  models::ShapePathPoint p;
  p.anchor = {x, y};
  p.handle_in = {x, y};
  p.handle_out = {x, y};
  return p;
}

models::ShapePathPoint smooth(Xy anchor, Xy in, Xy out) {
  models::ShapePathPoint p;
  p.anchor = {anchor.x, anchor.y};
  p.handle_in = {in.x, in.y};
  p.handle_out = {out.x, out.y};
  return p;
}

models::ShapePath polygon(std::initializer_list<Xy> points, bool closed) {
  models::ShapePath path;
  for (Xy p : points) path.points.push_back(corner(p.x, p.y));
  path.closed = closed;
  return path;
}

models::ShapePath square(float side) { return polygon({{0, 0}, {side, 0}, {side, side}, {0, side}}, true); }

std::array<std::uint8_t, 4> pixel(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

std::uint8_t alpha(const RgbaImage& image, std::uint32_t x, std::uint32_t y) { return pixel(image, x, y)[3]; }

bool all_transparent(const RgbaImage& image) {
  for (std::size_t i = 3; i < image.pixels.size(); i += 4) {
    if (image.pixels[i] != 0) return false;
  }
  return true;
}

RgbaImage raster(const models::ShapePath& path, const PathShapeStyle& style, float scale = 1.0f) {
  PathRasterCache cache;
  auto image = rasterize_path_shape(cache, path, style, scale);
  EXPECT_TRUE(image.has_value()) << image.error().message();
  return image ? *image : RgbaImage{};
}

TEST(PathShape, NothingToDrawGivesAnEmptyImage) {
  struct Case {
    const char* why;
    models::ShapePath path;
    PathShapeStyle style;
  };
  const Case cases[] = {
      {"no points", {}, {red, std::nullopt}},
      {"one point", polygon({{5, 5}}, true), {red, PathStroke{blue, 2}}},
      {"neither fill nor stroke", square(100), {std::nullopt, std::nullopt}},
      {"coordinates that overflow when scaled", polygon({{0, 0}, {3e38f, 3e38f}, {0, 1}}, true), {red, std::nullopt}},
      {"a NaN coordinate", polygon({{0, 0}, {NAN, 1}, {0, 1}}, true), {red, std::nullopt}},
  };
  for (const Case& c : cases) {
    PathRasterCache cache;
    auto image = rasterize_path_shape(cache, c.path, c.style, c.path.points.size() > 2 ? 10.0f : 1.0f);
    ASSERT_TRUE(image.has_value()) << c.why;
    EXPECT_EQ(image->width, 0u) << c.why;
    EXPECT_EQ(image->height, 0u) << c.why;
    EXPECT_TRUE(image->pixels.empty()) << c.why;
    EXPECT_EQ(cache.size(), 1u) << c.why << ": empty results are cached too";
  }
}

TEST(PathShape, FilledSquareIsPaddedByTwoPixelsAndCentred) {
  RgbaImage image = raster(square(100), {models::Rgba{10, 200, 30, 255}, std::nullopt});
  ASSERT_EQ(image.width, 104u);
  ASSERT_EQ(image.height, 104u);
  for (auto [x, y] : {std::pair{2u, 2u}, {52u, 52u}, {101u, 101u}, {2u, 101u}}) {
    EXPECT_EQ(pixel(image, x, y), (std::array<std::uint8_t, 4>{10, 200, 30, 255})) << x << "," << y;
  }
  for (auto [x, y] : {std::pair{1u, 52u}, {102u, 52u}, {52u, 1u}, {52u, 102u}, {0u, 0u}}) {
    EXPECT_EQ(alpha(image, x, y), 0) << x << "," << y;
  }
}

TEST(PathShape, StrokeStraddlesTheOutlineWithRoundCorners) {
  RgbaImage image = raster(square(100), {red, PathStroke{blue, 10}});
  ASSERT_EQ(image.width, 114u);  // pad 10 / 2 + 2 = 7
  ASSERT_EQ(image.height, 114u);
  // The outline runs along pixel 7; the stroke covers 5 pixels each side of it.
  EXPECT_EQ(pixel(image, 3, 57), (std::array<std::uint8_t, 4>{0, 0, 255, 255})) << "outer half of the stroke";
  EXPECT_EQ(pixel(image, 10, 57), (std::array<std::uint8_t, 4>{0, 0, 255, 255})) << "inner half, over the fill";
  EXPECT_EQ(pixel(image, 14, 57), (std::array<std::uint8_t, 4>{255, 0, 0, 255})) << "fill inside the stroke";
  EXPECT_EQ(alpha(image, 1, 57), 0) << "past the stroke";
  // A round join leaves the outer corner empty, where a miter would fill it.
  EXPECT_EQ(alpha(image, 2, 2), 0);
  EXPECT_EQ(alpha(image, 111, 111), 0);
  EXPECT_EQ(alpha(image, 2, 57), 255) << "the straight side reaches the pad";
}

TEST(PathShape, OpenPathsAreNeverFilled) {
  const auto open_triangle = polygon({{0, 0}, {100, 0}, {50, 80}}, false);
  RgbaImage stroked = raster(open_triangle, {red, PathStroke{blue, 4}});
  ASSERT_EQ(stroked.width, 108u);
  ASSERT_EQ(stroked.height, 88u);
  EXPECT_EQ(alpha(stroked, 54, 30), 0) << "inside the open triangle";
  EXPECT_EQ(pixel(stroked, 54, 4), (std::array<std::uint8_t, 4>{0, 0, 255, 255})) << "on the first edge";
  EXPECT_EQ(alpha(stroked, 29, 44), 0) << "no closing segment from the last point back to the first";

  RgbaImage fill_only = raster(open_triangle, {red, std::nullopt});
  EXPECT_EQ(fill_only.width, 104u);
  EXPECT_EQ(fill_only.height, 84u);
  EXPECT_TRUE(all_transparent(fill_only));

  RgbaImage closed = raster(polygon({{0, 0}, {100, 0}, {50, 80}}, true), {red, PathStroke{blue, 4}});
  EXPECT_EQ(pixel(closed, 54, 30), (std::array<std::uint8_t, 4>{255, 0, 0, 255})) << "a closed triangle is filled";
  EXPECT_GT(alpha(closed, 29, 44), 200) << "the closing edge is stroked";
}

TEST(PathShape, HandlesAwayFromAnchorsMakeCurves) {
  // A closed lens: two points whose handles pull the segments up and down.
  models::ShapePath lens;
  lens.points = {smooth({0, 0}, {0, 60}, {0, -60}), smooth({100, 0}, {100, -60}, {100, 60})};
  lens.closed = true;
  RgbaImage image = raster(lens, {red, std::nullopt});
  // The box covers the handles: 100 × 120 plus the pad.
  ASSERT_EQ(image.width, 104u);
  ASSERT_EQ(image.height, 124u);
  EXPECT_EQ(alpha(image, 52, 62), 255) << "centre";
  EXPECT_EQ(alpha(image, 52, 22), 255) << "inside the upper bulge (peak 45 above the axis)";
  EXPECT_EQ(alpha(image, 52, 10), 0) << "above the bulge, inside the handles' box";
  EXPECT_EQ(alpha(image, 4, 20), 0) << "the corners of the box stay empty";

  // The same two points with handles on their anchors: a straight, zero-area segment.
  models::ShapePath straight = polygon({{0, 0}, {100, 0}}, true);
  RgbaImage flat = raster(straight, {red, PathStroke{blue, 4}});
  EXPECT_EQ(flat.width, 108u);
  EXPECT_EQ(flat.height, 8u);
}

TEST(PathShape, RoundingSlackIsSplitEvenly) {
  RgbaImage image = raster(square(10.2f), {red, std::nullopt});
  ASSERT_EQ(image.width, 15u);  // ceil(10.2 + 4)
  ASSERT_EQ(image.height, 15u);
  for (std::uint32_t i = 0; i < 15; ++i) {
    EXPECT_NEAR(alpha(image, i, 7), alpha(image, 14 - i, 7), 1) << "column " << i;
  }
}

TEST(PathShape, BadScalesRasteriseAtOne) {
  const RgbaImage at_one = raster(square(20), {red, PathStroke{blue, 2}});
  ASSERT_EQ(at_one.width, 26u);  // 20 + 2 × (2 / 2 + 2)
  for (float scale : {0.0f, -2.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
    EXPECT_EQ(raster(square(20), {red, PathStroke{blue, 2}}, scale), at_one) << scale;
  }
  EXPECT_EQ(raster(square(20), {red, PathStroke{blue, 2}}, 2.0f).width, 48u) << "stroke scales too";
}

TEST(PathShape, TranslucentFillKeepsItsStraightColour) {
  RgbaImage image = raster(square(40), {models::Rgba{200, 100, 50, 128}, std::nullopt});
  auto centre = pixel(image, 22, 22);
  EXPECT_NEAR(centre[0], 200, 1);
  EXPECT_NEAR(centre[1], 100, 1);
  EXPECT_NEAR(centre[2], 50, 1);
  EXPECT_NEAR(centre[3], 128, 1);
  EXPECT_EQ(pixel(image, 0, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
}

TEST(PathShape, CacheKeepsDistinctRequestsAndEmptiesWhenFull) {
  PathRasterCache cache;
  const PathShapeStyle style{red, std::nullopt};
  auto first = rasterize_path_shape(cache, square(30), style, 1.0f);
  auto again = rasterize_path_shape(cache, square(30), style, 1.0f);
  ASSERT_TRUE(first && again);
  EXPECT_EQ(*first, *again);
  EXPECT_EQ(cache.size(), 1u);

  ASSERT_TRUE(rasterize_path_shape(cache, square(30), style, 2.0f));
  EXPECT_EQ(cache.size(), 2u) << "another scale";
  ASSERT_TRUE(rasterize_path_shape(cache, square(std::nextafter(30.0f, 31.0f)), style, 1.0f));
  EXPECT_EQ(cache.size(), 3u) << "one bit of one coordinate";
  ASSERT_TRUE(rasterize_path_shape(cache, square(30), {red, PathStroke{blue, 0}}, 1.0f));
  EXPECT_EQ(cache.size(), 4u) << "a stroke of width 0 is still a different style";

  for (int i = 0; cache.size() < PathRasterCache::capacity; ++i) {
    ASSERT_TRUE(rasterize_path_shape(cache, square(static_cast<float>(40 + i)), style, 1.0f));
  }
  ASSERT_EQ(cache.size(), 32u);
  ASSERT_TRUE(rasterize_path_shape(cache, square(30), style, 1.0f));
  EXPECT_EQ(cache.size(), 32u) << "a hit inserts nothing";
  ASSERT_TRUE(rasterize_path_shape(cache, square(500), style, 1.0f));
  EXPECT_EQ(cache.size(), 1u) << "the 33rd distinct request empties the cache first";
}

TEST(PathShape, OversizedRasterIsRefusedWithoutAllocating) {
  struct Case {
    const char* why;
    models::ShapePath path;
    float scale;
  };
  const Case cases[] = {
      {"a huge path", square(20000), 1.0f},
      {"a huge scale", square(100), 1.0e6f},
      {"one long thin side", polygon({{0, 0}, {1.0e9f, 0}, {0, 1}}, true), 1.0f},
  };
  for (const Case& c : cases) {
    PathRasterCache cache;
    auto image = rasterize_path_shape(cache, c.path, {red, std::nullopt}, c.scale);
    ASSERT_FALSE(image.has_value()) << c.why;
    EXPECT_NE(image.error().message().find("path raster too large"), std::string::npos) << image.error().message();
    EXPECT_NE(image.error().message().find("limit 16384 a side"), std::string::npos) << image.error().message();
    EXPECT_EQ(cache.size(), 0u) << "a refusal is not cached";
  }
  PathRasterCache cache;
  auto at_limit = rasterize_path_shape(cache, polygon({{0, 0}, {16380, 0}, {0, 1}}, true), {red, std::nullopt}, 1.0f);
  ASSERT_TRUE(at_limit.has_value());
  EXPECT_EQ(at_limit->width, 16384u);
  EXPECT_EQ(at_limit->height, 5u);
}

}  // namespace
}  // namespace morvane::shapes
