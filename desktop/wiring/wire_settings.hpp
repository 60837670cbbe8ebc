#pragma once
// The settings dialog's handlers and the short-lived threads behind them:
// clear, reveal and move one cache, refresh the cache list, reveal the
// settings file, test the AI provider connection and save the dialog.
//
// The handlers run on the UI thread and return at once; slow work runs on
// the named threads "morvane-cache-clear", "morvane-cache-reveal",
// "morvane-cache-refresh", "morvane-cache-relocate", "morvane-cache-quota"
// and "morvane-connection-test", which post one result closure each back to
// the UI event loop. The threads belong to the program's set of one-shot
// threads: at quit they are told to stop (a clear, a listing or a move then
// ends at its next step) and joined. The page guards its own operations with busy
// markers and the ticket counter of desktop/cache_ui.hpp; the cache
// registry's gate serialises the actual work across the whole process.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/cache.hpp"
#include "core/thread_set.hpp"
#include "core/ui_poster.hpp"
#include "desktop/account/opener.hpp"
#include "desktop/agent/assistant_state.hpp"
#include "desktop/cache_registry/registry.hpp"
#include "desktop/preview_worker/handle.hpp"
#include "desktop/wiring/cache_ui.hpp"
#include "desktop/wiring/main_window.hpp"
#include "desktop/wiring/window_records.hpp"
#include "settings/settings.hpp"
#include "storage/layout.hpp"

namespace morvane::ui {
class UiGlobals;
}

namespace morvane::desktop {
class DialogProvider;
}

namespace morvane::desktop::wire_settings {

// The main window's globals the settings page reads and writes; created and
// used on the UI thread only.
struct SettingsWindow {
  SettingsState settings;
  std::int32_t theme_index = 2;  // the theme chooser: 0 Default, 1 Amber, 2 DarkBlue
  std::shared_ptr<agent::AssistantState> assistant;
};

// What a cache result needs to be recognised as current on the UI thread.
struct ResultTicket {
  std::shared_ptr<cache_ui::CacheOperationCounter> counter;
  std::uint64_t ticket = 0;
  UiHandle<SettingsWindow> window;
};

// The rows of a listing, or why there are none.
using CacheListing = std::expected<std::vector<CacheRow>, std::string>;

// The result closures' work on the UI thread (the main window's wiring
// supplies it). Each call that carries a ticket does nothing off the UI
// thread, once the window is gone, or while the counter differs from it.
class SettingsPageResults {
 public:
  virtual ~SettingsPageResults() = default;
  // Any thread: the registry's rows as page rows.
  virtual CacheListing build_cache_rows(const std::vector<cache_registry::CacheUsage>& usage) = 0;
  virtual void apply_cache_operation_result(const ResultTicket& ticket, CacheListing rows, std::string information,
                                            std::string error) = 0;
  virtual void apply_cache_refresh(const ResultTicket& ticket, CacheListing rows) = 0;
  virtual void show_reveal_status(const ResultTicket& ticket, storage::CacheId cache,
                                  std::expected<void, std::string> outcome) = 0;
  // Called only for the newest connection test (see `on_test_connection`).
  virtual void show_connection_result(const UiHandle<SettingsWindow>& window, bool failed, std::string text) = 0;
};

// A cancel flag handed to the page's thread bodies: raised when the thread
// is told to stop.
using PageCancel = const std::atomic<bool>&;
using PageThreadBody = std::function<void(PageCancel cancel)>;

// A flag that is never raised, for bodies run without a thread.
PageCancel never_cancelled();

// Starts the page's threads in a set of one-shot threads (the program's, or
// one of its own), so that the program (and a test) can stop and join them.
class PageThreads {
 public:
  explicit PageThreads(std::shared_ptr<ThreadSet> threads = std::make_shared<ThreadSet>())
      : threads_(std::move(threads)) {}
  virtual ~PageThreads() = default;
  // Runs `body` on a new thread named `name`; the text "could not start
  // {name}: {system error}" when it cannot start.
  virtual std::expected<void, std::string> start(const std::string& name, PageThreadBody body);
  // True when every started thread has ended within `limit`.
  bool wait_idle(std::chrono::milliseconds limit);

