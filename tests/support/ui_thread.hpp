#pragma once
// A thread that plays the UI thread in tests: it runs posted closures in
// order, can refuse posts as an ended event loop does or accept them and
// never run them, and lets a test run code there and wait for its result.

#include <atomic>
#include <expected>
#include <future>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include "core/channel.hpp"
#include "core/ui_poster.hpp"

namespace morvane::testing {

class UiThread final : public morvane::UiPoster {
 public:
  UiThread() {
    auto [tx, rx] = channel<morvane::UiClosure>();
    tx_.emplace(std::move(tx));
    thread_ = std::thread([rx = std::move(rx)]() mutable {
      while (auto closure = rx.recv()) (*closure)();
    });
  }
  ~UiThread() override {
    tx_.reset();
    thread_.join();
  }

  std::expected<void, morvane::EventLoopError> post(morvane::UiClosure closure) override {
    if (refuse) return std::unexpected(morvane::EventLoopError{"the event loop has ended"});
    if (swallow) return {};  // accepted, never run
    if (!tx_->send(std::move(closure))) return std::unexpected(morvane::EventLoopError{"the event loop has ended"});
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
  std::optional<Sender<morvane::UiClosure>> tx_;
  std::thread thread_;
};

}  // namespace morvane::testing
