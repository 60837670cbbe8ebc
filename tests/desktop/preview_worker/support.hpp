#pragma once
// Shared pieces of the preview worker tests: a plain thread standing in for
// the UI thread, the captured log, and a worker started on the engine
// tests' CPU render stand-in.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/ui_poster.hpp"
#include "desktop/preview_worker/ui_records.hpp"
#include "desktop/preview_worker/worker_loop.hpp"
#include "desktop/timeline/editor_state.hpp"
#include "tests/engine/support.hpp"

namespace morvane::desktop::preview_worker::testing {

// The log lines (after the time stamp) that contain `text`.
std::vector<std::string> captured_logs(const std::string& text);

// A UI thread: runs posted closures in order; refuses posts once closed.
class TestUi final : public UiPoster {
 public:
  TestUi();
  ~TestUi() override;

  std::expected<void, EventLoopError> post(UiClosure closure) override;
  bool on_ui_thread() const override { return std::this_thread::get_id() == thread_.get_id(); }

  // Runs `f` on the UI thread and waits for it.
  template <class F>
  auto run(F f) -> decltype(f()) {
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto result = task.get_future();
    enqueue([&task] { task(); });
    return result.get();
  }

  // Waits (up to a minute) until `ready` holds on the UI thread, checked after
  // every closure; false when it never did.
  bool wait_until(std::function<bool()> ready);

  // The event loop ends: later posts fail.
  void close_loop();
  // Runs on the UI thread after every closure; set it from the UI thread.
  std::function<void()> observer;

 private:
  void loop();
  // Queues even after close_loop: the test's own look at the UI thread.
  void enqueue(UiClosure closure);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<UiClosure> queue_;
  bool stop_ = false;
  bool closed_ = false;
  std::uint64_t ran_ = 0;
  std::thread thread_;
};

// The UI records of one window, made on the UI thread.
struct Window {
  std::shared_ptr<EditorState> editor;
  std::shared_ptr<PreviewState> preview;
  std::shared_ptr<ExportState> exports;
  // Every distinct frame the preview showed, in order (kept by an observer
  // that runs on the UI thread).
  std::vector<SharedFrame> shown;
};

// A worker on the CPU stand-in, whose commands may be queued before its
// thread starts. The render log may be read once `finish` has returned.
class WorkerRig {
 public:
  WorkerRig();
  ~WorkerRig();

  void queue(PreviewCommand command) { ASSERT_TRUE(handle.send(std::move(command))); }
  // Starts the worker (on `project`, or an untitled one) and waits for its
  // ready message, which it returns.
  WorkerReady start(std::optional<models::Project> project = std::nullopt);
  // Drops every sender and joins the worker.
  void finish();
  // Asks the worker's thread to stop (before or after `start`).
  void request_stop() { stop_.request_stop(); }
  // Joins the worker, whose senders stay open.
  void join();
  // Closes the channel first, then runs the worker to its end.
  void run_to_end() {
    start();
    finish();
  }

  template <class F>
  auto on_ui(F f) {
    return ui->run(std::move(f));
  }
  // Frames shown so far (read on the UI thread).
  std::size_t frames_shown();

  engine::testing::RenderLog render;
  std::shared_ptr<TestUi> ui = std::make_shared<TestUi>();
  std::shared_ptr<Window> window;
  PreviewWorkerHandle handle;
  PublicationContext ctx;

 private:
  std::optional<WorkerStart> start_;
  std::unique_ptr<Receiver<ReadyMessage>> ready_rx_;
  std::stop_source stop_;
  std::thread thread_;
};

}  // namespace morvane::desktop::preview_worker::testing
