#pragma once
// ActivityGate: whether the user is playing or scrubbing right now, so the
// background media workers (strips, thumbnails, proxies) can hold back their
// work instead of competing with the preview.
//
// Shared by reference count. The UI thread writes both fields (the scrub
// handler notes each preview-frame request, the transport sets `playing`);
// the workers read them from their own threads. Both fields are atomics, so
// no lock is taken on either side.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>

namespace morvane::desktop {

struct ActivityGate {
  using Clock = std::chrono::steady_clock;

  // `last_frame_request_ms` before the first request.
  static constexpr std::uint64_t no_request = std::numeric_limits<std::uint64_t>::max();
  // How long after a frame request the workers keep quiet.
  static constexpr std::uint64_t quiet_ms = 500;
  // How long a worker waits for a message while the gate is busy.
  static constexpr std::chrono::milliseconds poll_interval{100};

  Clock::time_point epoch = Clock::now();
  std::atomic<std::uint64_t> last_frame_request_ms{no_request};
  std::atomic<bool> playing{false};

  // Milliseconds since `epoch` (0 for a clock that went backwards).
  std::uint64_t now_ms() const noexcept {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - epoch).count();
    return elapsed < 0 ? 0 : static_cast<std::uint64_t>(elapsed);
  }

  // Stamps a preview-frame request (scrub or seek) at the current time.
  void note_frame_request() noexcept { last_frame_request_ms.store(now_ms(), std::memory_order_relaxed); }

  // Busy while playing, or within `quiet_ms` after the latest frame request.
  bool busy_at(std::uint64_t now) const noexcept {
    if (playing.load(std::memory_order_relaxed)) return true;
    const std::uint64_t last = last_frame_request_ms.load(std::memory_order_relaxed);
    if (last == no_request) return false;
    const std::uint64_t since = now > last ? now - last : 0;
    return since < quiet_ms;
  }
  bool busy() const noexcept { return busy_at(now_ms()); }
};

}  // namespace morvane::desktop
