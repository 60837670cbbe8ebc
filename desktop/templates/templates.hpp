#pragma once
// The template catalogue's worker ("morvane-templates") and the path from a
// card to an applied template.
//
// The worker keeps the list on screen (`entries`, already filtered by
// category; a row index of `TemplatesState.items` is a position in it) and a
// queue of card preview jobs. Requests always go before preview jobs; preview
// jobs run one at a time in queue order.
//
// Using a card checks the template's schema, finds it installed in the
// `templates` cache or takes its bundle from the download cache (downloading
// and verifying it when it is not there), unpacks it, and hands a
// `TemplatePickTask` to the UI thread. The pick dialog's closing resets the
// card and starts the one-shot "morvane-template-apply" thread, which asks the
// preview worker to save the open project and then apply the template; the
// thread is kept in the services' set of one-shot threads, which the wiring
// joins at quit. A stop of the worker cancels its download in progress.
//
// The worker owns everything below except `TemplatesState`, which lives on
// the UI thread and is written only by posted closures. Every closure that
// changes one card carries the row index and the template id and changes the
// row only while that row still holds that id.

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cloud/cache.hpp"
#include "cloud/catalog.hpp"
#include "core/image.hpp"
#include "desktop/catalog_worker/catalog_worker.hpp"
#include "desktop/preview_worker/handle.hpp"
#include "engine/action.hpp"

namespace morvane::desktop::templates {

inline constexpr std::string_view thread_name = "morvane-templates";
inline constexpr std::string_view apply_thread_name = "morvane-template-apply";

inline constexpr storage::CacheId templates_cache_id = 11;
// The newest project schema this build reads.
inline constexpr std::uint32_t current_schema_version = 2;

// ---- the UI global ------------------------------------------------------------

struct TemplateCardRow {
  RgbaImage preview;
  bool has_preview = false;
  std::string id;
  std::string name;
  std::string author;
  std::string category;
  std::string subtitle;
  // "", "downloading", "installing", "picking", "unsupported" or "failed".
  std::string install_state;
  float progress = 0.0F;
};

struct TemplatesState {
  std::string category = "all";
  std::string message;
  std::vector<TemplateCardRow> items;
  std::string status = "idle";
};

// ---- requests -------------------------------------------------------------------

struct TemplatesRequest {
  struct Load {
    std::string category;
  };
  struct Use {
    std::uint32_t row = 0;
  };
  std::variant<Load, Use> value;
};

// The handler of `TemplatesState.load`.
std::function<void(std::string_view)> load_handler(Sender<TemplatesRequest> sender);
// The handler of `TemplatesState.use_template`; a negative index sends nothing.
std::function<void(std::int32_t)> use_template_handler(Sender<TemplatesRequest> sender);

// ---- card texts -------------------------------------------------------------------

// The text part of a card, built on the worker.
struct TemplateCardText {
  std::string id;
  std::string name;
  std::string author;
  std::string category;
  std::string subtitle;
  bool needs_newer_version = false;
  friend bool operator==(const TemplateCardText&, const TemplateCardText&) = default;
};

// Duration as m:ss and the slot count, joined by " · ".
TemplateCardText template_card_row(const cloud::CatalogEntry& entry);

// The new rows for `cards`, taking over the previews already shown for the
// same ids; install states start over.
std::vector<TemplateCardRow> collect_template_rows(std::vector<TemplateCardText> cards,
                                                   const std::vector<TemplateCardRow>& current);

// The id's ASCII letters, digits, '-', '_' and '.', with '.' stripped from
// both ends; "unnamed" when nothing is left.
std::string template_cache_name(std::string_view id);

// (install directory, template file) of a template name, or "template cache
// has no disk path".
std::expected<std::pair<std::filesystem::path, std::filesystem::path>, std::string> template_cache_paths(
    const catalogs::CacheDirectoryView& layout, std::string_view name);

// The decision of the bundle download's progress callback: report when the
// fraction reached 1.0 or grew by 0.05 since the last report.
class TemplateDownloadProgress {
 public:
  // The fraction to post, or nothing.
  std::optional<float> step(float fraction);

