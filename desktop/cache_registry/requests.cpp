#include "desktop/cache_registry/requests.hpp"

#include <algorithm>
#include <utility>

#include "core/log.hpp"

namespace morvane::cache_registry {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::cache_registry::registry";

namespace pw = desktop::preview_worker;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

milliseconds time_left(Clock::time_point start, milliseconds limit) {
  const auto elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  return elapsed >= limit ? milliseconds{0} : limit - elapsed;
}

template <class Make>
CacheResult<PreviewCacheCounts> preview_cache_request(PreviewWorkerHandle& worker, std::string_view operation,
                                                      Make make, const std::atomic<bool>& cancel,
                                                      milliseconds limit) {
  const std::string prefix = "preview cache " + std::string(operation) + " request ";
  if (cancel.load()) return std::unexpected(prefix + "was cancelled");

  auto [reply, answer] = bounded_channel<PreviewCacheCounts>(1);
  auto claim = std::make_shared<ReplyClaim>();
  if (!worker.send(make(pw::ClaimedReply<PreviewCacheCounts>{std::move(reply), claim}))) {
    (void)claim->withdraw();
    return std::unexpected(prefix + "failed: preview worker is not running");
  }

  const auto start = Clock::now();
  for (;;) {
    if (cancel.load() && claim->withdraw()) return std::unexpected(prefix + "was cancelled");
    const milliseconds left = time_left(start, limit);
    if (left.count() == 0) break;
    RecvResult<PreviewCacheCounts> got = answer.recv_for(std::min(left, request_slice));
    if (got) return *got;
    if (got.error() == RecvError::Disconnected) {
      (void)claim->withdraw();
      return std::unexpected(prefix + "failed: preview worker stopped before replying");
    }
  }
  const char* stage = claim->withdraw() ? "while still queued" : "after the worker started it";
  return std::unexpected(prefix + "timed out " + stage + " after " + std::to_string(limit.count()) + " ms");
}

// ---- the UI thread ----

CacheFigures figures(const CacheMeasure& measure) { return CacheFigures{measure.bytes, measure.entries, 0}; }

template <class Answer, class Work>
UiClosure ui_cache_closure(UiCacheRequest<Answer> request, Work work) {
  return [request = std::move(request), work]() mutable {
    if (!request.claim->claim()) return;  // withdrawn: the requester has given up
    CacheResult<Answer> answer = std::unexpected(std::string("the Morvane window is closed"));
    if (std::shared_ptr<UiCaches> caches = request.window.upgrade()) answer = work(*caches);
    (void)request.reply.try_send(std::move(answer));
  };
}

template <class Answer>
CacheResult<Answer> wait_cache_statistics(Receiver<CacheResult<Answer>>& answer, const std::atomic<bool>& cancel,
                                          ReplyClaim& claim, Clock::time_point start, milliseconds limit) {
  for (;;) {
    if (cancel.load() && claim.withdraw())
      return std::unexpected(std::string("cancelled while waiting for cache statistics"));
    const milliseconds left = time_left(start, limit);
    if (left.count() == 0) break;
    RecvResult<CacheResult<Answer>> got = answer.recv_for(std::min(left, request_slice));
    if (got) return std::move(*got);
    if (got.error() == RecvError::Disconnected) {
      (void)claim.withdraw();
      return std::unexpected(std::string("the cache UI response channel closed"));
    }
  }
  if (claim.withdraw())
    return std::unexpected(std::string("the Morvane UI did not respond to the cache operation in time"));
  return std::unexpected(std::string("the cache UI operation started but did not finish in time"));
}

template <class Answer>
CacheResult<Answer> ui_cache_request(const UiCacheAccess& ui, UiClosure (*make)(UiCacheRequest<Answer>),
                                     const std::atomic<bool>& cancel, milliseconds limit) {
  auto [reply, answer] = bounded_channel<CacheResult<Answer>>(1);
  auto claim = std::make_shared<ReplyClaim>();
  UiClosure closure = make(UiCacheRequest<Answer>{std::move(reply), claim, ui.window});
  const auto start = Clock::now();
  std::expected<void, morvane::EventLoopError> posted =
      ui.poster ? ui.poster->post(std::move(closure))
                : std::unexpected(morvane::EventLoopError{"no UI event loop is attached"});
  if (!posted) {
    (void)claim->withdraw();  // the closure never ran
    log::debug(kLogTarget, "cache registry event-loop dispatch failed",
               log::kv("error", posted.error().message()));
    return std::unexpected(std::string("the Morvane event loop is unavailable"));
  }
  return wait_cache_statistics(answer, cancel, *claim, start, limit);
}

using FigureClosure = UiClosure (*)(UiCacheRequest<CacheFigures>);

std::optional<FigureClosure> ui_closure_for(storage::CacheId cache, bool clear) {
  switch (cache) {
    case 1: return clear ? ui_clear_thumbnail_cache : ui_measure_thumbnail_cache;
    case 2: return clear ? ui_clear_filmstrip_cache : ui_measure_filmstrip_cache;
    case 3: return clear ? ui_clear_waveform_cache : ui_measure_waveform_cache;
    default: return std::nullopt;
  }
}

CacheResult<CacheFigures> ui_figures_request(const UiCacheAccess& ui, storage::CacheId cache, bool clear,
                                             const std::atomic<bool>& cancel, milliseconds limit) {
  const std::optional<FigureClosure> make = ui_closure_for(cache, clear);
  if (!make)
    return std::unexpected("cache " + std::string(storage::cache_id_text(cache)) + " is not held by the UI thread");
  return ui_cache_request<CacheFigures>(ui, *make, cancel, limit);
}

}  // namespace

// ---- the preview worker ----

