#pragma once
// The few operations the audio output needs of the platform's sound system:
// the default output device, its default configuration, whether it plays
// 32-bit float at a rate with a channel count, and an output stream that
// pulls interleaved float samples through a data callback. `PortAudioHost`
// is the program's; tests supply devices of their own.
//
// A stream returned by `open_output_stream` keeps whatever it needs alive by
// itself: it may outlive the host and the device it came from. Destroying it
// stops the callbacks before the destructor returns.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace morvane::desktop::audio {

enum class SampleFormat : std::uint8_t { F32, I16, I32, U8, Other };

struct OutputConfig {
  SampleFormat format = SampleFormat::F32;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
};

struct StreamConfig {
  std::uint16_t channels = 2;
  std::uint32_t sample_rate = 48000;
  // The device's default buffer size is used.
};

// Fills the device buffer: interleaved floats, a multiple of the channel count.
// Runs on the platform's audio thread; must neither allocate nor wait.
using DataCallback = std::function<void(std::span<float> buffer)>;
using ErrorCallback = std::function<void(std::string_view error)>;

class AudioStream {
 public:
  virtual ~AudioStream() = default;
  virtual std::expected<void, std::string> start() = 0;
};

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  virtual std::expected<OutputConfig, std::string> default_output_config() = 0;
  // The most output channels the device takes.
  virtual std::uint16_t max_output_channels() = 0;
  virtual std::expected<bool, std::string> supports_f32_output(std::uint32_t sample_rate, std::uint16_t channels) = 0;
  virtual std::expected<std::unique_ptr<AudioStream>, std::string> open_output_stream(const StreamConfig& config,
                                                                                     DataCallback data,
                                                                                     ErrorCallback error) = 0;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  // Null when the platform has no default output device.
  virtual std::unique_ptr<AudioDevice> default_output_device() = 0;
};

}  // namespace morvane::desktop::audio
