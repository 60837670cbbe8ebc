#pragma once
// MediaBackend: what the strip and thumbnail workers need of the decoder and
// the renderer, behind one small interface so the workers can be driven
// without media files or a GPU. `make_media_backend` gives the real one:
// probing and peaks through the decoder, frames through a private render
// context that it creates on first use and owns.
//
// Thread-compatible: one backend per worker thread, used only there.
// Failures come back as their display text.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/image.hpp"
#include "decoder/media_probe.hpp"
#include "models/project.hpp"
#include "models/time.hpp"

namespace morvane::desktop::strips {

// Peaks with the rate (buckets per second) they really have.
using PeaksAtRate = std::pair<std::vector<float>, double>;

class MediaBackend {
 public:
  virtual ~MediaBackend() = default;

  virtual std::expected<decoder::MediaProbe, std::string> probe_media(const std::filesystem::path& path) = 0;
  virtual std::expected<PeaksAtRate, std::string> waveform_peaks_per_second(const std::filesystem::path& path,
                                                                            double buckets_per_second,
                                                                            std::uint64_t max_buckets) = 0;
  virtual std::expected<std::vector<float>, std::string> waveform_peaks(const std::filesystem::path& path,
                                                                        std::uint64_t buckets) = 0;

  // Creates the render context unless there is one already.
  virtual std::expected<void, std::string> ensure_renderer() = 0;
  virtual bool has_renderer() const = 0;
  // Drops the render context and the decoders it holds open.
  virtual void drop_renderer() = 0;
  // The project at `at`, fitted inside width x height and never enlarged.
  // Needs a renderer (`ensure_renderer`).
  virtual std::expected<RgbaImage, std::string> render_frame_at_size(const models::Project& project,
                                                                     models::RationalTime at, std::uint32_t width,
                                                                     std::uint32_t height) = 0;
};

std::unique_ptr<MediaBackend> make_media_backend();

}  // namespace morvane::desktop::strips
