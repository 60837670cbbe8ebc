#pragma once
// FrameCache: the preview frames the worker rendered recently, keyed by
// tick, engine revision and size bound, bounded to 256 MiB counted as
// width x height x 4 per frame, evicting the least recently used. Frames are
// shared, never copied: a hit hands out the same buffer the UI may show.
//
// Owned by the preview worker; used on the worker thread only, no lock.

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>

#include "desktop/preview_worker/commands.hpp"
#include "desktop/preview_worker/ui_records.hpp"

namespace morvane::desktop::preview_worker {

inline constexpr std::uint64_t kFrameCacheBudget = 256ULL * 1024 * 1024;

// The size a frame was fitted into; none renders at the canvas size.
using SizeBound = std::optional<std::pair<std::uint32_t, std::uint32_t>>;

struct FrameKey {
  std::int64_t tick = 0;
  std::uint64_t revision = 0;
  SizeBound bound;
  friend bool operator==(const FrameKey&, const FrameKey&) = default;
};

struct FrameKeyHash {
  std::size_t operator()(const FrameKey& key) const noexcept;
};

class FrameCache {
 public:
  // The frame under the key, marked as just used; null on a miss.
  SharedFrame find(const FrameKey& key);
  // Stores the frame (replacing one under the same key), then evicts the
  // least recently used frames while over budget, never the one just stored.
  void insert(const FrameKey& key, SharedFrame frame);
  PreviewCacheCounts stats() const noexcept { return {entries_.size(), bytes_}; }
  // Empties the cache; answers what it held.
  PreviewCacheCounts clear();
  bool empty() const noexcept { return entries_.empty(); }

 private:
  struct Entry {
    std::uint64_t last_used = 0;
    SharedFrame frame;
  };
  static std::uint64_t frame_bytes(const SharedFrame& frame) noexcept;

  std::unordered_map<FrameKey, Entry, FrameKeyHash> entries_;
  std::uint64_t bytes_ = 0;
  std::uint64_t clock_ = 0;
};

}  // namespace morvane::desktop::preview_worker
