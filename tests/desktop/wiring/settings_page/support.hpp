#pragma once
// The settings page's test bench: a thread that plays the UI thread, a fake
// preview worker that answers cache requests, a real cache registry over a
// temporary storage root, and recording doubles for the result closures,
// the folder-choice task and the file browser.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/channel.hpp"
#include "desktop/cache_registry/registry.hpp"
#include "desktop/wiring/wire_settings.hpp"
#include "tests/support/empty_ui_caches.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/ui_thread.hpp"

namespace morvane::testing::settings_page {

using morvane::EventLoopError;
using morvane::UiClosure;
using morvane::UiHandle;
using morvane::UiPoster;
using desktop::preview_worker::PreviewCommand;
using desktop::preview_worker::PreviewWorkerHandle;
namespace ws = desktop::wire_settings;

// An event loop that has ended.
class ClosedLoop final : public UiPoster {
 public:
  std::expected<void, EventLoopError> post(UiClosure) override {
    return std::unexpected(EventLoopError{"the event loop has ended"});
  }
  bool on_ui_thread() const override { return false; }
};

// Runs posted closures in order on its own thread.
using TestUiThread = morvane::testing::UiThread;

// Answers the registry's cache requests with an empty frame cache and an
// empty open project; drops everything else.
class FakeWorker {
 public:
  FakeWorker() {
    auto [tx, rx] = channel<PreviewCommand>();
    sender_.emplace(std::move(tx));
    thread_ = std::thread([rx = std::move(rx)]() mutable {
      while (auto command = rx.recv()) {
        if (auto* stats = command->get_if<PreviewCommand::PreviewCacheStats>()) {
          if (stats->request.claim->claim()) (void)stats->request.reply.send({});
        } else if (auto* clear = command->get_if<PreviewCommand::ClearPreviewCache>()) {
          // One cached frame of 64 x 16 pixels.
          if (clear->request.claim->claim()) (void)clear->request.reply.send({1, 4096});
        } else if (auto* snapshot = command->get_if<PreviewCommand::SnapshotProject>()) {
          (void)snapshot->reply.send(models::Project{});
        } else if (auto* hold = command->get_if<PreviewCommand::CacheMaintenance>()) {
          // Held still (an empty project) until the operation's verdict.
          if (hold->claim->claim() && hold->snapshot.send(models::Project{})) (void)hold->verdict.recv();
        }
      }
    });
  }
  ~FakeWorker() {
    sender_.reset();
    thread_.join();
  }
  PreviewWorkerHandle handle() const { return PreviewWorkerHandle(*sender_); }

