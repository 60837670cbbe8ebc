#include "desktop/wiring/wire_settings.hpp"

#include <QPointer>
#include <QVariantMap>

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

#include "ai/providers/setup.hpp"
#include "core/log.hpp"
#include "core/text_cut.hpp"
#include "core/white_space.hpp"
#include "desktop/cache_registry/inventory.hpp"
#include "desktop/wiring/dialogs.hpp"
#include "settings/page_save.hpp"
#include "ui/globals/ui_globals.hpp"

namespace morvane::desktop::wire_settings {

namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::wire_settings";

using cache_ui::status_text_chars;
using storage::CacheId;

constexpr std::string_view closed_message = "Cache operations are unavailable until Morvane restarts.";

std::string_view label_of(CacheId cache) {
  const storage::CacheDescriptor* descriptor = storage::cache_descriptor(cache);
  return descriptor != nullptr ? descriptor->label : std::string_view("unknown cache");
}

bool is_disk(CacheId cache) {
  const storage::CacheDescriptor* descriptor = storage::cache_descriptor(cache);
  return descriptor != nullptr && descriptor->tier == storage::CacheTier::Disk;
}

// The registry's listing as page rows; a failure of either step is the
// listing's failure.
CacheListing list_for_page(const cache_registry::CacheRegistry& registry, SettingsPageResults& results,
                           PageCancel cancel) {
  auto usage = registry.list_caches(cancel);
  if (!usage) return std::unexpected(usage.error());
  std::stable_sort(usage->begin(), usage->end(),
                   [](const auto& a, const auto& b) { return a.cache_id < b.cache_id; });
  return results.build_cache_rows(*usage);
}

void post_or_log(const PagePost& post, UiClosure closure, std::string_view failure_event) {
  auto posted = post.poster ? post.poster->post(std::move(closure))
                            : std::expected<void, EventLoopError>(std::unexpected(EventLoopError{"no event loop"}));
  if (!posted) log::debug(kLogTarget, failure_event, log::kv("error", posted.error().message()));
}

void post_operation_result(const PagePost& post, const ResultTicket& ticket, CacheListing rows,
                           std::string information, std::string error, std::string_view failure_event) {
  post_or_log(post,
              [results = post.results, ticket, rows = std::move(rows), information = std::move(information),
               error = std::move(error)]() mutable {
                results->apply_cache_operation_result(ticket, std::move(rows), std::move(information),
                                                      std::move(error));
              },
              failure_event);
}

std::string trimmed(std::string_view text) { return std::string(trim_white_space(text)); }

std::optional<std::string> trimmed_or_none(std::string_view text) {
  std::string value = trimmed(text);
  if (value.empty()) return std::nullopt;
  return value;
}

settings::Theme theme_of(std::int32_t index) {
  if (index == 0) return settings::Theme::Default;
  if (index == 1) return settings::Theme::Amber;
  return settings::Theme::DarkBlue;
}

void set_cache_error(SettingsState& page, std::string error) {
  page.cache_status.clear();
  page.cache_error = std::move(error);
}

// The directory of a disk cache without waiting for the layout's lock: a
// relocation holds it through a long copy, and the UI thread must not stall
// behind it. None while it is held; the failure text for a cache that has
// no directory.
std::optional<std::expected<std::filesystem::path, std::string>> cache_directory_now(
    const cache_registry::CacheRegistry& registry, CacheId cache) {
  if (!is_disk(cache)) return std::unexpected(std::string("memory cache has no disk path"));
  const auto guard = registry.layout().try_read();
  if (!guard) return std::nullopt;
  return cache_registry::disk_cache_root(guard->layout(), cache);
}

}  // namespace

// ---- threads ----

PageCancel never_cancelled() {
  static const std::atomic<bool> flag{false};
  return flag;
}

std::expected<void, std::string> PageThreads::start(const std::string& name, PageThreadBody body) {
  return threads_->start(name, [body = std::move(body)](std::stop_token stop) {
    const StopFlag cancel(std::move(stop));
    body(cancel.flag());
  });
}

bool PageThreads::wait_idle(std::chrono::milliseconds limit) { return threads_->wait_idle(limit); }

