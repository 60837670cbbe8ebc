#include "tests/desktop/preview_worker/support.hpp"

#include "tests/support/log_capture.hpp"

namespace morvane::desktop::preview_worker::testing {

// The binary's one log capture (tests/support/log_capture.cpp) collects
// every line.
std::vector<std::string> captured_logs(const std::string& text) { return morvane::testing::captured_logs(text); }

TestUi::TestUi() : thread_([this] { loop(); }) {}

TestUi::~TestUi() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

std::expected<void, EventLoopError> TestUi::post(UiClosure closure) {
  {
    std::lock_guard lock(mutex_);
    if (closed_ || stop_) return std::unexpected(EventLoopError{"event loop has ended"});
    queue_.push_back(std::move(closure));
  }
  changed_.notify_all();
  return {};
}

void TestUi::enqueue(UiClosure closure) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(closure));
  }
  changed_.notify_all();
}

void TestUi::close_loop() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

void TestUi::loop() {
  for (;;) {
    UiClosure next;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    next();
    next = nullptr;
    if (observer) observer();
    {
      std::lock_guard lock(mutex_);
      ++ran_;
    }
    changed_.notify_all();
  }
}

bool TestUi::wait_until(std::function<bool()> ready) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < limit) {
    std::uint64_t seen = 0;
    {
      std::lock_guard lock(mutex_);
      seen = ran_;
    }
    if (run(ready)) return true;
    std::unique_lock lock(mutex_);
    // run() itself counts as one closure; wait for another one.
    changed_.wait_until(lock, limit, [&] { return ran_ > seen + 1; });
  }
  return false;
}

WorkerRig::WorkerRig() : handle(Sender<PreviewCommand>(channel<PreviewCommand>().first)) {
  window = ui->run([] {
    auto w = std::make_shared<Window>();
    w->editor = std::make_shared<EditorState>();
    w->preview = std::make_shared<PreviewState>();
    w->exports = std::make_shared<ExportState>();
    return w;
  });
  ui->run([this] {
    ui->observer = [w = window] {
      if (w->preview->frame && (w->shown.empty() || w->shown.back() != w->preview->frame))
        w->shown.push_back(w->preview->frame);
    };
    return 0;
  });
  auto [tx, rx] = channel<PreviewCommand>();
  handle = PreviewWorkerHandle(std::move(tx));
  ctx.poster = ui;
  std::tie(ctx.editor, ctx.export_state) = ui->run([w = window] {
    return std::pair(UiHandle<EditorState>::bind_here(w->editor), UiHandle<ExportState>::bind_here(w->exports));
  });
  auto preview = ui->run([w = window] { return UiHandle<PreviewState>::bind_here(w->preview); });
  auto [ready_tx, ready_rx] = bounded_channel<ReadyMessage>(1);
  ready_rx_ = std::make_unique<Receiver<ReadyMessage>>(std::move(ready_rx));
  start_.emplace(WorkerStart{std::move(rx), std::move(ready_tx), ctx, preview, engine::testing::cpu_render(&render)});
}

WorkerRig::~WorkerRig() {
  if (thread_.joinable()) finish();
}

WorkerReady WorkerRig::start(std::optional<models::Project> project) {
  start_->stop = stop_.get_token();
  start_->project = std::move(project);
  thread_ = std::thread([start = std::move(*start_)]() mutable { run_preview_worker(std::move(start)); });
  start_.reset();
  auto ready = ready_rx_->recv();
  EXPECT_TRUE(ready.has_value() && ready->has_value());
  return ready && *ready ? **ready : WorkerReady{};
}

void WorkerRig::finish() {
  { auto gone = std::move(handle); }
  join();
}

void WorkerRig::join() {
  thread_.join();
  // Let the UI run what the worker posted last.
  ui->run([] { return 0; });
}

std::size_t WorkerRig::frames_shown() {
  return ui->run([w = window] { return w->shown.size(); });
}

}  // namespace morvane::desktop::preview_worker::testing
