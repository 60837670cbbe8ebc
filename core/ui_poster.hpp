#pragma once
// The UI thread as the workers see it: a poster that runs closures there and
// thread-bound weak handles to the records the UI thread owns.
//
// The records are created, written and read on the UI thread only. Other
// threads hold `UiHandle`s to them and reach them only through closures
// they post; a closure upgrades its handle first and does nothing when it
// runs on another thread or the record is gone (the window closed).

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace morvane {

// The event loop refused a closure: it has ended, or there is none.
struct EventLoopError {
  std::string text;
  const std::string& message() const noexcept { return text; }
};

using UiClosure = std::move_only_function<void()>;

// Runs closures on the UI thread, in the order they were posted. Callable
// from any thread.
class UiPoster {
 public:
  virtual ~UiPoster() = default;
  virtual std::expected<void, EventLoopError> post(UiClosure closure) = 0;
  // Whether the caller is the UI thread.
  virtual bool on_ui_thread() const = 0;
};

// A weak reference to a UI record, usable only on the thread that made it.
template <class T>
class UiHandle {
 public:
  UiHandle() = default;
  UiHandle(std::weak_ptr<T> state, std::thread::id thread) : state_(std::move(state)), thread_(thread) {}

  // A handle bound to the calling thread (the UI thread, at start-up).
  static UiHandle bind_here(const std::shared_ptr<T>& state) { return UiHandle(state, std::this_thread::get_id()); }

  // The record, or null off its thread or once the record is gone.
  std::shared_ptr<T> upgrade() const {
    if (std::this_thread::get_id() != thread_) return nullptr;
    return state_.lock();
  }

 private:
  std::weak_ptr<T> state_;
  std::thread::id thread_;
};

}  // namespace morvane
