// Proxy generation: sizes, names, the partial-file cleanup, encoding on the
// GPU renderer, and the hold while the user plays.

#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "decoder/media_probe.hpp"
#include "desktop/proxy/proxy_worker.hpp"
#include "render/context.hpp"
#include "storage/layout.hpp"
#include "tests/decoder/media_fixtures.hpp"
#include "tests/desktop/preview_worker/support.hpp"
#include "tests/support/gpu_required.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/thread_census.hpp"

namespace morvane::desktop::proxy {
namespace {

using preview_worker::testing::captured_logs;
using namespace std::chrono_literals;

decoder::testing::VideoFixture fixture(int width, int height, int frames) {
  decoder::testing::VideoFixture f;
  f.width = width;
  f.height = height;
  f.frames = frames;
  return f;
}

TEST(ProxySizes, LongSideAbove960ScalesTo960) {
  struct Case {
    std::uint32_t w, h, pw, ph;
  };
  const Case cases[] = {
      {1921, 1080, 960, 540}, {3840, 2160, 960, 540}, {2160, 3840, 540, 960},
      {4096, 2160, 960, 506}, {640, 0, 640, 1},       {960, 540, 960, 540},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_EQ(proxy_size(c.w, c.h), std::pair(c.pw, c.ph));
  }
}

TEST(ProxyNames, HashPathSizeAndTime) {
  const std::string name = proxy_file_name("/media/a.mp4", 1000, 5);
  ASSERT_EQ(name.size(), 20u);
  EXPECT_TRUE(name.ends_with(".mp4"));
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 16u);
  EXPECT_EQ(proxy_file_name("", 0, 0), "88201fb960ff6465.mp4") << "FNV-1a of sixteen zero bytes";
  EXPECT_NE(proxy_file_name("/media/a.mp4", 1001, 5), name);
  EXPECT_NE(proxy_file_name("/media/a.mp4", 1000, 6), name);
  EXPECT_NE(proxy_file_name("/media/b.mp4", 1000, 5), name);
  EXPECT_EQ(partial_proxy_path("/c/" + name), std::filesystem::path("/c/" + name.substr(0, 16) + ".part.mp4"));

  ::morvane::testing::TempDir dir;
  const auto src = dir.path() / "src.mp4";
  std::ofstream(src) << "bytes";
  const auto first = proxy_path_for(dir.path(), src);
  ASSERT_TRUE(first);
  std::filesystem::last_write_time(src, std::filesystem::last_write_time(src) + 3s);
  EXPECT_NE(proxy_path_for(dir.path(), src), first) << "touching the source gives a new name";
  EXPECT_FALSE(proxy_path_for(dir.path(), dir.path() / "missing.mp4"));
}

struct ProxyRig {
  ProxyRig() : layout(storage::StorageLayout::create(dir.path() / "root").value()) {
    cache = layout.disk_cache_path(*storage::parse_cache_id("proxies")).value();
  }
  ::morvane::testing::TempDir dir;
  storage::SharedStorageLayout layout;
  std::filesystem::path cache;
};

TEST(ProxyWorkerTest, LeftoverPartialFilesGoAtTheFirstLargeRequest) {
  ProxyRig rig;
  std::filesystem::create_directories(rig.cache);
  const auto leftover = rig.cache / "0123456789abcdef.part.mp4";
  std::ofstream(leftover) << "x";
  std::ofstream(rig.cache / "keep.mp4") << "x";
  std::vector<ProxyDelivery> delivered;
  ProxyWorker worker(rig.layout, nullptr, [&](ProxyDelivery d) { delivered.push_back(std::move(d)); });

  worker.handle(ProxyRequest{models::MediaId{1}, rig.dir.path() / "missing.mp4", 1920, 1080});
  EXPECT_TRUE(std::filesystem::exists(leftover)) << "small media are dropped before anything else";
  worker.handle(ProxyRequest{models::MediaId{1}, rig.dir.path() / "missing.mp4", 1921, 1080});
  EXPECT_FALSE(std::filesystem::exists(leftover));
  EXPECT_TRUE(std::filesystem::exists(rig.cache / "keep.mp4"));
  EXPECT_TRUE(delivered.empty()) << "an unreadable source is dropped";
}

TEST(ProxyWorkerTest, GeneratesOnceThenFindsItOnDisk) {
  if (!render::RenderContext::create()) MORVANE_SKIP_OR_FAIL_WITHOUT_GPU("proxies render on the GPU");
  ProxyRig rig;
  const auto src = rig.dir.path() / "big.mp4";
  decoder::testing::write_test_video(src, fixture(2000, 1000, 20));
  std::vector<ProxyDelivery> delivered;
  ProxyWorker worker(rig.layout, nullptr, [&](ProxyDelivery d) { delivered.push_back(std::move(d)); });

  worker.handle(ProxyRequest{models::MediaId{7}, src, 2000, 1000});
  ASSERT_EQ(delivered.size(), 1u) << captured_logs("proxy generation failed").size();
  EXPECT_EQ(delivered[0].media, models::MediaId{7});
  EXPECT_EQ(delivered[0].source, src);
  EXPECT_EQ(delivered[0].proxy, proxy_path_for(rig.cache, src));
  auto probe = decoder::probe_media(delivered[0].proxy.string());
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->width, 960u);
  EXPECT_EQ(probe->height, 480u);
  EXPECT_FALSE(probe->has_audio);
  EXPECT_FALSE(std::filesystem::exists(partial_proxy_path(delivered[0].proxy)));

