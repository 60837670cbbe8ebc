#include "desktop/wiring/handoffs.hpp"

#include <thread>

#include "core/log.hpp"

namespace morvane::desktop::app {

namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::wire_engine";
}

void deliver_proxy_to_worker(ProxySlot& slot, proxy::ProxyDelivery delivery) {
  const std::lock_guard lock(slot.mutex_);
  if (!slot.handle_) {
    log::error(kLogTarget, "proxy finished before the preview worker wired up", log::kv("media_id", delivery.media.value));
    return;
  }
  (void)slot.handle_->send(preview_worker::PreviewCommand{preview_worker::PreviewCommand::ProxyReady{
      std::to_string(delivery.media.value), std::move(delivery.source), std::move(delivery.proxy)}});
}

proxy::ProxyDeliver proxy_slot_deliverer(std::shared_ptr<ProxySlot> slot) {
  return [slot = std::move(slot)](proxy::ProxyDelivery delivery) { deliver_proxy_to_worker(*slot, std::move(delivery)); };
}

bool wait_for_preview_idle(const ActivityGate& gate) {
  for (;;) {
    while (gate.playing.load(std::memory_order_relaxed)) std::this_thread::sleep_for(ActivityGate::poll_interval);
    const std::uint64_t last = gate.last_frame_request_ms.load(std::memory_order_relaxed);
    if (last == ActivityGate::no_request) return true;
    const std::uint64_t now = gate.now_ms();
    const std::uint64_t since = now > last ? now - last : 0;
    if (since >= ActivityGate::quiet_ms) return true;
    std::this_thread::sleep_for(ActivityGate::poll_interval);
  }
}

}  // namespace morvane::desktop::app
