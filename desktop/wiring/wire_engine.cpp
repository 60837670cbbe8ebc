#include "desktop/wiring/wire_engine.hpp"

#include <set>

#include "cloud/auth.hpp"
#include "core/bounded_file.hpp"
#include "core/log.hpp"
#include "desktop/cache_registry/inventory.hpp"
#include "desktop/drafts/identity.hpp"
#include "desktop/external_open/external_open.hpp"
#include "desktop/lottie_stickers/lottie_stickers.hpp"
#include "desktop/lut_catalog/lut_catalog.hpp"
#include "desktop/preview_worker/worker_loop.hpp"
#include "desktop/proxy/proxy_worker.hpp"
#include "desktop/sfx/sfx.hpp"
#include "desktop/strips/strip_caches.hpp"
#include "desktop/text_presets/text_presets.hpp"
#include "desktop/thumbnails/thumbnail_worker.hpp"
#include "desktop/wiring/agent_host.hpp"
#include "desktop/wiring/assistant_binding.hpp"
#include "desktop/wiring/dialogs.hpp"
#include "desktop/wiring/preview_handlers.hpp"
#include "desktop/wiring/session.hpp"
#include "desktop/wiring/template_pick.hpp"
#include "desktop/wiring/wire_assistant.hpp"
#include "models/project_file.hpp"
#include "render/engine_services.hpp"

namespace morvane::desktop::app {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::wire_engine";

constexpr storage::CacheId kDownloadCache = 7;

// Keeps a catalogue worker's sender and thread, or passes its spawn error on.
template <class Request>
std::expected<void, std::string> keep_worker(std::expected<catalogs::CatalogWorkerHandle<Request>, std::string> handle,
                                             std::optional<Sender<Request>>& sender,
                                             std::vector<NamedThread>& threads) {
  if (!handle) return std::unexpected(handle.error());
  sender = std::move(handle->sender);
  threads.push_back(std::move(handle->thread));
  return {};
}

}  // namespace

WireServices program_wire_services() {
  WireServices services;
  services.make_render = render::gpu_render_context_factory();
  services.projects_dir = drafts::drafts_root();
  return services;
}

EngineWiring::~EngineWiring() { shut_down(); }

void EngineWiring::shut_down() {
  // 1. The producers that only feed the preview worker: the long-lived
  // ones first (they may open programs), then the one-shot threads and the
  // reapers of the programs opened.
  agent.reset();
  app_control.reset();
  catalogs = {};
  agent_thread.request_stop();
  for (NamedThread& worker : catalog_threads) worker.request_stop();
  agent_thread.join();
  for (NamedThread& worker : catalog_threads) worker.join();
  catalog_threads.clear();
  if (one_shots) one_shots->stop_and_join();
  external_open::join_system_launcher_reapers();

  // 2. A proxy finished from now on stays on disk for the next run.
  if (proxy_slot) proxy_slot->close();

  // 3. The preview worker ends after what is queued for it. The workers it
  // feeds are told to stop now, so that an encode in progress ends while it
  // does; nothing they would still be sent matters at quit.
  proxy_thread.request_stop();
  thumbnails_thread.request_stop();
  strips_thread.request_stop();
  preview.reset();
  cache_registry.reset();  // holds a preview sender too
  refresh_drafts = nullptr;
  preview_thread.stop_and_join();

  // 4. The workers it feeds, once it has ended.
  proxy_thread.join();
  thumbnails.reset();
  thumbnails_thread.join();
  strips.reset();
  strips_thread.join();
  audio = audio::AudioOutput();
  if (poster) poster->close();
}

