#pragma once
// The main window's three UI caches as the cache registry reaches them: the
// library thumbnails of the editor state and the UI thread's strip caches.
// Made on the UI thread with the window and dropped when it closes, so a
// registry request that arrives later finds no window.
//
// UI thread only, like the caches it wraps.

#include "desktop/cache_registry/requests.hpp"
#include "desktop/strips/strip_caches.hpp"
#include "desktop/timeline/thumbnail_cache.hpp"

namespace morvane::cache_registry {

class WindowUiCaches final : public UiCaches {
 public:
  WindowUiCaches(desktop::timeline::ThumbnailCache& thumbnails, desktop::strips::StripCaches& strips)
      : thumbnails_(thumbnails), strips_(strips) {}

  CacheMeasure clear_filmstrip_cache() override { return strips_.clear_filmstrip_cache(); }
  CacheMeasure clear_waveform_cache() override { return strips_.clear_waveform_cache(); }
  CacheMeasure clear_thumbnail_cache() override { return thumbnails_.clear_thumbnail_cache(); }
  CacheMeasure filmstrip_cache_bytes() override { return strips_.filmstrip_cache_bytes(); }
  CacheMeasure waveform_cache_bytes() override { return strips_.waveform_cache_bytes(); }
  CacheMeasure thumbnail_cache_usage() override { return thumbnails_.thumbnail_cache_bytes(); }

 private:
  desktop::timeline::ThumbnailCache& thumbnails_;
  desktop::strips::StripCaches& strips_;
};

}  // namespace morvane::cache_registry
