#pragma once
// The proxy worker's one message: make a proxy of one media file.

#include <cstdint>
#include <filesystem>

#include "models/ids.hpp"

namespace morvane::desktop {

// Make a proxy of one media file.
struct ProxyRequest {
  models::MediaId media;
  std::filesystem::path source;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

}  // namespace morvane::desktop
