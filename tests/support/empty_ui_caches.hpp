#pragma once
// UI caches that hold nothing, for tests that build a cache registry but
// do not look at the window's caches.

#include "desktop/cache_registry/registry.hpp"

namespace morvane::testing {

class EmptyUiCaches final : public cache_registry::UiCaches {
 public:
  desktop::timeline::CacheMeasure clear_filmstrip_cache() override { return {}; }
  desktop::timeline::CacheMeasure clear_waveform_cache() override { return {}; }
  desktop::timeline::CacheMeasure clear_thumbnail_cache() override { return {}; }
  desktop::timeline::CacheMeasure filmstrip_cache_bytes() override { return {}; }
  desktop::timeline::CacheMeasure waveform_cache_bytes() override { return {}; }
  desktop::timeline::CacheMeasure thumbnail_cache_usage() override { return {}; }
};

}  // namespace morvane::testing
