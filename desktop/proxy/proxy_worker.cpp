#include "desktop/proxy/proxy_worker.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

#include "core/log.hpp"
#include "decoder/media_probe.hpp"
#include "desktop/strips/scratch.hpp"
#include "encoder/h264_writer.hpp"
#include "models/project_edit.hpp"
#include "models/track.hpp"
#include "render/context.hpp"
#include "render/export.hpp"
#include "storage/layout.hpp"

namespace morvane::desktop::proxy {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::proxy::proxy_worker";

constexpr std::string_view kPartialSuffix = ".part.mp4";

void fnv1a(std::uint64_t& hash, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= bytes[i];
    hash *= 0x100000001b3ULL;
  }
}

void fnv1a_u64(std::uint64_t& hash, std::uint64_t value) {
  unsigned char le[8];
  for (int i = 0; i < 8; ++i) le[i] = static_cast<unsigned char>(value >> (8 * i));
  fnv1a(hash, le, sizeof le);
}

// Deletes every "*.part.mp4" directly in `dir`; errors are ignored.
void remove_partial_files(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const std::string name = it->path().filename().string();
    if (name.size() >= kPartialSuffix.size() && name.ends_with(kPartialSuffix)) {
      std::error_code ignored;
      std::filesystem::remove(it->path(), ignored);
    }
  }
}

}  // namespace

bool wait_for_preview_idle(const ActivityGate& gate, const std::stop_token& stop) {
  while (gate.busy()) {
    if (!sleep_unless_stopped(stop, ActivityGate::poll_interval)) return false;
  }
  return !stop.stop_requested();
}

std::pair<std::uint32_t, std::uint32_t> proxy_size(std::uint32_t width, std::uint32_t height) noexcept {
  const std::uint32_t m = std::max(width, height);
  if (m <= proxy_long_side) return {std::max<std::uint32_t>(width, 1), std::max<std::uint32_t>(height, 1)};
  const double scale = static_cast<double>(proxy_long_side) / static_cast<double>(m);
  const auto side = [&](std::uint32_t v) {
    return std::max<std::uint32_t>(static_cast<std::uint32_t>(std::lround(static_cast<double>(v) * scale)), 1);
  };
  return {side(width), side(height)};
}

std::string proxy_file_name(const std::filesystem::path& source, std::uint64_t size, std::uint64_t mtime_ns) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  const std::string& text = source.native();
  fnv1a(hash, text.data(), text.size());
  fnv1a_u64(hash, size);
  fnv1a_u64(hash, mtime_ns);
  char name[17];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
  return std::string(name) + ".mp4";
}

std::filesystem::path partial_proxy_path(const std::filesystem::path& proxy) {
  std::filesystem::path partial = proxy;
  partial.replace_extension("part.mp4");
  return partial;
}

std::optional<std::filesystem::path> proxy_path_for(const std::filesystem::path& dir,
                                                    const std::filesystem::path& source) {
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) return std::nullopt;
  std::uint64_t mtime_ns = 0;
  if (st.st_mtim.tv_sec >= 0) {
    const auto secs = static_cast<unsigned __int128>(st.st_mtim.tv_sec);
    const unsigned __int128 ns = secs * 1'000'000'000u + static_cast<unsigned __int128>(st.st_mtim.tv_nsec);
    if (ns <= std::numeric_limits<std::uint64_t>::max()) mtime_ns = static_cast<std::uint64_t>(ns);
  }
  return dir / proxy_file_name(source, static_cast<std::uint64_t>(st.st_size), mtime_ns);
}

