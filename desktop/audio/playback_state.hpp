#pragma once
// The playback clock shared by the UI transport, the mix thread and the
// device callback. The UI thread writes start_tick, playing and scrub and
// bumps generation; the device callback reads those and adds to
// frames_played and underruns. Every field is atomic: the callback runs on
// the platform's audio thread and neither locks nor waits.

#include <atomic>
#include <cstdint>

namespace morvane::desktop::audio {

struct PlaybackState {
  // Bumped for every start of playback and every scrub: blocks mixed for an
  // older generation are never played.
  std::atomic<std::int64_t> generation{0};
  std::atomic<std::int64_t> start_tick{0};
  std::atomic<std::uint64_t> frames_played{0};
  std::atomic<std::uint64_t> underruns{0};
  std::atomic<bool> playing{false};
  std::atomic<bool> scrub{false};
};

}  // namespace morvane::desktop::audio
