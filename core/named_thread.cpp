#include "core/named_thread.hpp"

#include <pthread.h>

#include "core/log.hpp"

namespace morvane {
namespace {

constexpr std::string_view kLogTarget = "morvane_core::named_thread";

}  // namespace

NamedThread& NamedThread::operator=(NamedThread&& other) noexcept {
  if (this != &other) {
    if (joinable()) stop_and_join();
    name_ = std::move(other.name_);
    ending_ = std::move(other.ending_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

NamedThread::~NamedThread() {
  if (joinable()) stop_and_join();
}

bool NamedThread::finished() const noexcept {
  if (!ending_) return true;
  const std::lock_guard lock(ending_->mutex);
  return ending_->done;
}

void NamedThread::join(std::chrono::milliseconds warn_after) {
  if (!thread_.joinable()) return;
  if (ending_) {
    std::unique_lock lock(ending_->mutex);
    if (!ending_->ended.wait_for(lock, warn_after, [this] { return ending_->done; })) {
      lock.unlock();
      log::warn(kLogTarget, "still waiting for a thread to end", log::kv("thread", name_),
                log::kv("waited_ms", warn_after.count()));
    }
  }
  thread_.join();
}

void NamedThread::stop_and_join(std::chrono::milliseconds warn_after) {
  request_stop();
  join(warn_after);
}

void NamedThread::name_current_thread(std::string_view name) {
  // The kernel keeps 15 bytes and refuses longer names outright.
  const std::string kernel_name(name.substr(0, 15));
  pthread_setname_np(pthread_self(), kernel_name.c_str());
}

bool sleep_unless_stopped(const std::stop_token& stop, std::chrono::milliseconds duration) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  woken.wait_for(lock, stop, duration, [] { return false; });
  return !stop.stop_requested();
}

std::shared_ptr<const std::atomic<bool>> shared_stop_flag(std::stop_token stop) {
  auto holder = std::make_shared<StopFlag>(std::move(stop));
  return std::shared_ptr<const std::atomic<bool>>(holder, &holder->flag());
}

}  // namespace morvane
