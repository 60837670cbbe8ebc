#include "desktop/strips/strip_worker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "desktop/strips/activity_gate.hpp"
#include "tests/desktop/strips/fakes.hpp"
#include "tests/support/log_capture.hpp"

namespace morvane::desktop::strips {
namespace {

using testing::BackendLog;
using testing::Delivery;
using testing::DeliveryLog;
using testing::FakeBackend;
using testing::fresh_media;
using testing::RecordingOutlet;

std::size_t log_count(const std::string& message, models::MediaId media) {
  const auto lines = morvane::testing::captured_logs(message);
  const std::string field = "media_id=" + media.to_string();
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.find(field + " ") != std::string::npos || line.ends_with(field);
  }));
}

struct Harness {
  std::shared_ptr<BackendLog> calls = std::make_shared<BackendLog>();
  std::shared_ptr<DeliveryLog> out = std::make_shared<DeliveryLog>();
  FakeBackend* backend = nullptr;
  std::unique_ptr<StripWorker> worker;

  Harness() {
    auto fake = std::make_unique<FakeBackend>(calls);
    backend = fake.get();
    fake->probes["/m/clip.mp4"] = testing::video_probe({30, 1}, 90);
    fake->probes["/m/other.mp4"] = testing::video_probe({25, 1}, 50);
    fake->probes["/m/proxy.mp4"] = testing::video_probe({30, 1}, 90, 640, 360);
    fake->probes["/m/still.png"] = testing::still_probe();
    fake->peaks_at_rate["/m/clip.mp4"] = PeaksAtRate{std::vector<float>(300, 0.5F), 100.0};
    fake->peaks_at_rate["/m/other.mp4"] = PeaksAtRate{std::vector<float>(200, 1.0F), 100.0};
    worker = std::make_unique<StripWorker>(std::move(fake), std::make_unique<RecordingOutlet>(out));
  }

  void send(StripWorkerMessage message) {
    worker->triage(std::move(message));
    while (worker->has_pending()) worker->serve_next();
  }
  void register_media(models::MediaId media, std::string path) {
    send({StripWorkerMessage::RegisterMedia{media, std::move(path)}});
  }
  const Delivery& last() const { return out->deliveries.back(); }
  std::vector<std::string> rendered_paths() const {
    std::vector<std::string> paths;
    for (const auto& [path, frame] : calls->renders) paths.push_back(path);
    return paths;
  }
};

TEST(StripWorker, UnregisteredFilmstripLogsOnceThenAnswersQuietlyUntilRegistered) {
  Harness h;
  const auto media = fresh_media();
  h.send({FilmstripRequest{media, {0, 1'000'000}}});
  h.send({FilmstripRequest{media, {2'000'000}}});

  EXPECT_EQ(log_count("filmstrip request for unregistered media", media), 1U);
  ASSERT_EQ(h.out->deliveries.size(), 2U);
  EXPECT_EQ(h.out->deliveries[0].results.size(), 2U);
  for (const auto& delivery : h.out->deliveries)
    for (const auto& result : delivery.results) EXPECT_FALSE(result.pixels);

  h.register_media(media, "/m/clip.mp4");
  h.send({FilmstripRequest{media, {2'000'000}}});
  ASSERT_TRUE(h.last().results.at(0).pixels);
  EXPECT_EQ(h.last().results[0].width, 160U);
  EXPECT_EQ(log_count("filmstrip request for unregistered media", media), 1U);
}

TEST(StripWorker, SamePathKeepsDecodeStateAnotherPathDropsItWithTheProxy) {
  Harness h;
  const auto media = fresh_media();
  h.register_media(media, "/m/clip.mp4");
  h.send({FilmstripRequest{media, {0}}});
  h.send({WaveformRequest{0, media, {0}}});

  h.register_media(media, "/m/clip.mp4");
  h.send({FilmstripRequest{media, {0}}});
  h.send({WaveformRequest{0, media, {0}}});
  EXPECT_EQ(h.calls->probed.size(), 1U) << "scratch source kept";
  EXPECT_EQ(h.calls->peak_reads.size(), 1U) << "peaks kept";

  h.send({StripWorkerMessage::UseProxy{media, "/m/proxy.mp4"}});
  h.register_media(media, "/m/other.mp4");
  h.send({FilmstripRequest{media, {0}}});
  h.send({WaveformRequest{0, media, {0}}});
  EXPECT_EQ(h.calls->probed.back(), "/m/other.mp4") << "the proxy went with the old path";
  EXPECT_EQ(h.calls->peak_reads.back(), "/m/other.mp4");
  EXPECT_EQ(h.calls->peak_reads.size(), 2U);
}

