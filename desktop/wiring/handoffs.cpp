#include "desktop/wiring/handoffs.hpp"

#include "core/log.hpp"

namespace morvane::desktop::app {

namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::wire_engine";

}

void deliver_proxy_to_worker(ProxySlot& slot, proxy::ProxyDelivery delivery) {
  const std::lock_guard lock(slot.mutex_);
  if (!slot.handle_) {
    if (slot.closed_) {
      log::info(kLogTarget, "proxy finished during quit; kept for the next run",
                log::kv("media_id", delivery.media.value));
    } else {
      log::error(kLogTarget, "proxy finished before the preview worker wired up",
                 log::kv("media_id", delivery.media.value));
    }
    return;
  }
  (void)slot.handle_->send(preview_worker::PreviewCommand{preview_worker::PreviewCommand::ProxyReady{
      std::to_string(delivery.media.value), std::move(delivery.source), std::move(delivery.proxy)}});
}

proxy::ProxyDeliver proxy_slot_deliverer(std::shared_ptr<ProxySlot> slot) {
  return [slot = std::move(slot)](proxy::ProxyDelivery delivery) { deliver_proxy_to_worker(*slot, std::move(delivery)); };
}

}  // namespace morvane::desktop::app
