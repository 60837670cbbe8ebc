#pragma once
// Timecode text of a frame and the end of the sequence in timeline frames.
// Pure; called on the UI thread on every playhead change.

#include <cstdint>
#include <string>

#include "desktop/timeline/rows.hpp"

namespace morvane::desktop::timeline {

struct SequenceLength {
  std::int32_t rate_den = 1;
  std::int32_t rate_num = 0;
  std::int32_t end_frame = 0;
  friend bool operator==(const SequenceLength&, const SequenceLength&) = default;
};

// "HH:MM:SS:FF", or "HH:MM:SS;FF" with drop-frame counting. A rate part
// that is not positive gives "00:00:00:00"; a negative frame counts as 0.
std::string format_timecode(std::int64_t frame, std::int64_t rate_num, std::int64_t rate_den, bool drop_frame);

// The latest clip end of every track, rounded up to whole sequence frames.
// Clip rows with a rate part that is not positive are left out.
SequenceLength sequence_end_frame(const SequenceData& sequence);

}  // namespace morvane::desktop::timeline
