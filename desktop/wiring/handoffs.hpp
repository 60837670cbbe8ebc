#pragma once
// The small hand-offs between the workers the start-up wiring starts: the
// proxy slot through which a finished proxy reaches the preview worker, and
// the error text helper the workers share.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "desktop/preview_worker/handle.hpp"
#include "desktop/proxy/proxy_worker.hpp"

namespace morvane::desktop::app {

// Empty until the wiring has the preview worker running; the proxy worker
// may finish a proxy before that. Closed (and empty again) at quit, before
// the preview worker ends.
class ProxySlot {
 public:
  void fill(preview_worker::PreviewWorkerHandle handle) {
    const std::lock_guard lock(mutex_);
    if (!closed_) handle_ = std::move(handle);
  }
  void close() {
    const std::lock_guard lock(mutex_);
    handle_.reset();
    closed_ = true;
  }

 private:
  friend void deliver_proxy_to_worker(ProxySlot& slot, proxy::ProxyDelivery delivery);
  std::mutex mutex_;
  std::optional<preview_worker::PreviewWorkerHandle> handle_;
  bool closed_ = false;
};

// Sends `ProxyReady` through the slot's sender (a gone worker drops it). An
// empty slot drops the proxy, which stays on disk for the next run: before
// the preview worker is wired up it logs ERROR "proxy finished before the
// preview worker wired up", after the close INFO "proxy finished during
// quit; kept for the next run".
void deliver_proxy_to_worker(ProxySlot& slot, proxy::ProxyDelivery delivery);

// The proxy worker's deliverer over a shared slot.
proxy::ProxyDeliver proxy_slot_deliverer(std::shared_ptr<ProxySlot> slot);

// The display text of any error with a `message()`.
template <class E>
std::string error_to_string(const E& error) {
  return std::string(error.message());
}

}  // namespace morvane::desktop::app
