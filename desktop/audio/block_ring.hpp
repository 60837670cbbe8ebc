#pragma once
// The block channel between the mix thread (the one producer) and the device
// callback (the one consumer): at most six mixed blocks queued, plus the one
// the callback is reading. Every block is allocated once, with the ring;
// played blocks go back to the producer by `release`, so neither side
// allocates and neither waits.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace morvane::desktop::audio {

inline constexpr std::size_t kBlockFrames = 1024;            // stereo frames at 48 kHz
inline constexpr std::size_t kBlockSamples = 2 * kBlockFrames;  // interleaved left, right
inline constexpr std::size_t kBlockQueueCapacity = 6;

struct AudioBlock {
  std::array<float, kBlockSamples> samples{};
  std::uint64_t generation = 0;
};

class AudioBlockRing {
 public:
  // Producer: the slot to fill next, or null while the queue is full.
  AudioBlock* reserve() noexcept {
    const std::uint64_t w = written_.load(std::memory_order_relaxed);
    if (w - taken_.load(std::memory_order_acquire) >= kBlockQueueCapacity) return nullptr;
    if (w - released_.load(std::memory_order_acquire) >= kSlots) return nullptr;
    return &slots_[w % kSlots];
  }
  // Producer: queues the slot `reserve` returned.
  void commit() noexcept { written_.store(written_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
  // Producer: whether `reserve` would find a slot.
  bool has_room() const noexcept {
    const std::uint64_t w = written_.load(std::memory_order_relaxed);
    return w - taken_.load(std::memory_order_acquire) < kBlockQueueCapacity &&
           w - released_.load(std::memory_order_acquire) < kSlots;
  }

  // Consumer: the oldest queued block, or null when none is queued. The
  // consumer holds at most one block: it releases the last before taking.
  const AudioBlock* take() noexcept {
    const std::uint64_t t = taken_.load(std::memory_order_relaxed);
    if (t == written_.load(std::memory_order_acquire)) return nullptr;
    taken_.store(t + 1, std::memory_order_release);
    return &slots_[t % kSlots];
  }
  // Consumer: hands the block last taken back to the producer.
  void release() noexcept {
    released_.store(released_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }

  // Queued blocks not yet taken.
  std::size_t queued() const noexcept {
    return static_cast<std::size_t>(written_.load(std::memory_order_acquire) -
                                    taken_.load(std::memory_order_acquire));
  }

  // The consumer side is gone: the producer stops.
  void close() noexcept { closed_.store(true, std::memory_order_release); }
  bool closed() const noexcept { return closed_.load(std::memory_order_acquire); }

 private:
  static constexpr std::size_t kSlots = kBlockQueueCapacity + 1;
  std::array<AudioBlock, kSlots> slots_{};
  std::atomic<std::uint64_t> written_{0};
  std::atomic<std::uint64_t> taken_{0};
  std::atomic<std::uint64_t> released_{0};
  std::atomic<bool> closed_{false};
};

}  // namespace morvane::desktop::audio