ConnectionResult probe_connection(const ConnectionRequest& request) {
  auto key = ai::resolve_api_key(request.api_key, request.api_key_env);
  if (!key) return ConnectionResult{true, key.error()};
  auto provider =
      ai::build_provider(request.base_url, request.model, *key, request.responses, request.reasoning_summary_off);
  auto probed = ai::probe_provider_models(provider, request.cancel);
  if (!probed) return ConnectionResult{true, probed.error().message()};
  return ConnectionResult{false, std::move(*probed)};
}

void cache_clear_thread(const cache_registry::CacheRegistry& registry, const ResultTicket& ticket, CacheId cache,
                        const PagePost& post, PageCancel cancel) {
  const auto cleared = registry.clear_cache(cache, cancel);
  CacheListing rows = list_for_page(registry, *post.results, cancel);
  const std::string id_text(storage::cache_id_text(cache));
  if (!cleared) log::warn(kLogTarget, "cache clear did not complete", log::kv("cache", id_text),
                          log::kv("error", cleared.error()));
  if (!rows) log::warn(kLogTarget, "cache inventory refresh after clear failed", log::kv("cache", id_text),
                       log::kv("error", rows.error()));

  const std::string label(label_of(cache));
  std::string information;
  std::string error;
  if (!cleared) {
    error = "Could not fully clear " + label + ": " + truncate_chars(cleared.error(), status_text_chars);
    if (!rows) error += " Cache usage also could not be refreshed.";
  } else {
    const cache_registry::CachePurge& purge = cleared->purge;
    information = "Cleared " + label + ": removed " + cache_ui::format_byte_size(purge.removed_bytes) + " and " +
                  cache_ui::format_item_count(is_disk(cache), purge.removed_entries, purge.removed_files) + ".";
    if (!rows) error = "Cache cleared, but its usage could not be refreshed.";
  }
  post_operation_result(post, ticket, std::move(rows), std::move(information), std::move(error),
                        "cache clear event-loop publish failed");
}

void cache_reveal_thread(const std::filesystem::path& directory, const ResultTicket& ticket, CacheId cache,
                         account::ExternalOpener& opener, const PagePost& post) {
  std::expected<void, std::string> outcome;
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  if (ec) {
    outcome = std::unexpected("could not create the cache directory: " + ec.message());
  } else {
    // Reveal, not open: the folder is shown in the file browser.
    if (auto revealed = opener.reveal(directory); !revealed) outcome = std::unexpected(revealed.error());
  }
  if (!outcome)
    log::warn(kLogTarget, "cache path could not be revealed", log::kv("cache", storage::cache_id_text(cache)),
              log::kv("error", outcome.error()));
  post_or_log(post,
              [results = post.results, ticket, cache, outcome = std::move(outcome)]() mutable {
                results->show_reveal_status(ticket, cache, std::move(outcome));
              },
              "cache reveal event-loop publish failed");
}

void cache_refresh_thread(const cache_registry::CacheRegistry& registry, const ResultTicket& ticket,
                          const PagePost& post, PageCancel cancel) {
  CacheListing rows = list_for_page(registry, *post.results, cancel);
  post_or_log(post,
              [results = post.results, ticket, rows = std::move(rows)]() mutable {
                results->apply_cache_refresh(ticket, std::move(rows));
              },
              "cache refresh event-loop publish failed");
}

void cache_relocation_thread(const cache_registry::CacheRegistry& registry, const std::filesystem::path& destination,
                             const std::filesystem::path& settings_path, CacheId cache, const ResultTicket& ticket,
                             const PagePost& post, PageCancel cancel) {
  const auto moved = registry.relocate_cache(cache, destination, settings_path, cancel);
  CacheListing rows = list_for_page(registry, *post.results, cancel);
  const std::string id_text(storage::cache_id_text(cache));
  if (!moved) log::warn(kLogTarget, "cache relocation did not complete", log::kv("cache", id_text),
                        log::kv("error", moved.error()));
  if (!rows) log::warn(kLogTarget, "cache inventory refresh after relocation failed", log::kv("cache", id_text),
                       log::kv("error", rows.error()));

  const std::string label(label_of(cache));
  std::string information;
  std::string error;
  if (!moved) {
    error = "Could not move " + label + ": " + moved.error();
    if (!rows) error += " Cache usage also could not be refreshed.";
  } else {
    const std::string files = moved->files == 1 ? "1 file" : std::to_string(moved->files) + " files";
    information = "Moved " + label + " to " + moved->new_path.string() + ": " +
                  cache_ui::format_byte_size(moved->bytes) + " in " + files + ".";
    if (moved->cleanup_warning)
      information += " Cleanup warning: " + truncate_chars(*moved->cleanup_warning, status_text_chars);
    if (!rows) error = "Cache moved, but cache usage could not be refreshed.";
  }
  if (!error.empty()) error = truncate_chars(error, status_text_chars);
  post_operation_result(post, ticket, std::move(rows), std::move(information), std::move(error),
                        "cache relocation event-loop publish failed");
}

