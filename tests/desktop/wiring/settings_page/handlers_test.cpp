// The settings page's handlers and threads on a test UI thread over a real
// cache registry on temporary folders.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "settings/settings.hpp"
#include "tests/desktop/wiring/settings_page/support.hpp"
#include "tests/support/log_capture.hpp"

namespace {

using namespace morvane;
using namespace morvane::testing::settings_page;
using morvane::testing::captured_logs;
namespace fs = std::filesystem;

constexpr const char* closed_text = "Cache operations are unavailable until Morvane restarts.";

void write_bytes(const fs::path& path, std::size_t size) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

TEST(ClearCache, ReportsWhatWasRemovedAndRefreshesTheRows) {
  Page page;
  const fs::path analysis = page.dir / "storage" / "analysis";
  write_bytes(analysis / "a.bin", 512);
  write_bytes(analysis / "b.bin", 512);
  write_bytes(analysis / "nested" / "c.bin", 512);

  page.on_ui([](auto& handlers, auto& state) {
    handlers.on_clear_cache("analysis");
    EXPECT_EQ(state.cache_busy_id, "analysis");
  });
  page.settle();

  const auto state = page.state();
  EXPECT_EQ(state.cache_status, "Cleared Media analysis: removed 1.5 KiB and 3 files.");
  EXPECT_EQ(state.cache_error, "");
  EXPECT_EQ(state.cache_busy_id, "");
  EXPECT_EQ(state.cache_rows.size(), 12U);
  EXPECT_FALSE(fs::exists(analysis / "a.bin"));
}

TEST(ClearCache, AFailedClearShowsOnlyTheErrorLine) {
  Page page;
  write_bytes(page.dir / "storage" / "templates" / "t.json", 10);
  page.on_ui([](auto& handlers, auto&) { handlers.on_clear_cache("templates"); });
  page.settle();

  const auto state = page.state();
  EXPECT_EQ(state.cache_status, "");
  EXPECT_TRUE(state.cache_error.starts_with("Could not fully clear Templates: ")) << state.cache_error;
  EXPECT_EQ(state.cache_error.find("Cache usage also"), std::string::npos) << "the listing worked";
  EXPECT_TRUE(fs::exists(page.dir / "storage" / "templates" / "t.json"));
  EXPECT_FALSE(captured_logs("cache clear did not complete cache=templates").empty());
}

TEST(ClearCache, AMemoryCacheCountsEntries) {
  Page page;
  page.on_ui([](auto& handlers, auto&) { handlers.on_clear_cache("preview_frames"); });
  page.settle();
  EXPECT_EQ(page.state().cache_status, "Cleared Preview frames: removed 4 KiB and 1 entry.");
}

TEST(CacheThreads, AResultTheEventLoopRefusesIsDroppedWithADebugLine) {
  Page page;
  const desktop::wire_settings::PagePost closed{std::make_shared<ClosedLoop>(), page.results};
  const desktop::wire_settings::ResultTicket ticket{page.handlers->counter(), 1, {}};
  desktop::wire_settings::cache_refresh_thread(*page.registry, ticket, closed);
  desktop::wire_settings::cache_clear_thread(*page.registry, ticket, 5, closed);
  EXPECT_TRUE(page.results->calls().empty());
  EXPECT_FALSE(captured_logs("cache refresh event-loop publish failed error=\"the event loop has ended\"").empty());
  EXPECT_FALSE(captured_logs("cache clear event-loop publish failed error=\"the event loop has ended\"").empty());
}

TEST(CacheHandlers, RefuseUnknownIdsAndCachesThatCannotMove) {
  Page page;
  struct Case {
    void (desktop::wire_settings::SettingsPageHandlers::*handler)(std::string_view);
    const char* id;
    const char* error;
  };
  using H = desktop::wire_settings::SettingsPageHandlers;
  const Case cases[] = {
      {&H::on_clear_cache, "ai-models", "Unknown cache."},  // ids are exact
      {&H::on_reveal_cache, "", "Unknown cache."},
      {&H::on_move_cache, "library_thumbnails", "This cache cannot be moved."},
      {&H::on_move_cache, "preview_frames", "This cache cannot be moved."},
      {&H::on_reveal_cache, "preview_frames", "Preview frames cannot be revealed: memory cache has no disk path"},
  };
  for (const Case& c : cases) {
    const auto state = page.on_ui([&](auto& handlers, auto& s) {
      s.cache_status = "old status";
      (handlers.*c.handler)(c.id);
      return s;
    });
    EXPECT_EQ(state.cache_error, c.error) << c.id;
    EXPECT_EQ(state.cache_status, "") << c.id;
    EXPECT_EQ(state.cache_busy_id, "") << c.id;
  }
  EXPECT_TRUE(page.move_tasks->contexts.empty());
}

TEST(CacheHandlers, AMemoryCacheAnswersItsRevealMessageEvenWhileBusy) {
  Page page;
  const auto state = page.on_ui([](auto& handlers, auto& s) {
    s.cache_busy_id = "luts";
    handlers.on_reveal_cache("preview_frames");
    return s;
  });
  EXPECT_EQ(state.cache_error, "Preview frames cannot be revealed: memory cache has no disk path");
  EXPECT_EQ(state.cache_busy_id, "luts");
}

TEST(CacheHandlers, BusyMarkersStopEveryCacheOperationSilently) {
  Page page;
  const auto state = page.on_ui([](auto& handlers, auto& s) {
    s.cache_refreshing = true;
    s.cache_status = "status kept";
    s.cache_error = "error kept";
    handlers.on_clear_cache("analysis");
    handlers.on_reveal_cache("proxies");
    handlers.on_move_cache("proxies");
    handlers.on_refresh_cache_usage();
    return s;
  });
  EXPECT_EQ(state.cache_status, "status kept");
  EXPECT_EQ(state.cache_error, "error kept");
  EXPECT_EQ(state.cache_busy_id, "");
  EXPECT_EQ(page.handlers->counter()->load(), 0U) << "no ticket was taken";
  EXPECT_TRUE(page.move_tasks->contexts.empty());
}

TEST(CacheHandlers, TheClosedCounterRefusesEveryLaterRequest) {
  Page page;
  page.handlers->counter()->store(desktop::cache_ui::counter_closed - 1);
  for (const char* id : {"analysis", "proxies", "luts"}) {
    const auto state = page.on_ui([&](auto& handlers, auto& s) {
      handlers.on_clear_cache(id);
      return s;
    });
    EXPECT_EQ(state.cache_error, closed_text) << id;
    EXPECT_EQ(state.cache_busy_id, "") << id;
  }
  const auto state = page.on_ui([](auto& handlers, auto& s) {
    handlers.on_refresh_cache_usage();
    handlers.on_move_cache("proxies");
    return s;
  });
  EXPECT_EQ(state.cache_error, closed_text);
  EXPECT_FALSE(state.cache_refreshing);
  EXPECT_EQ(page.handlers->counter()->load(), desktop::cache_ui::counter_closed);
}

TEST(CacheHandlers, MoveHandsTheTicketToTheFolderTaskAndEndsIfItCannotOpen) {
  Page page;
  page.on_ui([](auto& handlers, auto& s) {
    handlers.on_move_cache("proxies");
    EXPECT_EQ(s.cache_busy_id, "proxies");
  });
  ASSERT_EQ(page.move_tasks->contexts.size(), 1U);
  EXPECT_EQ(page.move_tasks->contexts[0].cache, 4);
  EXPECT_EQ(page.move_tasks->contexts[0].ticket.ticket, 1U);
  EXPECT_EQ(page.move_tasks->contexts[0].settings_path, page.dir / "settings" / "config.toml");

  page.move_tasks->refuse = true;
  const auto state = page.on_ui([](auto& handlers, auto& s) {
    s.cache_busy_id.clear();
    handlers.on_move_cache("luts");
    return s;
  });
  EXPECT_EQ(state.cache_busy_id, "");
  EXPECT_EQ(state.cache_error, "Cache move dialog could not open.");
  EXPECT_FALSE(captured_logs("cache relocation dialog could not open").empty());
}

TEST(CacheHandlers, ThreadsThatCannotStartClearTheBusyMarkers) {
  Page page(PageOptions{true, std::make_shared<FailingThreads>(), desktop::wire_settings::probe_connection});
  struct Case {
    void (*call)(desktop::wire_settings::SettingsPageHandlers&);
    const char* error;
    const char* event;
  };
  const Case cases[] = {
      {[](auto& h) { h.on_clear_cache("analysis"); }, "Cache clear could not start.",
       "cache clear worker could not start"},
      {[](auto& h) { h.on_reveal_cache("analysis"); }, "Cache reveal could not start.",
       "cache reveal worker could not start"},
      {[](auto& h) { h.on_refresh_cache_usage(); }, "Cache refresh could not start.",
       "cache refresh worker could not start"},
  };
  for (const Case& c : cases) {
    const auto state = page.on_ui([&](auto& handlers, auto& s) {
      c.call(handlers);
      return s;
    });
    EXPECT_EQ(state.cache_error, c.error);
    EXPECT_EQ(state.cache_busy_id, "");
    EXPECT_FALSE(state.cache_refreshing);
    EXPECT_FALSE(captured_logs(std::string(c.event) + " error=\"could not start morvane-cache-").empty()) << c.event;
  }
}

TEST(RevealCache, CreatesTheFolderAndOpensIt) {
  Page page;
  page.on_ui([](auto& handlers, auto&) { handlers.on_reveal_cache("luts"); });
  page.settle();
  const fs::path luts = page.dir / "storage" / "luts";
  EXPECT_TRUE(fs::is_directory(luts));
  EXPECT_EQ(page.opener->opened(), std::vector<std::string>{luts.string()});
  const auto state = page.state();
  EXPECT_EQ(state.cache_status, "Revealed LUTs in the file browser.");
  EXPECT_EQ(state.cache_busy_id, "");
}

TEST(RevealCache, ALockedLayoutCountsAsBusyAndNeverBlocksTheUiThread) {
  Page page;
  std::promise<void> locked;
  std::promise<void> release;
  // A relocation's commit holds the layout's write side through a long copy.
  std::thread relocation([&] {
    auto guard = page.registry->layout().write();
    locked.set_value();
    // Bounded, so a handler that waited for the lock fails the test instead of hanging it.
    (void)release.get_future().wait_for(std::chrono::seconds(10));
  });
  locked.get_future().wait();
  const auto state = page.on_ui([](auto& handlers, auto& s) {
    s.cache_error = "kept";
    handlers.on_reveal_cache("proxies");
    return s;
  });
  release.set_value();
  relocation.join();

  EXPECT_EQ(state.cache_busy_id, "");
  EXPECT_EQ(state.cache_error, "kept");
  EXPECT_EQ(page.handlers->counter()->load(), 0U) << "no ticket was taken";

  page.on_ui([](auto& handlers, auto&) { handlers.on_reveal_cache("proxies"); });
  page.settle();
  EXPECT_EQ(page.state().cache_status, "Revealed Proxies in the file browser.");
}

TEST(MoveCache, TheRelocationThreadReportsTheMoveAndTheNewRows) {
  Page page;
  write_bytes(page.dir / "storage" / "proxies" / "a.mp4", 1024);
  write_bytes(page.dir / "storage" / "proxies" / "b.mp4", 1024);
  page.on_ui([](auto& handlers, auto&) { handlers.on_move_cache("proxies"); });
  ASSERT_EQ(page.move_tasks->contexts.size(), 1U);
  const fs::path destination = page.dir / "elsewhere" / "proxies";
  fs::create_directories(destination.parent_path());

  // What the folder task does once the user chose `elsewhere`.
  auto started = desktop::wire_settings::start_cache_relocation(page.move_tasks->contexts[0], destination);
  ASSERT_TRUE(started.has_value()) << started.error();
  page.settle();

  const auto state = page.state();
  EXPECT_EQ(state.cache_status, "Moved Proxies to " + destination.string() + ": 2 KiB in 2 files.");
  EXPECT_EQ(state.cache_error, "");
  EXPECT_EQ(state.cache_busy_id, "");
  EXPECT_TRUE(fs::exists(destination / "a.mp4"));
}

TEST(MoveCache, AFailedMoveShowsOnlyTheErrorLine) {
  Page page;
  write_bytes(page.dir / "storage" / "analysis" / "a.bin", 10);
  const fs::path destination = page.dir / "taken" / "analysis";
  write_bytes(destination / "other.bin", 10);
  page.on_ui([](auto& handlers, auto&) { handlers.on_move_cache("analysis"); });
  ASSERT_EQ(page.move_tasks->contexts.size(), 1U);
  ASSERT_TRUE(desktop::wire_settings::start_cache_relocation(page.move_tasks->contexts[0], destination).has_value());
  page.settle();

  const auto state = page.state();
  EXPECT_EQ(state.cache_status, "");
  EXPECT_TRUE(state.cache_error.starts_with("Could not move Media analysis: ")) << state.cache_error;
  EXPECT_EQ(state.cache_busy_id, "");
  EXPECT_TRUE(fs::exists(page.dir / "storage" / "analysis" / "a.bin")) << "nothing moved";
  EXPECT_FALSE(captured_logs("cache relocation did not complete cache=analysis").empty());
}

TEST(MoveCache, AStaleTicketsResultIsDropped) {
  Page page;
  page.on_ui([](auto& handlers, auto&) { handlers.on_move_cache("analysis"); });
  ASSERT_EQ(page.move_tasks->contexts.size(), 1U);
  // The user cancelled the dialog, then refreshed: the move's ticket is old.
  page.on_ui([](auto& handlers, auto& s) {
    s.cache_busy_id.clear();
    handlers.on_refresh_cache_usage();
  });
  page.settle();
  auto started =
      desktop::wire_settings::start_cache_relocation(page.move_tasks->contexts[0], page.dir / "x" / "analysis");
  ASSERT_TRUE(started.has_value());
  page.settle();
  const auto state = page.state();
  EXPECT_EQ(state.cache_status, "Cache usage refreshed.");
  EXPECT_EQ(page.results->calls(), (std::vector<std::string>{"refresh", "operation"}));
}

TEST(RefreshCache, ListsEveryCache) {
  Page page;
  page.on_ui([](auto& handlers, auto& s) {
    handlers.on_refresh_cache_usage();
    EXPECT_TRUE(s.cache_refreshing);
  });
  page.settle();
  const auto state = page.state();
  EXPECT_FALSE(state.cache_refreshing);
  EXPECT_EQ(state.cache_status, "Cache usage refreshed.");
  ASSERT_EQ(state.cache_rows.size(), 12U);
  EXPECT_EQ(state.cache_rows.front().id, "preview_frames");
  EXPECT_EQ(state.cache_rows.back().id, "templates");
}

// ---- save ----

TEST(SaveSettings, ReadsTheQuotaFieldStrictly) {
  Page page;
  const fs::path file = page.dir / "settings" / "config.toml";
  for (const char* bad : {"0", "-5", "1048577", "20 48", "", "+"}) {
    const auto [saved, state] = page.on_ui([&](auto& handlers, auto& s) {
      s.download_quota_text = bad;
      const bool ok = handlers.on_save_settings();
      return std::pair(ok, s);
    });
    EXPECT_FALSE(saved) << '"' << bad << '"';
    EXPECT_EQ(state.save_message, "Download quota must be a whole number between 1 and 1048576 MiB.");
    EXPECT_EQ(state.download_quota_text, bad) << "the field keeps what the user typed";
    EXPECT_FALSE(fs::exists(file)) << "nothing is written";
  }

  const auto [saved, state] = page.on_ui([](auto& handlers, auto& s) {
    s.download_quota_text = "+2048";
    return std::pair(handlers.on_save_settings(), s);
  });
  ASSERT_TRUE(saved) << state.save_message;
  EXPECT_EQ(state.save_message, "");
  EXPECT_EQ(state.download_quota_text, "2048");
  auto loaded = settings::load_settings(file);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(loaded->storage.download_quota_mib, 2048U);
  EXPECT_EQ(page.downloads->quota(), 2048ULL * 1048576);

  const auto again = page.on_ui([](auto& handlers, auto& s) {
    s.download_quota_text = " 0512 ";
    EXPECT_TRUE(handlers.on_save_settings());
    return s;
  });
  EXPECT_EQ(again.download_quota_text, "512");
}

TEST(SaveSettings, WritesThePageValuesAndTellsTheAssistant) {
  Page page;
  const auto saved = page.on_ui([&](auto& handlers, auto& s) {
    s.provider_base_url = "  https://models.example/v1 ";
    s.provider_model = " small ";
    s.provider_protocol = "response";
    s.provider_reasoning = "none";
    s.provider_api_key = "   ";
    s.provider_api_key_env = " MORVANE_KEY ";
    s.download_quota_text = "100";
    page.window->theme_index = 1;
    return handlers.on_save_settings();
  });
  ASSERT_TRUE(saved);
  auto loaded = settings::load_settings(page.dir / "settings" / "config.toml");
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(loaded->ai.base_url, "https://models.example/v1");
  EXPECT_EQ(loaded->ai.model, "small");
  EXPECT_EQ(loaded->ai.api_protocol, settings::ApiProtocol::Responses);
  EXPECT_EQ(loaded->ai.reasoning_summary, settings::SummaryMode::Off);
  EXPECT_EQ(loaded->ai.api_key, std::nullopt);
  EXPECT_EQ(loaded->ai.api_key_env, "MORVANE_KEY");
  EXPECT_EQ(loaded->theme, settings::Theme::Amber);
  EXPECT_EQ(page.ui->run([&] { return page.window->assistant->provider_configured; }),
            settings::ai_provider_configured(loaded->ai));
}

TEST(SaveSettings, RefusesWhileACacheOperationRuns) {
  Page page;
  const auto state = page.on_ui([](auto& handlers, auto& s) {
    s.cache_busy_id = "proxies";
    s.download_quota_text = "10";
    EXPECT_FALSE(handlers.on_save_settings());
    return s;
  });
  EXPECT_EQ(state.save_message, "Wait for the cache operation to finish before saving Settings.");
  EXPECT_FALSE(fs::exists(page.dir / "settings" / "config.toml"));
}

TEST(SaveSettings, DefersWhileAnotherThreadHoldsTheRegistryGate) {
  Page page;
  const auto registry = *page.registry;
  std::promise<void> held;
  std::promise<void> release;
  std::thread assistant([&] {
    auto guard = registry.operation_gate().try_enter();
    ASSERT_TRUE(guard.has_value());
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  const auto [saved, state] = page.on_ui([](auto& handlers, auto& s) {
    s.download_quota_text = "2048";
    return std::pair(handlers.on_save_settings(), s);
  });
  release.set_value();
  assistant.join();

  EXPECT_FALSE(saved);
  EXPECT_EQ(state.save_message, "Wait for the active cache operation to finish before saving Settings.");
  EXPECT_FALSE(
      captured_logs("WARN morvane_desktop::wire_settings: settings save deferred by cache maintenance error=\"a cache "
                    "operation is in progress; settings were not saved\"")
          .empty());
  EXPECT_FALSE(fs::exists(page.dir / "settings" / "config.toml"));
}

TEST(SaveSettings, AnUnreadableFileIsNeverOverwritten) {
  Page page;
  const fs::path file = page.dir / "settings" / "config.toml";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "[storage\nbroken";
  const auto state = page.on_ui([](auto& handlers, auto& s) {
    s.download_quota_text = "10";
    EXPECT_FALSE(handlers.on_save_settings());
    return s;
  });
  EXPECT_EQ(state.save_message, "Settings could not be saved because the configuration file is invalid.");
  EXPECT_FALSE(captured_logs("refusing to overwrite unreadable settings").empty());
}

TEST(SaveSettings, SucceedsWithTheWorkerStoppedAndTheQuotaThreadOnlyLogs) {
  Page page(PageOptions{false, nullptr, desktop::wire_settings::probe_connection});
  const auto saved = page.on_ui([](auto& handlers, auto& s) {
    s.download_quota_text = "64";
    return handlers.on_save_settings();
  });
  EXPECT_TRUE(saved);
  page.settle();
  const auto lines = captured_logs("download quota enforcement skipped: project unavailable");
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("WARN morvane_desktop::wire_settings"), std::string::npos) << lines.back();
}

// ---- connection test ----

TEST(ConnectionTest, OnlyTheNewestTestsResultIsShown) {
  std::promise<void> release_slow;
  std::shared_future<void> slow_may_answer = release_slow.get_future().share();
  PageOptions options;
  options.probe = [slow_may_answer](const desktop::wire_settings::ConnectionRequest& request) {
    if (request.base_url == "https://old.example") {
      slow_may_answer.wait();
      return desktop::wire_settings::ConnectionResult{true, "old endpoint failed"};
    }
    return desktop::wire_settings::ConnectionResult{false, "Connected · 1 model available."};
  };
  Page page(options);

  page.on_ui([](auto& handlers, auto& s) {
    s.provider_base_url = "https://old.example";
    handlers.on_test_connection();
    EXPECT_TRUE(s.connection_testing);
    s.provider_base_url = " https://new.example ";
    handlers.on_test_connection();
  });
  // The newer test answers first; then the old one finishes late.
  for (int i = 0; i < 200 && page.results->calls().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    page.ui->run([] {});
  }
  release_slow.set_value();
  page.settle();

  const auto state = page.state();
  EXPECT_FALSE(state.connection_testing);
  EXPECT_TRUE(state.connection_ok);
  EXPECT_EQ(state.connection_message, "Connected · 1 model available.");
  EXPECT_EQ(page.results->calls(), std::vector<std::string>{"connection Connected · 1 model available."})
      << "the stale result never reaches the page";
}

TEST(ConnectionTest, AKeyVariableThatIsNotSetFailsWithoutNetwork) {
  Page page;
  ::unsetenv("MORVANE_TEST_UNSET_KEY_VARIABLE");
  page.on_ui([](auto& handlers, auto& s) {
    s.provider_base_url = "http://127.0.0.1:9";
    s.provider_model = "m";
    s.provider_api_key_env = "MORVANE_TEST_UNSET_KEY_VARIABLE";
    handlers.on_test_connection();
  });
  page.settle();
  const auto state = page.state();
  EXPECT_FALSE(state.connection_testing);
  EXPECT_FALSE(state.connection_ok);
  EXPECT_NE(state.connection_message.find("MORVANE_TEST_UNSET_KEY_VARIABLE"), std::string::npos)
      << state.connection_message;
}

TEST(ConnectionTest, AThreadThatCannotStartEndsTheTest) {
  Page page(PageOptions{true, std::make_shared<FailingThreads>(), desktop::wire_settings::probe_connection});
  const auto state = page.on_ui([](auto& handlers, auto& s) {
    handlers.on_test_connection();
    return s;
  });
  EXPECT_FALSE(state.connection_testing);
  EXPECT_FALSE(state.connection_ok);
  EXPECT_EQ(state.connection_message, "Connection test could not start.");
}

TEST(RevealConfig, ShowsTheFileOrItsFolder) {
  Page page;
  const fs::path file = page.dir / "settings" / "config.toml";
  fs::create_directories(file.parent_path());
  page.on_ui([](auto& handlers, auto&) { handlers.on_reveal_config(); });
  std::ofstream(file) << "";
  page.on_ui([](auto& handlers, auto&) { handlers.on_reveal_config(); });
  EXPECT_EQ(page.opener->opened(), (std::vector<std::string>{file.parent_path().string(), file.string()}));
}

}  // namespace