std::expected<std::uint64_t, std::string> make_proxy(const std::filesystem::path& source,
                                                     const std::filesystem::path& proxy, const ActivityGate* gate,
                                                     const std::stop_token& stop) {
  auto probe = decoder::probe_media(source.string());
  if (!probe) return std::unexpected(probe.error().message());
  if (probe->is_image) return std::unexpected(std::string("still image needs no proxy"));

  const models::Rational rate = probe->frame_rate;
  models::Project project = strips::scratch_project("proxy", rate);
  const auto media_id = models::MediaId::next();
  const auto track_id = models::TrackId::next();
  if (!media_id || !track_id) return std::unexpected(std::string("id counter exhausted"));
  const std::int64_t length = std::max<std::int64_t>(probe->duration - 1, 1);
  models::MediaSource media;
  media.id = *media_id;
  media.path = source;
  media.width = probe->width;
  media.height = probe->height;
  media.frame_rate = rate;
  media.duration = models::RationalTime{length, rate};
  if (auto inserted = project.insert_media(std::move(media)); !inserted)
    return std::unexpected(inserted.error().message());
  if (auto track = project.timeline.add_track(models::Track::make(*track_id, models::TrackKind::Video, "Media"));
      !track)
    return std::unexpected(track.error().message());
  const models::TimeRange whole{models::RationalTime{0, rate}, models::RationalTime{length, rate}};
  if (auto clip = models::add_media_clip(project, *track_id, *media_id, whole, models::RationalTime{0, rate}); !clip)
    return std::unexpected(clip.error().message());

  const auto [width, height] = proxy_size(probe->width, probe->height);
  const encoder::ExportSettings settings = render::normalized_export_settings({width, height, rate});
  encoder::EncoderConfig config = render::audio_export_config(project, settings);
  config.keyframe_interval = proxy_keyframe_interval;

  std::error_code ec;
  std::filesystem::create_directories(proxy.parent_path(), ec);
  if (ec) return std::unexpected(ec.message());

  const std::filesystem::path partial = partial_proxy_path(proxy);
  auto sink = encoder::open_encoder(partial, config);
  if (!sink) return std::unexpected(sink.error().message());
  auto context = render::RenderContext::create();
  if (!context) {
    std::filesystem::remove(partial, ec);
    return std::unexpected(context.error().message());
  }
  // A stop cancels the encode before its next frame, also while it holds.
  auto frames = render::export_frame_loop(**context, project, **sink, settings,
                                          [gate, &stop](std::uint64_t, std::uint64_t) {
                                            if (gate == nullptr) return !stop.stop_requested();
                                            return wait_for_preview_idle(*gate, stop);
                                          });
  sink->reset();
  if (!frames) {
    std::filesystem::remove(partial, ec);
    return std::unexpected(frames.error().message());
  }
  std::filesystem::rename(partial, proxy, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    return std::unexpected(ec.message());
  }
  return *frames;
}

void ProxyWorker::handle(const ProxyRequest& request) {
  if (std::max(request.width, request.height) <= proxy_threshold) return;
  const auto guard = layout_.read();
  static const storage::CacheId proxies = *storage::parse_cache_id("proxies");
  const auto dir = storage::disk_cache_path(guard.layout(), proxies);
  if (!dir) {
    log::error(kLogTarget, "proxy cache has no disk path", log::kv("media_id", request.media.value));
    return;
  }
  if (!cleaned_generation_ || *cleaned_generation_ != guard.generation()) {
    remove_partial_files(*dir);
    cleaned_generation_ = guard.generation();
  }
  const auto proxy = proxy_path_for(*dir, request.source);
  if (!proxy) return;
  const auto deliver = [&] {
    if (deliver_) deliver_(ProxyDelivery{request.media, request.source, *proxy});
  };
  std::error_code ec;
  if (std::filesystem::exists(*proxy, ec)) {
    log::info(kLogTarget, "proxy already on disk", log::kv("media_id", request.media.value),
              log::kv("proxy", proxy->string()));
    deliver();
    return;
  }
  log::info(kLogTarget, "proxy generation started", log::kv("media_id", request.media.value),
            log::kv("src", request.source.string()), log::kv("width", request.width),
            log::kv("height", request.height));
  const auto start = std::chrono::steady_clock::now();
  auto frames = make_proxy(request.source, *proxy, gate_.get(), stop_);
  if (!frames && stop_.stop_requested()) {
    log::info(kLogTarget, "proxy generation stopped", log::kv("media_id", request.media.value));
    return;
  }
  if (!frames) {
    log::error(kLogTarget, "proxy generation failed: " + frames.error(), log::kv("media_id", request.media.value),
               log::kv("src", request.source.string()));
    return;
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", elapsed);
  log::info(kLogTarget, "proxy generated", log::kv("media_id", request.media.value), log::kv("frames", *frames),
            log::kv("elapsed_s", std::string(seconds)), log::kv("proxy", proxy->string()));
  deliver();
}

void proxy_worker(Receiver<ProxyRequest> requests, storage::SharedStorageLayout layout,
                  std::shared_ptr<const ActivityGate> gate, ProxyDeliver deliver, std::stop_token stop) {
  ProxyWorker worker(std::move(layout), std::move(gate), std::move(deliver), stop);
  for (;;) {
    auto request = requests.recv(stop);
    if (!request || stop.stop_requested()) return;
    worker.handle(*request);
  }
}

std::expected<NamedThread, std::string> spawn_proxy_worker(Receiver<ProxyRequest> requests,
                                                           storage::SharedStorageLayout layout,
                                                           std::shared_ptr<const ActivityGate> gate,
                                                           ProxyDeliver deliver) {
  return NamedThread::start("morvane-proxy", [requests = std::move(requests), layout = std::move(layout),
                                              gate = std::move(gate),
                                              deliver = std::move(deliver)](std::stop_token stop) mutable {
    proxy_worker(std::move(requests), std::move(layout), std::move(gate), std::move(deliver), std::move(stop));
  });
}

}  // namespace morvane::desktop::proxy
