// Start-up in-process: the whole sequence with the real preview worker on
// the CPU render stand-in, no audio device and the account worker left out,
// offscreen. Each run ends through the window's own close.

#include <gtest/gtest.h>

#include <QTimer>

#include <signal.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cloud/token_store.hpp"
#include "desktop/wiring/startup.hpp"
#include "render/context.hpp"
#include "tests/desktop/wiring/app/app_support.hpp"
#include "tests/engine/support.hpp"
#include "tests/support/gpu_required.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/thread_census.hpp"
#include "tests/support/watchdog.hpp"

namespace morvane::desktop::app {
namespace {

using morvane::testing::captured_logs;

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Outcome {
  int status = -1;
  std::string err;
  bool ran = false;
};

class Startup : public ::testing::Test {
 protected:
  Startup() { testing::test_app(); }

  StartupOptions options() {
    return testing::offline_startup_options(dir.path(), render, [this] { ++refreshed; });
  }

  // Runs start-up; `body` runs in the loop once `ready` holds (checked every
  // 10 ms, at most 20 s) and must end the loop.
  Outcome run(StartupOptions o, std::function<bool(MainWindow&, EngineWiring&)> ready,
          std::function<void(MainWindow&, EngineWiring&)> body) {
    Outcome result;
    o.on_running = [&](MainWindow& window, EngineWiring& wiring) {
      result.ran = true;
      auto* timer = new QTimer(window.window());
      auto started = std::chrono::steady_clock::now();
      QObject::connect(timer, &QTimer::timeout, [&, timer, started] {
        const bool late = std::chrono::steady_clock::now() - started > std::chrono::seconds(20);
        if (!late && !ready(window, wiring)) return;
        timer->stop();
        EXPECT_FALSE(late) << "the awaited state never came";
        body(window, wiring);
      });
      timer->start(10);
    };
    ::testing::internal::CaptureStderr();
    result.status = run_application(std::move(o));
    result.err = ::testing::internal::GetCapturedStderr();
    return result;
  }

  static bool always(MainWindow&, EngineWiring&) { return true; }
  static void quit(MainWindow& window, EngineWiring&) { window.globals().window_chrome().close(); }

  morvane::testing::TempDir dir;
  engine::testing::RenderLog render;
  int refreshed = 0;
};

TEST_F(Startup, WithoutASettingsFileRunsOnDefaultsAndShowsTheFirstFrame) {
  const std::size_t warnings = captured_logs("configuration could not be loaded").size();
  std::uint64_t quota = 0;
  bool blocked = true;
  const Outcome r = run(
      options(), [](MainWindow& window, EngineWiring&) { return !window.globals().preview().frame().isNull(); },
      [&](MainWindow& window, EngineWiring& wiring) {
        quota = wiring.download_cache->quota();
        blocked = wiring.download_cache->is_eviction_blocked();
        EXPECT_TRUE(window.window()->isVisible());
        quit(window, wiring);  // on the launch screen: quits
      });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;
  EXPECT_EQ(quota, std::uint64_t{2048} << 20);
  EXPECT_FALSE(blocked) << "a missing projects folder is a complete inventory";
  EXPECT_EQ(captured_logs("configuration could not be loaded").size(), warnings);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "config.toml"));
  EXPECT_FALSE(captured_logs("engine session ready duration_ticks=0").empty());
  EXPECT_FALSE(captured_logs("download cache project inventory complete drafts=0 protected_media=0").empty());
  EXPECT_FALSE(render.sink_renders.empty()) << "the worker rendered the first frame";
}

