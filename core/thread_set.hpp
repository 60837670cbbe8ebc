#pragma once
// ThreadSet: the owner of short-lived named threads (a cache clear, a
// connection test, a child process's reaper). Each start adds a
// `NamedThread`; threads that have ended are joined at the next start, and
// `stop_and_join` asks every thread still held to stop and joins it. The
// destructor does the same, so nothing the set started outlives it.
//
// Thread-safe: any thread may start threads. `stop_and_join` and the
// destructor must not run on a thread of the set (it would wait for
// itself); a body therefore never holds the set that runs it.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>

#include "core/named_thread.hpp"

namespace morvane {

class ThreadSet {
 public:
  ThreadSet() = default;
  ThreadSet(const ThreadSet&) = delete;
  ThreadSet& operator=(const ThreadSet&) = delete;
  ~ThreadSet() { stop_and_join(); }

  // Starts `body` (taking a `std::stop_token` or nothing) on a new thread
  // called `name`; the text of `NamedThread::start` when it cannot start.
  template <class Body>
  std::expected<void, std::string> start(std::string name, Body body);

  // Asks every thread held to stop, then joins them all. Later starts are
  // still accepted.
  void stop_and_join();

  // True when no started thread is still running, at once or within `limit`.
  bool wait_idle(std::chrono::milliseconds limit);

  // Threads started whose bodies have not returned yet.
  std::size_t running() const;
  // Threads the set holds: running, or ended and not yet joined.
  std::size_t held();

 private:
  struct Census {
    mutable std::mutex mutex;
    std::condition_variable idle;
    std::size_t running = 0;
  };

  struct Held {
    NamedThread thread;
    // Set as the body has returned, before the census counts it out.
    std::shared_ptr<std::atomic<bool>> ended;
  };

  // Takes the threads whose bodies have returned out of the set.
  std::list<Held> take_finished();

  std::shared_ptr<Census> census_ = std::make_shared<Census>();
  std::mutex threads_mutex_;
  std::list<Held> threads_;
};

template <class Body>
std::expected<void, std::string> ThreadSet::start(std::string name, Body body) {
  // Joined outside the lock: a thread may be exiting still.
  std::list<Held> finished = take_finished();
  finished.clear();
  {
    const std::lock_guard lock(census_->mutex);
    ++census_->running;
  }
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto counted = [census = census_, ended, body = std::optional<Body>(std::move(body))](std::stop_token stop) mutable {
    if constexpr (std::is_invocable_v<Body&, std::stop_token>) {
      (*body)(std::move(stop));
    } else {
      (*body)();
    }
    body.reset();  // what the body holds goes before the census says it ended
    ended->store(true);
    const std::lock_guard lock(census->mutex);
    --census->running;
    census->idle.notify_all();
  };
  auto started = NamedThread::start(std::move(name), std::move(counted));
  if (!started) {
    const std::lock_guard lock(census_->mutex);
    --census_->running;
    census_->idle.notify_all();
    return std::unexpected(std::move(started.error()));
  }
  const std::lock_guard lock(threads_mutex_);
  threads_.push_back(Held{std::move(*started), std::move(ended)});
  return {};
}

}  // namespace morvane
