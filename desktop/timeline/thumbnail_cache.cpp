#include "desktop/timeline/thumbnail_cache.hpp"

#include <cassert>
#include <limits>
#include <memory>

#include "desktop/timeline/view_text.hpp"

namespace morvane::desktop::timeline {

void ThumbnailCache::check_thread() const {
  assert(std::this_thread::get_id() == owner_ && "the thumbnail cache belongs to the UI thread");
}

void ThumbnailCache::store_thumbnail(models::MediaId media, RgbaImage image) {
  check_thread();
  images_.insert_or_assign(media, std::make_shared<const RgbaImage>(std::move(image)));
}

UiImage ThumbnailCache::take_thumbnail(models::MediaId media) {
  check_thread();
  auto node = images_.extract(media);
  return node.empty() ? nullptr : std::move(node.mapped());
}

UiImage ThumbnailCache::cached_thumbnail(models::MediaId media) const {
  check_thread();
  auto it = images_.find(media);
  return it == images_.end() ? nullptr : it->second;
}

void ThumbnailCache::drop_cached_thumbnail(models::MediaId media) {
  check_thread();
  images_.erase(media);
}

CacheMeasure ThumbnailCache::thumbnail_cache_bytes() const {
  check_thread();
  CacheMeasure measure{images_.size(), 0};
  for (const auto& [media, image] : images_) {
    const std::uint64_t bytes = sat_mul_u64(sat_mul_u64(image->width, image->height), 4);
    measure.bytes = sat_add_u64(measure.bytes, bytes);
  }
  return measure;
}

CacheMeasure ThumbnailCache::clear_thumbnail_cache() {
  const CacheMeasure measure = thumbnail_cache_bytes();
  images_.clear();
  return measure;
}

}  // namespace morvane::desktop::timeline