TEST_F(Startup, AMalformedSettingsFileWarnsOnceAndStaysUntouched) {
  const std::string text = "[storage\ndownload_quota_mib = = 5\n";
  std::ofstream(dir.path() / "config.toml") << text;
  const std::string line = "configuration could not be loaded; using in-memory defaults without overwriting it path=" +
                           (dir.path() / "config.toml").string();
  const std::size_t before = captured_logs(line).size();
  std::uint64_t quota = 0;
  const Outcome r = run(options(), always, [&](MainWindow& window, EngineWiring& wiring) {
    quota = wiring.download_cache->quota();
    quit(window, wiring);
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(captured_logs(line).size(), before + 1);
  EXPECT_EQ(read_all(dir.path() / "config.toml"), text);
  EXPECT_EQ(quota, std::uint64_t{2048} << 20);
}

TEST_F(Startup, AnInvalidCacheRootFallsBackToTheDefaultsButKeepsTheQuota) {
  std::ofstream(dir.path() / "config.toml") << "[storage]\ndownload_quota_mib = 300\n";
  StartupOptions o = options();
  o.adjust_settings = [](settings::Settings& s) { s.storage.root = "relative/cache"; };
  const std::size_t before = captured_logs("invalid cache storage layout; using default cache locations").size();
  std::uint64_t quota = 0;
  std::optional<std::filesystem::path> download;
  const Outcome r = run(std::move(o), always, [&](MainWindow& window, EngineWiring& wiring) {
    quota = wiring.download_cache->quota();
    download = wiring.layout.disk_cache_path(7);
    quit(window, wiring);
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(captured_logs("invalid cache storage layout; using default cache locations").size(), before + 1);
  EXPECT_EQ(quota, std::uint64_t{300} << 20);
  auto defaults = storage::storage_layout_from_settings(settings::StorageSettings{});
  ASSERT_TRUE(defaults);
  EXPECT_EQ(download, storage::disk_cache_path(*defaults, 7));
}

TEST_F(Startup, FatalStepsEndWithOneErrorLineAndNoWindow) {
  struct Case {
    const char* why;
    std::function<void(StartupOptions&)> setup;
    std::string error;
  };
  const Case cases[] = {
      {"quota beyond 64-bit bytes",
       [](StartupOptions& o) {
         o.adjust_settings = [](settings::Settings& s) { s.storage.download_quota_mib = std::uint64_t{1} << 44; };
       },
       "Error: download cache quota exceeds byte range\n"},
      {"the preview engine cannot start",
       [](StartupOptions& o) {
         o.wire.make_render = []() -> engine::RenderResult<std::unique_ptr<engine::RenderContext>> {
           return std::unexpected(engine::RenderFailure{engine::RenderFailure::Kind::Compositor, "no GPU"});
         };
       },
       "Error: receiving on an empty and disconnected channel\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    StartupOptions o = options();
    c.setup(o);
    const std::size_t ready = captured_logs("engine session ready").size();
    const std::size_t inventory = captured_logs("download cache").size();
    const Outcome r = run(std::move(o), always, quit);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.error);
    EXPECT_FALSE(r.ran) << "the window is never shown";
    EXPECT_EQ(captured_logs("engine session ready").size(), ready);
    EXPECT_EQ(captured_logs("download cache").size(), inventory) << "no later step ran";
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "config.toml"));
}

TEST_F(Startup, AnIncompleteInventoryKeepsEvictionBlocked) {
  std::filesystem::create_directories(dir.path() / "projects");
  std::ofstream(dir.path() / "projects" / "stray.txt") << "not a draft";
  const std::size_t before =
      captured_logs("download cache maintenance remains blocked because project inventory was incomplete").size();
  bool blocked = false;
  const Outcome r = run(options(), always, [&](MainWindow& window, EngineWiring& wiring) {
    blocked = wiring.download_cache->is_eviction_blocked();
    quit(window, wiring);
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(blocked);
  const auto lines =
      captured_logs("download cache maintenance remains blocked because project inventory was incomplete");
  ASSERT_EQ(lines.size(), before + 1);
  EXPECT_NE(lines.back().find("entries=1 loaded=0 skipped=1 rejected_media=0"), std::string::npos) << lines.back();
}

TEST_F(Startup, CloseFromTheEditorReturnsToLaunchThenQuitsWithStatusZero) {
  bool launch_after_first = false;
  int refreshed_at_start = -1;
  const Outcome r = run(options(), always, [&](MainWindow& window, EngineWiring&) {
    ui::UiGlobals& globals = window.globals();
    refreshed_at_start = refreshed;  // start-up fills the draft list once
    globals.layout().set_launch_visible(false);  // a project is open
    globals.window_chrome().close();
    launch_after_first = globals.layout().launch_visible() && window.window()->isVisible();
    window.window()->close();  // the system close, now on the launch screen
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(launch_after_first);
  EXPECT_EQ(refreshed_at_start, 1);
  EXPECT_EQ(refreshed, 2);
}

TEST_F(Startup, AQuitRightAfterAnEditorCloseStillSavesTheProject) {
  const std::filesystem::path project = dir.path() / "open.morvane";
  bool sent = false;
  const Outcome r = run(
      options(),
      [&](MainWindow&, EngineWiring& wiring) {
        // Bind the project to a file first; the close's save goes there.
        if (!sent) sent = wiring.preview->send(preview_worker::PreviewCommand{
                       preview_worker::PreviewCommand::SaveProject{project}});
        return std::filesystem::exists(project);
      },
      [&](MainWindow& window, EngineWiring&) {
        std::filesystem::remove(project);
        ui::UiGlobals& globals = window.globals();
        globals.layout().set_launch_visible(false);
        globals.window_chrome().close();  // queues the save
        globals.window_chrome().close();  // quits at once
      });
  const auto threads = morvane::testing::other_threads();
  EXPECT_EQ(std::count(threads.begin(), threads.end(), "morvane-preview"), 0) << "the preview worker was joined";
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(project)) << "the queued save ran before the process could end";
}

TEST_F(Startup, TerminationSignalsTakeTheClosePathAndSaveTheOpenProject) {
  struct Case {
    const char* why;
    int signal;
  };
  const Case cases[] = {
      {"SIGTERM, as a session manager sends it", SIGTERM},
      {"SIGINT, as Ctrl+C in a terminal", SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::filesystem::path project = dir.path() / "signalled.morvane";
    std::filesystem::remove(project);
    bool sent = false;
    bool raised = false;
    Outcome r;
    {
      const morvane::testing::Watchdog watchdog(std::chrono::minutes(3), "the quit on a signal");
      r = run(
          options(),
          [&](MainWindow&, EngineWiring& wiring) {
            // Bind the project to a file first; the close's save goes there.
            if (!sent) sent = wiring.preview->send(preview_worker::PreviewCommand{
                           preview_worker::PreviewCommand::SaveProject{project}});
            return std::filesystem::exists(project);
          },
          [&](MainWindow& window, EngineWiring&) {
            std::filesystem::remove(project);
            window.globals().layout().set_launch_visible(false);  // a project is open
            raised = ::raise(c.signal) == 0;  // handled in the loop, after this returns
          });
    }
    EXPECT_TRUE(raised);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(project)) << "the close path's save ran before the program ended";
    EXPECT_FALSE(captured_logs("quitting on a signal signal=" + std::to_string(c.signal)).empty());
    const auto left = morvane::testing::other_threads();
    EXPECT_EQ(std::count_if(left.begin(), left.end(), [](const std::string& n) { return n.starts_with("morvane-"); }),
              0);
  }
  // The program's own actions are back once it has ended.
  struct sigaction now {};
  ASSERT_EQ(::sigaction(SIGTERM, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

bool is_ours(const std::string& name) { return name.starts_with("morvane-"); }

std::vector<std::string> ours(const std::vector<std::string>& names) {
  std::vector<std::string> kept;
  std::copy_if(names.begin(), names.end(), std::back_inserter(kept), is_ours);
  return kept;
}

TEST_F(Startup, ClosingTheWindowEndsWithEveryThreadOfOursJoined) {
  std::string main_name;
  std::getline(std::ifstream("/proc/self/comm"), main_name);
  // A GPU driver started by an earlier test may keep unnamed threads of its own.
  const auto before = morvane::testing::other_threads();
  std::vector<std::string> during;
  Outcome r;
  {
    const morvane::testing::Watchdog watchdog(std::chrono::minutes(3), "the start-up and quit");
    r = run(options(), always, [&](MainWindow& window, EngineWiring&) {
      during = morvane::testing::other_threads();
      window.window()->close();  // the system close, on the launch screen
    });
  }
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_GE(ours(during).size(), 10u) << fmt::format("{}", fmt::join(during, ", "));
  // A thread that was never named carries the name of the thread that
  // started it; ours are all started from the UI thread or from our own.
  EXPECT_EQ(std::count(during.begin(), during.end(), main_name), std::count(before.begin(), before.end(), main_name))
      << "an unnamed thread: " << fmt::format("{}", fmt::join(during, ", "));
  const auto left = ours(morvane::testing::other_threads());
  EXPECT_TRUE(left.empty()) << fmt::format("{}", fmt::join(left, ", "));
}

TEST_F(Startup, AQuitDuringAnExportCancelsItAndLeavesNothingInItsFolder) {
  if (!render::RenderContext::create()) MORVANE_SKIP_OR_FAIL_WITHOUT_GPU("exports render on the GPU");
  const std::filesystem::path folder = dir.path() / "exports";
  std::filesystem::create_directories(folder);
  const auto staging_exists = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().filename().string().starts_with(".morvane-export")) return true;
    return false;
  };
  using C = preview_worker::PreviewCommand;
  bool sent = false;
  Outcome r;
  {
    const morvane::testing::Watchdog watchdog(std::chrono::minutes(3), "the quit during an export");
    r = run(
        options(),
        [&](MainWindow&, EngineWiring& wiring) {
          if (!sent) {
            // Ten minutes of colour: the export is still running at the quit.
            sent = wiring.preview->send(C{C::DropGenerator{
                       models::Generator{models::Generator::SolidColor{{200, 40, 40, 255}}}, "", 0, 24 * 600, 0, {},
                       {}}}) &&
                   wiring.preview->send(C{C::Export{folder / "out.mp4", 64, std::nullopt}});
          }
          return staging_exists();
        },
        [&](MainWindow& window, EngineWiring&) { window.window()->close(); });
  }
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_empty(folder)) << "neither the output nor its staging directory is left";
  EXPECT_FALSE(captured_logs("export job cancelled path=" + (folder / "out.mp4").string()).empty());
  const auto left = morvane::testing::other_threads();
  EXPECT_EQ(std::count(left.begin(), left.end(), "morvane-export"), 0);
  EXPECT_EQ(std::count(left.begin(), left.end(), "morvane-preview"), 0);
}

// Every callback the engine wiring owns, by global and name, in the order
// the wiring installs them (the account's five come only with its worker).
struct Installed {
  const char* name;
  std::function<bool(ui::UiGlobals&)> has_handler;
};

// clang-format off
#define MV_INSTALLED(global, callback) \
  Installed{#global "." #callback, [](ui::UiGlobals& g) { return g.global().has_##callback##_handler(); }}
// clang-format on

const std::vector<Installed>& engine_handlers() {
  static const std::vector<Installed> table = {
      MV_INSTALLED(stock_search, search),
      MV_INSTALLED(stock_search, load_more),
      MV_INSTALLED(stock_search, import_item),
      MV_INSTALLED(templates, load),
      MV_INSTALLED(templates, use_template),
      MV_INSTALLED(ai_media, generate),
      MV_INSTALLED(ai_media, import_result),
      MV_INSTALLED(ai_media, refresh_provider),
      MV_INSTALLED(text_presets, retry),
      MV_INSTALLED(lottie_stickers, retry),
      MV_INSTALLED(sound_effects, retry),
      MV_INSTALLED(sound_effects, download),
      MV_INSTALLED(inspector, load_luts),
      MV_INSTALLED(inspector, set_clip_lut),
      MV_INSTALLED(assistant, send_prompt),
      MV_INSTALLED(assistant, stop),
      MV_INSTALLED(assistant, decline_action),
      MV_INSTALLED(assistant, approve_action),
      MV_INSTALLED(assistant, apply_plan),
      MV_INSTALLED(assistant, discard_plan),
      MV_INSTALLED(assistant, new_chat),
      MV_INSTALLED(assistant, open_chat),
      MV_INSTALLED(assistant, project_request),
      MV_INSTALLED(assistant, save_project_rules),
      MV_INSTALLED(editor, seek),
      MV_INSTALLED(editor, request_frame),
      MV_INSTALLED(editor, refresh_frame),
      MV_INSTALLED(preview, set_viewport_size),
      MV_INSTALLED(editor, drop_media),
      MV_INSTALLED(editor, drop_generator),
      MV_INSTALLED(editor, set_main_lane_magnet),
      MV_INSTALLED(editor, import_media),
      MV_INSTALLED(editor, delete_media),
      MV_INSTALLED(editor, locate_media),
      MV_INSTALLED(editor, relink_folder),
      MV_INSTALLED(editor, undo),
      MV_INSTALLED(editor, redo),
  };
  return table;
}

#undef MV_INSTALLED

TEST_F(Startup, EveryWorkerRunsAndEveryEngineHandlerIsInstalled) {
  std::vector<std::string> missing;
  std::vector<std::string> threads;
  const Outcome r = run(options(), always, [&](MainWindow& window, EngineWiring& wiring) {
    for (const Installed& row : engine_handlers()) {
      if (!row.has_handler(window.globals())) missing.emplace_back(row.name);
    }
    threads = morvane::testing::other_threads();
    quit(window, wiring);
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(missing.empty()) << fmt::format("{}", fmt::join(missing, ", "));
  // Thread names are cut to 15 bytes.
  for (const char* name : {"morvane-thumbs", "morvane-strips", "morvane-proxy", "morvane-preview", "morvane-cloud",
                           "morvane-templat", "morvane-ai-medi", "morvane-text-pr", "morvane-lottie", "morvane-sfx",
                           "morvane-luts", "morvane-agent"}) {
    EXPECT_EQ(std::count(threads.begin(), threads.end(), name), 1) << name;
  }
}

}  // namespace
}  // namespace morvane::desktop::app
