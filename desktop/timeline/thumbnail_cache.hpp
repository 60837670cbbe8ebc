#pragma once
// ThumbnailCache: the library's thumbnails by media id, held by the UI
// thread. The thumbnail worker's results are posted to the UI thread and
// stored here; every media row built afterwards shares the cached image.
// No size limit and no use stamps: an entry goes when a newer image of the
// same media replaces it, when the media leaves the pool, or on clearing.
//
// Thread-affine: the thread that creates the cache owns it, and every call
// asserts that it runs there. No lock is taken.

#include <cstdint>
#include <thread>
#include <unordered_map>
#include <utility>

#include "core/image.hpp"
#include "desktop/timeline/rows.hpp"
#include "models/ids.hpp"

namespace morvane::desktop::timeline {

// (entries, bytes), both saturating.
struct CacheMeasure {
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
  friend bool operator==(const CacheMeasure&, const CacheMeasure&) = default;
};

class ThumbnailCache {
 public:
  ThumbnailCache() : owner_(std::this_thread::get_id()) {}

  // Inserts the image, or replaces the older one of the same media.
  void store_thumbnail(models::MediaId media, RgbaImage image);
  // The image, removed from the cache; null when there is none.
  UiImage take_thumbnail(models::MediaId media);
  // The cached image, sharing its pixels; null when there is none.
  UiImage cached_thumbnail(models::MediaId media) const;
  void drop_cached_thumbnail(models::MediaId media);
  // Entries and the sum of width x height x 4 over them.
  CacheMeasure thumbnail_cache_bytes() const;
  // The measurement taken just before every entry is removed.
  CacheMeasure clear_thumbnail_cache();

 private:
  void check_thread() const;

  [[maybe_unused]] std::thread::id owner_;  // read by the debug-build thread check
  std::unordered_map<models::MediaId, UiImage> images_;
};

}  // namespace morvane::desktop::timeline
