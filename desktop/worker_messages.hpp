#pragma once
// The messages the preview worker sends to the other workers of the editor:
// the library thumbnail worker, the filmstrip and waveform worker, the proxy
// worker and the audio mixer. Each of those workers owns the receiving end
// of its channel; the preview worker holds a sender of each in its
// publication context.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <variant>

#include "models/ids.hpp"
#include "models/project.hpp"

namespace morvane::desktop {

// Render a library thumbnail in the background.
struct ThumbnailRequest {
  enum class Kind : std::uint8_t { Video = 0, AudioOnly = 1, Image = 2 };
  std::filesystem::path path;
  models::MediaId media_id;
  Kind kind = Kind::Video;
};

// Messages to the filmstrip and waveform worker.
struct StripCommand {
  struct RegisterMedia {
    models::MediaId media;
    std::filesystem::path path;
  };
  struct UseProxy {
    models::MediaId media;
    std::filesystem::path proxy;
  };
  // Drop every proxy substitution and cached decode state.
  struct Clear {};
  std::variant<RegisterMedia, UseProxy, Clear> value;
};

// Make a proxy of one media file.
struct ProxyRequest {
  models::MediaId media;
  std::filesystem::path source;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Messages to the audio mix thread.
struct MixerCommand {
  // A fresh copy of the project to play from.
  struct Snapshot {
    std::unique_ptr<models::Project> project;
  };
  struct Play {
    std::int64_t tick = 0;
    std::uint64_t generation = 0;
  };
  struct Pause {};
  struct Scrub {
    std::int64_t tick = 0;
    std::uint64_t generation = 0;
  };
  std::variant<Snapshot, Play, Pause, Scrub> value;
};

}  // namespace morvane::desktop