TEST(StripWorker, ProxyServesFilmstripsWhileWaveformsReadTheOwnFile) {
  Harness h;
  const auto media = fresh_media();
  h.register_media(media, "/m/clip.mp4");
  h.send({FilmstripRequest{media, {0}}});
  h.send({StripWorkerMessage::UseProxy{media, "/m/proxy.mp4"}});
  h.send({FilmstripRequest{media, {0}}});
  h.send({WaveformRequest{0, media, {0}}});

  EXPECT_EQ(h.rendered_paths(), (std::vector<std::string>{"/m/clip.mp4", "/m/proxy.mp4"}));
  EXPECT_EQ(h.calls->peak_reads, (std::vector<std::string>{"/m/clip.mp4"}));

  // The same proxy again changes nothing; clearing drops renderer and scratch.
  h.send({StripWorkerMessage::UseProxy{media, "/m/proxy.mp4"}});
  h.send({FilmstripRequest{media, {0}}});
  EXPECT_EQ(h.calls->probed.size(), 2U);
  h.send({StripWorkerMessage::ClearProxies{}});
  EXPECT_EQ(h.calls->renderer_drops, 1);
  h.send({FilmstripRequest{media, {0}}});
  EXPECT_EQ(h.calls->probed.back(), "/m/clip.mp4");
  EXPECT_EQ(h.calls->renderer_creations, 2);
}

TEST(StripWorker, FrameIndexFollowsTimeAndClampsToTheClip) {
  struct Case {
    std::int64_t time_us;
    models::Rational rate;
    std::uint64_t frames;
    std::uint64_t expected;
    const char* why;
  };
  const Case cases[] = {
      {0, {30, 1}, 90, 0, "start"},
      {1'000'000, {30, 1}, 90, 30, "one second at 30/1"},
      {1'002'000, {30000, 1001}, 1000, 30, "NTSC rate floors"},
      {-5'000'000, {30, 1}, 90, 0, "before the start: first frame"},
      {60'000'000, {30, 1}, 90, 89, "past the end: last frame"},
      {6'000'000, {1000, 1}, 5000, 4999, "a still clamps beyond 5 s"},
      {INT64_MAX, {30, 1}, 90, 89, "huge times saturate"},
      {1'000'000, {30, 1}, 0, 0, "an empty length never underflows"},
  };
  for (const Case& c : cases) EXPECT_EQ(filmstrip_frame_index(c.time_us, c.rate, c.frames), c.expected) << c.why;
}

TEST(StripWorker, FilmstripResultsAreSortedAndAStillRendersItsClampedFrame) {
  Harness h;
  const auto media = fresh_media();
  h.register_media(media, "/m/still.png");
  h.send({FilmstripRequest{media, {7'000'000, 0, 7'000'000, 2'000'000}}});

  const auto& results = h.last().results;
  ASSERT_EQ(results.size(), 4U) << "duplicates answered too";
  EXPECT_EQ(results[0].time_us, 0);
  EXPECT_EQ(results[1].time_us, 2'000'000);
  EXPECT_EQ(results[3].time_us, 7'000'000);
  std::vector<std::int64_t> frames;
  for (const auto& [path, frame] : h.calls->renders) frames.push_back(frame);
  EXPECT_EQ(frames, (std::vector<std::int64_t>{0, 2000, 4999, 4999}));
}

