#pragma once
// The preview worker's registrations for the filmstrip and waveform worker:
// which file a media id reads, which proxy stands in for it, and when to
// forget every substitution.

#include <filesystem>
#include <variant>

#include "models/ids.hpp"

namespace morvane::desktop {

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

}  // namespace morvane::desktop
