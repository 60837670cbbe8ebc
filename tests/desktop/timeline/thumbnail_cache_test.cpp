#include "desktop/timeline/thumbnail_cache.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace morvane::desktop::timeline {
namespace {

RgbaImage image(std::uint32_t w, std::uint32_t h, std::uint8_t fill = 1) {
  return RgbaImage{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, fill)};
}

TEST(ThumbnailCache, MeasuresReplacesTakesAndClears) {
  ThumbnailCache cache;
  EXPECT_EQ(cache.thumbnail_cache_bytes(), (CacheMeasure{0, 0}));
  EXPECT_EQ(cache.cached_thumbnail(models::MediaId{1}), nullptr);

  cache.store_thumbnail(models::MediaId{1}, image(256, 144));
  cache.store_thumbnail(models::MediaId{2}, RgbaImage{});
  EXPECT_EQ(cache.thumbnail_cache_bytes(), (CacheMeasure{2, 147456}));

  const UiImage shown = cache.cached_thumbnail(models::MediaId{1});
  cache.store_thumbnail(models::MediaId{1}, image(10, 10, 9));
  EXPECT_EQ(cache.thumbnail_cache_bytes(), (CacheMeasure{2, 400}));
  EXPECT_EQ(shown->width, 256u) << "a row keeps the image it was built with";
  EXPECT_EQ(cache.cached_thumbnail(models::MediaId{1})->pixels.front(), 9);

  const UiImage taken = cache.take_thumbnail(models::MediaId{1});
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->width, 10u);
  EXPECT_EQ(cache.take_thumbnail(models::MediaId{1}), nullptr);
  EXPECT_EQ(cache.thumbnail_cache_bytes(), (CacheMeasure{1, 0}));

  cache.store_thumbnail(models::MediaId{3}, image(2, 3));
  cache.drop_cached_thumbnail(models::MediaId{2});
  cache.drop_cached_thumbnail(models::MediaId{42});
  EXPECT_EQ(cache.clear_thumbnail_cache(), (CacheMeasure{1, 24}));
  EXPECT_EQ(cache.thumbnail_cache_bytes(), (CacheMeasure{0, 0}));
}

TEST(ThumbnailCache, HugeSizesSaturate) {
  ThumbnailCache cache;
  // Declared sizes only: the measurement never touches the pixels.
  cache.store_thumbnail(models::MediaId{1}, RgbaImage{0xFFFFFFFFu, 0xFFFFFFFFu, {}});
  cache.store_thumbnail(models::MediaId{2}, RgbaImage{0xFFFFFFFFu, 0xFFFFFFFFu, {}});
  EXPECT_EQ(cache.thumbnail_cache_bytes(), (CacheMeasure{2, UINT64_MAX}));
}

}  // namespace
}  // namespace morvane::desktop::timeline
