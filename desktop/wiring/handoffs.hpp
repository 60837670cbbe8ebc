#pragma once
// The small hand-offs between the workers the start-up wiring starts: the
// proxy slot through which a finished proxy reaches the preview worker, the
// proxy worker's idle wait behind interactive preview work, and the error
// text helper the workers share.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "desktop/strips/activity_gate.hpp"
#include "desktop/preview_worker/handle.hpp"
#include "desktop/proxy/proxy_worker.hpp"

namespace morvane::desktop::app {

// Empty until the wiring has the preview worker running; the proxy worker
// may finish a proxy before that.
class ProxySlot {
 public:
  void fill(preview_worker::PreviewWorkerHandle handle) {
    const std::lock_guard lock(mutex_);
    handle_ = std::move(handle);
  }
  void clear() {
    const std::lock_guard lock(mutex_);
    handle_.reset();
  }

 private:
  friend void deliver_proxy_to_worker(ProxySlot& slot, proxy::ProxyDelivery delivery);
  std::mutex mutex_;
  std::optional<preview_worker::PreviewWorkerHandle> handle_;
};

// Sends `ProxyReady` through the slot's sender (a gone worker drops it); an
// empty slot logs ERROR "proxy finished before the preview worker wired up"
// and drops the proxy.
void deliver_proxy_to_worker(ProxySlot& slot, proxy::ProxyDelivery delivery);

// The proxy worker's deliverer over a shared slot.
proxy::ProxyDeliver proxy_slot_deliverer(std::shared_ptr<ProxySlot> slot);

// Returns once the gate is quiet: not playing, and no frame request in the
// last 500 ms. Polls every 100 ms without holding a lock. Always true.
bool wait_for_preview_idle(const ActivityGate& gate);

// The display text of any error with a `message()`.
template <class E>
std::string error_to_string(const E& error) {
  return std::string(error.message());
}

}  // namespace morvane::desktop::app
