#pragma once
// The library thumbnail worker's one message: render a thumbnail of a media
// file in the background. The preview worker sends it when media enters the
// pool; the worker owns the receiving end.

#include <cstdint>
#include <filesystem>

#include "models/ids.hpp"

namespace morvane::desktop {

// Render a library thumbnail in the background.
struct ThumbnailRequest {
  enum class Kind : std::uint8_t { Video = 0, AudioOnly = 1, Image = 2 };
  std::filesystem::path path;
  models::MediaId media_id;
  Kind kind = Kind::Video;
};

}  // namespace morvane::desktop
