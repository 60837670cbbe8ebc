#pragma once
// RenderContext: the long-lived state behind every rendered frame: the GPU
// device and compositor, the text renderer, the path-shape cache, the media
// cache (decoder pool, stills, stickers, Lottie players, LUTs, proxies), the
// pass counter and the timings of the last frame.
//
// Each owner (the edit engine, the strip, thumbnail and proxy workers, the
// assistant) creates its own and uses it from one thread; contexts share
// nothing and take no locks. Creation is expensive; everything stays warm
// across frames. A context may be moved to the thread that owns it, but the
// GL context is current on the creating thread: call `make_current` after a move.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "compositor/compositor.hpp"
#include "compositor/gpu.hpp"
#include "models/ids.hpp"
#include "render/error.hpp"
#include "render/media_cache.hpp"
#include "shapes/path.hpp"
#include "text/text_renderer.hpp"

namespace morvane::render {

class RenderContext {
 public:
  // Opens the GPU device and builds the compositor; a GPU failure is
  // RenderError::Compositor and nothing else is created.
  static RenderResult<std::unique_ptr<RenderContext>> create();

  RenderContext(const RenderContext&) = delete;
  RenderContext& operator=(const RenderContext&) = delete;

  void set_proxy(models::MediaId id, std::filesystem::path path) { media.set_proxy(id, std::move(path)); }
  void clear_proxy(models::MediaId id) { media.clear_proxy(id); }
  void set_use_proxies(bool on) { media.set_use_proxies(on); }
  void clear_caches() { media.clear_caches(); }
  void forget_media(models::MediaId id) { media.forget_media(id); }
  void close_all_decoders() { media.close_all_decoders(); }

  // Makes the GPU context current on the calling thread (after a move).
  RenderResult<void> make_current() const;

  bool use_proxies() const { return media.use_proxies; }
  bool force_cpu_frames() const { return media.force_cpu_frames; }
  std::uint64_t pass() const { return media.pass; }

  text::TextRenderer text;
  compositor::GpuContext gpu;
  compositor::Compositor compositor;
  shapes::PathRasterCache paths;
  MediaCache media;
  // Milliseconds of the last successful frame; 0 until then.
  double decode_ms = 0.0;
  double raster_ms = 0.0;
  double composite_ms = 0.0;

 private:
  RenderContext(compositor::GpuContext gpu, compositor::Compositor compositor);
};

}  // namespace morvane::render
