#pragma once
// Media probing as the engine sees it: a `MediaProber` answers what a media
// file holds, and `probe_import` turns that answer into a new media pool
// entry. The engine sits below the decoder, so the FFmpeg-backed prober is
// an adapter over `decoder::probe_media` made by the layer that holds both
// (the app); tests hand the engine a table of answers.
//
// Also here: the canonical path of an opened file and the check that a media
// file can still be reached.

#include <cstdint>
#include <expected>
#include <filesystem>

#include "engine/error.hpp"
#include "models/media.hpp"
#include "models/time.hpp"

namespace morvane::engine {

struct MediaProbe {
  models::Rational frame_rate{};
  std::int64_t frame_count = 0;  // an audio-only file: its length in milliseconds
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool has_audio = false;
  bool is_image = false;
};

// Thread-compatible: one prober per engine thread, or one that is safe to share.
class MediaProber {
 public:
  virtual ~MediaProber() = default;
  // The decoder's failure is carried by its own text.
  virtual std::expected<MediaProbe, DecodeFailure> probe(const std::filesystem::path& path) = 0;
};

inline constexpr std::int64_t still_image_ticks = 5000;  // five seconds at 1000/1

// A new pool entry for the file: a fresh media id, taken only once the
// probe has succeeded. A null prober is refused as unsupported.
EngineResult<models::MediaSource> probe_import(MediaProber* prober, const std::filesystem::path& path);

// The final path of the opened file: absolute, every link resolved. The file
// must exist and be readable.
EngineResult<std::filesystem::path> canonical_media_path(const std::filesystem::path& path);

// Whether the file system answers a metadata query for the path.
bool media_file_reachable(const std::filesystem::path& path);

}  // namespace morvane::engine
