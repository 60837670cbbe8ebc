#pragma once
// How a clip sounds: volume and fades, ducking music under voice, beat
// marks. Runs on the preview worker thread.

#include <cstdint>

#include "desktop/preview_worker/commands.hpp"
#include "desktop/preview_worker/dispatch.hpp"
#include "models/time.hpp"

namespace morvane::desktop::preview_worker {

void set_clip_audio(WorkerState& state, const PreviewCommand::SetClipAudio& command);
void duck_under_voice(WorkerState& state, const PreviewCommand::DuckUnderVoice& command);
void detect_beats(WorkerState& state, const PreviewCommand::DetectBeats& command);
void clear_beats(WorkerState& state, const PreviewCommand::ClearBeats& command);

// Seconds as ticks at the rate, halves away from zero; negative and NaN give
// 0, values beyond 64 bits saturate.
std::int64_t seconds_to_ticks(double seconds, models::Rational rate) noexcept;

}  // namespace morvane::desktop::preview_worker