TEST(StripWorker, FailuresAnswerEveryKeyWithoutPixels) {
  {
    Harness h;
    const auto media = fresh_media();
    h.backend->renderer_error = "compositor error: no GPU adapter available";
    h.register_media(media, "/m/clip.mp4");
    h.send({FilmstripRequest{media, {0, 1, 2}}});
    EXPECT_EQ(h.last().results.size(), 3U);
    EXPECT_FALSE(h.last().results[0].pixels);
    EXPECT_FALSE(morvane::testing::captured_logs("strip renderer init failed: compositor error").empty());
    EXPECT_TRUE(h.calls->renders.empty());
  }
  {
    Harness h;
    const auto media = fresh_media();
    h.backend->render_error = "decode error: decode failed: broken";
    h.register_media(media, "/m/clip.mp4");
    h.send({FilmstripRequest{media, {0}}});
    h.send({FilmstripRequest{media, {1'000'000}}});
    EXPECT_FALSE(h.last().results[0].pixels);
    EXPECT_EQ(log_count("filmstrip render failed: decode error", media), 2U);
    EXPECT_EQ(h.calls->probed.size(), 1U) << "the scratch source stays after a render failure";
  }
  {
    Harness h;
    const auto media = fresh_media();
    h.register_media(media, "/m/missing.mp4");
    h.send({FilmstripRequest{media, {0}}});
    h.send({FilmstripRequest{media, {0}}});
    EXPECT_EQ(log_count("filmstrip source open failed: failed to open source", media), 1U);
    EXPECT_EQ(h.calls->probed.size(), 1U) << "a failed media is not probed again";
  }
  {
    Harness h;
    const auto media = fresh_media();
    h.send({WaveformRequest{0, media, {0, 1'000'000}}});
    h.register_media(media, "/m/missing.mp4");
    h.send({WaveformRequest{0, media, {0}}});
    h.send({WaveformRequest{0, media, {0}}});
    EXPECT_EQ(log_count("waveform request for unregistered media", media), 1U);
    EXPECT_EQ(log_count("audio peak decode failed: failed to open source", media), 1U);
    ASSERT_EQ(h.out->deliveries.size(), 3U);
    EXPECT_EQ(h.out->deliveries[0].results.size(), 2U);
    for (const auto& d : h.out->deliveries) {
      EXPECT_FALSE(d.results[0].pixels);
      EXPECT_EQ(d.results[0].width, 256U);
      EXPECT_EQ(d.results[0].height, 112U);
    }
  }
  {
    Harness h;
    const auto media = fresh_media();
    h.out->refuse = true;
    h.register_media(media, "/m/clip.mp4");
    h.send({FilmstripRequest{media, {0}}});
    h.send({WaveformRequest{0, media, {0}}});
    EXPECT_EQ(log_count("failed to deliver filmstrip frames to UI: event loop closed", media), 1U);
    EXPECT_EQ(log_count("failed to deliver waveform tiles to UI: event loop closed", media), 1U);
  }
}