void download_quota_thread(preview_worker::PreviewWorkerHandle worker, cloud::DownloadCache& downloads) {
  std::optional<models::Project> project = worker.snapshot_project();
  if (!project) {
    log::warn(kLogTarget, "download quota enforcement skipped: project unavailable");
    return;
  }
  const cache_registry::DownloadProtection protection = cache_registry::protect_project_downloads(downloads, *project);
  if (protection.rejected == 0) {
    cloud::evict_download_cache(downloads);
  } else {
    log::warn(kLogTarget, "download quota enforcement skipped: project media protection incomplete",
              log::kv("rejected", protection.rejected));
  }
}

void connection_test_thread(const ConnectionRequest& request, const ConnectionProbe& probe,
                            const ConnectionTicket& ticket, const PagePost& post, PageCancel cancel) {
  ConnectionRequest cancellable = request;
  cancellable.cancel = &cancel;
  ConnectionResult result = probe(cancellable);
  if (!post.poster) return;
  (void)post.poster->post([results = post.results, ticket, result = std::move(result)]() mutable {
    if (ticket.newest->load() != ticket.ticket) return;
    results->show_connection_result(ticket.window, result.failed, std::move(result.text));
  });
}

std::expected<void, std::string> start_cache_relocation(const CacheMoveContext& context,
                                                        const std::filesystem::path& destination) {
  if (!context.threads) return std::unexpected(std::string("no thread owner"));
  // Not the whole context: a thread must not hold the owner that joins it.
  return context.threads->start("morvane-cache-relocate",
                                [registry = context.registry, destination, settings_path = context.settings_path,
                                 cache = context.cache, ticket = context.ticket, post = context.post](PageCancel cancel) {
                                  cache_relocation_thread(registry, destination, settings_path, cache, ticket, post,
                                                          cancel);
                                });
}

namespace {

class DialogCacheMoveTasks final : public CacheMoveTasks {
 public:
  DialogCacheMoveTasks(std::shared_ptr<DialogProvider> dialogs, app::WindowRef ref)
      : dialogs_(std::move(dialogs)), ref_(std::move(ref)) {}

  std::expected<void, std::string> spawn_cache_move(CacheMoveContext context) override {
    const storage::CacheDescriptor* descriptor = storage::cache_descriptor(context.cache);
    if (descriptor == nullptr) return std::unexpected(std::string("unknown cache"));
    CacheMoveTask task;
    task.display_name = std::string(descriptor->label);
    task.current_folder = context.registry.layout().disk_cache_path(context.cache);
    if (descriptor->directory && context.cache > 3 && descriptor->tier == storage::CacheTier::Disk)
      task.folder_name = std::string(*descriptor->directory);
    task.counter = context.ticket.counter;
    task.ticket = context.ticket.ticket;
    task.finish = [results = context.post.results, ticket = context.ticket](std::string error) {
      if (results) results->apply_cache_operation_result(ticket, std::unexpected(std::string()), {}, std::move(error));
    };
    task.relocate = [context](const std::filesystem::path& target) { return start_cache_relocation(context, target); };
    return cache_move_dialog(*dialogs_, ref_, std::move(task));
  }

 private:
  std::shared_ptr<DialogProvider> dialogs_;
  app::WindowRef ref_;
};

}  // namespace

std::shared_ptr<CacheMoveTasks> dialog_cache_move_tasks(std::shared_ptr<DialogProvider> dialogs, app::WindowRef ref) {
  return std::make_shared<DialogCacheMoveTasks>(std::move(dialogs), std::move(ref));
}

// ---- handlers ----

