// `wire_settings_callbacks` on real globals over a cache registry on a
// temporary root: the fill, the installed handlers reading what the user
// typed, and their results coming back through the event loop.

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <thread>

#include "desktop/cache_registry/registry.hpp"
#include "desktop/wiring/wire_settings.hpp"
#include "tests/desktop/wiring/wiring_support.hpp"
#include "tests/support/empty_ui_caches.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"
#include "ui/globals/ui_globals.hpp"

namespace morvane::desktop::wire_settings {
namespace {

// The test's own thread is the UI thread: posted closures wait until the
// test pumps them.
class PumpedLoop final : public UiPoster {
 public:
  std::expected<void, EventLoopError> post(UiClosure closure) override {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(closure));
    return {};
  }
  bool on_ui_thread() const override { return std::this_thread::get_id() == ui_; }
  void pump() {
    std::vector<UiClosure> queue;
    {
      std::lock_guard lock(mutex_);
      queue.swap(queue_);
    }
    for (UiClosure& closure : queue) closure();
  }

 private:
  std::mutex mutex_;
  std::vector<UiClosure> queue_;
  std::thread::id ui_ = std::this_thread::get_id();
};

struct WiredPage {
  explicit WiredPage(settings::Settings settings, ConnectionProbe probe = probe_connection) {
    testing::wiring_app();
    auto layout = storage::StorageLayout::create(dir.path() / "storage");
    EXPECT_TRUE(layout.has_value());
    auto [tx, rx] = channel<preview_worker::PreviewCommand>();
    worker_inbox.emplace(std::move(rx));
    const preview_worker::PreviewWorkerHandle worker(std::move(tx));
    auto registry = cache_registry::CacheRegistry::create(cache_registry::CacheRegistryParts{
        .worker = worker,
        .layout = storage::SharedStorageLayout(std::move(*layout)),
        .ui = cache_registry::UiCacheAccess{loop, UiHandle<cache_registry::UiCaches>::bind_here(ui_caches)},
        .downloads = cloud::DownloadCache::make(dir.path() / "storage" / "download-cache", 64ULL << 20),
        .drafts = dir.path() / "projects",
        .limits = {},
        .hooks = {},
    });
    if (!registry) throw std::runtime_error(registry.error());
    wire_settings_callbacks(*globals, SettingsWiring{.settings_path = dir.path() / "config.toml",
                                                     .settings = std::move(settings),
                                                     .download_quota_mib = 2048,
                                                     .registry = *registry,
                                                     .worker = worker,
                                                     .poster = loop,
                                                     .move_tasks = nullptr,
                                                     .opener = nullptr,
                                                     .threads = threads,
                                                     .probe = std::move(probe),
                                                     .assistant = assistant});
  }
  ~WiredPage() { settle(); }
  void settle() {
    EXPECT_TRUE(threads->wait_idle(std::chrono::seconds(30)));
    loop->pump();
  }
  ui::SettingsState& page() { return globals->settings(); }

  ::morvane::testing::TempDir dir;
  std::shared_ptr<PumpedLoop> loop = std::make_shared<PumpedLoop>();
  std::shared_ptr<::morvane::testing::EmptyUiCaches> ui_caches = std::make_shared<::morvane::testing::EmptyUiCaches>();
  std::shared_ptr<PageThreads> threads = std::make_shared<PageThreads>();
  std::optional<Receiver<preview_worker::PreviewCommand>> worker_inbox;
  std::unique_ptr<ui::UiGlobals> globals = std::make_unique<ui::UiGlobals>();
  // The assistant panel's record, shared with the assistant thread.
  std::shared_ptr<agent::AssistantState> assistant = std::make_shared<agent::AssistantState>();
};

TEST(SettingsPageWiring, FillsThePageAndInstallsEveryHandler) {
  settings::Settings settings;
  settings.ai.api_key = "sk-never-logged";
  WiredPage wired(settings);
  ui::SettingsState& page = wired.page();
  EXPECT_EQ(page.settings_path(), QString::fromStdString((wired.dir.path() / "config.toml").string()));
  EXPECT_EQ(page.cache_root(), QString::fromStdString((wired.dir.path() / "storage").string()));
  EXPECT_EQ(page.download_quota_mib(), QStringLiteral("2048"));
  EXPECT_EQ(page.api_key(), QStringLiteral("sk-never-logged"));
  EXPECT_EQ(page.api_key_env(), QString());
  EXPECT_TRUE(page.storage_loaded());
  EXPECT_FALSE(page.cache_root_changed());
  EXPECT_EQ(wired.globals->theme().theme(), 2);
  EXPECT_TRUE(page.has_refresh_cache_usage_handler());
  EXPECT_TRUE(page.has_clear_cache_handler());
  EXPECT_TRUE(page.has_reveal_cache_handler());
  EXPECT_TRUE(page.has_move_cache_handler());
  EXPECT_TRUE(page.has_save_handler());
  EXPECT_TRUE(page.has_test_connection_handler());
  EXPECT_TRUE(page.has_reveal_settings_handler());
}

TEST(SettingsPageWiring, ConnectionTestReadsThePageAndNeverLogsTheKey) {
  std::mutex mutex;
  std::optional<ConnectionRequest> seen;
  WiredPage wired(settings::Settings{}, [&](const ConnectionRequest& request) {
    std::lock_guard lock(mutex);
    seen = request;
    return ConnectionResult{false, "2 models"};
  });
  ui::SettingsState& page = wired.page();
  page.set_base_url(QStringLiteral(" http://127.0.0.1:9/v1 "));
  page.set_model(QStringLiteral("small"));
  page.set_api_key(QStringLiteral("sk-typed-secret"));
  page.set_api_protocol(QStringLiteral("responses"));
  page.test_connection();
  EXPECT_TRUE(page.testing_connection());
  EXPECT_FALSE(page.connection_ok());
  wired.settle();
  EXPECT_FALSE(page.testing_connection());
  EXPECT_TRUE(page.connection_ok());
  EXPECT_EQ(page.connection_message(), QStringLiteral("2 models"));
  std::lock_guard lock(mutex);
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->base_url, "http://127.0.0.1:9/v1");
  EXPECT_EQ(seen->model, "small");
  EXPECT_EQ(seen->api_key, "sk-typed-secret");
  EXPECT_TRUE(seen->responses);
  EXPECT_TRUE(::morvane::testing::captured_logs("sk-typed-secret").empty());
  EXPECT_TRUE(::morvane::testing::captured_logs("sk-never-logged").empty());
}

