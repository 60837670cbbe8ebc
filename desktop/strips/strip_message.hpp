#pragma once
// The strip worker's one message type, on its own so that its senders (the
// preview worker's registrations, the UI's strip requests) include no more
// than the message: which file a media id reads, which proxy stands in for
// it, when to forget every substitution, and the filmstrip and waveform
// requests.

#include <cstdint>
#include <filesystem>
#include <variant>
#include <vector>

#include "models/ids.hpp"

namespace morvane::desktop::strips {

struct FilmstripRequest {
  models::MediaId media_id;
  std::vector<std::int64_t> times_us;  // source times
};

struct WaveformRequest {
  std::int32_t level = 0;
  models::MediaId media_id;
  std::vector<std::int64_t> tile_starts_us;
};

// The first three are registrations, applied at once; the last two
// requests, served newest first.
struct StripWorkerMessage {
  struct RegisterMedia {
    models::MediaId media;
    std::filesystem::path path;
  };
  struct UseProxy {
    models::MediaId media;
    std::filesystem::path proxy;
  };
  // Drop every proxy substitution and cached decode state.
  struct ClearProxies {};
  std::variant<RegisterMedia, UseProxy, ClearProxies, FilmstripRequest, WaveformRequest> value;
};

}  // namespace morvane::desktop::strips