SettingsPageHandlers::SettingsPageHandlers(SettingsPageParts parts) : parts_(std::move(parts)) {}

ConnectionRequest read_connection_request(const SettingsState& page) {
  ConnectionRequest request;
  request.base_url = trimmed(page.provider_base_url);
  request.model = trimmed(page.provider_model);
  request.responses = page.provider_protocol == "response" || page.provider_protocol == "responses";
  request.reasoning_summary_off = page.provider_reasoning == "off" || page.provider_reasoning == "none";
  request.api_key = trimmed_or_none(page.provider_api_key);
  request.api_key_env = trimmed_or_none(page.provider_api_key_env);
  return request;
}

std::optional<std::uint64_t> SettingsPageHandlers::begin_cache_operation(SettingsState& page) {
  if (page.cache_refreshing || !page.cache_busy_id.empty()) return std::nullopt;
  const std::optional<std::uint64_t> ticket = cache_ui::take_ticket(*counter_);
  if (!ticket) set_cache_error(page, std::string(closed_message));
  return ticket;
}

void SettingsPageHandlers::on_clear_cache(std::string_view cache_id) {
  const auto window = parts_.window.upgrade();
  if (!window) return;
  SettingsState& page = window->settings;
  const std::optional<CacheId> cache = storage::parse_cache_id(cache_id);
  if (!cache) return set_cache_error(page, "Unknown cache.");
  if (storage::cache_descriptor(*cache)->kind == storage::CacheKind::UserData)
    return set_cache_error(page, "User data cannot be cleared.");
  run_cache_thread(page, *cache, "morvane-cache-clear", "cache clear worker could not start",
                   "Cache clear could not start.",
                   [registry = parts_.registry, cache = *cache, post = parts_.post](const ResultTicket& result,
                                                                                   PageCancel cancel) {
                     cache_clear_thread(registry, result, cache, post, cancel);
                   });
}

void SettingsPageHandlers::on_reveal_cache(std::string_view cache_id) {
  const auto window = parts_.window.upgrade();
  if (!window) return;
  SettingsState& page = window->settings;
  const std::optional<CacheId> cache = storage::parse_cache_id(cache_id);
  if (!cache) return set_cache_error(page, "Unknown cache.");
  auto directory = cache_directory_now(parts_.registry, *cache);
  // A relocation holds the layout: the page is busy, as during its own operations.
  if (!directory) return;
  if (!*directory)
    return set_cache_error(page, std::string(label_of(*cache)) + " cannot be revealed: " +
                                     truncate_chars(directory->error(), status_text_chars));
  run_cache_thread(page, *cache, "morvane-cache-reveal", "cache reveal worker could not start",
                   "Cache reveal could not start.",
                   [path = **directory, cache = *cache, opener = parts_.opener,
                    post = parts_.post](const ResultTicket& result, PageCancel) {
                     cache_reveal_thread(path, result, cache, *opener, post);
                   });
}

void SettingsPageHandlers::run_cache_thread(SettingsState& page, CacheId cache, const std::string& thread,
                                            std::string_view failure, std::string_view refused,
                                            std::function<void(const ResultTicket&, PageCancel)> body) {
  const std::optional<std::uint64_t> ticket = begin_cache_operation(page);
  if (!ticket) return;

  page.cache_busy_id = std::string(storage::cache_id_text(cache));
  page.cache_status.clear();
  page.cache_error.clear();
  auto started = parts_.threads->start(
      thread, [body = std::move(body), result = ticket_for(*ticket)](PageCancel cancel) { body(result, cancel); });
  if (!started) {
    log::error(kLogTarget, failure, log::kv("error", started.error()));
    page.cache_busy_id.clear();
    page.cache_error = std::string(refused);
  }
}

