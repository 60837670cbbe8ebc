#include "desktop/catalog_worker/catalog_worker.hpp"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/desktop/catalog_worker/catalog_fixtures.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane::desktop::catalogs {
namespace {

using cloud::CloudError;
using testing::TestUiLoop;

TEST(CatalogErrorMessage, EachFailureKindHasItsWording) {
  struct Case {
    CloudError error;
    const char* noun;
    const char* message;
  };
  const Case cases[] = {
      {CloudError::network("http://x: refused"), "preset catalog",
       "Couldn't reach the preset catalog \u2014 check your connection."},
      {CloudError::server(429, "slow down"), "LUT catalog", "The LUT catalog is busy \u2014 try again in a moment."},
      {CloudError::server(503, ""), "animation catalog", "The animation catalog is busy \u2014 try again in a moment."},
      {CloudError::server(500, ""), "LUT catalog", "The LUT catalog is busy \u2014 try again in a moment."},
      {CloudError::server(404, "gone"), "LUT catalog", "The LUT catalog rejected the request (404)."},
      {CloudError::server(428, ""), "preset catalog", "The preset catalog rejected the request (428)."},
      {CloudError::bad_response("x"), "animation catalog", "The animation catalog sent an unexpected response."},
      {CloudError::io(models::IoError::other("disk full")), "LUT catalog", "The catalog fetch was interrupted."},
      {CloudError::Cancelled{}, "preset catalog", "The catalog fetch was interrupted."},
  };
  for (const Case& c : cases) EXPECT_EQ(catalog_error_message(c.error, c.noun), c.message) << c.error.message();
}

TEST(ChecksumMatches, ComparesTheDigestIgnoringAsciiCase) {
  morvane::testing::TempDir dir;
  const auto file = dir / "a.cube";
  std::ofstream(file) << "abc";
  const std::string lower = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  std::string upper = lower;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::filesystem::path path;
    std::string expected;
    bool matches;
    const char* why;
  };
  const Case cases[] = {
      {file, lower, true, "the digest as computed"},
      {file, upper, true, "a catalogue may give upper case"},
      {file, "", true, "no digest given: no check"},
      {dir / "missing", "", true, "no digest given: not even read"},
      {dir / "missing", lower, false, "an unreadable file never matches"},
      {file, lower.substr(0, 63), false, "a shorter text"},
      {file, lower + "0", false, "a longer text"},
      {file, std::string(64, '0'), false, "another digest"},
  };
  for (const Case& c : cases) EXPECT_EQ(checksum_matches(c.path, c.expected), c.matches) << c.why;
}

TEST(CatalogFileName, OnlyPlainNamesInsideTheDirectory) {
  struct Case {
    std::string id;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"warm", "warm.cube"},          {"a.b-c_d", "a.b-c_d.cube"},     {"../up", std::nullopt},
      {"sub/dir", std::nullopt},      {"back\\slash", std::nullopt},   {"C:drive", std::nullopt},
      {"/abs", std::nullopt},         {std::string("n\0ul", 4), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(catalog_file_name(c.id, ".cube"), c.name) << c.id;
  EXPECT_EQ(catalog_file_name("..", ""), std::nullopt);
  EXPECT_EQ(catalog_file_name("", ""), std::nullopt);
}

TEST(CatalogWorker, RunsRequestsOneAtATimeInOrderOnANamedThreadAndEndsWithItsSenders) {
  struct Request {
    int n;
  };
  std::mutex mutex;
  std::vector<int> handled;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::string name;
  auto handle = spawn_catalog_worker<Request>("morvane-text-presets", [&](Receiver<Request> requests,
                                                                          std::stop_token stop) {
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    {
      std::lock_guard lock(mutex);
      name = buffer;
    }
    run_catalog_requests(requests, stop, [&](Request r) {
      if (running.fetch_add(1) != 0) overlapped = true;
      std::this_thread::yield();
      {
        std::lock_guard lock(mutex);
        handled.push_back(r.n);
      }
      running.fetch_sub(1);
    });
  });
  ASSERT_TRUE(handle.has_value()) << handle.error();
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(handle->sender.send(Request{i}).has_value());
  testing::close_and_join(*handle);
  std::vector<int> expected(50);
  for (int i = 0; i < 50; ++i) expected[i] = i;
  EXPECT_EQ(handled, expected);
  EXPECT_FALSE(overlapped);
  // The kernel keeps fifteen bytes of a thread's name.
  EXPECT_EQ(name, "morvane-text-pr");
}

TEST(CatalogWorker, ADroppedHandleStopsItsThreadAndJoinsIt) {
  std::atomic<bool> ended{false};
  std::optional<Sender<CatalogLoadRequest>> kept;
  {
    auto handle = spawn_catalog_worker<CatalogLoadRequest>(
        "morvane-luts", [&](Receiver<CatalogLoadRequest> requests, std::stop_token stop) {
          run_catalog_requests(requests, stop, [](CatalogLoadRequest) {});
          ended = true;
        });
    ASSERT_TRUE(handle.has_value());
    kept = handle->sender;  // another holder keeps the channel open: only the stop ends the loop
  }
  EXPECT_TRUE(ended) << "the thread was stopped and joined before the handle was gone";
}

TEST(CatalogWorker, AStopDropsTheQueuedRequestsAndRaisesTheServicesCancelFlag) {
  std::mutex mutex;
  std::condition_variable changed;
  int handled = 0;
  bool release = false;
  std::shared_ptr<const std::atomic<bool>> cancel;
  auto handle = spawn_catalog_worker<CatalogLoadRequest>(
      "morvane-sfx", [&](Receiver<CatalogLoadRequest> requests, std::stop_token stop) {
        CatalogServices services;
        services.cancel = shared_stop_flag(stop);
        {
          const std::lock_guard lock(mutex);
          cancel = services.cancel;
        }
        run_catalog_requests(requests, stop, [&](CatalogLoadRequest) {
          std::unique_lock lock(mutex);
          ++handled;
          changed.notify_all();
          changed.wait(lock, [&] { return release; });  // a long load
        });
      });
  ASSERT_TRUE(handle.has_value());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(handle->sender.send(CatalogLoadRequest{}));
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return handled == 1; });
    EXPECT_FALSE(cancel_flag(CatalogServices{nullptr, nullptr, nullptr, cancel}).load());
  }
  handle->thread.request_stop();
  EXPECT_TRUE(cancel->load()) << "what the load polls is raised with the stop";
  {
    const std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  handle->thread.join();
  EXPECT_EQ(handled, 1) << "the two queued loads are dropped";
}

