#pragma once
// The engine wiring: creates every worker channel, starts the workers, waits
// until the preview worker's engine is ready, runs the project inventory
// that decides whether the download cache may be trimmed, installs the
// preview, history and account handlers and hands everything back as one
// `EngineWiring` record, which `main` keeps until the event loop ends.
//
// Runs on the UI thread. The record owns every long-lived thread of the
// program, each a `NamedThread`, and the set of one-shot threads (settings
// page jobs, a template's apply, the font list).
//
// Start-up goes from the last consumer to the first producer, so that every
// sender has its receiver: the audio output ("morvane-audio-m"), thumbnails
// ("morvane-thumbs"), strips ("morvane-strips"), proxies ("morvane-proxy"),
// the preview worker ("morvane-preview", which sends to all four), and once
// it is ready the catalogue workers, the account worker and the assistant
// ("morvane-agent"), which send to it. `EngineWiring::shut_down` stops them
// in the reverse order; see there.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cloud/cache.hpp"
#include "core/channel.hpp"
#include "core/named_thread.hpp"
#include "core/thread_set.hpp"
#include "desktop/account/worker.hpp"
#include "desktop/agent/run.hpp"
#include "desktop/ai_media/ai_media.hpp"
#include "desktop/audio/audio_output.hpp"
#include "desktop/cache_registry/registry.hpp"
#include "desktop/preview_worker/handle.hpp"
#include "desktop/strips/activity_gate.hpp"
#include "desktop/strips/strip_worker.hpp"
#include "desktop/thumbnails/thumbnail_request.hpp"
#include "desktop/wiring/app_control_ui.hpp"
#include "desktop/wiring/catalog_binding.hpp"
#include "desktop/wiring/handoffs.hpp"
#include "desktop/wiring/library_helpers.hpp"
#include "desktop/wiring/main_window.hpp"
#include "desktop/wiring/ui_binding.hpp"
#include "desktop/wiring/wire_catalogs.hpp"
#include "engine/render_context.hpp"
#include "jobs/job_registry.hpp"
#include "storage/shared_layout.hpp"

namespace morvane::desktop::app {

struct WireServices {
  // The preview engine's renderer; the GPU one in the program.
  engine::RenderContextFactory make_render;
  // Off in tests: no audio device is opened.
  bool open_audio = true;
  // Off in tests: no account worker starts (its start-up load reads the
  // system's credential store and the network).
  bool start_account = true;
  // The settings file the stock search and the assistant read.
  std::filesystem::path settings_path;
  // The catalogue workers' service address; none: the configured one.
  std::optional<std::string> api_base;
  // The AI media worker's services; none: the system's credential store and
  // endpoints.
  std::function<ai_media::AiMediaServices(std::shared_ptr<UiPoster>, std::shared_ptr<cloud::DownloadCache>)>
      ai_media_services;
  // The draft store's folder (the inventory's `projects`).
  std::filesystem::path projects_dir;
  // Rebuilds the launch screen's draft list after a close from the editor.
  std::function<void()> refresh_drafts;
};

// The real services of the program.
WireServices program_wire_services();

struct EngineWiring {
  // Empty once shut down.
  std::optional<preview_worker::PreviewWorkerHandle> preview;
  NamedThread preview_thread;
  std::shared_ptr<BindingPoster> poster;
  storage::SharedStorageLayout layout;
  audio::AudioOutput audio;
  std::shared_ptr<ActivityGate> gate;
  std::shared_ptr<ProxySlot> proxy_slot;
  NamedThread proxy_thread;
  std::optional<Sender<ThumbnailRequest>> thumbnails;
  NamedThread thumbnails_thread;
  std::optional<Sender<strips::StripWorkerMessage>> strips;
  NamedThread strips_thread;
  std::shared_ptr<cloud::DownloadCache> download_cache;
  std::shared_ptr<cache_registry::CacheRegistry> cache_registry;
  std::shared_ptr<AccountRecord> account_record;
  // The stock search, templates, AI media, account, text presets, Lottie,
  // sound effects and LUT workers: their request senders, threads and
  // records, and the registries the library drops and the LUT choice read.
  wire_catalogs::CatalogSenders catalogs;
  std::vector<NamedThread> catalog_threads;
  CatalogRecords catalog_records;
  LibraryRegistries registries;
  // The assistant: its handle, thread and record, and the app tools' window
  // side, which lives on the UI thread as long as the window.
  std::optional<agent::AgentWorkerHandle> agent;
  NamedThread agent_thread;
  std::shared_ptr<agent::AssistantState> assistant;
  std::optional<AppControlBinding> app_control;
  std::function<void()> refresh_drafts;
  // The one-shot threads: the settings page's jobs, a template's apply, the
  // inspector's font list.
  std::shared_ptr<ThreadSet> one_shots = std::make_shared<ThreadSet>();

  EngineWiring(preview_worker::PreviewWorkerHandle handle, storage::SharedStorageLayout shared)
      : preview(std::move(handle)), layout(std::move(shared)) {}
  EngineWiring(EngineWiring&&) = default;
  ~EngineWiring();

  // After the event loop, with the UI globals gone (their handlers hold
  // senders too); every step drops the senders the record holds to the
  // threads it ends, tells them to stop and joins them:
  //  1. the producers that only feed the preview worker: the assistant (a
  //     prompt in progress is cancelled), the catalogue and account workers
  //     (a download or a service call in progress is cancelled, a partial
  //     file removed), then the one-shot threads and the reapers of the
  //     programs opened;
  //  2. the proxy slot is closed: a proxy that finishes now stays on disk;
  //  3. the preview worker, which first handles every command queued (a save
  //     the last close asked for) and writes a due autosave, then cancels a
  //     running export (removing its partial output) and joins its thread;
  //     the workers it feeds are told to stop as it begins, so that their
  //     long work ends meanwhile;
  //  4. those workers, joined once the preview worker has ended: proxies (an
  //     encode in progress is cancelled and its partial file deleted),
  //     thumbnails, strips, and the audio output with its mix thread.
  // Safe to call twice.
  void shut_down();
};

std::expected<std::unique_ptr<EngineWiring>, std::string> wire_engine(MainWindow& window,
                                                                      storage::SharedStorageLayout layout,
                                                                      std::uint64_t download_quota_bytes,
                                                                      jobs::JobRegistry job_registry,
                                                                      WireServices services);

}  // namespace morvane::desktop::app