void SettingsPageHandlers::on_move_cache(std::string_view cache_id) {
  const auto window = parts_.window.upgrade();
  if (!window) return;
  SettingsState& page = window->settings;
  const std::optional<CacheId> cache = storage::parse_cache_id(cache_id);
  if (!cache) return set_cache_error(page, "Unknown cache.");
  const storage::CacheDescriptor& descriptor = *storage::cache_descriptor(*cache);
  if (*cache <= 3 || descriptor.tier != storage::CacheTier::Disk || !descriptor.directory)
    return set_cache_error(page, "This cache cannot be moved.");
  const std::optional<std::uint64_t> ticket = begin_cache_operation(page);
  if (!ticket) return;

  page.cache_busy_id = std::string(descriptor.id_text);
  page.cache_status.clear();
  page.cache_error.clear();
  CacheMoveContext context{parts_.registry, ticket_for(*ticket), *cache, parts_.settings_path, parts_.post,
                           parts_.threads};
  auto spawned = parts_.move_tasks
                     ? parts_.move_tasks->spawn_cache_move(std::move(context))
                     : std::expected<void, std::string>(std::unexpected(std::string("no UI event loop")));
  if (!spawned) {
    log::error(kLogTarget, "cache relocation dialog could not open", log::kv("error", spawned.error()));
    if (counter_->load() == *ticket) {
      page.cache_busy_id.clear();
      set_cache_error(page, "Cache move dialog could not open.");
    }
  }
}

void SettingsPageHandlers::on_refresh_cache_usage() {
  const auto window = parts_.window.upgrade();
  if (!window) return;
  SettingsState& page = window->settings;
  const std::optional<std::uint64_t> ticket = begin_cache_operation(page);
  if (!ticket) return;

  page.cache_refreshing = true;
  page.cache_status.clear();
  page.cache_error.clear();
  auto started = parts_.threads->start("morvane-cache-refresh", [registry = parts_.registry,
                                                                 result = ticket_for(*ticket),
                                                                 post = parts_.post](PageCancel cancel) {
    cache_refresh_thread(registry, result, post, cancel);
  });
  if (!started) {
    log::error(kLogTarget, "cache refresh worker could not start", log::kv("error", started.error()));
    page.cache_refreshing = false;
    page.cache_error = "Cache refresh could not start.";
  }
}

void SettingsPageHandlers::on_reveal_config() {
  const std::filesystem::path& file = parts_.settings_path;
  std::error_code ec;
  std::filesystem::path target = file;
  if (!std::filesystem::exists(file, ec) && file.has_parent_path()) target = file.parent_path();
  const auto fail = [](const std::string& error) {
    log::error(kLogTarget, "failed to reveal settings file", log::kv("error", error));
  };
  if (!parts_.opener) return fail("no file browser");
  if (auto revealed = parts_.opener->reveal(target); !revealed) fail(revealed.error());
}

bool SettingsPageHandlers::on_save_settings() {
  const auto window = parts_.window.upgrade();
  if (!window) return false;
  SettingsState& page = window->settings;
  if (!page.cache_busy_id.empty()) {
    page.save_message = "Wait for the cache operation to finish before saving Settings.";
    return false;
  }
  page.save_message.clear();

  const std::optional<std::uint64_t> quota = cache_ui::parse_quota_text(page.download_quota_text);
  if (!quota || !settings::download_quota_valid(*quota)) {
    page.save_message = "Download quota must be a whole number between 1 and 1048576 MiB.";
    return false;
  }

  const ConnectionRequest provider = read_connection_request(page);
  settings::PageSettings values;
  values.base_url = provider.base_url;
  values.model = provider.model;
  values.api_key = provider.api_key;
  values.api_key_env = provider.api_key_env;
  values.api_protocol = provider.responses ? settings::ApiProtocol::Responses : settings::ApiProtocol::ChatCompletions;
  values.reasoning_summary = provider.reasoning_summary_off ? settings::SummaryMode::Off : settings::SummaryMode::Auto;
  values.use_account = page.provider_use_account;
  values.theme = theme_of(window->theme_index);
  values.download_quota_mib = *quota;
  values.path = parts_.settings_path;

  const settings::PageSaveOutcome outcome = settings::save_page_settings(parts_.registry.operation_gate(), values);
  switch (outcome.kind) {
    case settings::PageSaveOutcome::Kind::Refused:
      log::warn(kLogTarget, "settings save deferred by cache maintenance", log::kv("error", outcome.error));
      page.save_message = "Wait for the active cache operation to finish before saving Settings.";
      return false;
    case settings::PageSaveOutcome::Kind::Failed:
      if (outcome.stage == "load") {
        log::error(kLogTarget, "refusing to overwrite unreadable settings", log::kv("error", outcome.error));
        page.save_message = "Settings could not be saved because the configuration file is invalid.";
      } else {
        log::error(kLogTarget, "failed to save settings", log::kv("error", outcome.error));
        page.save_message = "Settings could not be saved. Check the configuration file.";
      }
      return false;
    case settings::PageSaveOutcome::Kind::Saved:
      break;
  }

  const std::shared_ptr<cloud::DownloadCache>& downloads = parts_.registry.download_cache();
  if (downloads) {
    downloads->set_quota(*quota * 1048576U);
    auto started = parts_.threads->start("morvane-cache-quota", [worker = parts_.worker, downloads](PageCancel) {
      download_quota_thread(worker, *downloads);
    });
    if (!started)
      log::error(kLogTarget, "download quota enforcement worker could not start", log::kv("error", started.error()));
  }
  page.download_quota_text = std::to_string(*quota);
  if (window->assistant) window->assistant->provider_configured = outcome.ai_provider_configured;
  return true;
}