std::expected<std::unique_ptr<EngineWiring>, std::string> wire_engine(MainWindow& window,
                                                                      storage::SharedStorageLayout layout,
                                                                      std::uint64_t download_quota_bytes,
                                                                      jobs::JobRegistry job_registry,
                                                                      WireServices services) {
  const WindowRef ref(window);
  ui::UiGlobals& globals = window.globals();
  UiRecords records;
  auto poster = std::make_shared<BindingPoster>(globals, records);
  const std::thread::id ui_thread = std::this_thread::get_id();

  // 2. Audio output (a missing device is no failure).
  audio::AudioOutput audio_output = services.open_audio ? audio::start_audio_output() : audio::AudioOutput();

  // 3. The activity gate.
  auto gate = std::make_shared<ActivityGate>();

  // 4. Thumbnails. From here on a failed step returns: the threads started
  // so far are stopped and joined as their owners go.
  auto [thumbs_tx, thumbs_rx] = channel<ThumbnailRequest>();
  auto thumbs_thread = thumbnails::start_thumbnail_worker(
      std::move(thumbs_rx), strips::make_media_backend(),
      thumbnails::make_ui_thumbnail_outlet(poster, UiHandle<EditorState>(records.editor, ui_thread)), gate);
  if (!thumbs_thread) return std::unexpected(thumbs_thread.error());

  // 5. Strips: the preview worker sends the strip worker's own messages.
  auto [strips_tx, strips_rx] = channel<strips::StripWorkerMessage>();
  auto revision = std::make_shared<strips::StripsRevision>();
  auto strips_thread = strips::start_strip_worker(
      std::move(strips_rx), strips::make_media_backend(),
      strips::make_ui_strip_outlet(poster, UiHandle<strips::StripsRevision>(revision, ui_thread)), gate);
  if (!strips_thread) return std::unexpected(strips_thread.error());

  // 6. Proxies; the slot is filled once the preview worker is ready.
  auto proxy_slot = std::make_shared<ProxySlot>();
  auto [proxy_tx, proxy_rx] = channel<ProxyRequest>();
  auto proxy_thread = proxy::spawn_proxy_worker(std::move(proxy_rx), layout, gate, proxy_slot_deliverer(proxy_slot));
  if (!proxy_thread) return std::unexpected(proxy_thread.error());

  // 7. The preview worker.
  auto [commands_tx, commands_rx] = channel<preview_worker::PreviewCommand>();
  auto [ready_tx, ready_rx] = bounded_channel<preview_worker::ReadyMessage>(1);
  preview_worker::PublicationContext ctx{
      poster,
      thumbs_tx,
      strips_tx,
      std::move(proxy_tx),
      audio_output.mixer,
      UiHandle<EditorState>(records.editor, ui_thread),
      UiHandle<ExportState>(records.export_state, ui_thread),
  };
  preview_worker::WorkerStart start{std::move(commands_rx),
                                    std::move(ready_tx),
                                    std::move(ctx),
                                    UiHandle<PreviewState>(records.preview, ui_thread),
                                    services.make_render,
                                    preview_worker::kHistoryLimit};
  auto preview_thread =
      NamedThread::start("morvane-preview", [start = std::move(start)](std::stop_token stop) mutable {
        start.stop = std::move(stop);
        preview_worker::run_preview_worker(std::move(start));
      });
  if (!preview_thread) return std::unexpected(preview_thread.error());

  // 8. Wait for the engine. A worker that could not start has ended by
  // itself and is joined here.
  auto ready = ready_rx.recv();
  if (!ready) return std::unexpected(std::string("receiving on an empty and disconnected channel"));
  if (!*ready) return std::unexpected(ready->error());

  auto wiring = std::make_unique<EngineWiring>(preview_worker::PreviewWorkerHandle(std::move(commands_tx)), layout);
  wiring->preview_thread = std::move(*preview_thread);
  wiring->poster = poster;
  wiring->audio = std::move(audio_output);
  wiring->gate = gate;
  wiring->proxy_slot = proxy_slot;
  wiring->proxy_thread = std::move(*proxy_thread);
  wiring->thumbnails = std::move(thumbs_tx);
  wiring->thumbnails_thread = std::move(*thumbs_thread);
  wiring->strips = std::move(strips_tx);
  wiring->strips_thread = std::move(*strips_thread);
  wiring->refresh_drafts = services.refresh_drafts;
  if (!wiring->refresh_drafts) {
    wiring->refresh_drafts = [poster, editor = UiHandle<EditorState>(records.editor, ui_thread),
                              root = services.projects_dir] {
      session::refresh_draft_list(editor, root);
      poster->sync();
    };
  }

  // 9. Proxies may reach the worker from now on.
  proxy_slot->fill(*wiring->preview);
  log::debug(kLogTarget, "engine session ready", log::kv("duration_ticks", (*ready)->duration_ticks),
             log::kv("tl_rate", fmt::format("{}/{}", (*ready)->frame_rate.num, (*ready)->frame_rate.den)));

  // 10-11. The download cache, blocked until the inventory is complete.
  {
    auto guard = layout.read();
    const auto download_dir = storage::disk_cache_path(guard.layout(), kDownloadCache);
    if (!download_dir) return std::unexpected(std::string("download cache has no disk path"));
    wiring->download_cache = cloud::DownloadCache::make(*download_dir, download_quota_bytes);
    wiring->download_cache->block_eviction();
    const cache_registry::ProjectFilesInventory inventory =
        cache_registry::inventory_project_files(*wiring->download_cache, services.projects_dir);
    if (inventory.complete()) {
      wiring->download_cache->allow_eviction();
      log::info(kLogTarget, "download cache project inventory complete", log::kv("drafts", inventory.loaded),
                log::kv("protected_media", inventory.protected_media));
    } else {
      log::warn(kLogTarget, "download cache maintenance remains blocked because project inventory was incomplete",
                log::kv("entries", inventory.entries), log::kv("loaded", inventory.loaded),
                log::kv("skipped", inventory.skipped), log::kv("rejected_media", inventory.rejected),
                log::kv("draft_limit", inventory.draft_limit), log::kv("byte_limit", inventory.byte_limit));
    }
  }

  // 12. The cache registry over the worker, the layout, the window's UI
  // caches and the download cache.
  {
    auto registry = cache_registry::CacheRegistry::create(cache_registry::CacheRegistryParts{
        *wiring->preview,
        layout,
        cache_registry::UiCacheAccess{poster, UiHandle<cache_registry::UiCaches>(records.ui_caches, ui_thread)},
        wiring->download_cache,
        services.projects_dir,
        {},
        {},
    });
    if (!registry) return std::unexpected(registry.error());
    wiring->cache_registry = std::make_shared<cache_registry::CacheRegistry>(std::move(*registry));
  }

  // 13-20. The catalogue and account workers, each writing its own record
  // through a poster that copies it into its global.
  const std::shared_ptr<const catalogs::CacheDirectorySource> directories = catalogs::shared_layout_directories(layout);
  const auto api = std::make_shared<catalogs::FixedApiBaseUrl>(services.api_base.value_or(cloud::api_base_url()));
  const auto catalog_services = [&](std::shared_ptr<UiPoster> record_poster) {
    return catalogs::CatalogServices{std::move(record_poster), directories, api, nullptr, wiring->one_shots};
  };
  CatalogRecords& cat = wiring->catalog_records;
  const CatalogPosters posters = catalog_record_posters(poster, QPointer<ui::UiGlobals>(&globals), cat);
  wire_catalogs::CatalogSenders& senders = wiring->catalogs;
  std::vector<NamedThread>& threads = wiring->catalog_threads;
  // 13-15. Stock search, templates and AI media.
  {
    stock_search::StockBackendConfig config;
    if (!services.settings_path.empty()) config.settings_path = services.settings_path;
    auto kept = keep_worker(stock_search::spawn_stock_worker(
                                UiHandle<stock_search::StockSearchState>(cat.stock, ui_thread), *wiring->preview,
                                wiring->download_cache, catalog_services(posters.stock), config),
                            senders.stock, threads);
    if (!kept) return std::unexpected(kept.error());
  }
  {
    auto kept = keep_worker(
        templates::spawn_templates_worker(
            UiHandle<templates::TemplatesState>(cat.templates, ui_thread), *wiring->preview, wiring->download_cache,
            window_template_pick_launcher(make_window_dialog_provider(ref), ref), catalog_services(posters.templates)),
        senders.templates, threads);
    if (!kept) return std::unexpected(kept.error());
  }
  {
    ai_media::AiMediaServices ai_services =
        services.ai_media_services ? services.ai_media_services(posters.ai_media, wiring->download_cache)
                                   : ai_media::default_ai_media_services(posters.ai_media, wiring->download_cache);
    auto kept = keep_worker(ai_media::spawn_ai_media_worker(UiHandle<ai_media::AiMediaState>(cat.ai_media, ui_thread),
                                                            *wiring->preview, std::move(ai_services)),
                            senders.ai_media, threads);
    if (!kept) return std::unexpected(kept.error());
  }

  // 16. The account worker, its view mirrored into `AccountState`.
  if (services.start_account) {
    auto record = std::make_shared<AccountRecord>();
    wiring->account_record = record;
    auto account_poster = std::make_shared<SyncingPoster>(
        poster, [globals = QPointer<ui::UiGlobals>(&globals), weak = std::weak_ptr<AccountRecord>(record)] {
          const std::shared_ptr<AccountRecord> live = weak.lock();
          if (!globals.isNull() && live) bind_account(live->state, globals->account());
        });
    auto account = account::spawn_account_worker(
        std::move(account_poster),
        UiHandle<account::AccountView>(std::shared_ptr<account::AccountView>(record, &record->view), ui_thread));
    if (!account) return std::unexpected(account.error());
    senders.account = account->requests;
    threads.push_back(std::move(account->thread));
    (void)account->requests.send(account::AccountRequest::LoadAtStart);
  }

  // 17-20. Text presets, Lottie stickers, sound effects and LUTs.
  {
    auto kept = keep_worker(
        text_presets::spawn_text_presets_worker(UiHandle<text_presets::TextPresetsState>(cat.text_presets, ui_thread),
                                                wiring->registries.presets, catalog_services(posters.text_presets)),
        senders.text_presets, threads);
    if (!kept) return std::unexpected(kept.error());
  }
  {
    auto kept = keep_worker(
        lottie_stickers::spawn_lottie_worker(UiHandle<lottie_stickers::LottieStickersState>(cat.lottie, ui_thread),
                                             wiring->registries.lottie, catalog_services(posters.lottie)),
        senders.lottie_stickers, threads);
    if (!kept) return std::unexpected(kept.error());
  }
  {
    auto kept = keep_worker(
        sfx::spawn_sfx_worker(UiHandle<sfx::SoundEffectsState>(cat.sound_effects, ui_thread), *wiring->preview,
                              wiring->download_cache, catalog_services(posters.sound_effects)),
        senders.sound_effects, threads);
    if (!kept) return std::unexpected(kept.error());
  }
  {
    auto kept = keep_worker(lut_catalog::spawn_lut_worker(UiHandle<lut_catalog::InspectorLutState>(cat.luts, ui_thread),
                                                          wiring->registries.luts, catalog_services(posters.luts)),
                            senders.luts, threads);
    if (!kept) return std::unexpected(kept.error());
  }
  wire_catalogs::install_catalog_handlers(globals, senders);

  // 21. The assistant, with the project and app tools of this window.
  {
    wiring->assistant = std::make_shared<agent::AssistantState>();
    wiring->assistant->provider_configured = globals.assistant().configured();
    wiring->assistant->settings_path_text = globals.assistant().settings_path().toStdString();
    ProgramAgentHost host =
        program_agent_host(window, records.editor, poster, *wiring->preview, *wiring->cache_registry, job_registry,
                           services.settings_path, services.make_render);
    wiring->app_control = std::move(host.app);
    auto agent = agent::spawn_agent_worker(
        *wiring->preview,
        agent::AssistantUiHandle{assistant_poster(poster, wiring->assistant, QPointer<ui::UiGlobals>(&globals)),
                                 UiHandle<agent::AssistantState>(wiring->assistant, ui_thread)},
        std::move(host.context));
    if (!agent) return std::unexpected(agent.error());
    wiring->agent = agent->handle;
    wiring->agent_thread = std::move(agent->thread);
    wire_assistant::install_assistant_handlers(globals, *wiring->agent, *wiring->preview);
  }

  // 22. Tell the assistant which project is open.
  {
    const std::string path = globals.editor().project_path().toStdString();
    agent::send_initial_project(*wiring->agent,
                                path.empty() ? std::nullopt : std::optional<std::filesystem::path>(path));
  }

  // 23, 25. The preview, frame and history handlers.
  install_preview_handlers(ref,
                           PreviewHandlerDeps{*wiring->preview, gate, wiring->audio.playback, wiring->audio.mixer});

  // The first projection may already be queued; copy what is there now.
  poster->sync();
  return wiring;
}

}  // namespace morvane::desktop::app
