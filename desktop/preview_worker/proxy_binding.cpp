#include "desktop/preview_worker/proxy_binding.hpp"

#include <algorithm>
#include <vector>

#include "core/log.hpp"
#include "desktop/preview_worker/edit_helpers.hpp"

namespace morvane::desktop::preview_worker {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::preview_worker::proxy_binding";

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return a.native() == b.native() || a == b;
}

}  // namespace

void bind_proxy(engine::Engine& engine, std::string_view media, const std::filesystem::path& source,
                const std::filesystem::path& proxy, FrameCache& frames, const PublicationContext& ctx) {
  const auto parsed = parse_id(media);
  const models::MediaSource* item = parsed ? engine.project.media(models::MediaId{*parsed}) : nullptr;
  if (item == nullptr) {
    log::info(kLogTarget, "proxy ignored: media left the pool while it generated", log::kv("media", media));
    return;
  }
  if (!same_path(item->path, source)) {
    log::info(kLogTarget, "proxy ignored: media was relinked while it generated", log::kv("media", media));
    return;
  }
  log::info(kLogTarget, "preview proxy bound", log::kv("media", media), log::kv("proxy", proxy.string()));
  const models::MediaId id = item->id;
  engine.bind_proxy(id, proxy);
  (void)frames.clear();
  if (ctx.strips) (void)ctx.strips->send(strips::StripWorkerMessage{strips::StripWorkerMessage::UseProxy{id, proxy}});
}

void reset_media_after_maintenance(engine::Engine& engine, FrameCache& frames, const PublicationContext& ctx) {
  std::vector<const models::MediaSource*> items;
  for (const auto& [id, media] : engine.project.media_pool) items.push_back(&media);
  std::ranges::sort(items, {}, [](const models::MediaSource* m) { return m->id.value; });
  for (const models::MediaSource* media : items) engine.unbind_proxy(media->id);
  if (ctx.strips) (void)ctx.strips->send(strips::StripWorkerMessage{strips::StripWorkerMessage::ClearProxies{}});
  (void)frames.clear();
  if (!ctx.proxies) return;
  for (const models::MediaSource* media : items) {
    const bool needs_proxy = !media->is_image && (media->width != 0 || !media->has_audio);
    if (needs_proxy)
      (void)ctx.proxies->send(ProxyRequest{media->id, media->path, media->width, media->height});
  }
}

}  // namespace morvane::desktop::preview_worker
