#pragma once
// The proxy thread "morvane-proxy": makes small H.264 copies of large videos
// (long side above 1920 pixels) in the `proxies` disk cache, one request at
// a time, and hands each finished proxy back to the preview worker, which
// binds it on its own thread.
//
// A proxy's file name hashes the source path, size and modification time,
// so a proxy found on disk is reused across runs without an index; an edited
// source gets a new name. A file is written as "<hash>.part.mp4" and renamed
// when complete; partial files left by an interrupted run are deleted at the
// first request after start-up and after every change of the storage layout.
//
// The encode yields to the user: before each frame it waits while the
// activity gate reports playback or a recent seek.
//
// The thread's owner (the start-up wiring) stops it at quit: a stop ends the
// wait for requests and cancels a running encode before its next frame,
// deleting the partial file; requests still queued are dropped (the next
// run makes those proxies).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <stop_token>
#include <utility>

#include "core/channel.hpp"
#include "core/named_thread.hpp"
#include "desktop/proxy/proxy_request.hpp"
#include "desktop/strips/activity_gate.hpp"
#include "storage/shared_layout.hpp"

namespace morvane::desktop::proxy {

inline constexpr std::uint32_t proxy_threshold = 1920;  // long sides above this get a proxy
inline constexpr std::uint32_t proxy_long_side = 960;
inline constexpr std::uint32_t proxy_keyframe_interval = 15;

// A finished proxy on its way to the preview worker.
struct ProxyDelivery {
  models::MediaId media;
  std::filesystem::path source;
  std::filesystem::path proxy;
};
// Hands a delivery to the preview worker (the start-up wiring's proxy slot).
using ProxyDeliver = std::function<void(ProxyDelivery)>;

// The proxy picture size before rounding to even sides: the media's size
// when its long side is at most 960 (a 0 side becomes 1), else scaled so the
// long side is 960, each side rounded to the nearest and at least 1.
std::pair<std::uint32_t, std::uint32_t> proxy_size(std::uint32_t width, std::uint32_t height) noexcept;

// "<16 hex digits>.mp4": 64-bit FNV-1a over the path's bytes, then the size
// and the modification time (ns since 1970) as 8 bytes little-endian each.
std::string proxy_file_name(const std::filesystem::path& source, std::uint64_t size, std::uint64_t mtime_ns);
// The same name with ".part.mp4" for the file being written.
std::filesystem::path partial_proxy_path(const std::filesystem::path& proxy);

// The proxy's path in `dir` for the source as it is on disk now; nothing
// when the source's metadata cannot be read.
std::optional<std::filesystem::path> proxy_path_for(const std::filesystem::path& dir,
                                                    const std::filesystem::path& source);

// Returns once the gate is quiet: not playing, and no frame request in the
// last 500 ms; polls every 100 ms. False, at once, when `stop` is requested
// before or while it waits.
bool wait_for_preview_idle(const ActivityGate& gate, const std::stop_token& stop);

// Encodes the proxy of `source` to `proxy` (through its partial name),
// holding before each frame while `gate` is busy. The frames written, or
// the reason it failed or was stopped (the partial file is then gone).
std::expected<std::uint64_t, std::string> make_proxy(const std::filesystem::path& source,
                                                     const std::filesystem::path& proxy, const ActivityGate* gate,
                                                     const std::stop_token& stop = {});

// Handles requests one at a time; keeps the layout generation of its last
// partial-file cleanup.
class ProxyWorker {
 public:
  ProxyWorker(storage::SharedStorageLayout layout, std::shared_ptr<const ActivityGate> gate, ProxyDeliver deliver,
              std::stop_token stop = {})
      : layout_(std::move(layout)), gate_(std::move(gate)), deliver_(std::move(deliver)), stop_(std::move(stop)) {}

  void handle(const ProxyRequest& request);

 private:
  storage::SharedStorageLayout layout_;
  std::shared_ptr<const ActivityGate> gate_;
  ProxyDeliver deliver_;
  std::stop_token stop_;
  std::optional<std::uint64_t> cleaned_generation_;
};

// The thread's body: runs until every sender of the channel is gone or
// `stop` is requested.
void proxy_worker(Receiver<ProxyRequest> requests, storage::SharedStorageLayout layout,
                  std::shared_ptr<const ActivityGate> gate, ProxyDeliver deliver, std::stop_token stop = {});

// Starts "morvane-proxy" on `proxy_worker`; its owner stops and joins it.
std::expected<NamedThread, std::string> spawn_proxy_worker(Receiver<ProxyRequest> requests,
                                                           storage::SharedStorageLayout layout,
                                                           std::shared_ptr<const ActivityGate> gate,
                                                           ProxyDeliver deliver);

}  // namespace morvane::desktop::proxy