 private:
  std::optional<Sender<PreviewCommand>> sender_;
  std::thread thread_;
};

// A worker that has stopped: its channel has no receiver.
inline PreviewWorkerHandle stopped_worker() {
  auto [tx, rx] = channel<PreviewCommand>();
  return PreviewWorkerHandle(std::move(tx));
}

// The result closures as the main window's wiring applies them, recording
// every call.
class RecordingResults final : public ws::SettingsPageResults {
 public:
  ws::CacheListing build_cache_rows(const std::vector<cache_registry::CacheUsage>& usage) override {
    std::vector<desktop::CacheRow> rows;
    for (const auto& u : usage) rows.push_back(desktop::CacheRow{std::string(storage::cache_id_text(u.cache_id)),
                                                                 u.label, "", "", "", false});
    return rows;
  }
  void apply_cache_operation_result(const ws::ResultTicket& ticket, ws::CacheListing rows, std::string information,
                                    std::string error) override {
    record("operation");
    const auto window = current(ticket);
    if (!window) return;
    window->settings.cache_busy_id.clear();
    if (rows) window->settings.cache_rows = std::move(*rows);
    window->settings.cache_status = std::move(information);
    window->settings.cache_error = std::move(error);
  }
  void apply_cache_refresh(const ws::ResultTicket& ticket, ws::CacheListing rows) override {
    record("refresh");
    const auto window = current(ticket);
    if (!window) return;
    window->settings.cache_refreshing = false;
    if (rows) {
      window->settings.cache_rows = std::move(*rows);
      window->settings.cache_status = "Cache usage refreshed.";
      window->settings.cache_error.clear();
    } else {
      window->settings.cache_status.clear();
      window->settings.cache_error = "Cache usage could not be refreshed: " + rows.error();
    }
  }
  void show_reveal_status(const ws::ResultTicket& ticket, storage::CacheId cache,
                          std::expected<void, std::string> outcome) override {
    record("reveal");
    const auto window = current(ticket);
    if (!window) return;
    const std::string label(storage::cache_descriptor(cache)->label);
    window->settings.cache_busy_id.clear();
    window->settings.cache_status = outcome ? "Revealed " + label + " in the file browser." : "";
    window->settings.cache_error = outcome ? "" : "Could not reveal " + label + ": " + outcome.error();
  }
  void show_connection_result(const UiHandle<ws::SettingsWindow>& handle, bool failed, std::string text) override {
    record("connection " + text);
    const auto window = handle.upgrade();
    if (!window) return;
    window->settings.connection_testing = false;
    window->settings.connection_ok = !failed;
    window->settings.connection_message = std::move(text);
  }

  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  static std::shared_ptr<ws::SettingsWindow> current(const ws::ResultTicket& ticket) {
    auto window = ticket.window.upgrade();
    if (!window || ticket.counter->load() != ticket.ticket) return nullptr;
    return window;
  }
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

class RecordingMoveTasks final : public ws::CacheMoveTasks {
 public:
  std::expected<void, std::string> spawn_cache_move(ws::CacheMoveContext context) override {
    contexts.push_back(std::move(context));
    if (refuse) return std::unexpected(std::string("the event loop has ended"));
    return {};
  }
  std::vector<ws::CacheMoveContext> contexts;
  bool refuse = false;
};

class RecordingOpener final : public desktop::account::ExternalOpener {
 public:
  std::expected<void, std::string> open(const desktop::account::ExternalTarget& target) override {
    std::lock_guard lock(mutex_);
    opened_.push_back(target.text);
    return {};
  }
  std::expected<void, std::string> reveal(const std::filesystem::path& path) override {
    std::lock_guard lock(mutex_);
    opened_.push_back(path.string());
    return {};
  }
  std::vector<std::string> opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> opened_;
};

// Threads that never start.
class FailingThreads final : public ws::PageThreads {
 public:
  std::expected<void, std::string> start(const std::string& name, ws::PageThreadBody) override {
    return std::unexpected("could not start " + name + ": Resource temporarily unavailable");
  }
};

struct PageOptions {
  bool worker_running = true;
  std::shared_ptr<ws::PageThreads> threads;
  std::function<ws::ConnectionResult(const ws::ConnectionRequest&)> probe = ws::probe_connection;
};

// One settings page over a real registry on a temporary storage root.
struct Page {
  explicit Page(PageOptions options = {}) {
    if (options.threads) threads = std::move(options.threads);
    const bool worker_running = options.worker_running;
    auto layout = storage::StorageLayout::create(dir / "storage");
    if (!layout) throw std::runtime_error(layout.error().message());
    downloads = cloud::DownloadCache::make(dir / "storage" / "download-cache", 64ULL << 20);
    ui_caches = ui->run([] { return std::make_shared<EmptyUiCaches>(); });
    window = ui->run([] { return std::make_shared<ws::SettingsWindow>(); });
    window->assistant = std::make_shared<desktop::agent::AssistantState>();
    const PreviewWorkerHandle handle = worker_running ? worker.handle() : stopped_worker();
    cache_registry::CacheRegistryParts parts{
        .worker = handle,
        .layout = storage::SharedStorageLayout(std::move(*layout)),
        .ui = cache_registry::UiCacheAccess{ui, UiHandle<cache_registry::UiCaches>(ui_caches, ui->id())},
        .downloads = downloads,
        .drafts = dir / "projects",
        .limits = {},
        .hooks = {},
    };
    auto registry = cache_registry::CacheRegistry::create(std::move(parts));
    if (!registry) throw std::runtime_error(registry.error());
    this->registry.emplace(*registry);
    handlers.emplace(ws::SettingsPageParts{*registry, dir / "settings" / "config.toml", handle,
                                           UiHandle<ws::SettingsWindow>(window, ui->id()),
                                           ws::PagePost{ui, results}, move_tasks, opener, threads,
                                           std::move(options.probe)});
  }
  ~Page() { settle(); }

  // Waits for the page's threads, then for the closures they posted.
  void settle() {
    (void)threads->wait_idle(std::chrono::seconds(30));
    ui->run([] {});
  }

  // Runs `f` with the handlers and the page on the UI thread.
  template <class F>
  auto on_ui(F f) {
    return ui->run([&] { return f(*handlers, window->settings); });
  }
  desktop::SettingsState state() {
    return ui->run([&] { return window->settings; });
  }

  TempDir dir;
  std::shared_ptr<TestUiThread> ui = std::make_shared<TestUiThread>();
  FakeWorker worker;
  std::shared_ptr<cloud::DownloadCache> downloads;
  std::shared_ptr<EmptyUiCaches> ui_caches;
  std::shared_ptr<ws::SettingsWindow> window;
  std::shared_ptr<RecordingResults> results = std::make_shared<RecordingResults>();
  std::shared_ptr<RecordingMoveTasks> move_tasks = std::make_shared<RecordingMoveTasks>();
  std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
  std::shared_ptr<ws::PageThreads> threads = std::make_shared<ws::PageThreads>();
  std::optional<cache_registry::CacheRegistry> registry;
  std::optional<ws::SettingsPageHandlers> handlers;
};

}  // namespace morvane::testing::settings_page