 private:
  std::shared_ptr<ThreadSet> threads_;
};

// The connection test's inputs, read from the page.
struct ConnectionRequest {
  std::string base_url;
  std::string model;
  std::optional<std::string> api_key;
  std::optional<std::string> api_key_env;
  bool responses = false;
  bool reasoning_summary_off = false;
  // Raised when the test's thread is told to stop; none: never.
  const std::atomic<bool>* cancel = nullptr;
};

struct ConnectionResult {
  bool failed = false;
  std::string text;
};

// Resolves the key, builds the provider and probes its model list.
ConnectionResult probe_connection(const ConnectionRequest& request);
using ConnectionProbe = std::function<ConnectionResult(const ConnectionRequest&)>;

// Connection tests carry tickets too: a result is shown only while its test
// is the newest, so a slow probe of an old endpoint never overwrites a newer
// result.
struct ConnectionTicket {
  std::shared_ptr<std::atomic<std::uint64_t>> newest;
  std::uint64_t ticket = 0;
  UiHandle<SettingsWindow> window;
};

// Everything the page's threads hand back to the UI thread through.
struct PagePost {
  std::shared_ptr<UiPoster> poster;
  std::shared_ptr<SettingsPageResults> results;
};

// What `cache_move_task` receives: after the folder dialog it either ends
// the operation or calls `start_cache_relocation`.
struct CacheMoveContext {
  cache_registry::CacheRegistry registry;
  ResultTicket ticket;
  storage::CacheId cache = 0;
  std::filesystem::path settings_path;
  PagePost post;
  std::shared_ptr<PageThreads> threads;
};

// The folder-choice side of a cache move, run as a local task of the UI
// event loop.
class CacheMoveTasks {
 public:
  virtual ~CacheMoveTasks() = default;
  // The event loop's error text when it refuses the task.
  virtual std::expected<void, std::string> spawn_cache_move(CacheMoveContext context) = 0;
};

// The window's folder dialog as the cache move's folder choice: a choice
// counts only while the move is still the page's latest operation; a
// cancel or a refusal ends the operation on the page.
std::shared_ptr<CacheMoveTasks> dialog_cache_move_tasks(std::shared_ptr<DialogProvider> dialogs, app::WindowRef ref);

// Starts "morvane-cache-relocate" towards `destination` (the chosen folder
// joined with the cache's default directory name). The thread holds the
// context's parts but not its thread owner.
std::expected<void, std::string> start_cache_relocation(const CacheMoveContext& context,
                                                        const std::filesystem::path& destination);

// ---- thread bodies ----

void cache_clear_thread(const cache_registry::CacheRegistry& registry, const ResultTicket& ticket,
                        storage::CacheId cache, const PagePost& post, PageCancel cancel = never_cancelled());
void cache_reveal_thread(const std::filesystem::path& directory, const ResultTicket& ticket, storage::CacheId cache,
                         account::ExternalOpener& opener, const PagePost& post);
void cache_refresh_thread(const cache_registry::CacheRegistry& registry, const ResultTicket& ticket,
                          const PagePost& post, PageCancel cancel = never_cancelled());
void cache_relocation_thread(const cache_registry::CacheRegistry& registry, const std::filesystem::path& destination,
                             const std::filesystem::path& settings_path, storage::CacheId cache,
                             const ResultTicket& ticket, const PagePost& post, PageCancel cancel = never_cancelled());
void download_quota_thread(preview_worker::PreviewWorkerHandle worker, cloud::DownloadCache& downloads);
// A refused post drops the result silently.
void connection_test_thread(const ConnectionRequest& request, const ConnectionProbe& probe,
                            const ConnectionTicket& ticket, const PagePost& post,
                            PageCancel cancel = never_cancelled());

// ---- handlers ----

struct SettingsPageParts {
  cache_registry::CacheRegistry registry;
  std::filesystem::path settings_path;
  preview_worker::PreviewWorkerHandle worker;
  UiHandle<SettingsWindow> window;  // bound to the UI thread
  PagePost post;
  std::shared_ptr<CacheMoveTasks> move_tasks;
  std::shared_ptr<account::ExternalOpener> opener;
  std::shared_ptr<PageThreads> threads = std::make_shared<PageThreads>();
  // The connection test's work; tests replace it.
  ConnectionProbe probe = probe_connection;
};

class SettingsPageHandlers {
 public:
  explicit SettingsPageHandlers(SettingsPageParts parts);

  void on_clear_cache(std::string_view cache_id);
  void on_reveal_cache(std::string_view cache_id);
  void on_move_cache(std::string_view cache_id);
  void on_refresh_cache_usage();
  void on_reveal_config();
  // True only when the settings were saved.
  bool on_save_settings();
  void on_test_connection();

  const std::shared_ptr<cache_ui::CacheOperationCounter>& counter() const { return counter_; }

