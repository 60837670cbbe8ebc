#pragma once
// How the cache registry reaches the four memory caches that other threads
// own, and how it holds the open project still: by message, never by
// touching another thread's data.
//
// - The preview worker: frame-cache statistics and clear (claimed requests,
//   5 s) and the project maintenance snapshot, after which the worker waits
//   for this side's verdict.
// - The UI thread: closures posted through the `UiPoster` that measure or
//   empty the library thumbnails, timeline filmstrips and timeline waveforms
//   (2 s), reached through `UiCaches` so that tests can stand in fakes.
//
// Every request carries a one-slot reply channel and a `ReplyClaim`; the
// requester polls in slices of at most 25 ms so that its cancel flag is
// noticed, and when it gives up it withdraws the claim, so the other side
// drops the request unrun unless it had already started it.
//
// The request functions block the calling thread (a cache thread or the
// assistant's tool thread, never the UI thread). The closures run on the
// UI thread only.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "core/channel.hpp"
#include "core/ui_poster.hpp"
#include "desktop/preview_worker/commands.hpp"
#include "desktop/preview_worker/handle.hpp"
#include "desktop/timeline/thumbnail_cache.hpp"
#include "models/project.hpp"
#include "storage/layout.hpp"

namespace morvane::cache_registry {

template <class T>
using CacheResult = std::expected<T, std::string>;

using morvane::UiClosure;
using morvane::UiHandle;
using morvane::UiPoster;
using desktop::preview_worker::PreviewCacheCounts;
using desktop::preview_worker::PreviewWorkerHandle;
using desktop::preview_worker::ReplyClaim;
using desktop::timeline::CacheMeasure;

inline constexpr std::chrono::milliseconds worker_request_limit{5000};
inline constexpr std::chrono::milliseconds ui_request_limit{2000};
inline constexpr std::chrono::milliseconds request_slice{25};

// ---- the preview worker ----

// (entries, bytes) of the worker's frame cache. Operation "stats".
CacheResult<PreviewCacheCounts> request_preview_cache_stats(PreviewWorkerHandle& worker,
                                                            const std::atomic<bool>& cancel,
                                                            std::chrono::milliseconds limit = worker_request_limit);
// (entries, bytes) the worker dropped. Operation "clear".
CacheResult<PreviewCacheCounts> request_preview_cache_clear(PreviewWorkerHandle& worker,
                                                            const std::atomic<bool>& cancel,
                                                            std::chrono::milliseconds limit = worker_request_limit);

// A copy of the open project, taken by the worker, which then waits for the
// verdict: true makes it drop its media readers, frame cache and strip
// registrations. Exactly one verdict is sent; one not sent by the time the
// snapshot goes is sent as false.
class MaintenanceSnapshot {
 public:
  MaintenanceSnapshot(models::Project project, Sender<bool> verdict)
      : project_(std::move(project)), verdict_(std::move(verdict)) {}
  MaintenanceSnapshot(MaintenanceSnapshot&&) noexcept = default;
  MaintenanceSnapshot& operator=(MaintenanceSnapshot&& other) noexcept;
  MaintenanceSnapshot(const MaintenanceSnapshot&) = delete;
  MaintenanceSnapshot& operator=(const MaintenanceSnapshot&) = delete;
  ~MaintenanceSnapshot() { send_verdict(false); }

  const models::Project& project() const { return project_; }
  // Releases the worker. Only the first call sends.
  void send_verdict(bool drop_media);
  bool verdict_sent() const { return sent_; }

 private:
  models::Project project_;
  Sender<bool> verdict_;
  bool sent_ = false;
};

CacheResult<MaintenanceSnapshot> request_cache_maintenance(PreviewWorkerHandle& worker,
                                                           const std::atomic<bool>& cancel,
                                                           std::chrono::milliseconds limit = worker_request_limit);

// ---- the UI thread ----

// The three memory caches of the UI thread as the main window holds them.
// Called on the UI thread only. Byte counts are width x height x 4 summed
// over the images, saturating.
class UiCaches {
 public:
  virtual ~UiCaches() = default;
  // The figures before the clear; the strip caches also advance their generation.
  virtual CacheMeasure clear_filmstrip_cache() = 0;
  virtual CacheMeasure clear_waveform_cache() = 0;
  virtual CacheMeasure clear_thumbnail_cache() = 0;
  virtual CacheMeasure filmstrip_cache_bytes() = 0;
  virtual CacheMeasure waveform_cache_bytes() = 0;
  virtual CacheMeasure thumbnail_cache_usage() = 0;
};

// What a UI cache answer carries; `files` is always 0 for these caches.
struct CacheFigures {
  std::uint64_t bytes = 0;
  std::uint64_t entries = 0;
  std::uint64_t files = 0;
  friend bool operator==(const CacheFigures&, const CacheFigures&) = default;
};

// Thumbnails, filmstrips, waveforms: the order of a listing answer.
using UiCacheListing = std::array<CacheFigures, 3>;

// How the registry reaches the UI thread: the poster, and a weak handle to
// the window's caches bound to the UI thread (it upgrades only there, and
// only while the window lives).
struct UiCacheAccess {
  std::shared_ptr<UiPoster> poster;
  UiHandle<UiCaches> window;
};

// The state a UI-thread closure holds until it runs.
template <class Answer>
struct UiCacheRequest {
  Sender<CacheResult<Answer>> reply;
  std::shared_ptr<ReplyClaim> claim;
  UiHandle<UiCaches> window;
};

// The seven closures: claim, check the thread and the window, run one
// measurement or clear, answer. A withdrawn request is dropped unrun.
UiClosure ui_clear_filmstrip_cache(UiCacheRequest<CacheFigures> request);
UiClosure ui_clear_waveform_cache(UiCacheRequest<CacheFigures> request);
UiClosure ui_clear_thumbnail_cache(UiCacheRequest<CacheFigures> request);
UiClosure ui_measure_filmstrip_cache(UiCacheRequest<CacheFigures> request);
UiClosure ui_measure_waveform_cache(UiCacheRequest<CacheFigures> request);
UiClosure ui_measure_thumbnail_cache(UiCacheRequest<CacheFigures> request);
UiClosure ui_measure_ui_caches(UiCacheRequest<UiCacheListing> request);

// The requests: post the closure and wait for its answer.
CacheResult<UiCacheListing> request_ui_cache_listing(const UiCacheAccess& ui, const std::atomic<bool>& cancel,
                                                     std::chrono::milliseconds limit = ui_request_limit);
// `cache` is `library_thumbnails`, `timeline_filmstrips` or `timeline_waveforms`.
CacheResult<CacheFigures> request_ui_cache_measure(const UiCacheAccess& ui, storage::CacheId cache,
                                                   const std::atomic<bool>& cancel,
                                                   std::chrono::milliseconds limit = ui_request_limit);
CacheResult<CacheFigures> request_ui_cache_clear(const UiCacheAccess& ui, storage::CacheId cache,
                                                 const std::atomic<bool>& cancel,
                                                 std::chrono::milliseconds limit = ui_request_limit);

}  // namespace morvane::cache_registry
