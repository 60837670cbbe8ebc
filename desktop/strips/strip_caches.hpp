#pragma once
// The strip caches of the UI thread: the filmstrip frames and waveform tiles
// that the strip worker rendered, the keys already asked of it, and a use
// clock by which the least recently used images are forgotten.
//
// `StripCaches` is a plain object; the program keeps one per UI thread
// (`ui_strip_caches`), which the delivery closures posted by the strip
// worker fill. Nothing here is shared with another thread and no lock is
// taken.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/channel.hpp"
#include "core/ui_poster.hpp"
#include "desktop/strips/strip_revision.hpp"
#include "desktop/strips/strip_worker.hpp"
#include "desktop/timeline/rows.hpp"
#include "desktop/timeline/thumbnail_cache.hpp"
#include "models/ids.hpp"

namespace morvane::desktop::strips {

using timeline::CacheMeasure;
using timeline::UiImage;

// A cache holding more entries than this after a delivery is cut back to
// `strip_cache_prune_to`, least recently used first.
inline constexpr std::size_t strip_cache_high_mark = 1024;
inline constexpr std::size_t strip_cache_prune_to = 768;

struct CachedStripImage {
  UiImage image;  // null when the worker had no pixels
  std::uint64_t last_used = 0;
};

struct FilmstripKey {
  models::MediaId media;
  std::int64_t time_us = 0;
  friend bool operator==(const FilmstripKey&, const FilmstripKey&) = default;
};

struct WaveformKey {
  models::MediaId media;
  std::int64_t time_us = 0;
  std::int32_t level = 0;
  friend bool operator==(const WaveformKey&, const WaveformKey&) = default;
};

struct StripKeyHash {
  std::size_t operator()(const FilmstripKey& k) const noexcept;
  std::size_t operator()(const WaveformKey& k) const noexcept;
};

// The visible stretch of one clip's strip.
struct StripQuery {
  models::MediaId media;
  std::int64_t step_us = 0;  // 1,000,000 shifted by the zoom level
  std::int64_t first = 0;    // indices, inclusive
  std::int64_t last = -1;
  double px_per_second = 0;  // at the current zoom and clip speed
  double start_s = 0;        // the clip's source start
  std::int32_t level = 0;    // waveforms only
  std::uint64_t stamp = 0;   // from `advance_clock`
};

// One tile of a strip, in index order.
struct StripTileRow {
  UiImage image;    // null when not cached yet, or answered without pixels
  float width = 0;  // step in pixels
  float x = 0;      // from the clip's left edge
};

class StripCaches {
 public:
  // The next stamp of the use clock.
  std::uint64_t advance_clock() noexcept { return ++clock_; }
  std::uint64_t clock() const noexcept { return clock_; }

  // Appends one row per index to `rows` and every time not cached to
  // `missing`; refreshes the use stamp of every hit.
  void filmstrip_frames_for_clip(const StripQuery& query, std::vector<std::int64_t>& missing,
                                 std::vector<StripTileRow>& rows);
  void waveform_tiles_for_clip(const StripQuery& query, std::vector<std::int64_t>& missing,
                               std::vector<StripTileRow>& rows);

  // The times, in order, whose key was not requested yet; they are now.
  std::vector<std::int64_t> filter_unrequested_filmstrip_frames(models::MediaId media,
                                                                const std::vector<std::int64_t>& times);
  std::vector<std::int64_t> filter_unrequested_waveform_tiles(models::MediaId media, std::int32_t level,
                                                              const std::vector<std::int64_t>& times);

  // Store the worker's answers (without pixels: an empty image) and prune.
  void store_filmstrip_frames(const std::vector<StripResult>& results, models::MediaId media);
  void store_waveform_tiles(const std::vector<StripResult>& results, models::MediaId media, std::int32_t level);

  CacheMeasure filmstrip_cache_bytes() const;
  CacheMeasure waveform_cache_bytes() const;
  // The measurement before everything was removed; keys in flight may be
  // asked again afterwards.
  CacheMeasure clear_filmstrip_cache();
  CacheMeasure clear_waveform_cache();

  bool filmstrip_requested(models::MediaId media, std::int64_t time_us) const {
    return requested_filmstrip_keys_.contains({media, time_us});
  }

 private:
  std::unordered_map<FilmstripKey, CachedStripImage, StripKeyHash> filmstrips_;
  std::unordered_map<WaveformKey, CachedStripImage, StripKeyHash> waveforms_;
  std::unordered_set<FilmstripKey, StripKeyHash> requested_filmstrip_keys_;
  std::unordered_set<WaveformKey, StripKeyHash> requested_waveform_keys_;
  std::uint64_t clock_ = 0;  // strip_use_clock
};

// The caches of the calling thread (the UI thread in the program).
StripCaches& ui_strip_caches();

// Delivery closures, run on the UI thread: store into `ui_strip_caches()`,
// then bump the revision when the handle still upgrades.
void deliver_filmstrip_frames(const std::vector<StripResult>& results, models::MediaId media,
                              const UiHandle<StripsRevision>& handle);
void deliver_waveform_tiles(const std::vector<StripResult>& results, models::MediaId media, std::int32_t level,
                            const UiHandle<StripsRevision>& handle);

// The outlet that posts those closures.
std::unique_ptr<StripOutlet> make_ui_strip_outlet(std::shared_ptr<UiPoster> poster, UiHandle<StripsRevision> handle);

// A strip callback's whole query: take a fresh stamp, read the rows, and
// send one request for the times neither cached nor already asked for.
std::vector<StripTileRow> query_filmstrip_strip(StripCaches& caches, StripQuery query,
                                                Sender<StripWorkerMessage>& sender);
std::vector<StripTileRow> query_waveform_strip(StripCaches& caches, StripQuery query,
                                               Sender<StripWorkerMessage>& sender);

}  // namespace morvane::desktop::strips
