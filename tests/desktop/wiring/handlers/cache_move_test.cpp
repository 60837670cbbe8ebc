// A cache move from the settings page through the window's folder dialog:
// what the dialog asks, a cancel ending the operation and a choice moving
// the cache.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <thread>

#include "desktop/cache_registry/registry.hpp"
#include "desktop/wiring/wire_settings.hpp"
#include "tests/desktop/wiring/handlers/fake_dialogs.hpp"
#include "tests/desktop/wiring/handlers/rig.hpp"
#include "tests/desktop/wiring/settings_page/support.hpp"
#include "tests/support/empty_ui_caches.hpp"
#include "tests/support/temp_dir.hpp"
#include "ui/bridge/qt_ui_poster.hpp"

namespace morvane::desktop {
namespace {

using testing::FakeDialogs;
using testing::WindowRig;

struct MoveRig {
  MoveRig() {
    std::filesystem::create_directories(dir.path() / "storage" / "catalog-cache");
    auto layout = storage::StorageLayout::create(dir.path() / "storage");
    EXPECT_TRUE(layout.has_value());
    auto registry = cache_registry::CacheRegistry::create(cache_registry::CacheRegistryParts{
        .worker = worker.handle(),
        .layout = storage::SharedStorageLayout(std::move(*layout)),
        .ui = cache_registry::UiCacheAccess{poster, UiHandle<cache_registry::UiCaches>::bind_here(ui_caches)},
        .downloads = cloud::DownloadCache::make(dir.path() / "storage" / "download-cache", 64ULL << 20),
        .drafts = dir.path() / "projects",
        .limits = {},
        .hooks = {},
    });
    EXPECT_TRUE(registry.has_value());
    wire_settings::wire_settings_callbacks(
        rig.globals(), wire_settings::SettingsWiring{.settings_path = dir.path() / "config.toml",
                                                     .settings = {},
                                                     .download_quota_mib = 2048,
                                                     .registry = *registry,
                                                     .worker = worker.handle(),
                                                     .poster = poster,
                                                     .move_tasks = wire_settings::dialog_cache_move_tasks(
                                                         dialogs, rig.ref),
                                                     .opener = nullptr,
                                                     .threads = threads,
                                                     .probe = wire_settings::probe_connection,
                                                     .assistant = nullptr});
  }
  ui::SettingsState& page() { return rig.globals().settings(); }
  // The page's threads ask the UI thread for its caches' figures: the
  // events run while they work.
  void settle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!threads->wait_idle(std::chrono::milliseconds(5)) && std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
  }

  // Holds the open project still while a cache moves; it outlives the
  // window, whose handlers hold its channel.
  ::morvane::testing::settings_page::FakeWorker worker;
  WindowRig rig;
  ::morvane::testing::TempDir dir;
  std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
  std::shared_ptr<ui::QtUiPoster> poster = std::make_shared<ui::QtUiPoster>(rig.window->window());
  std::shared_ptr<::morvane::testing::EmptyUiCaches> ui_caches = std::make_shared<::morvane::testing::EmptyUiCaches>();
  std::shared_ptr<wire_settings::PageThreads> threads = std::make_shared<wire_settings::PageThreads>();
};

TEST(CacheMoveFromThePage, CancelEndsTheOperationAndAChoiceMovesTheCache) {
  MoveRig move;
  ui::SettingsState& page = move.page();

  page.move_cache(QStringLiteral("catalog"));
  ASSERT_EQ(move.dialogs->requests.size(), 1U);
  const DialogRequest& asked = move.dialogs->requests.back();
  EXPECT_EQ(asked.kind, DialogRequest::Kind::Folder);
  EXPECT_EQ(asked.title, "Choose a parent folder for Catalog");
  EXPECT_EQ(asked.folder, move.dir.path() / "storage" / "catalog-cache");
  EXPECT_EQ(page.cache_operation(), QStringLiteral("catalog"));
  move.dialogs->answer({});
  EXPECT_EQ(page.cache_operation(), QString());
  EXPECT_EQ(page.cache_message(), QString());

  // A second operation may start once the first ended; its choice moves
  // the cache under the chosen folder.
  const std::filesystem::path target = move.dir.path() / "bigger-disk";
  std::filesystem::create_directories(target);
  page.move_cache(QStringLiteral("catalog"));
  ASSERT_EQ(move.dialogs->requests.size(), 2U);
  move.dialogs->answer({target});
  move.settle();
  EXPECT_EQ(page.cache_operation(), QString());
  EXPECT_TRUE(page.cache_message().startsWith(QStringLiteral("Moved Catalog to ")))
      << page.cache_message().toStdString();
  EXPECT_TRUE(std::filesystem::is_directory(target / "catalog-cache"));
}

}  // namespace
}  // namespace morvane::desktop
