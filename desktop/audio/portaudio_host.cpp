#include "desktop/audio/portaudio_host.hpp"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/log.hpp"
#include "desktop/audio/audio_output.hpp"

// PortAudio opens a JACK client whenever it initialises. libjack then creates
// its metadata database under /dev/shm even when no JACK server runs, leaves
// it there and prints its failure on standard error. The program plays only
// through PortAudio's default host API (ALSA, which reaches PulseAudio and
// PipeWire through their plugins), never through JACK; so this definition,
// which the dynamic linker prefers to libjack's, answers "no server" at once.
extern "C" __attribute__((visibility("default"))) jack_client_t* jack_client_open(const char* /*client_name*/,
                                                                                  jack_options_t /*options*/,
                                                                                  jack_status_t* status, ...) {
  if (status != nullptr) *status = static_cast<jack_status_t>(JackFailure | JackServerFailed);
  return nullptr;
}

namespace morvane::desktop::audio {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::audio::portaudio_host";

// ALSA reports every device it looks for and does not find on standard
// error: some sixty lines per start on a machine without a sound card. They
// go to the log at TRACE instead.
__attribute__((format(printf, 5, 6))) void log_alsa_error(const char* file, int line, const char* /*function*/,
                                                          int error, const char* format, ...) {
  if (!log::enabled(log::Level::Trace, kLogTarget)) return;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  log::trace(kLogTarget, "alsa reported", log::kv("message", std::string_view(text)),
             log::kv("source", fmt::format("{}:{}", file == nullptr ? "" : file, line)),
             log::kv("error", error));
}

}  // namespace

struct PortAudioHost::Library {
  PaError init;
  Library() {
    snd_lib_error_set_handler(log_alsa_error);
    init = Pa_Initialize();
  }
  ~Library() {
    if (init == paNoError) Pa_Terminate();
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
};

namespace {

std::string pa_text(PaError error) { return Pa_GetErrorText(error); }

struct CallbackTarget {
  DataCallback data;
  int channels = 2;
};

int pa_callback(const void* /*input*/, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* /*time*/,
                PaStreamCallbackFlags /*flags*/, void* user) {
  auto* target = static_cast<CallbackTarget*>(user);
  target->data(std::span<float>(static_cast<float*>(output), frames * static_cast<std::size_t>(target->channels)));
  return paContinue;
}

class PortAudioStream final : public AudioStream {
 public:
  PortAudioStream(std::shared_ptr<PortAudioHost::Library> library, std::unique_ptr<CallbackTarget> target)
      : library_(std::move(library)), target_(std::move(target)) {}
  ~PortAudioStream() override {
    if (stream_ == nullptr) return;
    Pa_StopStream(stream_);
    Pa_CloseStream(stream_);
  }
  PortAudioStream(const PortAudioStream&) = delete;
  PortAudioStream& operator=(const PortAudioStream&) = delete;

  std::expected<void, std::string> open(PaDeviceIndex device, const StreamConfig& config) {
    PaStreamParameters params{};
    params.device = device;
    params.channelCount = config.channels;
    params.sampleFormat = paFloat32;
    params.suggestedLatency = Pa_GetDeviceInfo(device)->defaultLowOutputLatency;
    const PaError error = Pa_OpenStream(&stream_, nullptr, &params, config.sample_rate,
                                        paFramesPerBufferUnspecified, paNoFlag, pa_callback, target_.get());
    if (error != paNoError) {
      stream_ = nullptr;
      return std::unexpected(pa_text(error));
    }
    return {};
  }

  std::expected<void, std::string> start() override {
    const PaError error = Pa_StartStream(stream_);
    if (error != paNoError) return std::unexpected(pa_text(error));
    return {};
  }

 private:
  std::shared_ptr<PortAudioHost::Library> library_;
  std::unique_ptr<CallbackTarget> target_;
  PaStream* stream_ = nullptr;
};

class PortAudioDevice final : public AudioDevice {
 public:
  PortAudioDevice(std::shared_ptr<PortAudioHost::Library> library, PaDeviceIndex index)
      : library_(std::move(library)), index_(index), info_(Pa_GetDeviceInfo(index)) {}

  std::expected<OutputConfig, std::string> default_output_config() override {
    if (info_ == nullptr || info_->maxOutputChannels <= 0) return std::unexpected(std::string("device has no outputs"));
    // PortAudio converts to the device's own format; float is always offered.
    return OutputConfig{SampleFormat::F32, static_cast<std::uint32_t>(info_->defaultSampleRate),
                        static_cast<std::uint16_t>(std::min(info_->maxOutputChannels, 2))};
  }

  std::uint16_t max_output_channels() override {
    return info_ == nullptr ? 0 : static_cast<std::uint16_t>(std::clamp(info_->maxOutputChannels, 0, 64));
  }

  std::expected<bool, std::string> supports_f32_output(std::uint32_t sample_rate, std::uint16_t channels) override {
    if (info_ == nullptr) return false;
    PaStreamParameters params{};
    params.device = index_;
    params.channelCount = channels;
    params.sampleFormat = paFloat32;
    params.suggestedLatency = info_->defaultLowOutputLatency;
    return Pa_IsFormatSupported(nullptr, &params, sample_rate) == paFormatIsSupported;
  }

  std::expected<std::unique_ptr<AudioStream>, std::string> open_output_stream(const StreamConfig& config,
                                                                             DataCallback data,
                                                                             ErrorCallback /*error*/) override {
    // PortAudio reports no asynchronous stream errors: its failures surface
    // as return codes of open and start.
    auto target = std::make_unique<CallbackTarget>(CallbackTarget{std::move(data), config.channels});
    auto stream = std::make_unique<PortAudioStream>(library_, std::move(target));
    if (auto opened = stream->open(index_, config); !opened) return std::unexpected(opened.error());
    return stream;
  }

 private:
  std::shared_ptr<PortAudioHost::Library> library_;
  PaDeviceIndex index_;
  const PaDeviceInfo* info_;
};

}  // namespace

PortAudioHost::PortAudioHost() : library_(std::make_shared<Library>()) {}

std::unique_ptr<AudioDevice> PortAudioHost::default_output_device() {
  if (library_->init != paNoError) return nullptr;
  const PaDeviceIndex index = Pa_GetDefaultOutputDevice();
  if (index == paNoDevice || Pa_GetDeviceInfo(index) == nullptr) return nullptr;
  return std::make_unique<PortAudioDevice>(library_, index);
}

AudioOutput start_audio_output() {
  PortAudioHost host;
  return start_audio_output(host);
}

}  // namespace morvane::desktop::audio
