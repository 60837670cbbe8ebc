#include "desktop/strips/strip_caches.hpp"
#include "desktop/timeline/editor_state.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

#include "desktop/timeline/view_text.hpp"

namespace morvane::desktop::strips {

namespace {

std::int64_t key_time(std::int64_t index, std::int64_t step_us) noexcept {
  std::int64_t out = 0;
  if (!__builtin_mul_overflow(index, step_us, &out)) return out;
  return (index < 0) != (step_us < 0) ? std::numeric_limits<std::int64_t>::min()
                                      : std::numeric_limits<std::int64_t>::max();
}

std::size_t mix(std::size_t seed, std::size_t value) noexcept {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

template <class Map, class KeyOf>
void read_strip(Map& cache, const StripQuery& query, KeyOf key_of, std::vector<std::int64_t>& missing,
                std::vector<StripTileRow>& rows) {
  if (query.first > query.last) return;
  const double step_s = static_cast<double>(query.step_us) / 1'000'000.0;
  for (std::int64_t index = query.first;; ++index) {
    const std::int64_t time = key_time(index, query.step_us);
    StripTileRow row;
    if (auto it = cache.find(key_of(time)); it != cache.end()) {
      it->second.last_used = query.stamp;
      row.image = it->second.image;
    } else {
      missing.push_back(time);
    }
    row.width = static_cast<float>(step_s * query.px_per_second);
    row.x = static_cast<float>((static_cast<double>(index) * step_s - query.start_s) * query.px_per_second);
    rows.push_back(std::move(row));
    if (index == query.last) break;
  }
}

template <class Set, class KeyOf>
std::vector<std::int64_t> filter_unrequested(Set& requested, const std::vector<std::int64_t>& times, KeyOf key_of) {
  std::vector<std::int64_t> out;
  for (const std::int64_t t : times) {
    if (requested.insert(key_of(t)).second) out.push_back(t);
  }
  return out;
}

UiImage image_of(const StripResult& result) {
  if (!result.pixels) return nullptr;
  return std::make_shared<const RgbaImage>(RgbaImage{result.width, result.height, *result.pixels});
}

template <class Map>
void prune(Map& cache) {
  if (cache.size() <= strip_cache_high_mark) return;
  using Key = typename Map::key_type;
  std::vector<std::pair<std::uint64_t, Key>> order;
  order.reserve(cache.size());
  for (const auto& [key, entry] : cache) order.emplace_back(entry.last_used, key);
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const std::size_t remove = cache.size() - strip_cache_prune_to;
  for (std::size_t i = 0; i < remove; ++i) cache.erase(order[i].second);
}

template <class Map>
CacheMeasure measure(const Map& cache) {
  CacheMeasure out{cache.size(), 0};
  for (const auto& [key, entry] : cache) {
    if (!entry.image) continue;
    out.bytes = timeline::sat_add_u64(out.bytes, timeline::sat_mul_u64(timeline::sat_mul_u64(entry.image->width, entry.image->height), 4));
  }
  return out;
}

class UiStripOutlet final : public StripOutlet {
 public:
  UiStripOutlet(std::shared_ptr<UiPoster> poster, UiHandle<StripsRevision> handle)
      : poster_(std::move(poster)), handle_(std::move(handle)) {}

  std::expected<void, EventLoopError> post_filmstrip_frames(std::vector<StripResult> results,
                                                            models::MediaId media) override {
    return poster_->post([results = std::move(results), media, handle = handle_] {
      deliver_filmstrip_frames(results, media, handle);
    });
  }

  std::expected<void, EventLoopError> post_waveform_tiles(std::vector<StripResult> results, models::MediaId media,
                                                          std::int32_t level) override {
    return poster_->post([results = std::move(results), media, level, handle = handle_] {
      deliver_waveform_tiles(results, media, level, handle);
    });
  }

 private:
  std::shared_ptr<UiPoster> poster_;
  UiHandle<StripsRevision> handle_;
};

}  // namespace

std::size_t StripKeyHash::operator()(const FilmstripKey& k) const noexcept {
  return mix(std::hash<std::uint64_t>{}(k.media.value), std::hash<std::int64_t>{}(k.time_us));
}

std::size_t StripKeyHash::operator()(const WaveformKey& k) const noexcept {
  return mix(mix(std::hash<std::uint64_t>{}(k.media.value), std::hash<std::int64_t>{}(k.time_us)),
             std::hash<std::int32_t>{}(k.level));
}

void StripCaches::filmstrip_frames_for_clip(const StripQuery& query, std::vector<std::int64_t>& missing,
                                            std::vector<StripTileRow>& rows) {
  read_strip(filmstrips_, query, [&](std::int64_t t) { return FilmstripKey{query.media, t}; }, missing, rows);
}

void StripCaches::waveform_tiles_for_clip(const StripQuery& query, std::vector<std::int64_t>& missing,
                                          std::vector<StripTileRow>& rows) {
  read_strip(waveforms_, query, [&](std::int64_t t) { return WaveformKey{query.media, t, query.level}; }, missing,
             rows);
}

std::vector<std::int64_t> StripCaches::filter_unrequested_filmstrip_frames(models::MediaId media,
                                                                           const std::vector<std::int64_t>& times) {
  return filter_unrequested(requested_filmstrip_keys_, times, [&](std::int64_t t) { return FilmstripKey{media, t}; });
}

std::vector<std::int64_t> StripCaches::filter_unrequested_waveform_tiles(models::MediaId media, std::int32_t level,
                                                                         const std::vector<std::int64_t>& times) {
  return filter_unrequested(requested_waveform_keys_, times,
                            [&](std::int64_t t) { return WaveformKey{media, t, level}; });
}

void StripCaches::store_filmstrip_frames(const std::vector<StripResult>& results, models::MediaId media) {
  const std::uint64_t stamp = advance_clock();
  for (const StripResult& result : results) {
    const FilmstripKey key{media, result.time_us};
    requested_filmstrip_keys_.erase(key);
    filmstrips_.insert_or_assign(key, CachedStripImage{image_of(result), stamp});
  }
  prune(filmstrips_);
}

void StripCaches::store_waveform_tiles(const std::vector<StripResult>& results, models::MediaId media,
                                       std::int32_t level) {
  const std::uint64_t stamp = advance_clock();
  for (const StripResult& result : results) {
    const WaveformKey key{media, result.time_us, level};
    requested_waveform_keys_.erase(key);
    waveforms_.insert_or_assign(key, CachedStripImage{image_of(result), stamp});
  }
  prune(waveforms_);
}

CacheMeasure StripCaches::filmstrip_cache_bytes() const { return measure(filmstrips_); }
CacheMeasure StripCaches::waveform_cache_bytes() const { return measure(waveforms_); }

CacheMeasure StripCaches::clear_filmstrip_cache() {
  const CacheMeasure before = measure(filmstrips_);
  filmstrips_.clear();
  requested_filmstrip_keys_.clear();
  if (waveforms_.empty()) clock_ = 0;
  return before;
}

CacheMeasure StripCaches::clear_waveform_cache() {
  const CacheMeasure before = measure(waveforms_);
  waveforms_.clear();
  requested_waveform_keys_.clear();
  if (filmstrips_.empty()) clock_ = 0;
  return before;
}

StripCaches& ui_strip_caches() {
  thread_local StripCaches caches;
  return caches;
}

void deliver_filmstrip_frames(const std::vector<StripResult>& results, models::MediaId media,
                              const UiHandle<StripsRevision>& handle) {
  ui_strip_caches().store_filmstrip_frames(results, media);
  bump_strip_revision(handle);
}

void deliver_waveform_tiles(const std::vector<StripResult>& results, models::MediaId media, std::int32_t level,
                            const UiHandle<StripsRevision>& handle) {
  ui_strip_caches().store_waveform_tiles(results, media, level);
  bump_strip_revision(handle);
}

void bump_strip_revision(const UiHandle<StripsRevision>& handle) {
  if (auto state = handle.upgrade()) state->revision = bump_epoch(state->revision);
}

std::unique_ptr<StripOutlet> make_ui_strip_outlet(std::shared_ptr<UiPoster> poster, UiHandle<StripsRevision> handle) {
  return std::make_unique<UiStripOutlet>(std::move(poster), std::move(handle));
}

std::vector<StripTileRow> query_filmstrip_strip(StripCaches& caches, StripQuery query,
                                                Sender<StripWorkerMessage>& sender) {
  query.stamp = caches.advance_clock();
  std::vector<std::int64_t> missing;
  std::vector<StripTileRow> rows;
  caches.filmstrip_frames_for_clip(query, missing, rows);
  auto ask = caches.filter_unrequested_filmstrip_frames(query.media, missing);
  if (!ask.empty()) (void)sender.send({FilmstripRequest{query.media, std::move(ask)}});
  return rows;
}

std::vector<StripTileRow> query_waveform_strip(StripCaches& caches, StripQuery query,
                                               Sender<StripWorkerMessage>& sender) {
  query.stamp = caches.advance_clock();
  std::vector<std::int64_t> missing;
  std::vector<StripTileRow> rows;
  caches.waveform_tiles_for_clip(query, missing, rows);
  auto ask = caches.filter_unrequested_waveform_tiles(query.media, query.level, missing);
  if (!ask.empty()) (void)sender.send({WaveformRequest{query.level, query.media, std::move(ask)}});
  return rows;
}

}  // namespace morvane::desktop::strips