void SettingsPageHandlers::on_test_connection() {
  const auto window = parts_.window.upgrade();
  if (!window) return;
  SettingsState& page = window->settings;
  ConnectionRequest request = read_connection_request(page);
  page.connection_testing = true;
  page.connection_ok = false;
  page.connection_message.clear();

  const ConnectionTicket ticket{connection_counter_, connection_counter_->fetch_add(1) + 1, parts_.window};
  auto started = parts_.threads->start(
      "morvane-connection-test",
      [request = std::move(request), probe = parts_.probe, ticket, post = parts_.post](PageCancel cancel) {
        connection_test_thread(request, probe, ticket, post, cancel);
      });
  if (!started) {
    log::error(kLogTarget, "connection test could not start", log::kv("error", started.error()));
    page.connection_testing = false;
    page.connection_message = "Connection test could not start.";
  }
}

// ---- the page's results on the main window ----

namespace {

// The window of a current cache result, or null.
std::shared_ptr<SettingsWindow> current_window(const ResultTicket& ticket) {
  auto window = ticket.window.upgrade();
  if (!window || !ticket.counter || ticket.counter->load() != ticket.ticket) return nullptr;
  return window;
}

}  // namespace

CacheListing WindowPageResults::build_cache_rows(const std::vector<cache_registry::CacheUsage>& usage) {
  return cache_ui::build_cache_rows(usage);
}

void WindowPageResults::apply_cache_operation_result(const ResultTicket& ticket, CacheListing rows,
                                                     std::string information, std::string error) {
  const auto window = current_window(ticket);
  if (!window) return;
  SettingsState& page = window->settings;
  page.cache_busy_id.clear();
  if (rows) page.cache_rows = std::move(*rows);
  page.cache_status = std::move(information);
  page.cache_error = std::move(error);
  changed();
}

void WindowPageResults::apply_cache_refresh(const ResultTicket& ticket, CacheListing rows) {
  const auto window = current_window(ticket);
  if (!window) return;
  SettingsState& page = window->settings;
  page.cache_refreshing = false;
  if (rows) {
    page.cache_rows = std::move(*rows);
    page.cache_status = "Cache usage refreshed.";
    page.cache_error.clear();
  } else {
    log::warn(kLogTarget, "cache inventory refresh failed", log::kv("error", rows.error()));
    page.cache_status.clear();
    page.cache_error = "Cache usage could not be refreshed: " + truncate_chars(rows.error(), status_text_chars);
  }
  changed();
}

void WindowPageResults::show_reveal_status(const ResultTicket& ticket, CacheId cache,
                                           std::expected<void, std::string> outcome) {
  const auto window = current_window(ticket);
  if (!window) return;
  SettingsState& page = window->settings;
  page.cache_busy_id.clear();
  const std::string label(label_of(cache));
  if (outcome) {
    page.cache_status = "Revealed " + label + " in the file browser.";
    page.cache_error.clear();
  } else {
    page.cache_status.clear();
    page.cache_error = "Could not reveal " + label + ": " + truncate_chars(outcome.error(), status_text_chars);
  }
  changed();
}

void WindowPageResults::show_connection_result(const UiHandle<SettingsWindow>& handle, bool failed,
                                               std::string text) {
  const auto window = handle.upgrade();
  if (!window) return;
  SettingsState& page = window->settings;
  page.connection_testing = false;
  page.connection_ok = !failed;
  page.connection_message = std::move(text);
  changed();
}

