#include "desktop/timeline/timecode.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "desktop/timeline/ruler.hpp"
#include "desktop/timeline/view_text.hpp"

namespace morvane::desktop::timeline {

namespace {

constexpr __int128 i64_lo = std::numeric_limits<std::int64_t>::min();
constexpr __int128 i64_hi = std::numeric_limits<std::int64_t>::max();

std::int64_t saturate_i64(__int128 value) noexcept { return static_cast<std::int64_t>(std::clamp(value, i64_lo, i64_hi)); }

__int128 ceil_div(__int128 a, __int128 b) noexcept {
  __int128 q = a / b;
  if ((a % b != 0) && ((a < 0) == (b < 0))) ++q;
  return q;
}

bool positive(std::int32_t num, std::int32_t den) noexcept { return num > 0 && den > 0; }

}  // namespace

std::string format_timecode(std::int64_t frame, std::int64_t rate_num, std::int64_t rate_den, bool drop_frame) {
  if (rate_num <= 0 || rate_den <= 0) return "00:00:00:00";
  const __int128 fps = std::max<std::int64_t>(whole_fps(rate_num, rate_den), 1);
  __int128 shown = std::max<std::int64_t>(frame, 0);
  if (drop_frame) {
    const auto drop = static_cast<__int128>(
        std::round(static_cast<double>(rate_num) / static_cast<double>(rate_den) * 0.066666));
    const __int128 per_ten_minutes = 600 * fps - 9 * drop;
    const __int128 per_minute = 60 * fps - drop;
    if (per_ten_minutes > 0 && per_minute > 0) {
      const __int128 r = shown % per_ten_minutes;
      __int128 m = shown + 9 * drop * (shown / per_ten_minutes);
      if (r > drop) m += drop * ((r - drop) / per_minute);
      shown = std::min(m, i64_hi);
    }
  }
  const auto frames = static_cast<std::int64_t>(shown % fps);
  const auto seconds = static_cast<std::int64_t>(shown / fps);
  const std::int64_t hours = seconds / 3600;
  const std::int64_t minutes = seconds / 60 - hours * 60;
  return fmt::format("{:02}:{:02}:{:02}{}{:02}", hours, minutes, seconds % 60, drop_frame ? ';' : ':', frames);
}

SequenceLength sequence_end_frame(const SequenceData& sequence) {
  const std::int32_t tn = sequence.rate_num;
  const std::int32_t td = sequence.rate_den;
  std::int64_t end = 0;
  for (const TrackRow& track : sequence.tracks) {
    for (const ClipRow& row : track.clips) {
      if (!positive(row.start_num, row.start_den) || !positive(row.length_num, row.length_den)) continue;
      std::int64_t clip_end = 0;
      if (row.start_num == tn && row.start_den == td && row.length_num == tn && row.length_den == td) {
        clip_end = static_cast<std::int64_t>(row.start) + row.length;
      } else {
        if (!positive(tn, td)) continue;
        const __int128 sn = row.start_num, sd = row.start_den, ln = row.length_num, ld = row.length_den;
        const __int128 seconds_num = static_cast<__int128>(row.start) * sd * ln + static_cast<__int128>(row.length) * ld * sn;
        clip_end = saturate_i64(ceil_div(tn * seconds_num, td * sn * ln));
      }
      end = std::max(end, clip_end);
    }
  }
  return {td, tn, saturate_i32(end)};
}

}  // namespace morvane::desktop::timeline
