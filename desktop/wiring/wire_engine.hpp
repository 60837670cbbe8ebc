#pragma once
// The engine wiring: creates every worker channel, starts the workers, waits
// until the preview worker's engine is ready, runs the project inventory
// that decides whether the download cache may be trimmed, installs the
// preview, history and account handlers and hands everything back as one
// `EngineWiring` record, which `main` keeps until the event loop ends.
//
// Runs on the UI thread. Besides the preview worker and its helpers it
// starts the catalogue workers, the account worker and the assistant, each
// with the handlers of its UI global.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "cloud/cache.hpp"
#include "core/channel.hpp"
#include "desktop/account/worker.hpp"
#include "desktop/strips/activity_gate.hpp"
#include "desktop/agent/run.hpp"
#include "desktop/ai_media/ai_media.hpp"
#include "desktop/wiring/app_control_ui.hpp"
#include "desktop/wiring/catalog_binding.hpp"
#include "desktop/wiring/handoffs.hpp"
#include "desktop/wiring/main_window.hpp"
#include "desktop/wiring/ui_binding.hpp"
#include "desktop/audio/audio_output.hpp"
#include "desktop/cache_registry/registry.hpp"
#include "desktop/wiring/library_helpers.hpp"
#include "desktop/preview_worker/handle.hpp"
#include "desktop/strips/strip_worker.hpp"
#include "desktop/thumbnails/thumbnail_request.hpp"
#include "desktop/wiring/wire_catalogs.hpp"
#include "engine/render_context.hpp"
#include "jobs/job_registry.hpp"
#include "storage/shared_layout.hpp"

namespace morvane::desktop::app {

inline constexpr auto kPreviewJoinLimit = std::chrono::seconds(10);

// A thread the wiring started: joined or detached on shutdown, never
// destroyed joinable.
struct WorkerThread {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);

  WorkerThread() = default;
  WorkerThread(WorkerThread&&) noexcept = default;
  WorkerThread& operator=(WorkerThread&& other) noexcept;
  ~WorkerThread() { detach(); }
  void detach() {
    if (thread.joinable()) thread.detach();
  }
  // Joins when the thread ends within `limit`; detaches it otherwise. True
  // when it was joined.
  bool join_within(std::chrono::milliseconds limit);
};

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
  WorkerThread preview_thread;
  std::shared_ptr<BindingPoster> poster;
  storage::SharedStorageLayout layout;
  audio::AudioOutput audio;
  std::shared_ptr<ActivityGate> gate;
  std::shared_ptr<ProxySlot> proxy_slot;
  std::optional<Sender<ThumbnailRequest>> thumbnails;
  WorkerThread thumbnails_thread;
  std::optional<Sender<strips::StripWorkerMessage>> strips;
  WorkerThread strips_thread;
  WorkerThread strips_relay_thread;
  std::shared_ptr<cloud::DownloadCache> download_cache;
  std::shared_ptr<cache_registry::CacheRegistry> cache_registry;
  std::shared_ptr<AccountRecord> account_record;
  // The stock search, templates, AI media, account, text presets, Lottie,
  // sound effects and LUT workers: their request senders, threads and
  // records, and the registries the library drops and the LUT choice read.
  wire_catalogs::CatalogSenders catalogs;
  std::vector<WorkerThread> catalog_threads;
  CatalogRecords catalog_records;
  LibraryRegistries registries;
  // The assistant: its handle, thread and record, and the app tools' window
  // side, which lives on the UI thread as long as the window.
  std::optional<agent::AgentWorkerHandle> agent;
  WorkerThread agent_thread;
  std::shared_ptr<agent::AssistantState> assistant;
  std::optional<AppControlBinding> app_control;
  std::function<void()> refresh_drafts;

  EngineWiring(preview_worker::PreviewWorkerHandle handle, storage::SharedStorageLayout shared)
      : preview(std::move(handle)), layout(std::move(shared)) {}
  EngineWiring(EngineWiring&&) = default;
  ~EngineWiring();

  // After the event loop: drops every sender the record holds, lets the
  // preview worker finish its queue (a save asked for by the last close)
  // within `kPreviewJoinLimit`, and detaches the other threads. The UI
  // globals must be gone first (their handlers hold senders too).
  void shut_down();
};

std::expected<std::unique_ptr<EngineWiring>, std::string> wire_engine(MainWindow& window,
                                                                      storage::SharedStorageLayout layout,
                                                                      std::uint64_t download_quota_bytes,
                                                                      jobs::JobRegistry job_registry,
                                                                      WireServices services);

}  // namespace morvane::desktop::app
