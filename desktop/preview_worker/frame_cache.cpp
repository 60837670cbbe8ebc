#include "desktop/preview_worker/frame_cache.hpp"

#include <limits>

namespace morvane::desktop::preview_worker {

std::size_t FrameKeyHash::operator()(const FrameKey& key) const noexcept {
  std::size_t h = std::hash<std::int64_t>{}(key.tick);
  const auto mix = [&h](std::uint64_t v) { h ^= std::hash<std::uint64_t>{}(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(key.revision);
  mix(key.bound ? (std::uint64_t{key.bound->first} << 32 | key.bound->second) : std::numeric_limits<std::uint64_t>::max());
  return h;
}

std::uint64_t FrameCache::frame_bytes(const SharedFrame& frame) noexcept {
  if (!frame) return 0;
  return std::uint64_t{frame->width} * frame->height * 4;
}

SharedFrame FrameCache::find(const FrameKey& key) {
  auto found = entries_.find(key);
  if (found == entries_.end()) return nullptr;
  found->second.last_used = ++clock_;
  return found->second.frame;
}

void FrameCache::insert(const FrameKey& key, SharedFrame frame) {
  auto [slot, fresh] = entries_.try_emplace(key);
  if (!fresh) bytes_ -= frame_bytes(slot->second.frame);
  bytes_ += frame_bytes(frame);
  slot->second = Entry{++clock_, std::move(frame)};
  while (bytes_ > kFrameCacheBudget && entries_.size() >= 2) {
    auto oldest = entries_.begin();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->second.last_used < oldest->second.last_used) oldest = it;
    }
    bytes_ -= frame_bytes(oldest->second.frame);
    entries_.erase(oldest);
  }
}

PreviewCacheCounts FrameCache::clear() {
  const PreviewCacheCounts held = stats();
  entries_.clear();
  bytes_ = 0;
  clock_ = 0;
  return held;
}

}  // namespace morvane::desktop::preview_worker
