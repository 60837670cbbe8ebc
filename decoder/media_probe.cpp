#include "decoder/media_probe.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "decoder/animation.hpp"
#include "decoder/mp4_duration.hpp"
#include "decoder/source_reader.hpp"
#include "decoder/video_decoder.hpp"

namespace morvane::decoder {

namespace {

using i128 = __int128;

// num ÷ den to the nearest integer, halves away from zero (den > 0).
i128 rounded_quotient(i128 num, i128 den) {
  const i128 magnitude = num < 0 ? -num : num;
  const i128 q = (magnitude + den / 2) / den;
  return num < 0 ? -q : q;
}

std::int64_t non_negative(i128 value) { return static_cast<std::int64_t>(std::clamp<i128>(value, 0, INT64_MAX)); }

MediaProbe probe_of_video(const VideoDecoder& decoder) {
  const VideoInfo& info = decoder.info();
  MediaProbe probe;
  const bool quarter = info.rotation == 1 || info.rotation == 3;
  probe.width = quarter ? info.display_height : info.display_width;
  probe.height = quarter ? info.display_width : info.display_height;
  probe.frame_rate = models::Rational::reduce(info.frame_rate.num, info.frame_rate.den);
  probe.duration = info.duration ? duration_in_ticks(*info.duration, probe.frame_rate) : 0;
  probe.has_audio = decoder.has_audio_stream();
  probe.is_image = false;
  return probe;
}

// A file without a usable video stream: sound only when it has an audio
// stream and a declared length.
std::optional<MediaProbe> probe_sound_only(const std::string& path) {
  auto reader = create_source_reader(path);
  if (!reader || !first_stream_of(*reader, AVMEDIA_TYPE_AUDIO)) return std::nullopt;
  const auto duration = read_source_duration(*reader, path);
  if (!duration) return std::nullopt;
  MediaProbe probe;
  probe.frame_rate = {1000, 1};
  probe.duration = non_negative(rounded_quotient(static_cast<i128>(duration->value) * 1000, 10'000'000));
  probe.has_audio = true;
  return probe;
}

}  // namespace

std::int64_t duration_in_ticks(models::RationalTime duration, models::Rational rate) {
  if (!duration.rate.is_positive() || !rate.is_positive()) return 0;
  if (duration.rate == rate) return std::max<std::int64_t>(duration.value, 0);
  const i128 num = static_cast<i128>(duration.value) * duration.rate.den * rate.num;
  const i128 den = static_cast<i128>(duration.rate.num) * rate.den;
  return non_negative(rounded_quotient(num, den));
}

std::expected<MediaProbe, DecodeError> probe_media(const std::string& path) {
  if (image_kind_of_path(path)) {
    const ImageSize size = MORVANE_TRY(probe_still_image(path));
    MediaProbe probe;
    probe.width = size.width;
    probe.height = size.height;
    probe.is_image = true;
    return probe;
  }
  if (auto header = scan_mp4_zero_time_scale(path))
    return std::unexpected(
        DecodeError::unsupported(fmt::format("{}: {} declares a time scale of 0", path, *header)));
  auto video = open_video_decoder(path, DecodeMode::Cpu);
  if (video) return probe_of_video(*video);
  if (auto sound = probe_sound_only(path)) return *sound;
  return std::unexpected(video.error());
}

}  // namespace morvane::decoder