TEST(StripWorker, WaveformTilesKeepRequestOrderAndLogThePeakFile) {
  Harness h;
  const auto media = fresh_media();
  h.register_media(media, "/m/clip.mp4");
  h.send({WaveformRequest{-2, media, {500'000, 0, 250'000}}});
  ASSERT_EQ(h.last().results.size(), 3U);
  EXPECT_EQ(h.last().results[0].time_us, 500'000);
  EXPECT_EQ(h.last().results[1].time_us, 0);
  EXPECT_EQ(h.last().level, -2);
  EXPECT_TRUE(h.last().results[0].pixels);
  EXPECT_EQ(log_count("computed audio peak file", media), 1U);
  EXPECT_FALSE(morvane::testing::captured_logs("peaks=300 per_second=100").empty());
}

TEST(WaveformTile, SpanFollowsTheLevel) {
  const std::pair<std::int32_t, std::int64_t> cases[] = {
      {-7, 7'812}, {0, 1'000'000}, {3, 8'000'000}, {-1, 500'000}, {-64, 0}, {60, INT64_MAX}, {INT32_MIN, 0},
  };
  for (const auto& [level, span] : cases) EXPECT_EQ(waveform_span_us(level), span) << level;
}

// The rows of column `col` that a bar filled.
std::vector<int> filled_rows(const std::vector<std::uint8_t>& px, std::uint32_t width, std::uint32_t height,
                             std::uint32_t col) {
  std::vector<int> rows;
  for (std::uint32_t r = 0; r < height; ++r)
    if (px[(r * width + col) * 4 + 3] != 0) rows.push_back(static_cast<int>(r));
  return rows;
}

TEST(WaveformTile, BarsReachFromSilenceToFullScale) {
  const std::vector<float> silence(100, 0.0F);
  const auto quiet = render_waveform_tile(silence, 100.0, 0.0, 1.0, 256, 112);
  ASSERT_EQ(quiet.size(), 256U * 112 * 4);
  EXPECT_EQ(filled_rows(quiet, 256, 112, 0), (std::vector<int>{55, 56}));

  const std::vector<float> loud(100, 1.0F);
  const auto full = render_waveform_tile(loud, 100.0, 0.0, 1.0, 256, 112);
  const auto rows = filled_rows(full, 256, 112, 4);
  ASSERT_EQ(rows.size(), 108U);
  EXPECT_EQ(rows.front(), 2);
  EXPECT_EQ(rows.back(), 109);
  EXPECT_TRUE(filled_rows(full, 256, 112, 3).empty()) << "1 px gap";
  const std::uint8_t* px = &full[(50 * 256 + 4) * 4];
  EXPECT_EQ((std::vector<int>{px[0], px[1], px[2], px[3]}), (std::vector<int>{255, 255, 255, 216}));

  // NaN is ignored, values over 1 clamp.
  const std::vector<float> odd{std::numeric_limits<float>::quiet_NaN(), 3.0F};
  EXPECT_EQ(filled_rows(render_waveform_tile(odd, 2.0, 0.0, 64.0, 256, 112), 256, 112, 0).size(), 108U);
}

TEST(WaveformTile, PastTheEndOrDegenerateInputLeavesTransparency) {
  // 1 s of peaks, tile from 0.5 s spanning 1 s: the second half stays empty.
  const std::vector<float> peaks(100, 0.5F);
  const auto half = render_waveform_tile(peaks, 100.0, 0.5, 1.0, 256, 112);
  EXPECT_FALSE(filled_rows(half, 256, 112, 4 * 31).empty());
  EXPECT_TRUE(filled_rows(half, 256, 112, 4 * 32).empty());

  const std::vector<std::uint8_t> clear(256U * 112 * 4, 0);
  EXPECT_EQ(render_waveform_tile({}, 100.0, 0.0, 1.0, 256, 112), clear);
  EXPECT_EQ(render_waveform_tile(peaks, 0.0, 0.0, 1.0, 256, 112), clear);
  EXPECT_EQ(render_waveform_tile(peaks, 100.0, 0.0, 0.0, 256, 112), clear);
}

TEST(ActivityGate, BusyWhilePlayingOrWithinHalfASecondOfAFrameRequest) {
  ActivityGate gate;
  EXPECT_FALSE(gate.busy_at(0));
  gate.last_frame_request_ms = 1'000;
  EXPECT_TRUE(gate.busy_at(1'000));
  EXPECT_TRUE(gate.busy_at(1'499));
  EXPECT_FALSE(gate.busy_at(1'500));
  EXPECT_TRUE(gate.busy_at(900)) << "a clock behind the stamp saturates at 0";
  gate.playing = true;
  EXPECT_TRUE(gate.busy_at(10'000));
}

std::size_t delivered(DeliveryLog& log) {
  const std::lock_guard lock(log.mutex);
  return log.deliveries.size();
}

struct LoopHarness {
  std::shared_ptr<BackendLog> calls = std::make_shared<BackendLog>();
  std::shared_ptr<DeliveryLog> out = std::make_shared<DeliveryLog>();
  ActivityGate gate;

  // Runs the loop over the queued messages until the channel closes.
  void run(std::vector<StripWorkerMessage> messages) {
    auto [tx, rx] = channel<StripWorkerMessage>();
    for (auto& m : messages) ASSERT_TRUE(tx.send(std::move(m)));
    auto fake = std::make_unique<FakeBackend>(calls);
    fake->probes["/m/a.mp4"] = testing::video_probe({30, 1}, 90);
    fake->peaks_at_rate["/m/a.mp4"] = PeaksAtRate{std::vector<float>(10, 0.5F), 100.0};
    StripWorker worker(std::move(fake), std::make_unique<RecordingOutlet>(out));
    std::thread thread([&worker, &gate = gate, rx = std::move(rx)]() mutable {
      strip_worker_loop(std::move(rx), worker, gate);
    });
    { auto drop = std::move(tx); }
    thread.join();
  }
};

TEST(StripWorkerLoop, NewestRequestFirstAndRegistrationsOvertakeQueuedRequests) {
  LoopHarness h;
  const auto a = fresh_media();
  h.run({
      {FilmstripRequest{a, {0}}},
      {WaveformRequest{1, a, {0, 2'000'000}}},
      {FilmstripRequest{a, {1'000'000, 2'000'000}}},
      {StripWorkerMessage::RegisterMedia{a, "/m/a.mp4"}},
  });
  ASSERT_EQ(h.out->deliveries.size(), 3U);
  EXPECT_FALSE(h.out->deliveries[0].waveform);
  EXPECT_EQ(h.out->deliveries[0].results.size(), 2U);
  EXPECT_TRUE(h.out->deliveries[1].waveform);
  EXPECT_EQ(h.out->deliveries[1].results.size(), 2U);
  EXPECT_EQ(h.out->deliveries[2].results.size(), 1U);
  for (const auto& d : h.out->deliveries)
    for (const auto& r : d.results) EXPECT_TRUE(r.pixels) << "served after the registration";
  EXPECT_EQ(log_count("filmstrip request for unregistered media", a), 0U);
}

TEST(StripWorkerLoop, BusyGateHoldsRequestsAndADisconnectStillEndsTheThread) {
  LoopHarness h;
  h.gate.playing = true;
  const auto a = fresh_media();
  h.run({{StripWorkerMessage::RegisterMedia{a, "/m/a.mp4"}}, {FilmstripRequest{a, {0}}}});
  EXPECT_TRUE(h.out->deliveries.empty());
  EXPECT_TRUE(h.calls->probed.empty());
}

TEST(StripWorkerLoop, AStopEndsTheLoopWhileASenderLives) {
  struct Case {
    const char* why;
    bool busy;
  };
  const Case cases[] = {
      {"idle, waiting for a message", false},
      {"a request held back by a busy gate", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    LoopHarness h;
    h.gate.playing = c.busy;
    auto [tx, rx] = channel<StripWorkerMessage>();
    const auto a = fresh_media();
    ASSERT_TRUE(tx.send({StripWorkerMessage::RegisterMedia{a, "/m/a.mp4"}}));
    ASSERT_TRUE(tx.send({FilmstripRequest{a, {0}}}));
    auto fake = std::make_unique<FakeBackend>(h.calls);
    fake->probes["/m/a.mp4"] = testing::video_probe({30, 1}, 90);
    StripWorker worker(std::move(fake), std::make_unique<RecordingOutlet>(h.out));
    std::stop_source stop;
    std::thread thread([&, rx = std::move(rx)]() mutable {
      strip_worker_loop(std::move(rx), worker, h.gate, stop.get_token());
    });
    // Idle: the request is served first, so the stop finds the loop waiting.
    while (!c.busy && delivered(*h.out) == 0) std::this_thread::yield();
    stop.request_stop();
    thread.join();  // a loop deaf to the stop hangs here
    EXPECT_EQ(delivered(*h.out), c.busy ? 0U : 1U);
  }
}

TEST(StripWorker, RegistrationSendersIgnoreAnEndedWorker) {
  auto [tx, rx] = channel<StripWorkerMessage>();
  const auto a = fresh_media();
  strip_worker_register_media(tx, a, "/m/a.mp4");
  strip_worker_use_proxy(tx, a, "/m/p.mp4");
  strip_worker_clear(tx);
  EXPECT_EQ(rx.try_recv()->value.index(), 0U);
  EXPECT_EQ(rx.try_recv()->value.index(), 1U);
  EXPECT_EQ(rx.try_recv()->value.index(), 2U);
  { auto gone = std::move(rx); }
  strip_worker_clear(tx);  // dropped without a fault
}

}  // namespace
}  // namespace morvane::desktop::strips
