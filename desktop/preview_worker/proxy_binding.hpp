#pragma once
// The worker's side of proxies: binding a finished proxy to its media item,
// and dropping every binding after cache maintenance. Worker thread only.

#include <filesystem>
#include <string_view>

#include "desktop/preview_worker/frame_cache.hpp"
#include "desktop/preview_worker/publish.hpp"
#include "engine/engine.hpp"

namespace morvane::desktop::preview_worker {

// Binds `proxy` when the item is still in the pool at `source`; a stale
// delivery (media removed or relinked meanwhile) is logged and dropped.
// Binding empties the frame cache and points the strip worker at the proxy.
void bind_proxy(engine::Engine& engine, std::string_view media, const std::filesystem::path& source,
                const std::filesystem::path& proxy, FrameCache& frames, const PublicationContext& ctx);

// Drops every proxy binding and cached decode state, then asks for the
// proxies again (they are found on disk or made anew).
void reset_media_after_maintenance(engine::Engine& engine, FrameCache& frames, const PublicationContext& ctx);

}  // namespace morvane::desktop::preview_worker
