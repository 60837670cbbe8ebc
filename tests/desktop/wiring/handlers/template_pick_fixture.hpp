#pragma once
// A template pick as the templates worker hands it to the UI thread: one
// card "tpl" at row 0 of a plain record, installed as "trip" in a templates
// cache at "/templates" (the path is only joined, never opened).

#include <memory>
#include <optional>

#include "desktop/templates/templates.hpp"

namespace morvane::desktop::testing {

class FixedTemplateCache final : public catalogs::CacheDirectorySource {
 public:
  std::unique_ptr<catalogs::CacheDirectoryView> read() const override {
    struct View final : catalogs::CacheDirectoryView {
      std::optional<std::filesystem::path> disk_cache_path(storage::CacheId id) const override {
        if (id != templates::templates_cache_id) return std::nullopt;
        return std::filesystem::path("/templates");
      }
    };
    return std::make_unique<View>();
  }
};

// The record holds the card in its "picking" state; the task is bound to the
// calling thread.
inline templates::TemplatePickTask template_pick_task(preview_worker::PreviewWorkerHandle preview,
                                                      const std::shared_ptr<templates::TemplatesState>& record,
                                                      std::size_t slots) {
  templates::TemplateCardRow card;
  card.id = "tpl";
  card.name = "Trip";
  card.install_state = "picking";
  record->items = {card};
  return templates::TemplatePickTask{std::move(preview),
                                     "tpl",
                                     "trip",
                                     UiHandle<templates::TemplatesState>::bind_here(record),
                                     std::make_shared<FixedTemplateCache>(),
                                     slots,
                                     0};
}

}  // namespace morvane::desktop::testing