// ---- wiring the page into the main window ----

namespace {

QString qt_text(const std::string& text) { return QString::fromStdString(text); }

QVariantList rows_for_page(const std::vector<CacheRow>& rows) {
  QVariantList list;
  for (const CacheRow& row : rows) {
    QVariantMap item;
    item.insert(QStringLiteral("id"), qt_text(row.id));
    item.insert(QStringLiteral("label"), qt_text(row.label));
    item.insert(QStringLiteral("tier"), qt_text(row.tier));
    item.insert(QStringLiteral("size"), qt_text(row.size));
    item.insert(QStringLiteral("count"), qt_text(row.count));
    item.insert(QStringLiteral("can_clear"), row.can_clear);
    list.push_back(item);
  }
  return list;
}

std::int32_t theme_index(settings::Theme theme) {
  switch (theme) {
    case settings::Theme::Default: return 0;
    case settings::Theme::Amber: return 1;
    case settings::Theme::DarkBlue: break;
  }
  return 2;
}

// The page record and the globals it is shown on, both reached only on the
// UI thread.
struct PageBinding {
  std::shared_ptr<SettingsWindow> window;
  QPointer<ui::UiGlobals> globals;
  std::thread::id ui_thread;

  ui::UiGlobals* live() const {
    if (std::this_thread::get_id() != ui_thread) return nullptr;
    return globals.data();
  }
};

// Reads the page, runs the handler, shows what it changed.
template <class Body>
auto page_handler(std::shared_ptr<PageBinding> binding, std::shared_ptr<SettingsPageHandlers> handlers, Body body) {
  return [binding = std::move(binding), handlers = std::move(handlers), body = std::move(body)](const auto&... args) {
    ui::UiGlobals* globals = binding->live();
    if (globals == nullptr) return;
    read_page_values(*globals, *binding->window);
    body(*handlers, args...);
    show_page_status(*binding->window, *globals);
  };
}

}  // namespace

void fill_settings_page(SettingsWindow& window, const settings::Settings& settings,
                        std::uint64_t download_quota_mib) {
  SettingsState& page = window.settings;
  const settings::AiSettings& ai = settings.ai;
  page.provider_base_url = ai.base_url;
  page.provider_model = ai.model;
  page.provider_protocol = ai.api_protocol == settings::ApiProtocol::Responses ? "responses" : "chat_completions";
  page.provider_reasoning = ai.reasoning_summary == settings::SummaryMode::Off ? "off" : "auto";
  page.provider_api_key = ai.api_key.value_or(std::string());
  page.provider_api_key_env = ai.api_key_env.value_or(std::string());
  page.provider_use_account = ai.use_account;
  page.download_quota_text = std::to_string(download_quota_mib);
  window.theme_index = theme_index(settings.theme);
}

void show_page_values(const SettingsWindow& window, ui::UiGlobals& globals) {
  const SettingsState& page = window.settings;
  ui::SettingsState& state = globals.settings();
  state.set_base_url(qt_text(page.provider_base_url));
  state.set_model(qt_text(page.provider_model));
  state.set_api_protocol(qt_text(page.provider_protocol));
  state.set_reasoning_summary(qt_text(page.provider_reasoning));
  // The key goes to the page's masked field and nowhere else.
  state.set_api_key(qt_text(page.provider_api_key));
  state.set_api_key_env(qt_text(page.provider_api_key_env));
  state.set_use_account(page.provider_use_account);
  state.set_download_quota_mib(qt_text(page.download_quota_text));
  globals.theme().set_theme(window.theme_index);
}

void read_page_values(ui::UiGlobals& globals, SettingsWindow& window) {
  SettingsState& page = window.settings;
  const ui::SettingsState& state = globals.settings();
  page.provider_base_url = state.base_url().toStdString();
  page.provider_model = state.model().toStdString();
  page.provider_protocol = state.api_protocol().toStdString();
  page.provider_reasoning = state.reasoning_summary().toStdString();
  page.provider_api_key = state.api_key().toStdString();
  page.provider_api_key_env = state.api_key_env().toStdString();
  page.provider_use_account = state.use_account();
  page.download_quota_text = state.download_quota_mib().toStdString();
  window.theme_index = globals.theme().theme();
}

