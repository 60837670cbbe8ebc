#pragma once
// The two stages of an export and what passes between them. The exporting
// thread resolves, decodes, composites and reads back each frame; an encoding
// thread of the export's own converts it, hands it to the encoder and mixes
// and hands over that frame's audio. A bounded hand-off of a few frames lets
// the exporting thread draw frame n + 1 while frame n is being encoded, and
// read-back buffers travel back through a pool so no frame allocates (or
// zero-fills) a fresh one once the pipeline is full.
//
// Thread-safe: FrameHandoff and FrameBufferPool are shared by exactly the two
// threads of one export.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/image.hpp"

namespace morvane::render {

// Spare read-back buffers, handed back by the encoding thread once the
// encoder has taken a frame. Holds at most a handful.
class FrameBufferPool {
 public:
  // A returned buffer of exactly `bytes` (contents unspecified), else a new one.
  std::vector<std::uint8_t> take(std::size_t bytes);
  void give_back(std::vector<std::uint8_t> buffer);

 private:
  static constexpr std::size_t kMaxSpare = 6;
  std::mutex mutex_;
  std::vector<std::vector<std::uint8_t>> spare_;
};

// Rendered frames waiting for the encoder, in frame order.
class FrameHandoff {
 public:
  explicit FrameHandoff(std::size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}

  // Waits for room; false (the frame dropped) once the encoding side stopped.
  bool push(RgbaImage frame);
  // The next frame; none once the exporting side closed and everything was
  // taken, or once either side stopped.
  std::optional<RgbaImage> pop();
  // No more frames: the encoding side finishes what is queued.
  void close();
  // Abandon what is queued and wake both sides.
  void stop();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<RgbaImage> frames_;
  std::size_t capacity_;
  bool closed_ = false;
  bool stopped_ = false;
};

}  // namespace morvane::render
