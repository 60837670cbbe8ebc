#include "render/export_audio.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "models/clip.hpp"
#include "models/retiming.hpp"

namespace morvane::render {
namespace {

using decoder::DecodeError;

constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();
// How far past its last read a retimed source is read on rather than sought.
constexpr std::int64_t kMaxSkippedFrames = kMixSampleRate;

std::int64_t saturate(__int128 v) noexcept {
  if (v > kI64Max) return kI64Max;
  if (v < kI64Min) return kI64Min;
  return static_cast<std::int64_t>(v);
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) noexcept {
  return saturate(static_cast<__int128>(a) + b);
}

// f64 to i64 with saturation; NaN gives 0.
std::int64_t to_i64(double v) noexcept {
  if (std::isnan(v)) return 0;
  if (v >= 9.2233720368547758e18) return kI64Max;
  if (v <= -9.2233720368547758e18) return kI64Min;
  return static_cast<std::int64_t>(v);
}

DecodeError stage_error(std::string_view stage, const AudioMixEntry& entry, const DecodeError& error) {
  return DecodeError::decode(fmt::format("{} {}: {}", stage, entry.path, error.message()));
}

models::Param<float> volume_in_frames(const models::Param<float>& volume, models::Rational rate) {
  if (volume.is_constant()) return volume;
  std::vector<models::Keyframe<float>> keys(volume.keyframes().begin(), volume.keyframes().end());
  for (auto& key : keys) key.tick = ticks_to_mix_frames(key.tick, rate);
  return models::Param<float>::keyframed(std::move(keys));
}

bool is_unity_curve(const models::Param<float>& curve) {
  const float* value = curve.constant_value();
  return value != nullptr && *value == 1.0f;
}

AudioRetime retime_of(const models::Clip& clip) {
  if (!is_unity_curve(clip.speed_curve)) return {AudioRetime::SpeedCurve{clip.speed_curve}};
  if (clip.speed.num == clip.speed.den) return {AudioRetime::Identity{}};
  return {AudioRetime::ConstantSpeed{clip.speed}};
}

bool is_heard(const models::Timeline& timeline, const models::Clip& clip) {
  if (clip.freeze_frame) return false;
  if (const float* volume = clip.volume.constant_value(); volume != nullptr && *volume <= 0.0f) return false;
  if (clip.reversed) return false;
  return timeline.clip_plays_audio(clip.id);
}

std::optional<AudioMixEntry> entry_for(const models::Project& project, const models::Clip& clip) {
  const models::Timeline& timeline = project.timeline;
  if (!is_heard(timeline, clip)) return std::nullopt;
  const auto* media = std::get_if<models::ClipSource::Media>(&clip.content.value);
  if (media == nullptr) return std::nullopt;
  const models::MediaSource* source = project.media(media->media);
  if (source == nullptr || !source->has_audio) return std::nullopt;

  const models::Rational rate = timeline.frame_rate;
  AudioMixEntry entry;
  entry.path = source->path.string();
  entry.volume = volume_in_frames(clip.volume, rate);
  entry.retime = retime_of(clip);
  entry.source_duration = ticks_to_mix_frames(media->source.duration.value, media->source.start.rate);
  if (const auto* curve = std::get_if<AudioRetime::SpeedCurve>(&entry.retime.value))
    entry.curve_total = models::speed_curve_integral(curve->curve, 1.0);
  entry.start = ticks_to_mix_frames(clip.timeline.start.value, rate);
  entry.end = ticks_to_mix_frames(saturating_add(clip.timeline.start.value, clip.timeline.duration.value), rate);
  entry.source_start = ticks_to_mix_frames(media->source.start.value, media->source.start.rate);
  entry.fade_in = ticks_to_mix_frames(clip.fade_in, rate);
  entry.fade_out = ticks_to_mix_frames(clip.fade_out, rate);
  entry.denoise = clip.denoise;
  return entry;
}

// Reads the overlap [m, f) of an entry that plays at normal speed.
Status<DecodeError> mix_identity(AudioMixPlan& plan, AudioMixEntry& entry, std::int64_t block_start,
                                 std::int64_t m, std::int64_t f, std::span<float> out) {
  const std::int64_t target = m - entry.start + entry.source_start;
  if (auto sought = entry.source->seek(target); !sought) return std::unexpected(stage_error("seek audio source", entry, sought.error()));
  if (const auto position = entry.source->position()) {
    const __int128 late = static_cast<__int128>(*position) - target;
    m += static_cast<std::int64_t>(std::clamp<__int128>(late, 0, f - m));
  }
  if (m >= f) return {};
  const auto wanted = static_cast<std::size_t>(f - m);
  plan.read_buffer.resize(wanted * kMixChannels);
  const auto read = entry.source->read_samples(plan.read_buffer);
  if (!read) return std::unexpected(stage_error("decode audio source", entry, read.error()));
  const std::uint64_t got = std::min<std::uint64_t>(*read, wanted);
  if (got < wanted) entry.exhausted = true;
  mix_scaled_into(entry, m, got, static_cast<std::size_t>(m - block_start) * kMixChannels, out, plan.read_buffer);
  return {};
}

// The source offset (frames from `source_start`) heard at clip-local frame k.
double source_offset(const AudioMixEntry& entry, std::int64_t k) {
  if (const auto* speed = std::get_if<AudioRetime::ConstantSpeed>(&entry.retime.value))
    return static_cast<double>(k) * speed->speed.num / speed->speed.den;
  const auto& curve = std::get<AudioRetime::SpeedCurve>(entry.retime.value).curve;
  const double length = static_cast<double>(std::max<std::int64_t>(entry.end - entry.start, 1));
  const double x = static_cast<double>(k) / length;
  const double y = entry.curve_total > 0.0 ? models::speed_curve_integral(curve, x) / entry.curve_total : x;
  return y * static_cast<double>(entry.source_duration);
}

// Reads the source span under the overlap [m, f) of a retimed entry and
// resamples it linearly onto the timeline frames.
Status<DecodeError> mix_resampled(AudioMixPlan& plan, AudioMixEntry& entry, std::int64_t block_start,
                                  std::int64_t m, std::int64_t f, std::span<float> out) {
  double smallest = std::numeric_limits<double>::infinity();
  double largest = -std::numeric_limits<double>::infinity();
  for (std::int64_t k = m - entry.start; k < f - entry.start; ++k) {
    const double s = source_offset(entry, k);
    smallest = std::min(smallest, s);
    largest = std::max(largest, s);
  }
  std::int64_t first = to_i64(std::floor(smallest));
  std::int64_t count = saturate(static_cast<__int128>(to_i64(std::ceil(largest))) + 1 - first);
  if (count <= 0) return {};

  // Neighbouring blocks share a source frame or two, and faster than real
  // time a block may start a few frames past the last read. Shared frames come
  // from the previous read and skipped ones are read too, so the source is
  // sought to where it already stands (which keeps a denoiser running).
  const auto carried = static_cast<std::int64_t>(entry.carry.size() / kMixChannels);
  const std::int64_t carry_end = entry.carry_first + carried;
  if (carried > 0 && first > carry_end && first - carry_end <= kMaxSkippedFrames) {
    count += first - carry_end;
    first = carry_end;
  }
  plan.read_buffer.resize(static_cast<std::size_t>(count) * kMixChannels);
  std::uint64_t got = 0;
  if (first >= entry.carry_first && first - entry.carry_first < carried) {
    got = static_cast<std::uint64_t>(std::min(entry.carry_first + carried - first, count));
    std::copy_n(entry.carry.begin() + (first - entry.carry_first) * kMixChannels, got * kMixChannels,
                plan.read_buffer.begin());
  }
  if (got < static_cast<std::uint64_t>(count)) {
    const std::int64_t from = first + static_cast<std::int64_t>(got);
    if (auto sought = entry.source->seek(saturating_add(from, entry.source_start)); !sought)
      return std::unexpected(stage_error("seek audio source", entry, sought.error()));
    const std::uint64_t wanted = static_cast<std::uint64_t>(count) - got;
    const auto read =
        entry.source->read_samples(std::span<float>(plan.read_buffer).subspan(got * kMixChannels));
    if (!read) return std::unexpected(stage_error("decode audio source", entry, read.error()));
    const std::uint64_t delivered = std::min(*read, wanted);
    if (delivered < wanted) entry.exhausted = true;
    got += delivered;
  }
  entry.carry.assign(plan.read_buffer.begin(),
                     plan.read_buffer.begin() + static_cast<std::ptrdiff_t>(got * kMixChannels));
  entry.carry_first = first;

  const auto frames = static_cast<std::size_t>(f - m);
  plan.resample_buffer.assign(frames * kMixChannels, 0.0f);
  const float* src = plan.read_buffer.data();
  for (std::size_t j = 0; j < frames; ++j) {
    const double p = source_offset(entry, m - entry.start + static_cast<std::int64_t>(j)) - static_cast<double>(first);
    const std::uint64_t i = p < 0.0 ? 0 : static_cast<std::uint64_t>(std::floor(p));
    if (i >= got) continue;
    float* dst = plan.resample_buffer.data() + j * kMixChannels;
    if (i + 1 < got) {
      const auto frac = static_cast<float>(p - static_cast<double>(i));
      for (std::size_t c = 0; c < kMixChannels; ++c) {
        const float a = src[i * kMixChannels + c];
        const float b = src[(i + 1) * kMixChannels + c];
        dst[c] = a + (b - a) * frac;
      }
    } else {
      for (std::size_t c = 0; c < kMixChannels; ++c) dst[c] = src[i * kMixChannels + c];
    }
  }
  mix_scaled_into(entry, m, frames, static_cast<std::size_t>(m - block_start) * kMixChannels, out,
                  plan.resample_buffer);
  return {};
}

}  // namespace

std::int64_t ticks_to_mix_frames(std::int64_t ticks, models::Rational rate) noexcept {
  if (rate.num <= 0 || rate.den <= 0) return 0;
  const __int128 scaled = static_cast<__int128>(ticks) * rate.den * kMixSampleRate;
  return saturate(scaled / rate.num);  // C++ division truncates toward zero
}

std::optional<AudioMixPlan> build_audio_mix_plan(const models::Project& project) {
  const models::Timeline& timeline = project.timeline;
  AudioMixPlan plan;
  for (const models::TrackId id : timeline.order) {
    const models::Track* track = timeline.track(id);
    if (track == nullptr || track->muted) continue;
    for (const models::Clip* clip : track->clips_in_order()) {
      if (auto entry = entry_for(project, *clip)) plan.entries.push_back(std::move(*entry));
    }
  }
  if (plan.entries.empty()) return std::nullopt;
  return plan;
}

decoder::DecodeResult<std::unique_ptr<decoder::AudioSource>> open_mix_source(
    const AudioMixEntry& entry, const SpeechDenoiserFactory& make_denoiser) {
  auto reader = MORVANE_TRY(decoder::open_audio_source(entry.path, kMixSampleRate, kMixChannels));
  if (!entry.denoise) return reader;
  return std::make_unique<DenoisedSource>(std::move(reader), kMixChannels, make_denoiser);
}

Status<DecodeError> mix_audio_block(AudioMixPlan& plan, std::int64_t start, std::span<float> out) {
  std::fill(out.begin(), out.end(), 0.0f);
  const auto frames = static_cast<std::int64_t>(out.size() / kMixChannels);
  const std::int64_t block_end = saturating_add(start, frames);
  for (AudioMixEntry& entry : plan.entries) {
    if (entry.exhausted || !(entry.start < block_end && start < entry.end)) continue;
    const std::int64_t m = std::max(start, entry.start);
    const std::int64_t f = std::min(block_end, entry.end);
    if (!entry.source) {
      auto opened = open_mix_source(entry, plan.make_denoiser);
      if (!opened) return std::unexpected(stage_error("open audio source", entry, opened.error()));
      entry.source = std::move(*opened);
    }
    const bool identity = std::holds_alternative<AudioRetime::Identity>(entry.retime.value);
    MORVANE_TRY_VOID(identity ? mix_identity(plan, entry, start, m, f, out)
                              : mix_resampled(plan, entry, start, m, f, out));
  }
  for (float& sample : out) sample = std::clamp(sample, -1.0f, 1.0f);
  return {};
}

void mix_scaled_into(const AudioMixEntry& entry, std::int64_t first, std::uint64_t count, std::size_t offset,
                     std::span<float> out, std::span<const float> samples) {
  if (offset >= out.size()) return;
  const std::size_t room = (out.size() - offset) / kMixChannels;
  const auto frames = static_cast<std::size_t>(
      std::min<std::uint64_t>({count, room, samples.size() / kMixChannels}));
  float* dst = out.data() + offset;
  const bool unity = is_unity_curve(entry.volume) && entry.fade_in == 0 && entry.fade_out == 0;
  if (unity) {
    for (std::size_t i = 0; i < frames * kMixChannels; ++i) dst[i] += samples[i];
    return;
  }
  const std::int64_t length = entry.end - entry.start;
  for (std::size_t j = 0; j < frames; ++j) {
    const std::int64_t local = first + static_cast<std::int64_t>(j) - entry.start;
    const float gain = models::Clip::volume_gain_at(local, length, entry.volume, entry.fade_in, entry.fade_out);
    for (std::size_t c = 0; c < kMixChannels; ++c) dst[j * kMixChannels + c] += samples[j * kMixChannels + c] * gain;
  }
}

}  // namespace morvane::render