void show_page_status(const SettingsWindow& window, ui::UiGlobals& globals) {
  const SettingsState& page = window.settings;
  ui::SettingsState& state = globals.settings();
  state.set_cache_operation(qt_text(page.cache_busy_id));
  state.set_cache_busy(page.cache_refreshing);
  state.set_cache_message(qt_text(page.cache_error.empty() ? page.cache_status : page.cache_error));
  state.set_cache_rows(rows_for_page(page.cache_rows));
  state.set_testing_connection(page.connection_testing);
  state.set_connection_ok(page.connection_ok);
  state.set_connection_message(qt_text(page.connection_message));
  state.set_save_message(qt_text(page.save_message));
}

void wire_settings_callbacks(ui::UiGlobals& globals, SettingsWiring wiring) {
  auto binding = std::make_shared<PageBinding>();
  binding->window = std::make_shared<SettingsWindow>();
  binding->window->assistant = wiring.assistant ? wiring.assistant : std::make_shared<agent::AssistantState>();
  binding->window->assistant->provider_configured = globals.assistant().configured();
  binding->globals = &globals;
  binding->ui_thread = std::this_thread::get_id();

  // 1. The fill.
  SettingsWindow& window = *binding->window;
  fill_settings_page(window, wiring.settings, wiring.download_quota_mib);
  show_page_values(window, globals);
  show_page_status(window, globals);
  ui::SettingsState& state = globals.settings();
  state.set_settings_path(qt_text(wiring.settings_path.string()));
  {
    const storage::LayoutSnapshot layout = wiring.registry.layout().snapshot();
    // Bytes that are not UTF-8 show as replacement characters.
    const std::string root = layout.layout.root().string();
    state.set_cache_root(QString::fromUtf8(root.data(), static_cast<qsizetype>(root.size())));
  }
  state.set_storage_loaded(true);
  state.set_cache_root_changed(false);

  // 2. The handlers, with one operation counter for every cache handler;
  // their results show the record through the binding.
  const std::weak_ptr<PageBinding> weak = binding;
  auto results = std::make_shared<WindowPageResults>([weak] {
    const auto live = weak.lock();
    if (!live) return;
    if (ui::UiGlobals* shown = live->live(); shown != nullptr) show_page_status(*live->window, *shown);
  });
  SettingsPageParts parts{std::move(wiring.registry), std::move(wiring.settings_path), std::move(wiring.worker),
                          UiHandle<SettingsWindow>::bind_here(binding->window),
                          PagePost{std::move(wiring.poster), results},
                          std::move(wiring.move_tasks),
                          std::move(wiring.opener),
                          std::move(wiring.threads),
                          std::move(wiring.probe)};
  auto handlers = std::make_shared<SettingsPageHandlers>(std::move(parts));

  // 3. Installed in the page's order.
  state.on_refresh_cache_usage(
      page_handler(binding, handlers, [](SettingsPageHandlers& h) { h.on_refresh_cache_usage(); }));
  state.on_clear_cache(page_handler(binding, handlers, [](SettingsPageHandlers& h, const QString& id) {
    h.on_clear_cache(id.toStdString());
  }));
  state.on_reveal_cache(page_handler(binding, handlers, [](SettingsPageHandlers& h, const QString& id) {
    h.on_reveal_cache(id.toStdString());
  }));
  state.on_move_cache(page_handler(binding, handlers, [](SettingsPageHandlers& h, const QString& id) {
    h.on_move_cache(id.toStdString());
  }));
  state.on_save(page_handler(binding, handlers, [binding](SettingsPageHandlers& h) {
    // A saved page shows the quota as it was stored, and the assistant
    // learns whether its provider is now configured.
    if (h.on_save_settings()) {
      if (ui::UiGlobals* shown = binding->live(); shown != nullptr) {
        shown->settings().set_download_quota_mib(qt_text(binding->window->settings.download_quota_text));
        shown->assistant().set_configured(binding->window->assistant->provider_configured);
      }
    }
  }));
  state.on_test_connection(page_handler(binding, handlers, [](SettingsPageHandlers& h) { h.on_test_connection(); }));
  state.on_reveal_settings(page_handler(binding, handlers, [](SettingsPageHandlers& h) { h.on_reveal_config(); }));
}

}  // namespace morvane::desktop::wire_settings