CacheResult<PreviewCacheCounts> request_preview_cache_stats(PreviewWorkerHandle& worker,
                                                            const std::atomic<bool>& cancel, milliseconds limit) {
  return preview_cache_request(
      worker, "stats",
      [](pw::ClaimedReply<PreviewCacheCounts> r) { return pw::PreviewCommand::PreviewCacheStats{std::move(r)}; },
      cancel, limit);
}

CacheResult<PreviewCacheCounts> request_preview_cache_clear(PreviewWorkerHandle& worker,
                                                            const std::atomic<bool>& cancel, milliseconds limit) {
  return preview_cache_request(
      worker, "clear",
      [](pw::ClaimedReply<PreviewCacheCounts> r) { return pw::PreviewCommand::ClearPreviewCache{std::move(r)}; },
      cancel, limit);
}

MaintenanceSnapshot& MaintenanceSnapshot::operator=(MaintenanceSnapshot&& other) noexcept {
  if (this != &other) {
    send_verdict(false);
    project_ = std::move(other.project_);
    verdict_ = std::move(other.verdict_);
    sent_ = std::exchange(other.sent_, true);
  }
  return *this;
}

void MaintenanceSnapshot::send_verdict(bool drop_media) {
  if (sent_) return;
  sent_ = true;
  (void)verdict_.try_send(drop_media);
}

CacheResult<MaintenanceSnapshot> request_cache_maintenance(PreviewWorkerHandle& worker,
                                                           const std::atomic<bool>& cancel, milliseconds limit) {
  const std::string cancelled = "project maintenance request was cancelled before worker claim";
  const std::string stopped = "project maintenance request failed: preview worker stopped before replying";
  if (cancel.load()) return std::unexpected(cancelled);

  auto [snapshot_tx, snapshot_rx] = bounded_channel<models::Project>(1);
  auto [verdict_tx, verdict_rx] = bounded_channel<bool>(1);
  auto claim = std::make_shared<ReplyClaim>();
  if (!worker.send(pw::PreviewCommand::CacheMaintenance{std::move(snapshot_tx), std::move(verdict_rx), claim})) {
    (void)claim->withdraw();
    return std::unexpected(std::string("project maintenance request failed: preview worker is not running"));
  }

  const auto start = Clock::now();
  RecvResult<models::Project> got = snapshot_rx.try_recv();
  for (;;) {
    if (got) return MaintenanceSnapshot(std::move(*got), std::move(verdict_tx));
    if (got.error() == RecvError::Disconnected) {
      (void)claim->withdraw();
      return std::unexpected(stopped);
    }
    if (cancel.load() && claim->withdraw()) return std::unexpected(cancelled);
    const milliseconds left = time_left(start, limit);
    if (left.count() == 0) break;
    got = snapshot_rx.recv_for(std::min(left, request_slice));
  }
  got = snapshot_rx.try_recv();
  if (got) return MaintenanceSnapshot(std::move(*got), std::move(verdict_tx));
  if (got.error() == RecvError::Disconnected) return std::unexpected(stopped);
  const char* stage = claim->withdraw() ? "while still queued" : "after worker claim";
  return std::unexpected(std::string("project maintenance request timed out ") + stage + " after " +
                         std::to_string(limit.count()) + " ms");
}

// ---- the UI thread ----

UiClosure ui_clear_filmstrip_cache(UiCacheRequest<CacheFigures> request) {
  return ui_cache_closure(std::move(request), [](UiCaches& c) { return figures(c.clear_filmstrip_cache()); });
}
UiClosure ui_clear_waveform_cache(UiCacheRequest<CacheFigures> request) {
  return ui_cache_closure(std::move(request), [](UiCaches& c) { return figures(c.clear_waveform_cache()); });
}
UiClosure ui_clear_thumbnail_cache(UiCacheRequest<CacheFigures> request) {
  return ui_cache_closure(std::move(request), [](UiCaches& c) { return figures(c.clear_thumbnail_cache()); });
}
UiClosure ui_measure_filmstrip_cache(UiCacheRequest<CacheFigures> request) {
  return ui_cache_closure(std::move(request), [](UiCaches& c) { return figures(c.filmstrip_cache_bytes()); });
}
UiClosure ui_measure_waveform_cache(UiCacheRequest<CacheFigures> request) {
  return ui_cache_closure(std::move(request), [](UiCaches& c) { return figures(c.waveform_cache_bytes()); });
}
UiClosure ui_measure_thumbnail_cache(UiCacheRequest<CacheFigures> request) {
  return ui_cache_closure(std::move(request), [](UiCaches& c) { return figures(c.thumbnail_cache_usage()); });
}
UiClosure ui_measure_ui_caches(UiCacheRequest<UiCacheListing> request) {
  return ui_cache_closure(std::move(request), [](UiCaches& c) {
    return UiCacheListing{figures(c.thumbnail_cache_usage()), figures(c.filmstrip_cache_bytes()),
                          figures(c.waveform_cache_bytes())};
  });
}

CacheResult<UiCacheListing> request_ui_cache_listing(const UiCacheAccess& ui, const std::atomic<bool>& cancel,
                                                     milliseconds limit) {
  return ui_cache_request<UiCacheListing>(ui, ui_measure_ui_caches, cancel, limit);
}

CacheResult<CacheFigures> request_ui_cache_measure(const UiCacheAccess& ui, storage::CacheId cache,
                                                   const std::atomic<bool>& cancel, milliseconds limit) {
  return ui_figures_request(ui, cache, false, cancel, limit);
}

CacheResult<CacheFigures> request_ui_cache_clear(const UiCacheAccess& ui, storage::CacheId cache,
                                                 const std::atomic<bool>& cancel, milliseconds limit) {
  return ui_figures_request(ui, cache, true, cancel, limit);
}

}  // namespace morvane::cache_registry
