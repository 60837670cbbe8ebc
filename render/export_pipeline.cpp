#include "render/export_pipeline.hpp"

#include <algorithm>

namespace morvane::render {

std::vector<std::uint8_t> FrameBufferPool::take(std::size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    const auto fits = std::ranges::find_if(spare_, [&](const auto& b) { return b.size() == bytes; });
    if (fits != spare_.end()) {
      std::vector<std::uint8_t> buffer = std::move(*fits);
      spare_.erase(fits);
      return buffer;
    }
  }
  return std::vector<std::uint8_t>(bytes);
}

void FrameBufferPool::give_back(std::vector<std::uint8_t> buffer) {
  if (buffer.empty()) return;
  std::lock_guard lock(mutex_);
  if (spare_.size() < kMaxSpare) spare_.push_back(std::move(buffer));
}

bool FrameHandoff::push(RgbaImage frame) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return stopped_ || frames_.size() < capacity_; });
  if (stopped_) return false;
  frames_.push_back(std::move(frame));
  changed_.notify_all();
  return true;
}

std::optional<RgbaImage> FrameHandoff::pop() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return stopped_ || closed_ || !frames_.empty(); });
  if (stopped_ || frames_.empty()) return std::nullopt;
  RgbaImage frame = std::move(frames_.front());
  frames_.pop_front();
  changed_.notify_all();
  return frame;
}

void FrameHandoff::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

void FrameHandoff::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  frames_.clear();
  changed_.notify_all();
}

}  // namespace morvane::render
