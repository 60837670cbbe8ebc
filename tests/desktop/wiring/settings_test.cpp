// The settings page on the main window's globals: the fill, the result
// closures with their ticket guard and texts, and the installed handlers
// reading the page and showing their results.

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "desktop/wiring/cache_ui.hpp"
#include "desktop/wiring/wire_settings.hpp"
#include "tests/desktop/wiring/wiring_support.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"
#include "ui/globals/ui_globals.hpp"

namespace morvane::desktop::wire_settings {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// ---- the fill ----

TEST(SettingsFill, ProviderValuesQuotaAndTheme) {
  testing::wiring_app();
  struct Case {
    const char* name;
    settings::Settings settings;
    std::uint64_t quota;
    QString base_url, model, protocol, reasoning, key, key_env, quota_text;
    int theme;
  };
  settings::Settings stored;
  stored.ai.base_url = "https://llm.example/v1";
  stored.ai.model = "m-large";
  stored.ai.api_key = "sk-secret";
  stored.ai.api_protocol = settings::ApiProtocol::Responses;
  stored.ai.reasoning_summary = settings::SummaryMode::Off;
  stored.ai.use_account = true;
  stored.theme = settings::Theme::Amber;
  settings::Settings env_only;
  env_only.ai.api_key_env = "MY_KEY";
  env_only.theme = settings::Theme::Default;
  const Case cases[] = {
      {"no ai table", settings::Settings{}, 2048, "", "", "chat_completions", "auto", "", "", "2048", 2},
      {"stored key", stored, 1, "https://llm.example/v1", "m-large", "responses", "off", "sk-secret", "", "1", 1},
      {"variable only", env_only, 1048576, "", "", "chat_completions", "auto", "", "MY_KEY", "1048576", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::UiGlobals globals;
    SettingsWindow window;
    fill_settings_page(window, c.settings, c.quota);
    show_page_values(window, globals);
    const ui::SettingsState& page = globals.settings();
    EXPECT_EQ(page.base_url(), c.base_url);
    EXPECT_EQ(page.model(), c.model);
    EXPECT_EQ(page.api_protocol(), c.protocol);
    EXPECT_EQ(page.reasoning_summary(), c.reasoning);
    EXPECT_EQ(page.api_key(), c.key);
    EXPECT_EQ(page.api_key_env(), c.key_env);
    EXPECT_EQ(page.use_account(), c.settings.ai.use_account);
    EXPECT_EQ(page.download_quota_mib(), c.quota_text);
    EXPECT_EQ(globals.theme().theme(), c.theme);
  }
}

TEST(SettingsFill, ReadBackWhatTheUserTyped) {
  testing::wiring_app();
  ui::UiGlobals globals;
  globals.settings().set_base_url(QStringLiteral("http://localhost:8080"));
  globals.settings().set_api_key_env(QStringLiteral("KEY"));
  globals.settings().set_download_quota_mib(QStringLiteral(" 512 "));
  globals.theme().set_theme(1);
  SettingsWindow window;
  read_page_values(globals, window);
  EXPECT_EQ(window.settings.provider_base_url, "http://localhost:8080");
  EXPECT_EQ(window.settings.provider_api_key_env, "KEY");
  EXPECT_EQ(window.settings.download_quota_text, " 512 ");
  EXPECT_EQ(window.theme_index, 1);
}

// ---- the result closures ----

struct Results {
  std::shared_ptr<SettingsWindow> window = std::make_shared<SettingsWindow>();
  std::shared_ptr<cache_ui::CacheOperationCounter> counter = std::make_shared<cache_ui::CacheOperationCounter>(0);
  int changes = 0;
  WindowPageResults results{[this] { ++changes; }};

  ResultTicket next() {
    return ResultTicket{counter, *cache_ui::take_ticket(*counter), UiHandle<SettingsWindow>::bind_here(window)};
  }
};

std::vector<CacheRow> one_row(std::string id) { return {CacheRow{std::move(id), "Proxies", "disk", "", "", true}}; }

TEST(SettingsResults, OnlyTheNewestRefreshUpdatesThePage) {
  Results r;
  const ResultTicket first = r.next();
  const ResultTicket second = r.next();
  r.window->settings.cache_refreshing = true;
  r.results.apply_cache_refresh(second, one_row("proxies"));
  r.results.apply_cache_refresh(first, std::unexpected(std::string("disk gone")));
  EXPECT_EQ(r.changes, 1);
  EXPECT_FALSE(r.window->settings.cache_refreshing);
  EXPECT_EQ(r.window->settings.cache_rows, one_row("proxies"));
  EXPECT_EQ(r.window->settings.cache_status, "Cache usage refreshed.");
  EXPECT_EQ(r.window->settings.cache_error, "");
}

TEST(SettingsResults, RefreshFailureCutsTheErrorAndKeepsTheRows) {
  Results r;
  r.window->settings.cache_rows = one_row("luts");
  r.window->settings.cache_status = "old";
  const ResultTicket ticket = r.next();
  const std::string error = repeat("é", 200);
  r.results.apply_cache_refresh(ticket, std::unexpected(error));
  EXPECT_EQ(r.window->settings.cache_error, "Cache usage could not be refreshed: " + repeat("é", 160) + "…");
  EXPECT_EQ(r.window->settings.cache_status, "");
  EXPECT_EQ(r.window->settings.cache_rows, one_row("luts"));
  EXPECT_FALSE(::morvane::testing::captured_logs("cache inventory refresh failed").empty());
}

TEST(SettingsResults, RevealTextsByLabel) {
  struct Case {
    storage::CacheId cache;
    std::expected<void, std::string> outcome;
    std::string status, error;
  };
  const std::optional<storage::CacheId> proxies = 4;
  const std::optional<storage::CacheId> downloads = 7;
  const Case cases[] = {
      {*proxies, {}, "Revealed Proxies in the file browser.", ""},
      {*downloads, std::unexpected(std::string("no file browser")), "", "Could not reveal Downloads: no file browser"},
      {*downloads, std::unexpected(repeat("x", 161)), "", "Could not reveal Downloads: " + repeat("x", 160) + "…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status + c.error);
    Results r;
    r.window->settings.cache_busy_id = "proxies";
    r.window->settings.cache_status = "before";
    r.window->settings.cache_error = "before";
    r.results.show_reveal_status(r.next(), c.cache, c.outcome);
    EXPECT_EQ(r.window->settings.cache_busy_id, "");
    EXPECT_EQ(r.window->settings.cache_status, c.status);
    EXPECT_EQ(r.window->settings.cache_error, c.error);
  }
}

TEST(SettingsResults, OperationResultShowsItsTexts) {
  Results r;
  r.window->settings.cache_busy_id = "luts";
  r.window->settings.cache_rows = one_row("luts");
  r.results.apply_cache_operation_result(r.next(), std::unexpected(std::string("listing failed")), "Cleared LUTs.",
                                         "");
  EXPECT_EQ(r.window->settings.cache_busy_id, "");
  EXPECT_EQ(r.window->settings.cache_rows, one_row("luts"));
  EXPECT_EQ(r.window->settings.cache_status, "Cleared LUTs.");
  r.results.apply_cache_operation_result(r.next(), one_row("proxies"), "", "Could not move Proxies: full");
  EXPECT_EQ(r.window->settings.cache_rows, one_row("proxies"));
  EXPECT_EQ(r.window->settings.cache_status, "");
  EXPECT_EQ(r.window->settings.cache_error, "Could not move Proxies: full");
}

TEST(SettingsResults, StaleClosedOrOffThreadChangesNothing) {
  Results r;
  r.window->settings.cache_busy_id = "luts";
  r.window->settings.connection_testing = true;
  const ResultTicket stale = r.next();
  const ResultTicket current = r.next();
  r.results.apply_cache_operation_result(stale, one_row("x"), "done", "");
  r.results.show_reveal_status(stale, 4, {});
  std::thread([&] {
    r.results.apply_cache_operation_result(current, one_row("x"), "done", "");
    r.results.apply_cache_refresh(current, one_row("x"));
    r.results.show_connection_result(current.window, false, "ok");
  }).join();
  EXPECT_EQ(r.changes, 0);
  EXPECT_EQ(r.window->settings.cache_busy_id, "luts");
  EXPECT_TRUE(r.window->settings.connection_testing);

  r.window.reset();
  r.results.apply_cache_operation_result(current, one_row("x"), "done", "");
  r.results.show_connection_result(current.window, false, "ok");
  EXPECT_EQ(r.changes, 0);
}

TEST(SettingsResults, ConnectionResult) {
  Results r;
  const auto handle = UiHandle<SettingsWindow>::bind_here(r.window);
  r.window->settings.connection_testing = true;
  r.results.show_connection_result(handle, true, "401 Unauthorized");
  EXPECT_FALSE(r.window->settings.connection_testing);
  EXPECT_FALSE(r.window->settings.connection_ok);
  EXPECT_EQ(r.window->settings.connection_message, "401 Unauthorized");
  r.results.show_connection_result(handle, false, "3 models");
  EXPECT_TRUE(r.window->settings.connection_ok);
}

TEST(SettingsTexts, MaintenanceStartErrorIsCutAt240) {
  EXPECT_EQ(cache_ui::maintenance_start_error_text("worker gone"),
            "project maintenance could not begin: worker gone");
  const std::string prefix = "project maintenance could not begin: ";
  const std::string cut = cache_ui::maintenance_start_error_text(repeat("ü", 300));
  EXPECT_EQ(cut, prefix + repeat("ü", 240 - prefix.size()) + "…");
  EXPECT_EQ(cache_ui::maintenance_start_error_text(repeat("a", 240 - prefix.size())),
            prefix + repeat("a", 240 - prefix.size()));
}

TEST(SettingsTexts, CacheRowsFromUsage) {
  cache_registry::CacheUsage disk;
  disk.cache_id = 4;
  disk.label = "Proxies";
  disk.tier = storage::CacheTier::Disk;
  disk.bytes = 1536;
  disk.files = 1;
  cache_registry::CacheUsage memory;
  memory.cache_id = 0;
  memory.label = "Preview frames";
  memory.entries = 0;
  cache_registry::CacheUsage user;
  user.cache_id = 5;
  user.label = "Projects";
  user.tier = storage::CacheTier::Disk;
  user.kind = storage::CacheKind::UserData;
  user.files = 3;
  const std::vector<CacheRow> rows = cache_ui::build_cache_rows({disk, memory, user});
  ASSERT_EQ(rows.size(), 3U);
  EXPECT_EQ(rows[0], (CacheRow{"proxies", "Proxies", "disk", "1.5 KiB", "1 file", true}));
  const std::string preview_id(storage::cache_id_text(0));
  EXPECT_EQ(rows[1], (CacheRow{preview_id, "Preview frames", "memory", "0 B", "0 entries", true}));
  EXPECT_EQ(rows[2].count, "3 files");
  EXPECT_FALSE(rows[2].can_clear);
}

}  // namespace
}  // namespace morvane::desktop::wire_settings
