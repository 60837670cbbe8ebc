#pragma once
// The decision behind the frame-accurate fetch: keep decoding forward from
// the last delivered picture, or seek. A seek restarts decoding at a key
// frame and is expensive, so forward decoding is preferred while the target
// lies within the window of frames that together cost as much as one seek.
// Both costs are measured as the decoder goes (exponential averages).
//
// All comparisons of times are exact: rational values cross-multiplied in
// 128-bit integers. Pure functions.

#include <cstdint>
#include <optional>

#include "models/time.hpp"

namespace morvane::decoder {

inline constexpr double kInitialSeekCostMs = 300.0;
inline constexpr double kInitialFrameCostMs = 10.0;
// Weight of one new measurement in the running cost estimates.
inline constexpr double kCostSmoothing = 0.3;

// Frames per second for the fetch: num ÷ den when both are at least 1;
// otherwise 30, and the rate counts as undeclared.
struct FetchRate {
  double fps = 30.0;
  bool declared = false;
  models::Rational rate{30, 1};  // the stream's rate, or 30/1 when undeclared

  static FetchRate of(models::Rational frame_rate);
};

// max(seek_cost ÷ frame_cost, 0) ÷ fps seconds (a ratio that is not a number
// counts as 0), raised to at least two frames, then limited to 10 seconds.
double fetch_window_seconds(double seek_cost_ms, double frame_cost_ms, double fps);

// Exact `a < b`; both rates must be positive.
bool time_before(models::RationalTime a, models::RationalTime b);

// Whether `later` is close to the earlier-or-equal `earlier`: at most the
// timestamp resolution after it (one 100-ns tick, or the stream's coarser time
// base: Matroska stores milliseconds, so its 1/30 s picture shows at 33 ms)
// and, when the frame rate is declared, at most half a frame after it. A
// difference whose arithmetic overflows is not close.
bool time_close(models::RationalTime earlier, models::RationalTime later, const FetchRate& rate,
                std::int64_t resolution_ticks = 1);

// Decode forward rather than seek: a last picture exists before the target,
// the gap fits within the window (compared in whole microseconds), and the
// target is not close to the last picture.
bool decode_forward_preferred(std::optional<models::RationalTime> last_pts, models::RationalTime target,
                              double seek_cost_ms, double frame_cost_ms, models::Rational frame_rate,
                              std::int64_t resolution_ticks = 1);

// The target as a frame index at `rate` (nearest, halves away from zero);
// 0 for a target whose rate is not positive.
std::int64_t frame_index_at(models::RationalTime target, models::Rational rate);

// The target as 100-ns ticks: value × max(den, 1) × 10^7 ÷ max(num, 1),
// truncated toward zero and saturated to the 64-bit range.
std::int64_t ticks_of(models::RationalTime time);

// The next running estimate after one measurement.
inline double smoothed_cost(double estimate, double measured) {
  return estimate + kCostSmoothing * (measured - estimate);
}

}  // namespace morvane::decoder
