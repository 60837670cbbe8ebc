#include "desktop/audio/audio_output.hpp"

#include <algorithm>
#include <chrono>
#include <fmt/format.h>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/log.hpp"

namespace morvane::desktop::audio {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::audio::audio_output";

constexpr auto kPoll = std::chrono::milliseconds(4);

std::int64_t saturate(__int128 value) noexcept {
  if (value > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  if (value < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

bool positive(models::Rational rate) noexcept { return rate.num > 0 && rate.den > 0; }

// The same timeline frame at the new rate; positions inside a frame are not kept.
std::int64_t convert_position(std::int64_t position, models::Rational from, models::Rational to) noexcept {
  const __int128 frames =
      positive(from) ? static_cast<__int128>(position) * from.num / (static_cast<__int128>(from.den) * kOutputSampleRate)
                     : 0;
  if (!positive(to)) return 0;
  return saturate(saturate(frames) * static_cast<__int128>(to.den) * kOutputSampleRate / to.num);
}

std::expected<std::uint16_t, std::string> choose_channels(AudioDevice& device) {
  auto fallback = device.default_output_config();
  if (!fallback) return std::unexpected(fallback.error());
  if (fallback->format == SampleFormat::F32 && fallback->sample_rate == kOutputSampleRate && fallback->channels > 0)
    return fallback->channels;
  std::vector<std::uint16_t> candidates;
  if (fallback->channels > 0) candidates.push_back(fallback->channels);
  for (std::uint16_t c = 1; c <= device.max_output_channels() && c != 0; ++c)
    if (c != fallback->channels) candidates.push_back(c);
  for (const std::uint16_t channels : candidates) {
    auto supported = device.supports_f32_output(kOutputSampleRate, channels);
    if (!supported) return std::unexpected(supported.error());
    if (*supported) return channels;
  }
  return std::unexpected(fmt::format("no f32 output config at {} Hz", kOutputSampleRate));
}

}  // namespace

struct AudioOutput::Running {
  std::unique_ptr<AudioStream> stream;
  std::shared_ptr<AudioBlockRing> ring;
  NamedThread mixer;

  ~Running() {
    stream.reset();  // no callback runs after this
    if (ring) ring->close();
    mixer.join();
  }
};

AudioOutput::AudioOutput() = default;
AudioOutput::AudioOutput(AudioOutput&&) noexcept = default;
AudioOutput& AudioOutput::operator=(AudioOutput&&) noexcept = default;
AudioOutput::~AudioOutput() {
  // The thread ends once the ring closes, whoever else still holds a sender.
  running_.reset();
}

std::int64_t tick_to_sample_frame(std::int64_t tick, models::Rational rate) noexcept {
  if (!positive(rate)) return 0;
  return saturate(static_cast<__int128>(tick) * rate.den * kOutputSampleRate / rate.num);
}

void AudioMixer::handle(MixerCommand command) {
  std::visit(
      [this](auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, MixerCommand::Snapshot>) {
          const models::Rational rate = c.project ? c.project->timeline.frame_rate : models::Rational{0, 0};
          if (playing_ && rate != rate_) position_ = convert_position(position_, rate_, rate);
          project_ = std::move(c.project);
          rate_ = rate;
          dirty_ = true;
        } else if constexpr (std::is_same_v<T, MixerCommand::Play>) {
          position_ = tick_to_sample_frame(c.tick, rate_);
          generation_ = c.generation;
          playing_ = true;
          scrub_budget_ = 0;
          dirty_ = true;
        } else if constexpr (std::is_same_v<T, MixerCommand::Pause>) {
          playing_ = false;
          scrub_budget_ = 0;
        } else {
          position_ = tick_to_sample_frame(c.tick, rate_);
          generation_ = c.generation;
          playing_ = false;
          scrub_budget_ = kScrubBlocks;
          dirty_ = true;
        }
      },
      command.value);
}

void AudioMixer::refresh_plan() {
  if (!dirty_) return;
  plan_.reset();
  if (project_) plan_ = render::build_audio_mix_plan(*project_);
  dirty_ = false;
}

void AudioMixer::mix_next(AudioBlock& block) {
  block.samples.fill(0.0F);
  if (plan_) {
    auto mixed = render::mix_audio_block(*plan_, position_, block.samples);
    if (!mixed) {
      log::warn(kLogTarget, "audio mix failed, muting until the next edit/seek: " + mixed.error().message());
      plan_.reset();
      block.samples.fill(0.0F);
    }
  }
  block.generation = generation_;
  position_ = saturate(static_cast<__int128>(position_) + static_cast<std::int64_t>(kBlockFrames));
  if (!playing_ && scrub_budget_ > 0) --scrub_budget_;
}

void audio_mix_loop(Receiver<MixerCommand> commands, std::shared_ptr<AudioBlockRing> blocks) {
  AudioMixer mixer;
  while (!blocks->closed()) {
    auto first = commands.recv_for(kPoll);
    if (!first) {
      if (first.error() == RecvError::Disconnected) return;
    } else {
      mixer.handle(std::move(*first));
      while (auto next = commands.try_recv()) mixer.handle(std::move(*next));
    }
    if (commands.has_queued()) continue;
    mixer.refresh_plan();
    while (mixer.wants_blocks() && !commands.has_queued()) {
      if (blocks->closed()) return;
      AudioBlock* block = blocks->reserve();
      if (block == nullptr) break;
      mixer.mix_next(*block);
      blocks->commit();
    }
  }
}

void fill_audio_output(std::span<float> buffer, CallbackState& state) noexcept {
  std::fill(buffer.begin(), buffer.end(), 0.0F);
  PlaybackState& playback = *state.playback;
  const bool playing = playback.playing.load(std::memory_order_acquire);
  const bool scrub = playback.scrub.load(std::memory_order_acquire);
  if (!playing && !scrub) {
    if (state.current != nullptr) {
      state.blocks->release();
      state.current = nullptr;
    }
    return;
  }
  const std::size_t channels = std::max<std::size_t>(state.channels, 1);
  const std::size_t frames = buffer.size() / channels;
  if (frames == 0) return;
  const auto generation = static_cast<std::uint64_t>(playback.generation.load(std::memory_order_acquire));

  std::size_t written = 0;
  bool ran_out = false;
  while (written < frames) {
    if (state.current == nullptr || state.current->generation != generation || state.read_frame >= kBlockFrames) {
      if (state.current != nullptr) {
        state.blocks->release();
        state.current = nullptr;
      }
      while (const AudioBlock* next = state.blocks->take()) {
        if (next->generation == generation) {
          state.current = next;
          state.read_frame = 0;
          break;
        }
        state.blocks->release();
      }
      if (state.current == nullptr) {
        ran_out = true;
        break;
      }
    }
    const std::size_t count = std::min(frames - written, kBlockFrames - state.read_frame);
    const float* source = state.current->samples.data() + 2 * state.read_frame;
    float* out = buffer.data() + written * channels;
    for (std::size_t i = 0; i < count; ++i, out += channels, source += 2) {
      if (channels == 1) {
        out[0] = (source[0] + source[1]) * 0.5F;
      } else {
        out[0] = source[0];
        out[1] = source[1];
      }
    }
    state.read_frame += count;
    written += count;
  }
  if (playing) {
    playback.frames_played.fetch_add(written, std::memory_order_acq_rel);
    if (ran_out) playback.underruns.fetch_add(1, std::memory_order_acq_rel);
  }
}

void log_audio_stream_error(std::string_view error) {
  log::warn(kLogTarget, "audio stream error: " + std::string(error));
}

AudioOutput start_audio_output(AudioHost& host) {
  AudioOutput output;
  auto running = std::make_unique<AudioOutput::Running>();
  auto opened = [&]() -> std::expected<std::uint16_t, std::string> {
    auto device = host.default_output_device();
    if (!device) return std::unexpected(std::string("no default output device"));
    auto channels = choose_channels(*device);
    if (!channels) return channels;

    running->ring = std::make_shared<AudioBlockRing>();
    auto callback = std::make_shared<CallbackState>();
    callback->blocks = running->ring;
    callback->playback = output.playback;
    callback->channels = *channels;
    auto stream = device->open_output_stream(
        StreamConfig{*channels, kOutputSampleRate},
        [callback](std::span<float> buffer) { fill_audio_output(buffer, *callback); }, log_audio_stream_error);
    if (!stream) return std::unexpected(stream.error());
    running->stream = std::move(*stream);
    if (auto started = running->stream->start(); !started) return std::unexpected(started.error());

    auto [tx, rx] = channel<MixerCommand>();
    auto mixer = NamedThread::start("morvane-audio-mixer", [rx = std::move(rx), ring = running->ring]() mutable {
      audio_mix_loop(std::move(rx), std::move(ring));
    });
    if (!mixer) return std::unexpected(mixer.error());
    running->mixer = std::move(*mixer);
    output.mixer = std::move(tx);
    return *channels;
  }();
  if (!opened) {
    log::warn(kLogTarget, "audio output unavailable, playback clock falls back to wall time: " + opened.error());
    running.reset();
    AudioOutput silent;
    return silent;
  }
  output.sample_rate = kOutputSampleRate;
  output.device_channels = *opened;
  output.running_ = std::move(running);
  log::info(kLogTarget, "audio output ready", log::kv("sample_rate", kOutputSampleRate),
            log::kv("device_channels", *opened));
  return output;
}

}  // namespace morvane::desktop::audio
