#pragma once
// A thread that plays the UI thread for the assistant's tests: it runs posted
// closures in order, can refuse closures or hold them back, and lets a test
// run code there and wait for its result.

#include <expected>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include "core/channel.hpp"
#include "desktop/agent/assistant_state.hpp"
#include "desktop/agent/transcript.hpp"
#include "desktop/ui_globals.hpp"

namespace morvane::desktop::agent::fake {

class UiThread final : public UiPoster {
 public:
  UiThread() {
    auto [tx, rx] = channel<UiClosure>();
    tx_.emplace(std::move(tx));
    thread_ = std::thread([rx = std::move(rx)]() mutable {
      while (auto closure = rx.recv()) (*closure)();
    });
  }
  ~UiThread() override {
    tx_.reset();
    thread_.join();
  }

  std::expected<void, EventLoopError> post(UiClosure closure) override {
    if (refuse) return std::unexpected(EventLoopError{"the event loop has ended"});
    if (swallow) return {};  // accepted, never run
    if (!tx_->send(std::move(closure))) return std::unexpected(EventLoopError{"the event loop has ended"});
    return {};
  }
  bool on_ui_thread() const override { return std::this_thread::get_id() == thread_.get_id(); }
  std::thread::id id() const { return thread_.get_id(); }

  // Runs `f` on the UI thread after everything posted before, and returns its result.
  template <class F>
  auto run(F f) -> decltype(f()) {
    std::promise<decltype(f())> done;
    auto result = done.get_future();
    (void)tx_->send([&]() {
      if constexpr (std::is_void_v<decltype(f())>) {
        f();
        done.set_value();
      } else {
        done.set_value(f());
      }
    });
    return result.get();
  }

  std::atomic<bool> refuse = false;
  std::atomic<bool> swallow = false;

 private:
  std::optional<Sender<UiClosure>> tx_;
  std::thread thread_;
};

// The assistant panel on the fake UI thread.
struct Panel {
  std::shared_ptr<UiThread> ui = std::make_shared<UiThread>();
  std::shared_ptr<AssistantState> state = ui->run([] { return std::make_shared<AssistantState>(); });
  AssistantUiHandle handle{ui, UiHandle<AssistantState>(state, ui->id())};

  std::vector<PersistedTranscriptEntry> rows() {
    return ui->run([&] { return transcript_entries(*state); });
  }
  // A copy of the record, read on the UI thread after everything posted before.
  AssistantState read() {
    return ui->run([&] { return *state; });
  }
};

}  // namespace morvane::desktop::agent::fake