  worker.handle(ProxyRequest{models::MediaId{7}, src, 2000, 1000});
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_FALSE(captured_logs("proxy already on disk media_id=7").empty());
}

TEST(ProxyWorkerTest, EncodeHoldsWhilePlaying) {
  if (!render::RenderContext::create()) MORVANE_SKIP_OR_FAIL_WITHOUT_GPU("proxies render on the GPU");
  ::morvane::testing::TempDir dir;
  const auto src = dir.path() / "big.mp4";
  decoder::testing::write_test_video(src, fixture(2000, 1000, 5));
  auto gate = std::make_shared<ActivityGate>();
  gate->playing = true;
  const auto proxy = dir.path() / "out" / "p.mp4";
  auto done = std::async(std::launch::async, [&] { return make_proxy(src, proxy, gate.get()); });
  // However long it waits, the encode does not get past its first frame.
  EXPECT_EQ(done.wait_for(600ms), std::future_status::timeout);
  EXPECT_FALSE(std::filesystem::exists(proxy));
  gate->playing = false;
  auto frames = done.get();
  ASSERT_TRUE(frames) << frames.error();
  EXPECT_TRUE(std::filesystem::exists(proxy));
}

TEST(ProxyWorkerTest, IdleWaitReturnsOnceTheGateIsQuietAndSaysNoToAStop) {
  struct Case {
    const char* why;
    bool playing;
    bool recent_request;
    bool stop_before;
    bool stop_while_waiting;
    bool expected;
  };
  const Case cases[] = {
      {"a quiet gate returns at once", false, false, false, false, true},
      {"a recent frame request is waited out", false, true, false, false, true},
      {"a stop while playback holds the wait", true, false, false, true, false},
      {"a stop already requested, the gate busy", true, false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ActivityGate gate;
    gate.playing = c.playing;
    if (c.recent_request) gate.note_frame_request();
    std::stop_source stop;
    if (c.stop_before) stop.request_stop();
    std::thread stopper([&] {
      if (!c.stop_while_waiting) return;
      std::this_thread::sleep_for(50ms);
      stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(wait_for_preview_idle(gate, stop.get_token()), c.expected);  // a wait deaf to the stop hangs here
    stopper.join();
    if (c.recent_request) {
      EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(ActivityGate::quiet_ms));
      EXPECT_FALSE(gate.busy());
    }
  }
}

TEST(ProxyWorkerThread, AStopDuringAnEncodeLeavesNoPartialFileAndNoThread) {
  if (!render::RenderContext::create()) MORVANE_SKIP_OR_FAIL_WITHOUT_GPU("proxies render on the GPU");
  ProxyRig rig;
  const auto src = rig.dir.path() / "big.mp4";
  decoder::testing::write_test_video(src, fixture(2000, 1000, 20));
  const auto proxy = proxy_path_for(rig.cache, src).value();
  auto gate = std::make_shared<ActivityGate>();
  gate->playing = true;  // holds the encode before its first frame
  std::mutex mutex;
  std::vector<ProxyDelivery> delivered;
  auto [tx, rx] = channel<ProxyRequest>();
  auto thread = spawn_proxy_worker(std::move(rx), rig.layout, gate, [&](ProxyDelivery d) {
    const std::lock_guard lock(mutex);
    delivered.push_back(std::move(d));
  });
  ASSERT_TRUE(thread) << thread.error();
  ASSERT_TRUE(tx.send(ProxyRequest{models::MediaId{9}, src, 2000, 1000}));
  ASSERT_TRUE(tx.send(ProxyRequest{models::MediaId{10}, src, 2000, 1000})) << "queued behind it, never started";
  while (!std::filesystem::exists(partial_proxy_path(proxy))) std::this_thread::sleep_for(1ms);

  thread->stop_and_join();  // the sender is still open: the stop alone ends the thread
  EXPECT_FALSE(std::filesystem::exists(partial_proxy_path(proxy))) << "the partial file is deleted";
  EXPECT_FALSE(std::filesystem::exists(proxy));
  EXPECT_TRUE(std::filesystem::is_empty(rig.cache));
  EXPECT_TRUE(delivered.empty());
  const auto threads = ::morvane::testing::other_threads();
  EXPECT_EQ(std::count(threads.begin(), threads.end(), "morvane-proxy"), 0);
  EXPECT_FALSE(captured_logs("proxy generation stopped media_id=9").empty());
}

}  // namespace
}  // namespace morvane::desktop::proxy
