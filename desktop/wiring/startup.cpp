#include "desktop/wiring/startup.hpp"

#include <QGuiApplication>
#include <QStandardPaths>
#include <QVariantList>

#include <cstdio>
#include <memory>

#include "core/log.hpp"
#include "desktop/cache_registry/inventory.hpp"
#include "desktop/drafts/api.hpp"
#include "desktop/drafts/identity.hpp"
#include "desktop/external_open/external_open.hpp"
#include "desktop/wiring/dialogs.hpp"
#include "desktop/wiring/file_drops.hpp"
#include "desktop/wiring/library_helpers.hpp"
#include "desktop/wiring/quit_signals.hpp"
#include "desktop/wiring/window_controls.hpp"
#include "desktop/wiring/wire_canvas.hpp"
#include "desktop/wiring/wire_inspector.hpp"
#include "desktop/wiring/wire_settings.hpp"
#include "desktop/wiring/wire_timeline.hpp"
#include "jobs/job_registry.hpp"
#include "storage/layout.hpp"

namespace morvane::desktop::app {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop";

// 2^44 MiB and more do not fit in 64 bits as bytes.
constexpr std::uint64_t kQuotaMibLimit = std::uint64_t{1} << 44;

int fail(const std::string& text) {
  std::fprintf(stderr, "Error: %s\n", text.c_str());
  std::fflush(stderr);
  return 1;
}

// The settings of the file, or the defaults: a missing file says nothing,
// any other failure one warning; the file is never written here.
settings::Settings load_or_default(const std::filesystem::path& path) {
  auto loaded = settings::load_settings(path);
  if (loaded) return std::move(*loaded);
  log::warn(kLogTarget, "configuration could not be loaded; using in-memory defaults without overwriting it",
            log::kv("path", path.string()));
  return settings::Settings{};
}

void install_timeline_wiring(const WindowRef& ref, EngineWiring& wiring) {
  MainWindow* main = ref.upgrade();
  if (main == nullptr || !wiring.preview) return;
  auto context = std::make_shared<session::SessionContext>();
  context->draft_root = drafts::drafts_root();
  if (std::shared_ptr<cloud::DownloadCache> cache = wiring.download_cache) {
    context->protect_target_downloads = [cache](const std::filesystem::path& project) {
      cache_registry::protect_target_project_downloads(*cache, project);
    };
  }
  TimelineServices services;
  services.switch_session = [handle = *wiring.preview, context](const session::SessionTarget& target) mutable {
    session::switch_session(handle, context, target);
  };
  services.delete_draft = [](const std::filesystem::path& project) { drafts::delete_draft(project); };
  services.refresh_drafts = wiring.refresh_drafts;
  services.default_export_path = default_export_path();
  services.open_external = [opener = std::make_shared<external_open::ExternalOpener>()](const std::string& path) {
    return opener->reveal(path);
  };
  services.start_export_dialog = [dialogs = make_window_dialog_provider(ref), ref](const std::string&) {
    return export_destination_dialog(*dialogs, ref);
  };
  wire_timeline_callbacks(main->globals(), *wiring.preview, std::move(services));
}

void install_canvas_wiring(const WindowRef& ref, EngineWiring& wiring) {
  MainWindow* main = ref.upgrade();
  if (main == nullptr) return;
  CanvasWiring canvas;
  canvas.audio.mixer = wiring.audio.mixer;
  canvas.audio.clock = wiring.audio.playback;
  canvas.audio.sample_rate = wiring.audio.sample_rate;
  canvas.gate = wiring.gate;
  canvas.strips = wiring.strips;
  canvas.caches = &strips::ui_strip_caches();
  wire_canvas_callbacks(main->globals(), std::move(canvas));
}

void install_helper_wiring(const WindowRef& ref, EngineWiring& wiring) {
  MainWindow* main = ref.upgrade();
  if (main == nullptr || !wiring.preview) return;
  wire_helper_callbacks(main->globals(), *wiring.preview);
}

// Steps 15-19: the timeline, settings, canvas, helper and look wirings.
void wire_remaining_callbacks(const WindowRef& ref, EngineWiring& wiring, const std::filesystem::path& settings_path,
                              const settings::Settings& settings, std::uint64_t quota_mib) {
  ui::UiGlobals& globals = ref.upgrade()->globals();
  if (wiring.cache_registry) {
    wire_settings::SettingsWiring page{.settings_path = settings_path,
                                       .settings = settings,
                                       .download_quota_mib = quota_mib,
                                       .registry = *wiring.cache_registry,
                                       .worker = *wiring.preview,
                                       .poster = wiring.poster,
                                       .move_tasks = wire_settings::dialog_cache_move_tasks(
                                           make_window_dialog_provider(ref), ref),
                                       .opener = std::make_shared<account::SystemExternalOpener>(),
                                       .threads = std::make_shared<wire_settings::PageThreads>(wiring.one_shots),
                                       .probe = wire_settings::probe_connection,
                                       .assistant = wiring.assistant};
    wire_settings::wire_settings_callbacks(globals, std::move(page));
  }
  install_close_handlers(ref, *wiring.preview, wiring.refresh_drafts);
  wire_look_callbacks(ref, *wiring.preview, wiring.poster, wiring.one_shots.get());
  wire_library_handlers(ref, *wiring.preview, wiring.registries, make_window_dialog_provider(ref));
  install_file_drops(ref, *wiring.preview);
  install_timeline_wiring(ref, wiring);
  install_canvas_wiring(ref, wiring);
  install_helper_wiring(ref, wiring);
}

}  // namespace

