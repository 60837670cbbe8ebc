#include "render/audio_dsp.hpp"

#include <algorithm>
#include <cmath>

#include <speex/speex_preprocess.h>

#include "core/error.hpp"

namespace morvane::render {
namespace {

constexpr float kInputScale = 32768.0f;
constexpr float kOutputScale = 1.0f / 32768.0f;  // 3.0517578125e-05
constexpr int kDenoiseRate = 48000;
// How far speexdsp may pull stationary noise down, in dB.
constexpr int kNoiseSuppressDb = -30;

class SpeexDenoiser final : public SpeechDenoiser {
 public:
  SpeexDenoiser() : state_(speex_preprocess_state_init(static_cast<int>(kDenoiseFrame), kDenoiseRate)) {
    int on = 1;
    int off = 0;
    int suppress = kNoiseSuppressDb;
    speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_DENOISE, &on);
    speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &suppress);
    speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_AGC, &off);
    speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_DEREVERB, &off);
  }
  ~SpeexDenoiser() override { speex_preprocess_state_destroy(state_); }
  SpeexDenoiser(const SpeexDenoiser&) = delete;
  SpeexDenoiser& operator=(const SpeexDenoiser&) = delete;

  void process(std::span<const float, kDenoiseFrame> in, std::span<float, kDenoiseFrame> out) override {
    for (std::size_t i = 0; i < kDenoiseFrame; ++i)
      samples_[i] = static_cast<spx_int16_t>(std::clamp(std::lround(in[i]), -32768L, 32767L));
    speex_preprocess_run(state_, samples_.data());
    for (std::size_t i = 0; i < kDenoiseFrame; ++i) out[i] = static_cast<float>(samples_[i]);
  }

 private:
  SpeexPreprocessState* state_;
  std::array<spx_int16_t, kDenoiseFrame> samples_{};
};

}  // namespace

std::unique_ptr<SpeechDenoiser> make_speech_denoiser() { return std::make_unique<SpeexDenoiser>(); }

void DenoisedSource::SampleQueue::drop_front(std::size_t n) {
  head += n;
  if (head == samples.size()) {
    clear();
  } else if (head >= 4096 && head * 2 >= samples.size()) {
    samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(head));
    head = 0;
  }
}

DenoisedSource::DenoisedSource(std::unique_ptr<decoder::AudioSource> inner, std::size_t channels,
                               SpeechDenoiserFactory make_state)
    : inner_(std::move(inner)),
      channels_(channels),
      make_state_(std::move(make_state)),
      channel_input_(channels),
      frame_in_(channels),
      frame_out_(channels) {
  for (auto& frame : frame_in_) frame.fill(0.0f);
  for (auto& frame : frame_out_) frame.fill(0.0f);
  reset_states();
}

void DenoisedSource::reset_states() {
  states_.clear();
  for (std::size_t c = 0; c < channels_; ++c) states_.push_back(make_state_());
}

std::expected<std::uint64_t, DecodeError> DenoisedSource::read_samples(std::span<float> out) {
  if (!reading_) {
    reading_ = true;
    read_start_ = inner_->position();
    delivered_ = 0;
  }
  const std::uint64_t frames = MORVANE_TRY(denoise_block(out));
  // A reader may learn where its audio starts only once it has read.
  if (!read_start_) {
    if (const auto after = inner_->position(); after && *after >= consumed_since_reset_)
      read_start_ = *after - consumed_since_reset_;
  }
  delivered_ += frames;
  return frames;
}

std::optional<std::uint64_t> DenoisedSource::position() const {
  if (!reading_) return inner_->position();
  if (!read_start_) return std::nullopt;
  return *read_start_ + delivered_;
}

Status<DecodeError> DenoisedSource::seek(std::int64_t frame) {
  const auto target = static_cast<std::uint64_t>(std::max<std::int64_t>(frame, 0));
  if (const auto next = position(); next && *next == target) return {};
  reset_states();
  for (auto& queue : channel_input_) queue.clear();
  pending_.clear();
  discard_next_ = true;
  reading_ = false;
  read_start_.reset();
  delivered_ = 0;
  consumed_since_reset_ = 0;
  return inner_->seek(frame);
}

void DenoisedSource::process_ready_frames() {
  const auto ready = [&] {
    return std::all_of(channel_input_.begin(), channel_input_.end(),
                       [](const SampleQueue& q) { return q.size() >= kDenoiseFrame; });
  };
  while (ready()) {
    for (std::size_t c = 0; c < channels_; ++c) {
      SampleQueue& queue = channel_input_[c];
      const float* raw = queue.samples.data() + queue.head;
      for (std::size_t i = 0; i < kDenoiseFrame; ++i)
        frame_in_[c][i] = std::clamp(raw[i] * kInputScale, -32768.0f, 32767.0f);
      queue.drop_front(kDenoiseFrame);
      states_[c]->process(frame_in_[c], frame_out_[c]);
    }
    if (!discard_next_) {
      for (std::size_t i = 0; i < kDenoiseFrame; ++i)
        for (std::size_t c = 0; c < channels_; ++c)
          pending_.samples.push_back(std::clamp(frame_out_[c][i] * kOutputScale, -1.0f, 1.0f));
    }
    discard_next_ = false;
  }
}

std::expected<std::uint64_t, DecodeError> DenoisedSource::denoise_block(std::span<float> out) {
  const std::size_t c = channels_;
  if (c == 0 || out.size() < c) return 0;
  const std::size_t wanted = out.size() / c;
  std::size_t delivered = 0;
  while (true) {
    const std::size_t take = std::min(pending_.size() / c, wanted - delivered);
    std::copy_n(pending_.samples.begin() + static_cast<std::ptrdiff_t>(pending_.head), take * c,
                out.begin() + static_cast<std::ptrdiff_t>(delivered * c));
    pending_.drop_front(take * c);
    delivered += take;
    if (delivered >= wanted) return delivered;

    const std::size_t remaining = wanted - delivered;
    const std::size_t request = remaining < kDenoiseFrame + 1 ? kDenoiseFrame : remaining;
    scratch_.resize(c * request);
    const std::uint64_t got = MORVANE_TRY(inner_->read_samples(scratch_));
    const std::size_t frames = static_cast<std::size_t>(std::min<std::uint64_t>(got, request));
    consumed_since_reset_ += frames;
    if (frames == 0) return delivered;
    for (std::size_t i = 0; i < frames * c; ++i) channel_input_[i % c].samples.push_back(scratch_[i]);
    process_ready_frames();
  }
}

}  // namespace morvane::render
