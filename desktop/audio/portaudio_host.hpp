#pragma once
// The program's audio host: PortAudio's default output device. The library
// is initialised once per host and stays initialised while any device or
// stream made from it lives.

#include <memory>

#include "desktop/audio/audio_host.hpp"

namespace morvane::desktop::audio {

class PortAudioHost final : public AudioHost {
 public:
  PortAudioHost();
  std::unique_ptr<AudioDevice> default_output_device() override;

  struct Library;

 private:
  std::shared_ptr<Library> library_;
};

}  // namespace morvane::desktop::audio