int run_application(StartupOptions options) {
  // 1. Logging first.
  if (options.install_logging) log::install_logging();

  // 2. The toolkit with its default Qt Quick back end.
  std::unique_ptr<QGuiApplication> owned_app;
  if (QCoreApplication::instance() == nullptr) {
    static int argc = 1;
    static char name[] = "morvane";
    static char* argv[] = {name, nullptr};
    owned_app = std::make_unique<QGuiApplication>(argc, argv);
  }
  QGuiApplication::setQuitOnLastWindowClosed(false);

  // 3. The main window, hidden until the loop runs.
  auto window = MainWindow::create();
  if (!window) return fail(window.error());
  MainWindow& main_window = **window;
  ui::UiGlobals& globals = main_window.globals();

  // 4. The shell's two chrome flags start cleared, whatever the markup bound.
  globals.layout().set_menu_bar_visible(false);
  globals.layout().set_frameless(false);

  // 5-6. The chrome set-up and the window controls.
  const WindowRef ref(main_window);
  ui::QtUiPoster chrome_poster(main_window.window());
  if (auto posted = post_window_chrome_setup(chrome_poster, ref); !posted) return fail(posted.error());
  install_window_controls(ref);

  // 7-8. Settings, and the quota they give.
  const std::filesystem::path settings_path = options.settings_path.value_or(settings::settings_file_path());
  settings::Settings settings = load_or_default(settings_path);
  if (options.adjust_settings) options.adjust_settings(settings);
  const std::uint64_t quota_mib = settings.storage.download_quota_mib;

  // 9-10. The cache layout, with one retry on the defaults.
  auto layout = storage::storage_layout_from_settings(settings.storage);
  if (!layout) {
    log::error(kLogTarget, "invalid cache storage layout; using default cache locations",
               log::kv("error", layout.error().message()));
    layout = storage::storage_layout_from_settings(settings::StorageSettings{});
    if (!layout) return fail("default cache storage layout is invalid: " + std::string(layout.error().message()));
  }
  storage::SharedStorageLayout shared_layout(std::move(*layout));

  // 11. The quota in bytes must fit in 64 bits.
  if (quota_mib >= kQuotaMibLimit) return fail("download cache quota exceeds byte range");

  // 12. The job registry.
  jobs::JobRegistry job_registry = jobs::JobRegistry::create();

  // 13. The assistant's first values.
  ui::AssistantState& assistant = globals.assistant();
  assistant.set_transcript(QVariantList());
  assistant.set_configured(settings::ai_provider_configured(settings.ai));
  assistant.set_settings_path(QString::fromStdString(settings_path.string()));

  // 14. The engine wiring.
  options.wire.settings_path = settings_path;
  auto wiring = wire_engine(main_window, shared_layout, quota_mib << 20, job_registry, options.wire);
  if (!wiring) return fail(wiring.error());

  // 15-19.
  wire_remaining_callbacks(ref, **wiring, settings_path, settings, quota_mib);

  // 20. SIGTERM and SIGINT take the window's close path to its end.
  auto signals = QuitSignals::install([ref, preview = *(*wiring)->preview,
                                       refresh = (*wiring)->refresh_drafts](int signal) mutable {
    log::info(kLogTarget, "quitting on a signal", log::kv("signal", signal));
    request_quit(ref, preview, refresh);
  });
  if (!signals) log::warn(kLogTarget, "quit signals not handled", log::kv("error", signals.error()));

  // 21. Show the window and run the loop.
  main_window.window()->show();
  if (options.on_running) {
    auto hook = std::move(options.on_running);
    (void)chrome_poster.post(
        [&main_window, &wiring, hook = std::move(hook)]() mutable { hook(main_window, **wiring); });
  }
  const int status = QGuiApplication::exec();

  // The signal handlers go first (a second signal now ends the program at
  // once), then the window and its globals: their handlers hold the
  // workers' senders. Then the wiring stops and joins every thread in its
  // order; the preview worker still handles what is queued for it (a save
  // the last close asked for).
  if (signals) signals->reset();
  chrome_poster.close();
  (*wiring)->poster->close();
  window->reset();
  (*wiring)->shut_down();
  wiring->reset();
  if (status != 0) return fail("the event loop ended with status " + std::to_string(status));
  return 0;
}

std::string default_export_path() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
  if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
  if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
  const std::filesystem::path path = std::filesystem::path(folder.toStdString()) / "untitled.mp4";
  return path.string();
}

}  // namespace morvane::desktop::app
