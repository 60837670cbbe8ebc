#include "desktop/strips/strip_caches.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "tests/desktop/strips/fakes.hpp"

namespace morvane::desktop::strips {
namespace {

using testing::fresh_media;

StripQuery query(models::MediaId media, std::int64_t first, std::int64_t last, std::int32_t level = 0) {
  StripQuery q;
  q.media = media;
  q.step_us = 1'000'000;
  q.first = first;
  q.last = last;
  q.px_per_second = 50.0;
  q.start_s = 0.5;
  q.level = level;
  return q;
}

StripResult frame(std::int64_t time_us, std::uint32_t w = 2, std::uint32_t h = 1) {
  return {time_us, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, 7), w, h};
}

std::vector<std::int64_t> sent_filmstrip_times(Receiver<StripWorkerMessage>& rx, int* requests) {
  std::vector<std::int64_t> times;
  for (auto m = rx.try_recv(); m; m = rx.try_recv()) {
    ++*requests;
    const auto& r = std::get<FilmstripRequest>(m->value);
    times.insert(times.end(), r.times_us.begin(), r.times_us.end());
  }
  return times;
}

TEST(StripCaches, RepeatedQueriesAskOnceAndHitsShareTheImage) {
  StripCaches caches;
  auto [tx, rx] = channel<StripWorkerMessage>();
  const auto media = fresh_media();

  const auto rows = query_filmstrip_strip(caches, query(media, 1, 3), tx);
  ASSERT_EQ(rows.size(), 3U);
  EXPECT_FLOAT_EQ(rows[0].width, 50.0F);
  EXPECT_FLOAT_EQ(rows[0].x, 25.0F) << "(1 s - 0.5 s) x 50 px";
  EXPECT_FLOAT_EQ(rows[2].x, 125.0F);
  query_filmstrip_strip(caches, query(media, 1, 3), tx);
  int requests = 0;
  EXPECT_EQ(sent_filmstrip_times(rx, &requests), (std::vector<std::int64_t>{1'000'000, 2'000'000, 3'000'000}));
  EXPECT_EQ(requests, 1);

  // The worker answers 1 s with pixels and 2 s without; only 3 s is missing.
  caches.store_filmstrip_frames({frame(1'000'000), {2'000'000, std::nullopt, 0, 0}}, media);
  EXPECT_FALSE(caches.filmstrip_requested(media, 1'000'000));
  std::vector<std::int64_t> missing;
  std::vector<StripTileRow> read;
  caches.filmstrip_frames_for_clip(query(media, 1, 3), missing, read);
  EXPECT_EQ(missing, (std::vector<std::int64_t>{3'000'000}));
  ASSERT_TRUE(read[0].image);
  EXPECT_FALSE(read[1].image) << "an answer without pixels is a hit with an empty image";

  std::vector<StripTileRow> again;
  missing.clear();
  caches.filmstrip_frames_for_clip(query(media, 1, 1), missing, again);
  EXPECT_EQ(again[0].image.get(), read[0].image.get()) << "pixels are shared, not copied";
}

TEST(StripCaches, EmptyRangeYieldsNothingAndWaveformKeysCarryTheLevel) {
  StripCaches caches;
  auto [tx, rx] = channel<StripWorkerMessage>();
  const auto media = fresh_media();
  EXPECT_TRUE(query_filmstrip_strip(caches, query(media, 5, 4), tx).empty());
  EXPECT_FALSE(rx.try_recv());

  caches.store_waveform_tiles({frame(0)}, media, 2);
  std::vector<std::int64_t> missing;
  std::vector<StripTileRow> rows;
  caches.waveform_tiles_for_clip(query(media, 0, 0, 2), missing, rows);
  EXPECT_TRUE(missing.empty());
  caches.waveform_tiles_for_clip(query(media, 0, 0, 1), missing, rows);
  EXPECT_EQ(missing, (std::vector<std::int64_t>{0}));

  query_waveform_strip(caches, query(media, 0, 1, 1), tx);
  query_waveform_strip(caches, query(media, 0, 1, 1), tx);
  auto sent = rx.try_recv();
  ASSERT_TRUE(sent);
  const auto& request = std::get<WaveformRequest>(sent->value);
  EXPECT_EQ(request.level, 1);
  EXPECT_EQ(request.tile_starts_us, (std::vector<std::int64_t>{0, 1'000'000}));
  EXPECT_FALSE(rx.try_recv());
}

TEST(StripCaches, ADeliveryPastTheHighMarkPrunesLeastRecentlyUsedFirst) {
  StripCaches caches;
  const auto media = fresh_media();
  std::vector<StripResult> old;
  for (std::int64_t i = 0; i < 900; ++i) old.push_back(frame(i));
  caches.store_filmstrip_frames(old, media);

  // Touch the first 100 old entries so they are the most recent of the old.
  StripQuery touch = query(media, 0, 99);
  touch.step_us = 1;
  touch.stamp = caches.advance_clock();
  std::vector<std::int64_t> missing;
  std::vector<StripTileRow> rows;
  caches.filmstrip_frames_for_clip(touch, missing, rows);
  ASSERT_TRUE(missing.empty());

  std::vector<StripResult> fresh;
  for (std::int64_t i = 0; i < 300; ++i) fresh.push_back(frame(10'000 + i));
  caches.store_filmstrip_frames(fresh, media);
  EXPECT_EQ(caches.filmstrip_cache_bytes().entries, 768U);

  // 432 entries were removed: all from the 800 untouched old ones.
  StripQuery all_old = query(media, 0, 899);
  all_old.step_us = 1;
  missing.clear();
  rows.clear();
  caches.filmstrip_frames_for_clip(all_old, missing, rows);
  EXPECT_EQ(missing.size(), 432U);
  EXPECT_TRUE(std::all_of(missing.begin(), missing.end(), [](std::int64_t t) { return t >= 100; }))
      << "the touched entries survived";
  StripQuery all_new = query(media, 10'000, 10'299);
  all_new.step_us = 1;
  missing.clear();
  caches.filmstrip_frames_for_clip(all_new, missing, rows);
  EXPECT_TRUE(missing.empty());
}

TEST(StripCaches, ClearingMeasuresForgetsRequestsAndResetsTheClockWhenBothAreEmpty) {
  StripCaches caches;
  auto [tx, rx] = channel<StripWorkerMessage>();
  const auto media = fresh_media();
  query_filmstrip_strip(caches, query(media, 0, 2), tx);
  caches.store_filmstrip_frames({frame(0, 256, 128), {1'000'000, std::nullopt, 0, 0}}, media);
  caches.store_waveform_tiles({{0, std::nullopt, 256, 112}}, media, 0);
  EXPECT_EQ(caches.waveform_cache_bytes(), (CacheMeasure{1, 0})) << "empty images count entries, not bytes";

  EXPECT_EQ(caches.clear_filmstrip_cache(), (CacheMeasure{2, 256U * 128 * 4}));
  EXPECT_EQ(caches.filmstrip_cache_bytes(), (CacheMeasure{0, 0}));
  EXPECT_GT(caches.clock(), 0U) << "the waveform cache still holds an entry";

  int requests = 0;
  (void)sent_filmstrip_times(rx, &requests);
  query_filmstrip_strip(caches, query(media, 0, 2), tx);
  requests = 0;
  EXPECT_EQ(sent_filmstrip_times(rx, &requests), (std::vector<std::int64_t>{0, 1'000'000, 2'000'000}))
      << "keys in flight are asked again";

  caches.clear_waveform_cache();
  EXPECT_EQ(caches.clock(), 0U);
}

TEST(StripCaches, DeliveriesPostedByTheWorkerStoreAndBumpTheRevision) {
  auto poster = std::make_shared<testing::ManualPoster>();
  auto revision = std::make_shared<StripsRevision>();
  auto outlet = make_ui_strip_outlet(poster, UiHandle<StripsRevision>::bind_here(revision));
  const auto media = fresh_media();
  ui_strip_caches().clear_filmstrip_cache();
  ui_strip_caches().clear_waveform_cache();

  ASSERT_TRUE(outlet->post_filmstrip_frames({frame(0)}, media));
  ASSERT_TRUE(outlet->post_waveform_tiles({frame(0)}, media, -3));
  EXPECT_EQ(revision->revision, 0) << "nothing runs before the UI thread does";
  EXPECT_EQ(poster->run_pending(), 2);
  EXPECT_EQ(revision->revision, 2);
  EXPECT_EQ(ui_strip_caches().filmstrip_cache_bytes().entries, 1U);
  EXPECT_EQ(ui_strip_caches().waveform_cache_bytes().entries, 1U);

  // Off the UI thread nothing is bumped; with the record gone the caches still fill.
  UiHandle<StripsRevision> foreign;
  std::thread([&] { foreign = UiHandle<StripsRevision>::bind_here(revision); }).join();
  bump_strip_revision(foreign);
  EXPECT_EQ(revision->revision, 2);
  revision.reset();
  ASSERT_TRUE(outlet->post_filmstrip_frames({frame(1'000'000)}, media));
  poster->run_pending();
  EXPECT_EQ(ui_strip_caches().filmstrip_cache_bytes().entries, 2U);

  poster->close();
  EXPECT_FALSE(outlet->post_filmstrip_frames({frame(0)}, media));
  ui_strip_caches().clear_filmstrip_cache();
  ui_strip_caches().clear_waveform_cache();
}

}  // namespace
}  // namespace morvane::desktop::strips