TEST(CatalogWorker, LoadHandlerSendsOneRequestAndIgnoresAnEndedWorker) {
  auto [sender, receiver] = channel<CatalogLoadRequest>();
  auto handler = catalog_load_handler(sender);
  handler();
  handler();
  EXPECT_TRUE(receiver.try_recv().has_value());
  EXPECT_TRUE(receiver.try_recv().has_value());
  EXPECT_FALSE(receiver.try_recv().has_value());
  { auto gone = std::move(receiver); }
  handler();  // the worker has ended: nothing happens
}

TEST(CatalogPosting, ARefusedPostIsLoggedWithTheCatalogueWordAndDropped) {
  TestUiLoop loop;
  bool ran = false;
  post_catalog_update(loop, "LUT", "morvane_desktop::lut_catalog", [&] { ran = true; });
  EXPECT_EQ(loop.run_pending(), 1u);
  EXPECT_TRUE(ran);

  loop.refuse = true;
  ran = false;
  post_catalog_update(loop, "LUT", "morvane_desktop::lut_catalog", [&] { ran = true; });
  loop.refuse = false;
  EXPECT_EQ(loop.run_pending(), 0u);
  EXPECT_FALSE(ran);
  EXPECT_EQ(morvane::testing::captured_logs("LUT UI update failed: event loop has ended").size(), 1u);
}

TEST(FontFamilyThread, PostsTheListToTheUiThreadOnce) {
  auto loop = std::make_shared<TestUiLoop>();
  std::optional<std::vector<std::string>> applied;
  std::thread::id applied_on;
  ThreadSet threads;
  auto started = start_font_family_thread(
      threads, loop,
      [&](std::vector<std::string> families) {
        applied = std::move(families);
        applied_on = std::this_thread::get_id();
      },
      [] { return std::vector<std::string>{"DejaVu Sans", "Noto Serif"}; });
  ASSERT_TRUE(started.has_value());
  loop->pump_until([&] { return applied.has_value(); });
  EXPECT_EQ(applied, (std::vector<std::string>{"DejaVu Sans", "Noto Serif"}));
  EXPECT_EQ(applied_on, std::this_thread::get_id());
}

TEST(FontFamilyThread, ARefusedPostDropsTheListSilently) {
  auto loop = std::make_shared<TestUiLoop>();
  loop->refuse = true;
  bool applied = false;
  ThreadSet threads;
  auto started = start_font_family_thread(threads, loop, [&](std::vector<std::string>) { applied = true; },
                                          [] { return std::vector<std::string>{"Sans"}; });
  ASSERT_TRUE(started.has_value());
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (loop->posts == 0 && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  loop->refuse = false;
  loop->run_pending();
  EXPECT_FALSE(applied);
}

}  // namespace
}  // namespace morvane::desktop::catalogs