TEST(SettingsPageWiring, HandlersShowTheirRefusals) {
  WiredPage wired(settings::Settings{});
  ui::SettingsState& page = wired.page();
  page.clear_cache(QStringLiteral("no-such-cache"));
  EXPECT_EQ(page.cache_message(), QStringLiteral("Unknown cache."));
  page.move_cache(QStringLiteral("proxies"));
  EXPECT_EQ(page.cache_message(), QStringLiteral("Cache move dialog could not open."));
  EXPECT_EQ(page.cache_operation(), QString());
  page.set_download_quota_mib(QStringLiteral("lots"));
  page.save();
  EXPECT_EQ(page.save_message(), QStringLiteral("Download quota must be a whole number between 1 and 1048576 MiB."));
}

TEST(SettingsPageWiring, SaveWritesWhatThePageShows) {
  WiredPage wired(settings::Settings{});
  ui::SettingsState& page = wired.page();
  page.set_base_url(QStringLiteral("https://llm.example/v1"));
  page.set_model(QStringLiteral("m"));
  page.set_api_key(QStringLiteral("sk-saved"));
  page.set_download_quota_mib(QStringLiteral(" +512 "));
  wired.globals->theme().set_theme(0);
  wired.globals->assistant().set_configured(false);
  page.save();
  EXPECT_EQ(page.save_message(), QString());
  EXPECT_EQ(page.download_quota_mib(), QStringLiteral("512"));
  // The quota enforcement asks the preview worker for the open project.
  for (int round = 0; round < 500 && !wired.threads->wait_idle(std::chrono::milliseconds(10)); ++round) {
    while (auto command = wired.worker_inbox->try_recv()) {
      if (auto* snapshot = command->get_if<preview_worker::PreviewCommand::SnapshotProject>()) {
        (void)snapshot->reply.send(models::Project{});
      }
    }
  }
  const auto saved = settings::load_settings(wired.dir.path() / "config.toml");
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(saved->ai.base_url, "https://llm.example/v1");
  EXPECT_EQ(saved->ai.api_key, "sk-saved");
  EXPECT_EQ(saved->storage.download_quota_mib, 512U);
  EXPECT_EQ(saved->theme, settings::Theme::Default);
  EXPECT_TRUE(settings::ai_provider_configured(saved->ai));
  EXPECT_TRUE(wired.globals->assistant().configured());
  EXPECT_TRUE(wired.assistant->provider_configured) << "the assistant's own record learns it too";
  EXPECT_TRUE(::morvane::testing::captured_logs("sk-saved").empty());
}

TEST(SettingsPageWiring, RefreshShowsRowsWhenItsResultArrives) {
  WiredPage wired(settings::Settings{});
  ui::SettingsState& page = wired.page();
  page.refresh_cache_usage();
  EXPECT_TRUE(page.cache_busy());
  // The registry measures the memory caches through the UI thread and the
  // preview worker; answer what it asks until the result is back.
  for (int round = 0; round < 200 && page.cache_busy(); ++round) {
    while (auto command = wired.worker_inbox->try_recv()) {
      if (auto* stats = command->get_if<preview_worker::PreviewCommand::PreviewCacheStats>()) {
        if (stats->request.claim->claim()) (void)stats->request.reply.send({});
      }
    }
    wired.loop->pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  wired.settle();
  EXPECT_FALSE(page.cache_busy());
  EXPECT_FALSE(page.cache_rows().isEmpty());
  EXPECT_EQ(page.cache_message(), QStringLiteral("Cache usage refreshed."));
}

TEST(SettingsPageWiring, ResultsAfterTheWindowClosedChangeNothing) {
  std::atomic<bool> release{false};
  WiredPage wired(settings::Settings{}, [&](const ConnectionRequest&) {
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ConnectionResult{false, "late"};
  });
  wired.page().test_connection();
  wired.globals.reset();
  release.store(true);
  wired.settle();
  SUCCEED();
}

}  // namespace
}  // namespace morvane::desktop::wire_settings