 private:
  std::optional<std::uint64_t> begin_cache_operation(SettingsState& page);
  // Begins an operation on `cache` and runs `body` with its ticket on the
  // thread `thread`; a thread that cannot start logs `failure` and shows
  // `refused`.
  void run_cache_thread(SettingsState& page, storage::CacheId cache, const std::string& thread,
                        std::string_view failure, std::string_view refused,
                        std::function<void(const ResultTicket&, PageCancel)> body);
  ResultTicket ticket_for(std::uint64_t ticket) const { return ResultTicket{counter_, ticket, parts_.window}; }

  SettingsPageParts parts_;
  std::shared_ptr<cache_ui::CacheOperationCounter> counter_ = std::make_shared<cache_ui::CacheOperationCounter>(0);
  // The newest connection test's ticket.
  std::shared_ptr<std::atomic<std::uint64_t>> connection_counter_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

// The page's values as the save and the connection test read them.
ConnectionRequest read_connection_request(const SettingsState& page);


// ---- the page's results on the main window ----

// The result closures' work: each checks that it runs on the UI thread while
// the window lives (and, for the cache results, that its ticket is still the
// counter's value), writes the page record and then calls `changed`, which
// shows the record on the page. A result that fails its check changes
// nothing.
class WindowPageResults final : public SettingsPageResults {
 public:
  explicit WindowPageResults(std::function<void()> changed) : changed_(std::move(changed)) {}

  CacheListing build_cache_rows(const std::vector<cache_registry::CacheUsage>& usage) override;
  void apply_cache_operation_result(const ResultTicket& ticket, CacheListing rows, std::string information,
                                    std::string error) override;
  // "Cache usage refreshed.", or "Cache usage could not be refreshed: " and
  // the error cut to 160 characters (the rows are kept).
  void apply_cache_refresh(const ResultTicket& ticket, CacheListing rows) override;
  // "Revealed {label} in the file browser.", or "Could not reveal {label}: "
  // and the error cut to 160 characters.
  void show_reveal_status(const ResultTicket& ticket, storage::CacheId cache,
                          std::expected<void, std::string> outcome) override;
  void show_connection_result(const UiHandle<SettingsWindow>& window, bool failed, std::string text) override;

 private:
  void changed() const {
    if (changed_) changed_();
  }
  std::function<void()> changed_;
};

// ---- wiring the page into the main window ----

// What `wire_settings_callbacks` builds the page's handlers from.
struct SettingsWiring {
  std::filesystem::path settings_path;
  settings::Settings settings;
  // As resolved at start-up.
  std::uint64_t download_quota_mib = settings::default_download_quota_mib;
  // The registry also holds the shared download cache the save trims.
  cache_registry::CacheRegistry registry;
  preview_worker::PreviewWorkerHandle worker;
  // Where the page's threads post their results: the UI event loop.
  std::shared_ptr<UiPoster> poster;
  // The destination dialog of a cache move; without it a move answers
  // "Cache move dialog could not open.".
  std::shared_ptr<CacheMoveTasks> move_tasks;
  std::shared_ptr<account::ExternalOpener> opener = std::make_shared<account::SystemExternalOpener>();
  std::shared_ptr<PageThreads> threads = std::make_shared<PageThreads>();
  ConnectionProbe probe = probe_connection;
  // The assistant panel's record, which a save tells whether the provider
  // is now configured; none: the page keeps a record of its own.
  std::shared_ptr<agent::AssistantState> assistant;
};

// The page record as the fill leaves it: the AI provider values of the
// settings file (empty texts for what it lacks), the theme and the quota
// as decimal text.
void fill_settings_page(SettingsWindow& window, const settings::Settings& settings,
                        std::uint64_t download_quota_mib);

// The values the user edits, both ways between the record and the
// `SettingsState` and `ThemeState` globals.
void show_page_values(const SettingsWindow& window, ui::UiGlobals& globals);
void read_page_values(ui::UiGlobals& globals, SettingsWindow& window);
// The values the handlers and results set: the busy cache, the status line
// (the error when there is one), the refresh flag, the cache rows, the
// connection test and the save message.
void show_page_status(const SettingsWindow& window, ui::UiGlobals& globals);

// Fills the page and installs its seven handlers, in this order: refresh
// the cache list, clear, reveal and move a cache, save, test the
// connection, reveal the settings file. One operation counter serves every
// cache handler. Runs on the UI thread; the handlers keep the page record,
// and the record lives as long as the globals keep them.
void wire_settings_callbacks(ui::UiGlobals& globals, SettingsWiring wiring);

}  // namespace morvane::desktop::wire_settings
