#pragma once
// NamedThread: one thread of the program with a name, a way to be told to
// stop and an owner that joins it. The body receives a `std::stop_token`
// (or nothing, when it needs none); the owner asks it to stop with
// `request_stop` and waits for it with `join`. Destroying a joinable
// NamedThread does both, so no thread outlives its owner.
//
// Every thread Morvane starts is one of these and is named "morvane-…"
// (the kernel keeps the first 15 bytes of a name). Threads that a library
// starts from one of ours inherit its name until they name themselves.
//
// A NamedThread is move-only and belongs to one owner at a time;
// `request_stop` may be called from any thread, `join` by the owner only and
// never from the thread itself.
//
// Also here: the stop-aware sleep and the cancel flag that follows a stop
// token, for loops and calls that poll.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

namespace morvane {

// How long `join` waits before it logs which thread it is still waiting for.
inline constexpr std::chrono::milliseconds kJoinWarning{2000};

class NamedThread {
 public:
  NamedThread() = default;
  NamedThread(NamedThread&&) noexcept = default;
  // Stops and joins the thread held before taking the other one.
  NamedThread& operator=(NamedThread&& other) noexcept;
  NamedThread(const NamedThread&) = delete;
  NamedThread& operator=(const NamedThread&) = delete;
  ~NamedThread();

  // Starts `body` on a new thread called `name`. The body takes a
  // `std::stop_token` or no argument. Fails with "could not start {name}:
  // {system text}".
  template <class Body>
  static std::expected<NamedThread, std::string> start(std::string name, Body body);

  bool joinable() const noexcept { return thread_.joinable(); }
  const std::string& name() const noexcept { return name_; }
  // True once the body has returned (the thread may still be exiting).
  bool finished() const noexcept;
  std::stop_token stop_token() const noexcept { return thread_.get_stop_token(); }

  void request_stop() noexcept { thread_.request_stop(); }
  // Waits for the thread to end. When that takes longer than `warn_after`
  // one warning names the thread; the wait goes on regardless.
  void join(std::chrono::milliseconds warn_after = kJoinWarning);
  // `request_stop`, then `join`.
  void stop_and_join(std::chrono::milliseconds warn_after = kJoinWarning);

 private:
  struct Ending {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
  };

  // Names the calling thread and marks its end when the body returns.
  static void run_named(const std::string& name, Ending& ending, auto&& body) {
    name_current_thread(name);
    body();
    {
      const std::lock_guard lock(ending.mutex);
      ending.done = true;
    }
    ending.ended.notify_all();
  }
  static void name_current_thread(std::string_view name);

  std::string name_;
  std::shared_ptr<Ending> ending_;
  std::jthread thread_;
};

template <class Body>
std::expected<NamedThread, std::string> NamedThread::start(std::string name, Body body) {
  NamedThread started;
  started.name_ = std::move(name);
  started.ending_ = std::make_shared<Ending>();
  try {
    started.thread_ = std::jthread([name = started.name_, ending = started.ending_,
                                    body = std::move(body)](std::stop_token stop) mutable {
      if constexpr (std::is_invocable_v<Body&, std::stop_token>) {
        run_named(name, *ending, [&] { body(std::move(stop)); });
      } else {
        run_named(name, *ending, [&] { body(); });
      }
    });
  } catch (const std::system_error& error) {
    return std::unexpected("could not start " + started.name_ + ": " + error.code().message());
  }
  return started;
}

// Sleeps for `duration` or until `stop` is requested, whichever comes
// first; false when it was the stop.
bool sleep_unless_stopped(const std::stop_token& stop, std::chrono::milliseconds duration);

// A cancel flag raised when `stop` is requested, for the calls that poll an
// atomic flag (downloads, exports, provider requests). Lives on the stack of
// the thread that polls it.
class StopFlag {
 public:
  explicit StopFlag(std::stop_token stop) : callback_(std::move(stop), Raise{&raised_}) {}
  StopFlag(const StopFlag&) = delete;
  StopFlag& operator=(const StopFlag&) = delete;

  const std::atomic<bool>& flag() const noexcept { return raised_; }
  bool raised() const noexcept { return raised_.load(); }

 private:
  struct Raise {
    std::atomic<bool>* flag;
    void operator()() const noexcept { flag->store(true); }
  };
  std::atomic<bool> raised_{false};  // declared first: the callback may run in the constructor
  std::stop_callback<Raise> callback_;
};

// A cancel flag raised when `stop` is requested, shared by whoever it is
// handed to; it lives as long as its last holder.
std::shared_ptr<const std::atomic<bool>> shared_stop_flag(std::stop_token stop);

}  // namespace morvane
