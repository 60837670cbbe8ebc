#pragma once
// Audio devices for the tests: no real sound device is opened. A fake device
// has a default configuration, the float ranges it supports, and a clock the
// test advances: each `advance` runs the data callback once, on the test's
// thread, as the platform's audio thread would.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/audio/audio_host.hpp"

namespace morvane::desktop::audio::testing {

struct SupportedRange {
  SampleFormat format = SampleFormat::F32;
  std::uint16_t channels = 2;
  std::uint32_t min_rate = 0;
  std::uint32_t max_rate = 0;
};

struct FakeDeviceSpec {
  OutputConfig default_config;
  std::vector<SupportedRange> supported;
  std::uint16_t max_channels = 8;
};

// The device's side of an open stream.
class DeviceClock {
 public:
  // One device buffer of `frames` frames; empty when no stream is running.
  std::vector<float> advance(std::size_t frames) {
    std::lock_guard lock(mutex_);
    if (!data_ || !started_) return {};
    std::vector<float> buffer(frames * channels_, 1.0F);  // the callback must overwrite all of it
    data_(buffer);
    return buffer;
  }
  void report_error(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (error_) error_(text);
  }
  std::uint16_t channels() {
    std::lock_guard lock(mutex_);
    return channels_;
  }
  bool running() {
    std::lock_guard lock(mutex_);
    return data_ && started_;
  }

  void open(std::uint16_t channels, DataCallback data, ErrorCallback error) {
    std::lock_guard lock(mutex_);
    channels_ = channels;
    data_ = std::move(data);
    error_ = std::move(error);
  }
  void start() {
    std::lock_guard lock(mutex_);
    started_ = true;
  }
  void close() {
    std::lock_guard lock(mutex_);
    data_ = nullptr;
    error_ = nullptr;
    started_ = false;
  }

 private:
  std::mutex mutex_;
  std::uint16_t channels_ = 0;
  DataCallback data_;
  ErrorCallback error_;
  bool started_ = false;
};

class FakeStream final : public AudioStream {
 public:
  explicit FakeStream(std::shared_ptr<DeviceClock> clock) : clock_(std::move(clock)) {}
  ~FakeStream() override { clock_->close(); }
  std::expected<void, std::string> start() override {
    clock_->start();
    return {};
  }

 private:
  std::shared_ptr<DeviceClock> clock_;
};

class FakeDevice final : public AudioDevice {
 public:
  FakeDevice(FakeDeviceSpec spec, std::shared_ptr<DeviceClock> clock) : spec_(std::move(spec)), clock_(std::move(clock)) {}
  std::expected<OutputConfig, std::string> default_output_config() override { return spec_.default_config; }
  std::uint16_t max_output_channels() override { return spec_.max_channels; }
  std::expected<bool, std::string> supports_f32_output(std::uint32_t rate, std::uint16_t channels) override {
    for (const auto& r : spec_.supported)
      if (r.format == SampleFormat::F32 && r.channels == channels && r.min_rate <= rate && rate <= r.max_rate)
        return true;
    return false;
  }
  std::expected<std::unique_ptr<AudioStream>, std::string> open_output_stream(const StreamConfig& config,
                                                                             DataCallback data,
                                                                             ErrorCallback error) override {
    if (config.sample_rate != 48000) return std::unexpected(std::string("fake device opened at a wrong rate"));
    clock_->open(config.channels, std::move(data), std::move(error));
    return std::make_unique<FakeStream>(clock_);
  }

 private:
  FakeDeviceSpec spec_;
  std::shared_ptr<DeviceClock> clock_;
};

class FakeHost final : public AudioHost {
 public:
  explicit FakeHost(std::optional<FakeDeviceSpec> spec) : spec_(std::move(spec)) {}
  std::unique_ptr<AudioDevice> default_output_device() override {
    if (!spec_) return nullptr;
    return std::make_unique<FakeDevice>(*spec_, clock);
  }
  std::shared_ptr<DeviceClock> clock = std::make_shared<DeviceClock>();

 private:
  std::optional<FakeDeviceSpec> spec_;
};

// A float device playing `channels` at 48 kHz by default.
inline FakeDeviceSpec float_device(std::uint16_t channels) {
  return {{SampleFormat::F32, 48000, channels}, {{SampleFormat::F32, channels, 48000, 48000}}, channels};
}

}  // namespace morvane::desktop::audio::testing
