#include "core/thread_set.hpp"

namespace morvane {

std::list<ThreadSet::Held> ThreadSet::take_finished() {
  std::list<Held> finished;
  const std::lock_guard lock(threads_mutex_);
  for (auto it = threads_.begin(); it != threads_.end();) {
    const auto next = std::next(it);
    if (it->ended->load()) finished.splice(finished.end(), threads_, it);
    it = next;
  }
  return finished;
}

void ThreadSet::stop_and_join() {
  std::list<Held> held;
  {
    const std::lock_guard lock(threads_mutex_);
    held.swap(threads_);
  }
  for (Held& entry : held) entry.thread.request_stop();
  for (Held& entry : held) entry.thread.join();
}

bool ThreadSet::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(census_->mutex);
  return census_->idle.wait_for(lock, limit, [this] { return census_->running == 0; });
}

std::size_t ThreadSet::held() {
  const std::lock_guard lock(threads_mutex_);
  return threads_.size();
}

std::size_t ThreadSet::running() const {
  const std::lock_guard lock(census_->mutex);
  return census_->running;
}

}  // namespace morvane