 private:
  float last_ = 0.0F;
};

// ---- the pick ---------------------------------------------------------------------

// What the worker hands to the UI thread for one pick.
struct TemplatePickTask {
  preview_worker::PreviewWorkerHandle preview;
  std::string id;
  std::string name;
  UiHandle<TemplatesState> window;
  std::shared_ptr<const catalogs::CacheDirectorySource> storage;
  std::size_t slot_count = 0;
  std::uint32_t row = 0;
  // Where the apply thread is kept.
  std::shared_ptr<ThreadSet> threads = std::make_shared<ThreadSet>();
};

// The media dialog of a pick. `start` runs on the UI thread and starts the
// asynchronous dialog task; the task calls `finish_template_pick` when the
// dialog closes. An error is the reason the task could not start.
class TemplatePickLauncher {
 public:
  virtual ~TemplatePickLauncher() = default;
  virtual std::expected<void, std::string> start(TemplatePickTask task) = 0;
};

// "Choose a clip for the template's slot" for one slot, else
// "Choose up to {} clips, in slot order".
std::string template_pick_title(std::size_t slot_count);
// The extensions of the dialog's "Media" filter.
const std::vector<std::string_view>& template_pick_extensions();

// On the UI thread: starts the dialog task; a refusal is logged and the card
// stays "picking".
void start_template_pick(TemplatePickLauncher& launcher, TemplatePickTask task);

// On the UI thread, when the dialog closed: the card goes back to "" (when
// it still shows this template), and unless the dialog was cancelled
// (`chosen` empty) the first slot-count files, in dialog order, are applied.
void finish_template_pick(TemplatePickTask task, std::optional<std::vector<std::filesystem::path>> chosen);

// Starts the apply thread in `threads`; "template apply worker could not
// start" when the system refuses it.
std::expected<void, std::string> spawn_template_apply_worker(
    ThreadSet& threads, std::shared_ptr<const catalogs::CacheDirectorySource> storage,
    preview_worker::PreviewWorkerHandle preview, std::string name, std::vector<engine::TemplatePick> picks);

// The apply thread's body: saves the open project where it is, then applies
// the installed template with the picks.
void template_apply_worker_main(const catalogs::CacheDirectorySource& storage,
                                preview_worker::PreviewWorkerHandle preview, const std::string& name,
                                std::vector<engine::TemplatePick> picks);

// ---- the worker -------------------------------------------------------------------

struct PreviewJob {
  std::uint32_t row = 0;
  cloud::CatalogEntry entry;
};

struct TemplatesWorker {
  catalogs::CatalogServices services;
  UiHandle<TemplatesState> window;
  preview_worker::PreviewWorkerHandle preview;
  std::shared_ptr<cloud::DownloadCache> download_cache;
  std::shared_ptr<TemplatePickLauncher> launcher;
  std::string base_url;
  std::vector<cloud::CatalogEntry> entries;
  std::deque<PreviewJob> preview_queue;
};

void post_templates_status(const TemplatesWorker& worker, std::string status, std::string message);
void load_templates(TemplatesWorker& worker, const std::string& category);
void use_template(TemplatesWorker& worker, std::uint32_t row);
void fetch_template_previews(const TemplatesWorker& worker, std::uint32_t row, const cloud::CatalogEntry& entry);

// The loop: a waiting request first, else the oldest preview job; blocks only
// while no preview job is queued. Returns once the channel is closed and the
// queue has run dry.
void run_templates_worker(TemplatesWorker& worker, Receiver<TemplatesRequest>& requests,
                          const std::stop_token& stop = {});

std::expected<catalogs::CatalogWorkerHandle<TemplatesRequest>, std::string> spawn_templates_worker(
    UiHandle<TemplatesState> window, preview_worker::PreviewWorkerHandle preview,
    std::shared_ptr<cloud::DownloadCache> download_cache, std::shared_ptr<TemplatePickLauncher> launcher,
    catalogs::CatalogServices services);

}  // namespace morvane::desktop::templates
