#include "desktop/cache_registry/requests.hpp"

#include <gtest/gtest.h>

#include "tests/desktop/cache_registry/fakes.hpp"

namespace morvane::cache_registry {
namespace {

using namespace std::chrono_literals;
using fakes::FakeUiCaches;
using fakes::FakeUiThread;
using fakes::FakeWorker;

template <class T>
std::string failure(const CacheResult<T>& result) {
  return result ? "ok" : result.error();
}

template <class F>
void wait_until(F done) {
  for (int i = 0; i < 400 && !done(); ++i) std::this_thread::sleep_for(10ms);
}

struct UiFixture {
  FakeUiThread ui;
  std::shared_ptr<FakeUiCaches> caches = std::make_shared<FakeUiCaches>();
  std::atomic<bool> cancel{false};
  UiCacheAccess access() {
    return {std::shared_ptr<UiPoster>(&ui, [](UiPoster*) {}),
            UiHandle<UiCaches>(std::weak_ptr<UiCaches>(caches), ui.id())};
  }
};

TEST(PreviewCacheRequests, ClaimedTooLateIsDroppedUnrun) {
  FakeWorker worker;
  {
    std::lock_guard lock(worker.mutex);
    worker.claim_delay = 5300ms;  // a long batch in front of the request
  }
  auto handle = worker.handle();
  std::atomic<bool> cancel{false};
  EXPECT_EQ(failure(request_preview_cache_stats(handle, cancel)),
            "preview cache stats request timed out while still queued after 5000 ms");
  wait_until([&] { return worker.dropped_now() == 1; });
  EXPECT_EQ(worker.dropped_now(), 1);
}

TEST(PreviewCacheRequests, AnswersCancellationAndAStoppedWorker) {
  FakeWorker worker;
  auto handle = worker.handle();
  std::atomic<bool> cancel{false};
  EXPECT_EQ(*request_preview_cache_stats(handle, cancel), (PreviewCacheCounts{3, 1200}));
  EXPECT_EQ(*request_preview_cache_clear(handle, cancel), (PreviewCacheCounts{3, 1200}));
  EXPECT_EQ(*request_preview_cache_stats(handle, cancel), PreviewCacheCounts{});
  cancel = true;
  EXPECT_EQ(failure(request_preview_cache_clear(handle, cancel)), "preview cache clear request was cancelled");

  auto stopped = fakes::stopped_worker();
  cancel = false;
  EXPECT_EQ(failure(request_preview_cache_stats(stopped, cancel)),
            "preview cache stats request failed: preview worker is not running");
  EXPECT_EQ(failure(request_cache_maintenance(stopped, cancel)),
            "project maintenance request failed: preview worker is not running");
}

TEST(MaintenanceRequests, ExactlyOneVerdictReachesTheWorker) {
  FakeWorker worker;
  auto handle = worker.handle();
  std::atomic<bool> cancel{false};
  {
    auto snapshot = request_cache_maintenance(handle, cancel);
    ASSERT_TRUE(snapshot) << snapshot.error();
    EXPECT_EQ(snapshot->project().name, "open");
    snapshot->send_verdict(true);
    snapshot->send_verdict(false);  // ignored
  }
  {
    auto dropped = request_cache_maintenance(handle, cancel);
    ASSERT_TRUE(dropped);
  }  // dropped without a verdict: the worker goes on as if told false
  wait_until([&] { return worker.verdicts_now().size() == 2; });
  EXPECT_EQ(worker.verdicts_now(), (std::vector<bool>{true, false}));
}

TEST(UiCacheRequests, ListingOrderAndEmptyCaches) {
  UiFixture f;
  const auto listing = request_ui_cache_listing(f.access(), f.cancel);
  ASSERT_TRUE(listing) << listing.error();
  EXPECT_EQ(*listing, (UiCacheListing{CacheFigures{800, 2, 0}, CacheFigures{2000, 5, 0}, CacheFigures{2800, 7, 0}}));
  f.caches->thumbnails = f.caches->filmstrips = f.caches->waveforms = CacheMeasure{};
  EXPECT_EQ(*request_ui_cache_listing(f.access(), f.cancel), UiCacheListing{});
}

TEST(UiCacheRequests, WithdrawnBeforeTheUiRanItLeavesTheCacheAlone) {
  UiFixture f;
  f.ui.block();
  EXPECT_EQ(failure(request_ui_cache_clear(f.access(), 2, f.cancel, 100ms)),
            "the Morvane UI did not respond to the cache operation in time");
  f.cancel = true;
  EXPECT_EQ(failure(request_ui_cache_clear(f.access(), 3, f.cancel, 100ms)),
            "cancelled while waiting for cache statistics");
  f.ui.release();
  f.ui.drain();
  EXPECT_EQ(f.caches->clears.load(), 0);
  EXPECT_EQ(f.caches->filmstrips.entries, 5u);
  EXPECT_EQ(f.caches->waveforms.entries, 7u);
}

TEST(UiCacheRequests, ClaimedClearFinishesAfterTheRequesterGaveUp) {
  UiFixture f;
  f.caches->on_clear = [] { std::this_thread::sleep_for(300ms); };
  EXPECT_EQ(failure(request_ui_cache_clear(f.access(), 1, f.cancel, 100ms)),
            "the cache UI operation started but did not finish in time");
  f.ui.drain();
  EXPECT_EQ(f.caches->thumbnails, CacheMeasure{});
}

TEST(UiCacheRequests, OffTheUiThreadOrWithoutWindow) {
  UiFixture f;
  auto [tx, rx] = bounded_channel<CacheResult<CacheFigures>>(1);
  auto claim = std::make_shared<ReplyClaim>();
  // Run here, on the test thread, with a handle bound to the UI thread.
  UiClosure closure = ui_measure_thumbnail_cache({tx, claim, f.access().window});
  closure();
  auto answer = rx.try_recv();
  ASSERT_TRUE(answer);
  EXPECT_EQ(failure(*answer), "the Morvane window is closed");

  f.caches.reset();
  EXPECT_EQ(failure(request_ui_cache_measure(f.access(), 2, f.cancel)), "the Morvane window is closed");
}

}  // namespace
}  // namespace morvane::cache_registry
